"""The exceptions raised by the ostrel_dat package.

Each class names the package as its module, so that reprs, tracebacks and
pickles show ostrel_dat.DatError, the name users import and catch.
"""

from __future__ import annotations


class DatError(Exception):
    """An archive could not be opened or read.

    ``kind`` is the DatErrorKind, ``str()`` the library's message and
    ``repr()`` shows its debug form (also in ``debug``).
    """

    __module__ = "ostrel_dat"

    def __init__(self, message: str, kind: int, debug: str | None = None) -> None:
        super().__init__(message, kind, debug)
        self.kind = kind
        self.debug = message if debug is None else debug

    def __str__(self) -> str:
        return self.args[0]

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.debug})"


class NotFoundError(DatError, LookupError):
    """The archive holds no file with the identifier asked for."""

    __module__ = "ostrel_dat"


class ParseError(DatError, ValueError):
    """A payload does not parse, or a string table leaves bytes unread."""

    __module__ = "ostrel_dat"
