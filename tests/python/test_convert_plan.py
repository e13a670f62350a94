"""fcfilter.dask asks fcdb convert's own plan: a single path or pattern is one source, folders
are found, named, refused and passed over exactly as fcdb does it, and the command line reports
the run (-v, the summary, --keep-existing, -q) in fcdb convert's words. On Dask's default
scheduler: the cluster itself is test_dask's."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import fcfilter
from fcfilter.dask import convert, plan, read_fcdb
from conftest import example_paths, run_fcdb


@pytest.fixture()
def tree(tmp_path, test_files):
    """A folder as an archive holds it: databases of the same name in two places, one below, a
    text file, and a database named like an output in the output folder."""
    root = tmp_path / "tree"
    (root / "a").mkdir(parents=True)
    (root / "b" / "deeper").mkdir(parents=True)
    shutil.copy(test_files / "strings-new.fcdb", root / "a" / "same.fcdb")
    shutil.copy(test_files / "strings-old.fcdb", root / "b" / "same.fcdb")
    shutil.copy(test_files / "codepage-old.fcdb", root / "b" / "deeper" / "low.fcdb")
    (root / "b" / "notes.txt").write_text("not a database\n")
    return root


def cli(*args):
    r = subprocess.run([sys.executable, "-m", "fcfilter.dask", *args], capture_output=True, text=True, timeout=600)
    return r.returncode, r.stderr


def words(stderr, prog, out):
    """The lines of a run without the program's name, the output folder and the time taken."""
    lines = []
    for line in stderr.splitlines():
        assert line.startswith(prog + ": "), line
        line = line[len(prog) + 2:].replace(str(out), "OUT")
        lines.append(re.sub(r" in [0-9.]+ s", " in T s", line))
    return lines


@pytest.mark.parametrize("kind", ["str", "path", "bytes", "list", "pattern"])
def test_one_path_or_pattern_is_one_source(tree, tmp_path, kind):
    one = tree / "a" / "same.fcdb"
    source = {"str": str(one), "path": one, "bytes": os.fsencode(one), "list": [str(one)],
              "pattern": str(tree / "?" / "s*.fcdb")}[kind]
    results = convert(source, tmp_path / "out")
    expected = [str(one)] if kind != "pattern" else [str(one), str(tree / "b" / "same.fcdb")]
    assert [r.source for r in results] == expected
    assert not any(r.error for r in results)
    frame = read_fcdb(source)
    assert frame.npartitions == len(expected)
    assert len(frame.compute()) == sum(r.records for r in results)


def test_a_pattern_that_matches_nothing_and_a_folder_as_one_path(tree, tmp_path):
    with pytest.raises(FileNotFoundError, match="no files match"):
        convert(str(tree / "*.nothing"), tmp_path / "out")
    with pytest.raises(FileNotFoundError):
        read_fcdb(str(tree / "*.nothing"))
    # An output folder that cannot be made: the system's error, with its errno and path.
    blocker = tmp_path / "a-file"
    blocker.write_text("")
    with pytest.raises(NotADirectoryError) as raised:
        plan(str(tree / "b"), blocker)
    assert raised.value.filename == str(blocker)
    results = convert(pathlib.Path(tree / "b"), tmp_path / "out")
    assert [r.source for r in results] == [str(tree / "b" / "same.fcdb")]
    assert sorted(results.passed_over) == [(str(tree / "b" / "deeper"), "a folder (--recursive converts what it holds)"),
                                           (str(tree / "b" / "notes.txt"), "not a database")]


def test_plan_is_fcdb_converts(tree, tmp_path):
    """Recursion, names alike, what is passed over and an output that is an input: the plan and
    what fcdb convert does with the same sources."""
    out = tmp_path / "out"
    out.mkdir()
    shutil.copy(tree / "a" / "same.fcdb", out / "low.csv")  # a database where an output goes
    sources = [str(tree), str(out / "low.csv")]
    p = plan(sources, out, "csv", recursive=True)
    assert [(os.path.relpath(s, tmp_path), os.path.basename(o)) for s, o in p] == [
        ("tree/a/same.fcdb", "same.csv"), ("tree/b/deeper/low.fcdb", "low.csv"), ("tree/b/same.fcdb", "same-2.csv"),
        ("out/low.csv", "low-2.csv")]
    refused = [job for job in p.jobs if job[3]]
    assert [job[0] for job in refused] == [str(tree / "b" / "deeper" / "low.fcdb")]
    assert refused[0][3] == f"{out / 'low.csv'}: is the input database {out / 'low.csv'} itself; nothing was written"
    assert all(job[5] for job in p.jobs)  # same and same, low and low
    assert p.passed_over == [(str(tree / "b" / "notes.txt"), "not a database")]

    rc, err = cli("convert", "-r", "-v", *sources, "--to", str(out))
    ref = tmp_path / "ref"
    ref.mkdir()
    shutil.copy(out / "low.csv", ref / "low.csv")
    fcdb_rc, _, fcdb_err = run_fcdb("convert", "-r", "-v", str(tree), str(ref / "low.csv"), "--to", str(ref))
    assert rc == fcdb_rc == 1
    ours = [line.replace(str(out), "OUT") for line in words(err, "fcfilter.dask", out)]
    theirs = [line.replace(str(ref), "OUT") for line in words(fcdb_err, "fcdb", ref)]
    assert sorted(ours) == sorted(theirs)
    assert any(line.startswith("named alike: ") for line in ours), ours
    assert sorted(os.listdir(out)) == sorted(os.listdir(ref))


