"""The package's layout: what it exports and what its stub declares."""

import ast
import enum
from pathlib import Path

import pytest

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


def stub_members(node):
    names = set()
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            names.add(item.name)
        elif isinstance(item, ast.AnnAssign):
            names.add(item.target.id)
    return names


@pytest.mark.parametrize("name", ["Archive", "CheckProblem", "Diff", "FileDiff", "StringDiff",
                                  "DiffProblem", "SearchHit", "ByteHit", "SearchProblem",
                                  "SearchResults", "ExportProblem", "ExportSummary"])
def test_stub_declares_every_public_member(name):
    classes, _ = stub_classes()
    runtime = getattr(ostrel_dat, name)
    inherited = set(dir(tuple)) if issubclass(runtime, tuple) else set(dir(object))
    public = {m for m in set(dir(runtime)) - inherited if not m.startswith("_")}
    assert public <= stub_members(classes[name])
    assert runtime.__module__ == "ostrel_dat"
    if issubclass(runtime, tuple):  # a result: its fields in the stub's order
        declared = [item.target.id for item in classes[name].body
                    if isinstance(item, ast.AnnAssign)]
        assert runtime._fields == tuple(declared)
