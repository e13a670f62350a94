"""fcfilter's API against fcdb: the same records, columns, fields, warnings and error messages
as `fcdb export` and `fcdb info` give for the bundled examples and generated databases."""
import ast
import errno
import inspect
import io
import json
import os
import pathlib
import re
import warnings

import pandas as pd
import pytest

import fcfilter
import fcfilter.dask
from conftest import (
    EXAMPLES,
    csv_table,
    example_paths,
    fcdb_error,
    fcdb_export_table,
    fcdb_info,
    fcdb_warnings,
    run_fcdb,
    seed_paths,
)

GENERATED = [
    f"{kind}-{v}.fcdb" for kind in ("strings", "codepage", "danish", "long", "past-last-block") for v in ("new", "old")
]


def read_all(path, encoding="auto", all_columns=False):
    """Everything the package says about a file, or the FormatError it raises."""
    try:
        with fcfilter.open(path, encoding=encoding, all_columns=all_columns) as db:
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


def check_agrees_with_fcdb(path, encoding="auto", all_columns=False):
    got = read_all(path, encoding, all_columns)
    flags = ["--all-columns"] if all_columns else []
    rc, out, err = run_fcdb("--encoding", encoding, "export", "-f", "csv", *flags, str(path))
    if rc != 0:
        assert got.get("error") == fcdb_error(err), path
        return
    assert "error" not in got, got["error"]
    columns, rows, warnings = fcdb_export_table(path, encoding, all_columns)
    assert got["columns"] == columns
    assert got["rows"] == rows
    assert got["ranged"] == rows
    frame = got["frame"]
    assert list(frame.columns) == columns
    assert [tuple(r) for r in frame.itertuples(index=False, name=None)] == rows
    assert all(isinstance(v, str) for v in frame.to_numpy().ravel())
    assert got["warnings"] == warnings
    info = fcdb_info(path)
    fields = [(f["name"], f["width"]) for f in info["fields"]]
    if len(got["fields"]) != len(fields):  # those of the columns kept
        every = read_all(path, encoding, all_columns=True)
        fields = [f for f, c in zip(every["fields"], every["columns"]) if c in columns]
    assert got["fields"] == fields
    assert got["variant"] == info["variant"]
    assert got["record_count"] == info["header_records"]


@pytest.mark.parametrize("path", example_paths() + seed_paths(), ids=os.path.basename)
def test_bundled_and_seed_databases_read_as_fcdb_exports_them(path):
    check_agrees_with_fcdb(path)


@pytest.mark.parametrize("name", GENERATED)
@pytest.mark.parametrize("encoding", ["auto", "cp437", "cp850", "raw"])
def test_generated_databases_read_as_fcdb_exports_them(test_files, name, encoding):
    check_agrees_with_fcdb(test_files / name, encoding)


@pytest.mark.parametrize("name", ["nasty-new.fcdb", "nasty-old.fcdb"])
def test_hostile_names_and_texts_read_as_fcdb_exports_them(hostile_files, name):
    # Quotes, separators, markup, SQL, control characters; repeated and empty field names.
    check_agrees_with_fcdb(hostile_files / name)


@pytest.mark.parametrize("all_columns", [False, True])
@pytest.mark.parametrize("name, kept, left_out", [("unnamed-new.fcdb", 3, 1), ("many-fields-new.fcdb", None, None)])
def test_fields_without_a_name_and_empty_everywhere_are_left_out_as_fcdb_does(test_files, name, kept, left_out,
                                                                               all_columns):
    # Two fields of no name in the form, one of them filled; or a header counting 32,767 fields
    # for a form of two, most of which no record fills.
    path = test_files / name
    check_agrees_with_fcdb(path, all_columns=all_columns)
    with fcfilter.open(path, all_columns=all_columns) as db:
        every = len(fcfilter.open(path, all_columns=True).columns)
        assert db.all_columns == all_columns
        if all_columns:
            assert len(db.columns) == every and not any(w.kind == "fields-left-out" for w in db.warnings)
            return
        kept = kept or len(db.columns)
        left_out = left_out or every - kept
        assert len(db.columns) == kept < every and db.columns[:2] == ["A", db.columns[1]]
        assert db.to_pandas().shape == (2, kept) and fcfilter.read_fcdb(path).shape == (2, kept)
        assert all(len(r) == kept for r in [*db, *db.records()])
        many = "fields without a name are" if left_out > 1 else "field without a name is"
        verb = "are" if left_out > 1 else "is"
        assert db.warnings[-1] == (f"{path}: {left_out} {many} empty in every record and {verb} left out "
                                   "(--all-columns keeps them)")
        assert (db.warnings[-1].kind, db.warnings[-1].filename) == ("fields-left-out", str(path))
    if name == "unnamed-new.fcdb":  # the other's header is refused first, for its count of fields
        with pytest.raises(fcfilter.FormatError, match="left out"):
            fcfilter.open(path, strict=True)
        assert len(fcfilter.open(path, strict=True, all_columns=True).columns) == every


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


