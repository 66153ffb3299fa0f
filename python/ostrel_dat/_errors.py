"""The exceptions raised by the ostrel_dat package.

Each class names the package as its module, so that reprs, tracebacks and
pickles show ostrel_dat.DatError, the name users import and catch.
"""

from __future__ import annotations

import os


class DatError(Exception):
    """An archive could not be opened or read.

    ``kind`` is the DatErrorKind, ``str()`` the library's message and
    ``repr()`` shows its debug form (also in ``debug``).
    """

    __module__ = "ostrel_dat"

    def __init__(self, message: str, kind: int, debug: str | None = None) -> None:
        # Not super(): PathError is also an OSError, whose own __init__
        # would take these for errno, strerror and filename.
        Exception.__init__(self, message, kind, debug)
        self.kind = kind
        self.debug = message if debug is None else debug

    def __str__(self) -> str:
        return self.args[0]

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.debug})"


class NotFoundError(DatError, LookupError):
    """The archive holds no file with the identifier asked for.

    ``id`` is the identifier and ``archive`` the archive's path as it was
    opened (None for one opened from bytes); ``str()`` names both before the
    library's message.
    """

    __module__ = "ostrel_dat"

    id: int | None = None
    archive: str | bytes | None = None


class ParseError(DatError, ValueError):
    """A payload does not parse, or a string table leaves bytes unread."""

    __module__ = "ostrel_dat"


class PathError(DatError, OSError):
    """The archive's file cannot be opened, or is not a regular file.

    Also an OSError, with ``errno``, ``strerror`` and ``filename`` (the path
    as it was given), and, where Python has one for the errno, an instance
    of its subclass: FileNotFoundError for a missing file, PermissionError,
    IsADirectoryError and so on.
    """

    __module__ = "ostrel_dat"

    def __init__(self, message: str, kind: int, debug: str | None = None,
                 errno: int | None = None, filename: str | bytes | None = None) -> None:
        DatError.__init__(self, message, kind, debug)
        self.errno = errno
        self.strerror = None if errno is None else os.strerror(errno)
        self.filename = filename

    def __reduce__(self):
        return (_path_error, (self.args[0], self.kind, self.debug, self.errno, self.filename),
                self.__dict__)


# The PathError classes that are also a subclass of OSError, by that subclass.
_path_errors: dict[type, type] = {}


def _path_error(message: str, kind: int, debug: str | None = None, errno: int | None = None,
                filename: str | bytes | None = None) -> PathError:
    """A PathError, of the class that is also the OSError subclass for
    ``errno`` (OSError picks that subclass when it is made)."""
    os_error = OSError if errno is None else type(OSError(errno, ""))
    cls = PathError
    if os_error is not OSError:
        cls = _path_errors.get(os_error)
        if cls is None:
            cls = type("PathError", (PathError, os_error),
                       {"__module__": PathError.__module__, "__doc__": PathError.__doc__})
            _path_errors[os_error] = cls
    return cls(message, kind, debug, errno, filename)