def test_command_line_resumes_with_keep_existing_and_keeps_the_summary_when_quiet(tree, tmp_path):
    out = tmp_path / "out"
    rc, err = cli("convert", "-q", "-r", str(tree), "--to", str(out))
    assert rc == 0, err
    a, low, b = tree / "a" / "same.fcdb", tree / "b" / "deeper" / "low.fcdb", tree / "b" / "same.fcdb"
    records = sum(len(list(fcfilter.open(p))) for p in (a, low, b))
    assert words(err, "fcfilter.dask", out) == [
        f"converted 3 of 3 files ({records} records) to OUT in T s; 1 passed over (not a database: 1; --verbose "
        f"names them); 2 inputs named alike: {a} -> same.csv, {b} -> same-2.csv"]
    (out / "same-2.csv").unlink()
    (out / "same.csv").write_text("mine")
    rc, err = cli("convert", "-q", "-r", "--keep-existing", str(tree), "--to", str(out))
    assert rc == 0, err
    assert "converted 1 of 1 files" in err and "; 2 kept (their outputs were there already)" in err, err
    assert (out / "same.csv").read_text() == "mine"
    assert (out / "same-2.csv").exists()
    rc, err = cli("convert", "-v", "-r", "--keep-existing", str(tree), "--to", str(out))
    fcdb_rc, _, fcdb_err = run_fcdb("convert", "-v", "-r", "--keep-existing", str(tree), "--to", str(out))
    assert rc == fcdb_rc == 0
    assert words(err, "fcfilter.dask", out) == words(fcdb_err, "fcdb", out)
    assert f"passed over {a}: its output OUT/same.csv is there already" in words(err, "fcfilter.dask", out)
    results = convert(str(tree), out, recursive=True, keep_existing=True)
    assert list(results) == []
    assert sorted(os.path.basename(o) for _, o in results.kept) == ["low.csv", "same-2.csv", "same.csv"]


@pytest.mark.parametrize("options", [
    ["--delimiter", ";", "--no-header", "--line-end", "lf", "--bom"],
    ["-f", "sql", "--dialect", "postgresql", "--replace", "--layout", "long"],
    ["-f", "sqlite", "--strict"],
])
def test_command_line_format_options_write_what_fcdb_convert_writes(tree, tmp_path, options):
    rc, err = cli("convert", "-r", str(tree), "--to", str(tmp_path / "out"), *options)
    fcdb_rc, _, fcdb_err = run_fcdb("convert", "-r", str(tree), "--to", str(tmp_path / "ref"), *options)
    assert rc == fcdb_rc, (err, fcdb_err)
    assert sorted(l for l in words(err, "fcfilter.dask", tmp_path / "out") if not l.startswith("converted")) == \
        sorted(l for l in words(fcdb_err, "fcdb", tmp_path / "ref") if not l.startswith("converted"))
    names = sorted(os.listdir(tmp_path / "ref"))
    assert sorted(os.listdir(tmp_path / "out")) == names
    if "sqlite" not in options:
        for name in names:
            assert (tmp_path / "out" / name).read_bytes() == (tmp_path / "ref" / name).read_bytes(), name


def test_command_line_into_one_database_as_fcdb_convert(tree, tmp_path):
    import sqlite3

    def tables(db):
        with sqlite3.connect(db) as c:
            return {name: c.execute(f'SELECT count(*) FROM "{name}"').fetchone()[0]
                    for (name,) in c.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}

    ours, ref = tmp_path / "ours.sqlite", tmp_path / "ref.sqlite"
    rc, err = cli("convert", "-r", str(tree), "--into", str(ours))
    assert rc == 0, err
    assert run_fcdb("convert", "-r", str(tree), "--into", str(ref))[0] == 0
    assert tables(ours) == tables(ref) and set(tables(ours)) == {"same", "same-2", "low"}
    # Again: each table refused in fcdb's words; --keep-existing passes over them; --replace replaces.
    rc, err = cli("convert", str(tree / "a"), "--into", str(ours))
    fcdb_rc, _, fcdb_err = run_fcdb("convert", str(tree / "a"), "--into", str(ref))
    assert rc == fcdb_rc == 1
    assert [l for l in err.splitlines() if "already holds" in l] == \
        [l.replace("fcdb: ", "fcfilter.dask: ", 1).replace(str(ref), str(ours)) for l in fcdb_err.splitlines()
         if "already holds" in l]
    rc, err = cli("convert", "-r", str(tree), "--into", str(ours), "--keep-existing")
    assert rc == 0 and "3 kept" in err, err
    rc, err = cli("convert", str(tree / "a"), "--into", str(ours), "--replace")
    assert rc == 0, err
    assert tables(ours) == tables(ref)


@pytest.mark.parametrize("line_end, ending", [("lf", b"\n"), ("LF", b"\n"), ("Crlf", b"\r\n")])
def test_line_end_is_named_in_any_case_as_fcdb_takes_it(tree, tmp_path, line_end, ending):
    convert(str(tree / "a"), tmp_path / "out", line_end=line_end)
    lines = (tmp_path / "out" / "same.csv").read_bytes().splitlines(keepends=True)
    assert lines and all(l.endswith(ending) and not l.endswith(b"\r" + ending) for l in lines)