@pytest.mark.parametrize("variant", ["new", "old"])
def test_inferred_types_give_nullable_dtypes(test_files, variant):
    path = test_files / f"typed-{variant}.fcdb"
    with pytest.warns(fcfilter.FormatWarning) as caught:
        frame = fcfilter.read_fcdb(path, types="infer")
    assert {c: str(t) for c, t in frame.dtypes.items()} == {
        "Count": "Int64", "Amount": "Float64", "Born": "datetime64[ns]", "At": "string", "Member": "boolean",
        "Zip": "string", "Price": "string", "Old": "string"}
    first = frame.iloc[0]
    assert (first["Count"], first["Amount"], first["At"], first["Member"], first["Zip"]) == (0, 0.25, "10:30:00",
                                                                                           False, "00")
    assert first["Born"] == pd.Timestamp("1950-03-15")
    assert frame["Count"].isna().sum() == 220 and pd.isna(frame["Count"].iloc[4])
    assert frame["Old"].iloc[0] == "1600-02-01"  # before datetime64[ns]'s years: ISO text, with a warning
    assert frame["Price"].iloc[1099] == "n/a" and frame["Price"].iloc[0] == "0.5"  # left text, as written
    messages = [str(w.message) for w in caught]
    assert any("column 'Price' stays text: 'n/a' is not a number" in m for m in messages), messages
    assert any("column 'Old' holds dates beyond" in m for m in messages), messages
    # The frame's types are those fcdb infers; iteration keeps the texts.
    rc, out, err = run_fcdb("info", "--json", "--types", "infer", str(path))
    assert rc == 0, err
    assert [f["type"] for f in json.loads(out)[0]["fields"]] == [
        "integer", "decimal", "date", "time", "boolean", "text", "text", "date"]
    with fcfilter.open(path, types="infer") as db:
        assert (db.types, db.year_pivot) == ("infer", 1930)
        assert next(iter(db))[:2] == ("0", "$0.25")
    # By default nothing changes.
    assert all(dtype == object for dtype in fcfilter.read_fcdb(path).dtypes)


@pytest.mark.parametrize("kwargs", [{"types": "guess"}, {"types": "infer", "year_pivot": 30}])
def test_bad_types_are_value_errors(test_files, kwargs):
    with pytest.raises(ValueError):
        fcfilter.open(test_files / "typed-new.fcdb", **kwargs)


def test_code_pages_decode_differently(test_files):
    path = test_files / "codepage-new.fcdb"
    first = {enc: list(fcfilter.open(path, encoding=enc))[0] for enc in ("cp437", "cp850", "raw")}
    assert first["cp437"] == ("René", "¢x")
    assert first["cp850"] == ("René", "øx")
    assert first["raw"] == ("Ren\ufffd", "\ufffdx")  # bytes that are not UTF-8 become U+FFFD


def test_auto_detects_the_code_page_and_says_how_as_fcdb_info_does(test_files):
    # Enough Danish for a sure choice, too little for one, and a code page given.
    for name, doubt in (("danish-new.fcdb", False), ("few-danish-new.fcdb", True)):
        path = test_files / name
        reported = fcdb_info(path)["encoding"]
        _, rows, expected = fcdb_export_table(path)
        with fcfilter.open(path) as db:
            assert db.encoding == reported["name"]
            assert db.encoding_guess == reported
            assert list(db) == rows
            assert db.warnings == expected
            chosen = db.encoding
        assert (reported["warning"] is not None) == doubt
        if doubt:
            assert expected[0] == f"{path}: {reported['warning']}"  # the doubt comes first
        else:
            assert (chosen, rows[0]) == ("CP850", ("Østerbrø",))
    with fcfilter.open(test_files / "danish-new.fcdb", encoding="cp865") as db:
        assert (db.encoding, db.encoding_guess) == ("cp865", None)
        assert list(db)[0] == ("Østerbrø",)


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


