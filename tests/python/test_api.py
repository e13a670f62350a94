"""fcfilter's API against fcdb: the same records, columns, fields, warnings and error messages
as `fcdb export` and `fcdb info` give for the bundled examples and generated databases."""
import json
import os
import pathlib

import pytest

import fcfilter
from conftest import (
    csv_table,
    example_paths,
    fcdb_error,
    fcdb_export_table,
    fcdb_info,
    run_fcdb,
    seed_paths,
)

GENERATED = [f"{kind}-{v}.fcdb" for kind in ("strings", "codepage", "long") for v in ("new", "old")]


def read_all(path, encoding="cp437"):
    """Everything the package says about a file, or the FormatError it raises."""
    try:
        with fcfilter.open(path, encoding=encoding) as db:
            return {
                "columns": db.columns,
                "rows": list(db),
                "ranged": db.records(),
                "frame": db.to_pandas(),
                "warnings": db.warnings,
                "fields": [(f.name, f.width) for f in db.fields],
                "variant": db.variant,
                "record_count": db.record_count,
            }
    except fcfilter.FormatError as e:
        return {"error": str(e)}


def check_agrees_with_fcdb(path, encoding="cp437"):
    got = read_all(path, encoding)
    rc, out, err = run_fcdb("--encoding", encoding, "export", "-f", "csv", "--all-columns", str(path))
    if rc != 0:
        assert got.get("error") == fcdb_error(err), path
        return
    assert "error" not in got, got["error"]
    columns, rows, warnings = fcdb_export_table(path, encoding)
    assert got["columns"] == columns
    assert got["rows"] == rows
    assert got["ranged"] == rows
    frame = got["frame"]
    assert list(frame.columns) == columns
    assert [tuple(r) for r in frame.itertuples(index=False, name=None)] == rows
    assert all(isinstance(v, str) for v in frame.to_numpy().ravel())
    assert got["warnings"] == warnings
    info = fcdb_info(path)
    assert got["fields"] == [(f["name"], f["width"]) for f in info["fields"]]
    assert got["variant"] == info["variant"]
    assert got["record_count"] == info["header_records"]


@pytest.mark.parametrize("path", example_paths() + seed_paths(), ids=os.path.basename)
def test_bundled_and_seed_databases_read_as_fcdb_exports_them(path):
    check_agrees_with_fcdb(path)


@pytest.mark.parametrize("name", GENERATED)
@pytest.mark.parametrize("encoding", ["cp437", "cp850", "raw"])
def test_generated_databases_read_as_fcdb_exports_them(test_files, name, encoding):
    check_agrees_with_fcdb(test_files / name, encoding)


@pytest.mark.parametrize("name", ["nasty-new.fcdb", "nasty-old.fcdb"])
def test_hostile_names_and_texts_read_as_fcdb_exports_them(hostile_files, name):
    # Quotes, separators, markup, SQL, control characters; repeated and empty field names.
    check_agrees_with_fcdb(hostile_files / name)


def test_values_stay_the_strings_they_are(test_files):
    with fcfilter.open(test_files / "strings-old.fcdb") as db:
        frame = db.to_pandas()
    assert frame.shape == (1100, 6)
    assert all(dtype == object for dtype in frame.dtypes)
    assert not frame.isna().any().any()
    assert frame["Zip"].iloc[0] == "04999"
    assert frame["Date"].iloc[0] == "2024-01-10"  # a column of dates only stays str too
    assert set(frame["Missing"]) >= {"", "NaN", "nan", "NULL", "True", "1e5"}
    assert all(isinstance(v, str) for v in frame.to_numpy().ravel())


def test_code_pages_decode_differently(test_files):
    path = test_files / "codepage-new.fcdb"
    first = {enc: list(fcfilter.open(path, encoding=enc))[0] for enc in ("cp437", "cp850", "raw")}
    assert first["cp437"] == ("René", "¢x")
    assert first["cp850"] == ("René", "øx")
    assert first["raw"] == ("Ren\ufffd", "\ufffdx")  # bytes that are not UTF-8 become U+FFFD


@pytest.mark.parametrize(
    "start, stop",
    [(0, None), (0, 1), (5, 10), (511, 514), (1095, 2000), (1099, None), (1100, None), (10, 5), (-3, None),
     (0, -1098), (-2000, 2), (700, 700)],
)
def test_record_ranges(test_files, start, stop):
    path = test_files / "strings-new.fcdb"
    rows = list(fcfilter.open(path))
    with fcfilter.open(path) as db:
        assert db.records(start, stop) == rows[start:stop]
        # Back to an earlier range once later records were met: read from their saved positions.
        db.records(1000, 1010)
        assert db.records(start, stop) == rows[start:stop]


def test_iterations_are_independent(test_files):
    with fcfilter.open(test_files / "strings-old.fcdb") as db:
        a, b = iter(db), iter(db)
        first = [next(a) for _ in range(600)]
        assert list(b) == first + list(a)


