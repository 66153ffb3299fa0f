"""The package's layout: what it exports and what its stub declares."""

import ast
import enum
from pathlib import Path

import ostrel_dat

PACKAGE = Path(ostrel_dat.__file__).parent


def stub_classes():
    tree = ast.parse((PACKAGE / "__init__.pyi").read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}, tree


def test_stub_declares_everything_exported():
    classes, tree = stub_classes()
    functions = {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}
    assert set(ostrel_dat.__all__) <= set(classes) | functions
    assert (PACKAGE / "py.typed").exists()
    assert ostrel_dat.__version__.count(".") == 2


def test_stub_enums_match_the_library():
    classes, _ = stub_classes()
    for name in ("DatKind", "DatErrorKind", "FileType"):
        declared = {
            node.targets[0].id: ast.literal_eval(node.value)
            for node in classes[name].body if isinstance(node, ast.Assign)
        }
        runtime = getattr(ostrel_dat, name)
        assert issubclass(runtime, enum.IntEnum) and runtime.__module__ == "ostrel_dat"
        assert declared == {member.name: member.value for member in runtime}, name


def test_stub_header_has_the_catalogue_s_fields():
    classes, _ = stub_classes()
    declared = [node.target.id for node in classes["Header"].body
                if isinstance(node, ast.AnnAssign) and node.target.id != "fields"]
    assert tuple(declared) == ostrel_dat.Header.fields