@pytest.mark.parametrize("variant", ["new", "old"])
def test_every_character_with_line_breaks_joined_or_kept(test_files, value_cases, variant):
    """Whole values (the cases of writer/value_cases.h): records, a record by number, pandas,
    read_fcdb and a conversion give every character, line breaks joined by default or kept."""
    cases = value_cases
    path = test_files / f"value-cases-{variant}.fcdb"
    for line_breaks, key in ((None, "joined"), ("join", "joined"), ("keep", "kept")):
        kwargs = {} if line_breaks is None else {"line_breaks": line_breaks}
        expected = [(c["name"], c[key]) for c in cases]
        with fcfilter.open(path, **kwargs) as db:
            assert db.line_breaks == (line_breaks or "join")
            assert list(db) == expected
            assert db[len(cases) - 1] == expected[-1]
            assert db.records(2, 4) == expected[2:4]
            assert list(db.to_pandas().itertuples(index=False, name=None)) == expected
            assert db.warnings == []
        frame = fcfilter.read_fcdb(path, **kwargs)
        assert frame["Value"].tolist() == [v for _, v in expected]
    with pytest.raises(ValueError, match="line_breaks must be 'join' or 'keep'"):
        fcfilter.open(path, line_breaks="wrap")


def test_conversions_keep_line_breaks_on_request(test_files, value_cases, tmp_path):
    cases = value_cases
    fcfilter.dask.convert(str(test_files / "value-cases-new.fcdb"), tmp_path, "jsonl", line_breaks="keep")
    out = tmp_path / "value-cases-new.jsonl"
    assert [json.loads(line)["Value"] for line in out.read_text().splitlines()] == [c["kept"] for c in cases]
    frame = fcfilter.dask.read_fcdb(str(test_files / "value-cases-old.fcdb"), line_breaks="keep").compute()
    assert frame["Value"].tolist() == [c["kept"] for c in cases]


def test_sources_path_pathlike_bytes_and_readable_objects(test_files, tmp_path):
    path = test_files / "strings-new.fcdb"
    data = path.read_bytes()
    expected = list(fcfilter.open(str(path)))
    with open(path, "rb") as opened, open(path, "rb") as moved:
        moved.read(0)
        for source in (path, pathlib.PurePath(str(path)), data, bytearray(data), memoryview(data), opened,
                       io.BytesIO(data)):
            assert list(fcfilter.open(source)) == expected
    with pytest.raises(TypeError):
        fcfilter.open(42)
    text = tmp_path / "t.fcdb"
    text.write_bytes(data[:200])
    with open(text, encoding="latin-1") as f, pytest.raises(TypeError, match="binary mode"):
        fcfilter.open(f)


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
    assert isinstance(raised.value, ValueError) and raised.value.filename == str(path)
    # An open file is named by its name; bytes have none: "<bytes>: " and then the same reason.
    with open(path, "rb") as f, pytest.raises(fcfilter.FormatError) as raised:
        list(fcfilter.open(f))
    assert str(raised.value) == expected
    for data in (path.read_bytes(), io.BytesIO(path.read_bytes())):
        with pytest.raises(fcfilter.FormatError) as raised:
            list(fcfilter.open(data))
        assert str(raised.value) == "<bytes>" + expected[len(str(path)):]
        assert raised.value.filename == "<bytes>"


def test_io_errors_are_oserrors(tmp_path):
    missing = tmp_path / "missing.fcdb"
    with pytest.raises(FileNotFoundError) as raised:
        fcfilter.open(missing)
    assert raised.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        fcfilter.open(tmp_path)
    # An output that cannot be written: the system's error, as fcdb words it.
    target = tmp_path / "no-such-folder" / "out.csv"
    with pytest.raises(FileNotFoundError) as raised:
        fcfilter._fcfilter._export(example_paths()[0], target, "csv", "cp437")
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, str(target))
    rc, _, err = run_fcdb("export", "-o", str(target), example_paths()[0])
    assert rc == 1 and fcdb_error(err) == f"{target}: {raised.value.strerror}"
    with pytest.raises(LookupError):
        fcfilter.open(example_paths()[0], encoding="no-such-code-page")