def test_warnings_are_known_before_any_read(test_files):
    path = test_files / "long-old.fcdb"
    _, _, warnings = fcdb_export_table(path)
    assert warnings  # the header claims a record too many
    with fcfilter.open(path) as db:
        assert db.warnings == warnings
        assert len(list(db)) == 2


def test_sources_path_pathlike_and_bytes(test_files):
    path = test_files / "strings-new.fcdb"
    data = path.read_bytes()
    expected = list(fcfilter.open(str(path)))
    for source in (path, pathlib.PurePath(str(path)), data, bytearray(data), memoryview(data)):
        assert list(fcfilter.open(source)) == expected
    with pytest.raises(TypeError):
        fcfilter.open(42)


def write(tmp_path, name, data):
    p = tmp_path / name
    p.write_bytes(data)
    return p


@pytest.mark.parametrize(
    "name, make",
    [
        ("notes.txt", lambda ex: b"just some text\n" * 20),
        ("empty.fcdb", lambda ex: b""),
        ("header-cut.fcdb", lambda ex: ex[:12]),
        ("block-cut.fcdb", lambda ex: ex[:100]),
        ("half.fcdb", lambda ex: ex[: len(ex) // 2]),
        ("no-records.fcdb", lambda ex: ex[:6] + b"\0\0" + ex[8:]),
    ],
)
def test_refused_files_raise_format_error_worded_as_fcdb(tmp_path, name, make):
    example = pathlib.Path(example_paths()[0]).read_bytes()
    path = write(tmp_path, name, make(example))
    rc, _, err = run_fcdb("export", str(path))
    assert rc == 1
    expected = fcdb_error(err)
    with pytest.raises(fcfilter.FormatError) as raised:
        list(fcfilter.open(str(path)))
    assert str(raised.value) == expected
    assert isinstance(raised.value, ValueError)
    # From bytes the file has no name: "<bytes>: " and then the same reason.
    with pytest.raises(fcfilter.FormatError) as raised:
        list(fcfilter.open(path.read_bytes()))
    assert str(raised.value) == "<bytes>" + expected[len(str(path)):]


def test_io_errors_are_oserrors(tmp_path):
    missing = tmp_path / "missing.fcdb"
    with pytest.raises(FileNotFoundError) as raised:
        fcfilter.open(missing)
    assert raised.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        fcfilter.open(tmp_path)
    with pytest.raises(LookupError):
        fcfilter.open(example_paths()[0], encoding="no-such-code-page")


def test_closed_database(test_files):
    with fcfilter.open(test_files / "strings-new.fcdb") as db:
        it = iter(db)
        next(it)
    assert db.closed
    for use in (lambda: next(it), lambda: list(db), lambda: db.records(0, 1), db.to_pandas):
        with pytest.raises(ValueError):
            use()


def test_fields_and_repr():
    with fcfilter.open(example_paths()[0]) as db:
        field = db.fields[0]
        assert isinstance(field, fcfilter.Field)
        assert field == fcfilter.Field(field.name, field.width)
        assert field != (field.name, field.width) and field != fcfilter.Field(field.name, field.width + 1)
        assert len({field, fcfilter.Field(field.name, field.width)}) == 1
        assert repr(field) == f"Field(name={field.name!r}, width={field.width})"
        assert db.variant in repr(db)



def test_media_type():
    with fcfilter.open(example_paths()[0]) as db:
        assert db.mime_type == "application/x-first-choice-database"


def test_recover_reads_what_fcdb_recover_writes(tmp_path):
    # The old example cut inside its record chain: refused as it is, recovered with recover=True
    # to the rows, columns and report of `fcdb recover`, from a path and from bytes alike.
    example = pathlib.Path(example_paths()[1]).read_bytes()
    damaged = write(tmp_path, "cut.fcdb", example[: len(example) * 2 // 3])
    with pytest.raises(fcfilter.FormatError):
        fcfilter.open(damaged)
    report_path = tmp_path / "report.json"
    rc, out, err = run_fcdb("recover", "-f", "csv", "--report", str(report_path), str(damaged))
    assert rc == 0, err
    columns, rows = csv_table(out)
    expected = json.loads(report_path.read_text())
    assert 0 < len(rows) < fcfilter.open(example_paths()[1]).record_count
    for source in (damaged, damaged.read_bytes()):
        with fcfilter.open(source, recover=True) as db:
            assert (db.columns, list(db), db.records(1), db.to_pandas().shape) == (
                columns, rows, rows[1:], (len(rows), len(columns)))
            report = db.report
        if isinstance(source, bytes):
            assert report["file"] == "<bytes>"
            report["file"] = expected["file"]
        assert report == expected
    assert fcfilter.open(example_paths()[1]).report is None
    with pytest.raises(fcfilter.FormatError):
        fcfilter.open(b"just some text\n" * 20, recover=True)