# Every use of a closed Database but repr, closed and close: once a segmentation fault.
CLOSED_USES = {
    "name": lambda db, it: db.name,
    "fields": lambda db, it: db.fields,
    "columns": lambda db, it: db.columns,
    "variant": lambda db, it: db.variant,
    "mime_type": lambda db, it: db.mime_type,
    "puid": lambda db, it: db.puid,
    "record_count": lambda db, it: db.record_count,
    "encoding": lambda db, it: db.encoding,
    "encoding_guess": lambda db, it: db.encoding_guess,
    "strict": lambda db, it: db.strict,
    "all_records": lambda db, it: db.all_records,
    "recover": lambda db, it: db.recover,
    "report": lambda db, it: db.report,
    "warnings": lambda db, it: db.warnings,
    "iter": lambda db, it: iter(db),
    "next": lambda db, it: next(it),
    "records": lambda db, it: db.records(0, 1),
    "to_pandas": lambda db, it: db.to_pandas(),
    "len": lambda db, it: len(db),
    "index": lambda db, it: db[0],
    "negative index": lambda db, it: db[-1],
    "slice": lambda db, it: db[0:2],
    "step slice": lambda db, it: db[::2],
    "with": lambda db, it: db.__enter__(),
}


@pytest.mark.parametrize("use", CLOSED_USES.values(), ids=CLOSED_USES.keys())
@pytest.mark.parametrize("kind", ["path", "bytes"])
def test_closed_database_refuses_every_use(test_files, kind, use):
    path = test_files / "strings-new.fcdb"
    with fcfilter.open(path if kind == "path" else path.read_bytes()) as db:
        it = iter(db)
        next(it)
    assert db.closed
    with pytest.raises(ValueError, match="closed"):
        use(db, it)
    name = str(path) if kind == "path" else "<bytes>"
    assert repr(db) == f"<fcfilter.Database {name!r} (closed)>"
    db.close()  # again: nothing to do, as for a file
    assert db.closed and bool(db)


def test_fields_are_named_tuples_and_repr():
    with fcfilter.open(example_paths()[0]) as db:
        field = db.fields[0]
        assert isinstance(field, fcfilter.Field) and isinstance(field, tuple)
        assert field == fcfilter.Field(field.name, field.width) == (field.name, field.width)
        name, width = field
        assert field._fields == ("name", "width") and (name, width) == (field.name, field.width)
        assert repr(field) == f"Field(name={field.name!r}, width={field.width})"
        assert db.variant in repr(db) and "closed" not in repr(db)


@pytest.mark.parametrize("name, records", [("strings-new.fcdb", 1100), ("long-old.fcdb", 2),
                                           ("short-count-old.fcdb", 1)])
def test_len_is_the_records_delivered(test_files, name, records):
    with fcfilter.open(test_files / name) as db:
        assert len(db) == records == len(list(db))


def test_indexing_and_slices_read_as_a_list_would(test_files):
    path = test_files / "strings-new.fcdb"
    rows = list(fcfilter.open(path))
    with fcfilter.open(path) as db:
        for i in (0, 1, 600, 1099, -1, -1100, 513):
            assert db[i] == rows[i]
        for i in (1100, -1101, 5000):
            with pytest.raises(IndexError):
                db[i]
        for s in (slice(None), slice(5, 9), slice(-3, None), slice(1090, 5000), slice(None, None, 3),
                  slice(None, None, -1), slice(600, 10, -7), slice(-5, -1, 2), slice(9, 5), slice(2000, None),
                  slice(1000, 1010, -1)):
            assert db[s] == rows[s], s
        with pytest.raises(ValueError):
            db[::0]
        with pytest.raises(TypeError):
            db["Zip"]


@pytest.mark.parametrize(
    "nrows, usecols, keep",
    [
        (None, None, None),
        (0, None, None),
        (1, ["Note", "Zip"], ["Zip", "Note"]),  # the file's order, as pandas' usecols
        (1099, [5, 0], ["Zip", "Note"]),
        (5000, lambda name: name.startswith(("M", "D")), ["Missing", "Date"]),
        (1024, [], []),
        (None, ("Zip", 0, "Zip"), ["Zip"]),
    ],
)
def test_to_pandas_rows_and_columns(test_files, nrows, usecols, keep):
    path = test_files / "strings-old.fcdb"
    with fcfilter.open(path) as db:
        full = db.to_pandas()
        frame = db.to_pandas(nrows=nrows, usecols=usecols)
    expected = full.iloc[: nrows if nrows is not None else len(full)]
    if keep is not None:
        expected = expected[keep]
    pd.testing.assert_frame_equal(frame, expected)


@pytest.mark.parametrize(
    "kwargs, error, match",
    [
        ({"usecols": ["Zip", "nope", 6]}, ValueError, r"columns expected but not found: \['nope', 6\]"),
        ({"usecols": [-1]}, ValueError, "not found"),
        ({"usecols": "Zip"}, TypeError, "not a str"),
        ({"usecols": [1.5]}, TypeError, "float"),
        ({"nrows": -1}, ValueError, ">= 0"),
        ({"nrows": 2.0}, TypeError, "nrows"),
    ],
)
def test_to_pandas_refuses_bad_rows_and_columns(test_files, kwargs, error, match):
    with fcfilter.open(test_files / "strings-old.fcdb") as db, pytest.raises(error, match=match):
        db.to_pandas(**kwargs)


def test_read_fcdb_is_to_pandas_for_every_source(test_files):
    path = test_files / "strings-new.fcdb"
    expected = fcfilter.open(path).to_pandas(nrows=10, usecols=["Zip", "Date"])
    with open(path, "rb") as f:
        for source in (path, str(path), path.read_bytes(), f, io.BytesIO(path.read_bytes())):
            got = fcfilter.read_fcdb(source, "cp437", nrows=10, usecols=["Zip", "Date"])
            pd.testing.assert_frame_equal(got, expected)
    indexed = fcfilter.read_fcdb(path, usecols=["Zip", "Date", "Note"], index_col=2, nrows=3)
    pd.testing.assert_frame_equal(indexed, fcfilter.open(path).to_pandas(nrows=3).set_index("Note")[["Zip", "Date"]])


@pytest.mark.parametrize("python_name, iconv_name", [("latin-1", "ISO-8859-1"), ("IBM437", "CP437"),
                                                     ("cp850", "CP850"), ("mac_roman", "MACINTOSH"),
                                                     ("utf_8", "UTF-8"), ("L1", "LATIN1")])
def test_python_codec_names_decode_as_iconv_names(test_files, python_name, iconv_name):
    path = test_files / "codepage-old.fcdb"
    expected = list(fcfilter.open(path, encoding=iconv_name))
    assert list(fcfilter.open(path, encoding=python_name)) == expected
    assert fcfilter.read_fcdb(path, python_name).values.tolist() == [list(r) for r in expected]


def test_unknown_and_empty_encodings_are_refused(test_files):
    path = test_files / "codepage-old.fcdb"
    rc, _, err = run_fcdb("--encoding", "", "export", str(path))
    assert rc == 2 and "a code page name is needed, not an empty text" in err
    for source in (path, path.read_bytes()):
        with pytest.raises(LookupError, match="a code page name is needed, not an empty text"):
            fcfilter.open(source, encoding="")
    with pytest.raises(LookupError, match="unknown encoding 'no-such-page'"):
        fcfilter.read_fcdb(path, "no-such-page")
    with pytest.raises(TypeError):
        fcfilter.open(path, encoding=None)


@pytest.mark.parametrize("name", ["long-old.fcdb", "short-count-old.fcdb", "strings-new.fcdb"])
@pytest.mark.parametrize("flags", [(), ("--strict",), ("--all-records",), ("--strict", "--all-records")],
                         ids=lambda f: " ".join(f) or "plain")
def test_strict_and_all_records_as_fcdb_options(test_files, name, flags):
    path = test_files / name
    options = {"strict": "--strict" in flags, "all_records": "--all-records" in flags}
    rc, out, err = run_fcdb("export", "-f", "csv", *flags, str(path))

    def every_read():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", fcfilter.FormatWarning)
            with fcfilter.open(path, **options) as db:
                assert (db.strict, db.all_records) == (options["strict"], options["all_records"])
                rows = list(db)
                frame = fcfilter.read_fcdb(path, **options)
                return rows, frame, db.warnings

    if rc != 0:
        with pytest.raises(fcfilter.FormatError) as raised:
            every_read()
        assert str(raised.value) == fcdb_error(err)
        with pytest.raises(fcfilter.FormatError):
            fcfilter.read_fcdb(path, **options)
        return
    columns, expected = csv_table(out)
    rows, frame, found = every_read()
    assert rows == expected
    assert [tuple(r) for r in frame.itertuples(index=False, name=None)] == expected
    assert found == fcdb_warnings(err)


def test_warnings_go_to_the_warnings_module_once(test_files):
    path = test_files / "short-count-old.fcdb"
    _, _, expected = fcdb_export_table(path)
    assert len(expected) == 1 and expected[0].startswith(f"{path}: the header counts 1 record; the chain holds 3")
    assert issubclass(fcfilter.FormatWarning, UserWarning)
    for first_read in (list, lambda db: db.to_pandas(), lambda db: db.warnings):
        with fcfilter.open(path) as db:
            with pytest.warns(fcfilter.FormatWarning) as caught:
                first_read(db)
            assert [str(w.message) for w in caught] == expected
            assert [(w.message.kind, w.message.filename) for w in caught] == [("chain-goes-on", str(path))]
            assert caught[0].filename == __file__  # the caller's line, not the package's
            with warnings.catch_warnings():
                warnings.simplefilter("error")  # a second read of the same Database: no more
                list(db)
                db.to_pandas()
                assert db.warnings == expected
    with warnings.catch_warnings():
        warnings.simplefilter("error", fcfilter.FormatWarning)
        with pytest.raises(fcfilter.FormatWarning) as raised:
            fcfilter.read_fcdb(path)
        assert raised.value.kind == "chain-goes-on"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        fcfilter.read_fcdb(test_files / "strings-new.fcdb")  # a file without warnings gives none


def test_the_package_ships_its_types():
    folder = pathlib.Path(fcfilter.__file__).parent
    assert (folder / "py.typed").exists()
    tree = ast.parse((folder / "_fcfilter.pyi").read_text())
    stubbed = {node.name: node for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    # The module's constants, typed in the stub ("DEFAULT_ENCODING: str").
    stubbed.update({n.target.id: n for n in tree.body if isinstance(n, ast.AnnAssign) and isinstance(n.target, ast.Name)})
    native = fcfilter._fcfilter
    public = {n for n in dir(native) if not n.startswith("__")}
    assert public - set(stubbed) == set(), "native names without a stub"
    assert set(stubbed) - public == set(), "stubs of names the module does not have"
    members = {node.name for node in stubbed["Database"].body if isinstance(node, ast.FunctionDef)}
    runtime = {n for n in vars(fcfilter.Database) if not n.startswith("_") or n in
               ("__iter__", "__len__", "__bool__", "__getitem__", "__enter__", "__exit__")}
    assert members == runtime
    for node in ast.walk(tree):
        if isinstance(node, ast.FunctionDef):
            assert node.returns is not None and ast.unparse(node.returns) != "object", node.name
    # The Python functions carry their annotations inline.
    for fn in (fcfilter.open, fcfilter.read_fcdb, fcfilter.dask.convert, fcfilter.dask.plan, fcfilter.dask.read_fcdb):
        sig = inspect.signature(fn)
        assert sig.return_annotation is not inspect.Signature.empty, fn.__qualname__
        assert all(p.annotation is not inspect.Parameter.empty for p in sig.parameters.values()), fn.__qualname__


def test_media_type_and_format_identifier():
    with fcfilter.open(example_paths()[0]) as db:
        assert db.mime_type == "application/x-first-choice-database"
        assert db.puid == "fmt/1284"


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
            assert db.recover
            assert report["encoding"] == db.encoding_guess  # as info --json gives it, of the image
        if isinstance(source, bytes):
            assert report["file"] == "<bytes>"
            report["file"] = expected["file"]
        assert report == expected
    with fcfilter.open(example_paths()[1]) as db:
        assert db.report is None and not db.recover
    with pytest.raises(fcfilter.FormatError):
        fcfilter.open(b"just some text\n" * 20, recover=True)


def test_recover_warns_of_lost_records_and_the_refusal_names_recover_true(tmp_path):
    # The new example with one record's run zeroed: refused with a hint at recover=True (not at the
    # fcdb command); read with it, the loss comes first among the warnings, as fcdb's summary says it.
    data = bytearray(open(os.path.join(EXAMPLES, "contacts-new.fcdb"), "rb").read())
    heads = [b for b in range(8, len(data) // 128) if data[b * 128] == 0x81]
    data[heads[3] * 128:(heads[3] + 1) * 128] = bytes(128)
    damaged = write(tmp_path, "zeroed.fcdb", bytes(data))
    with pytest.raises(fcfilter.FormatError, match="recover=True gets out what is intact") as refused:
        fcfilter.open(damaged)
    assert "fcdb recover" not in str(refused.value)
    with pytest.warns(fcfilter.FormatWarning, match="1 record is lost; damaged: block"):
        with fcfilter.open(damaged, recover=True) as db:
            rows = list(db)
            assert db.warnings[0].startswith(f"{damaged}: 1 record is lost; damaged: block {heads[3]}")
            assert (db.warnings[0].kind, db.warnings[0].block) == ("records-lost", heads[3])
    assert len(rows) == len(heads) - 1


def test_a_record_through_a_block_recovery_calls_damaged_warns(tmp_path):
    # The new example with a record run's count one too small, further blocks of its kind after
    # it: the records are read, with a warning naming the run and pointing to recovery;
    # strict=True refuses the file.
    data = bytearray(open(os.path.join(EXAMPLES, "contacts-new.fcdb"), "rb").read())
    block = next(b for b in range(8, len(data) // 128) if data[b * 128] == 0x81 and data[b * 128 + 2] > 1)
    data[block * 128 + 2] -= 1
    damaged = write(tmp_path, "count.fcdb", bytes(data))
    place = f"block {block} (bytes {block * 128}-{block * 128 + 127}) seems damaged"
    with pytest.warns(fcfilter.FormatWarning, match=re.escape(place)):
        with fcfilter.open(damaged) as db:
            list(db)
            assert any(w.startswith(f"{damaged}: {place}") and "fcdb recover reads around" in w
                       for w in db.warnings)
    with pytest.raises(fcfilter.FormatError, match=re.escape(place)):
        list(fcfilter.open(damaged, strict=True))
    with fcfilter.open(os.path.join(EXAMPLES, "contacts-new.fcdb"), strict=True) as db:
        list(db)
        assert not any("seems damaged" in w for w in db.warnings)


def empty_database(example, wipe=True):
    """The example with its header counting 0 and its records wiped (a database of fields
    only), or left in their blocks."""
    data = bytearray(open(example, "rb").read())
    data[6] = data[7] = 0
    for block in range(8, len(data) // 128):
        if wipe and data[block * 128] in (0x81, 0x01):  # a record run's blocks
            data[block * 128:(block + 1) * 128] = bytes(128)
    return bytes(data)


@pytest.mark.parametrize("wipe", [True, False])
def test_an_empty_database_gives_its_columns_and_no_rows(tmp_path, wipe):
    # Left in its blocks, the records are counted, with the way to get them out: the package's
    # own when it reads, fcdb's in a conversion, which words everything as fcdb convert does.
    found = "" if wipe else "; yet its blocks hold 12 records, which {} gets out"
    path = tmp_path / "empty.fcdb"
    path.write_bytes(empty_database(os.path.join(EXAMPLES, "contacts-new.fcdb"), wipe))
    rc, out, err = run_fcdb("export", "-f", "csv", str(path))
    assert rc == 0, err
    with pytest.warns(fcfilter.FormatWarning) as caught:
        with fcfilter.open(path) as db:
            frame = db.to_pandas()
            assert list(frame.columns) == db.columns == out.decode().splitlines()[0].split(",")
            assert frame.shape == (0, 12) and len(db) == 0 and list(db) == []
            assert db.record_count == 0  # the file's header, not that of the image it is read through
            assert db.warnings == [
                f"{path}: the file holds no records (its header counts 0): only its fields are given"
                + found.format("recover=True")]
    assert [w.message.kind for w in caught] == ["empty-database"]
    # The conversion of one file, as fcfilter.dask runs it, writes what fcdb export writes.
    records, warnings = fcfilter._fcfilter._export(path, tmp_path / "empty.csv", "csv", "auto")
    assert (records, (tmp_path / "empty.csv").read_bytes()) == (0, out)
    assert warnings == [f"{path}: the file holds no records (its header counts 0): only its fields are given"
                        + found.format("fcdb recover")]
