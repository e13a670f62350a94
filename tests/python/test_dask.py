"""fcfilter.dask on a real distributed.LocalCluster of worker processes over loopback: convert
writes what `fcdb convert` writes (names, bytes, errors, warnings) in every format, survives a
worker killed mid-run, and read_fcdb gives the frames of to_pandas(), on that cluster and on every
other kind of scheduler; the command line too."""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import dask
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import fcfilter
from fcfilter.dask import convert, read_fcdb
from conftest import example_paths, run_fcdb

FORMATS = ["csv", "tsv", "jsonl", "json", "sqlite", "html", "sql"]


def local_cluster(workers=2):
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        protocol="tcp", dashboard_address="127.0.0.1:0")


@pytest.fixture(scope="module")
def client():
    with local_cluster() as cluster, Client(cluster) as c:
        yield c


@pytest.fixture()
def sources(tmp_path, test_files, hostile_files):
    """Sources as a user names them: a folder (with a text file to pass over), a second folder
    holding a file of the same name, a damaged file named on its own, and a file of the first
    folder named again (converted once)."""
    a, b = tmp_path / "a", tmp_path / "b"
    a.mkdir()
    b.mkdir()
    for f in os.listdir(test_files):
        shutil.copy(test_files / f, a / f)
    for p in example_paths():
        shutil.copy(p, a)
    shutil.copy(hostile_files / "nasty-new.fcdb", a)
    (a / "readme.txt").write_text("not a database\n")
    shutil.copy(test_files / "strings-new.fcdb", b / "strings-new.fcdb")
    damaged = tmp_path / "damaged.fcdb"
    damaged.write_bytes((test_files / "strings-old.fcdb").read_bytes()[:3000])
    return [str(a), str(b), str(damaged), os.path.join(str(b), "..", "a", "codepage-old.fcdb")]


def fcdb_convert(sources, out, fmt):
    """fcdb convert's outputs {name: bytes}, and its error and warning lines."""
    rc, _, err = run_fcdb("convert", "-j", "2", "-f", fmt, "--to", str(out), *sources)
    assert rc in (0, 1), err
    lines = err.splitlines()
    errors = sorted(line[len("fcdb: "):] for line in lines
                    if line.startswith("fcdb: ") and not line.startswith(("fcdb: warning: ", "fcdb: converted")))
    warnings = sorted(line[len("fcdb: warning: "):] for line in lines if line.startswith("fcdb: warning: "))
    return outputs(out), errors, warnings


def outputs(folder):
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder))}


def check_results_match_fcdb(results, out, ref_dir, sources, fmt):
    expected, errors, warnings = fcdb_convert(sources, ref_dir, fmt)
    assert outputs(out) == expected  # the same names, the same bytes, nothing else left behind
    assert sorted(r.error for r in results if r.error) == errors
    assert sorted(w for r in results for w in r.warnings) == warnings
    for r in results:
        if not r.error:
            assert r.records == len(list(fcfilter.open(r.source)))
    return expected


@pytest.mark.parametrize("fmt", FORMATS)
def test_convert_on_cluster_writes_what_fcdb_convert_writes(client, sources, tmp_path, fmt):
    out = tmp_path / "out"
    results = convert(sources, out, format=fmt, client=client)
    assert [r.source for r in results] == [s for s, _ in fcfilter.dask.plan(sources, out, fmt)]
    expected = check_results_match_fcdb(results, out, tmp_path / "ref", sources, fmt)
    assert "strings-new-2." + fcfilter._fcfilter._format_extension(fmt) in expected
    assert sum(1 for r in results if r.error) == 1  # the damaged file, and only it


@pytest.mark.parametrize("files_per_task", [1, 2, "auto"])
def test_convert_on_default_scheduler(sources, tmp_path, files_per_task):
    results = convert(sources, tmp_path / "out", format="csv", files_per_task=files_per_task)
    check_results_match_fcdb(results, tmp_path / "out", tmp_path / "ref", sources, "csv")


def test_convert_never_writes_over_an_input(client, test_files, tmp_path):
    # A database named x.csv beside x.fcdb, converted into their own folder: x.fcdb's output
    # would be the other input.
    mine, ref = tmp_path / "mine", tmp_path / "ref"
    for d in (mine, ref):
        d.mkdir()
        shutil.copy(test_files / "strings-new.fcdb", d / "x.fcdb")
        shutil.copy(test_files / "codepage-old.fcdb", d / "x.csv")
    results = convert([str(mine / "x.fcdb"), str(mine / "x.csv")], mine, client=client)
    rc, _, err = run_fcdb("convert", "-f", "csv", "--to", str(ref), str(ref / "x.fcdb"), str(ref / "x.csv"))
    assert rc == 1
    assert [r.error for r in results] == [err.splitlines()[0][len("fcdb: "):].replace(str(ref), str(mine)), None]
    assert "is the input database" in results[0].error
    assert outputs(mine) == outputs(ref)


def test_convert_refuses_unknown_format_and_encoding(sources, tmp_path):
    with pytest.raises(ValueError):
        convert(sources, tmp_path / "out", format="xls")
    with pytest.raises(LookupError):
        convert(sources, tmp_path / "out", encoding="no-such-code-page")
    for bad in (0, -1, 1.5, True, "all"):
        with pytest.raises(ValueError, match="files_per_task"):
            convert(sources, tmp_path / "out", files_per_task=bad)
    assert not (tmp_path / "out").exists()


# Grouped, the killed worker's task is run again from its first file: an SQLite output it had
# written already must not get its table added a second time.
@pytest.mark.parametrize("fmt, files_per_task", [("csv", 1), ("sqlite", "auto")])
def test_worker_killed_mid_run_loses_nothing(test_files, tmp_path, fmt, files_per_task):
    src = tmp_path / "src"
    src.mkdir()
    data = (test_files / "strings-new.fcdb").read_bytes()
    for i in range(400):
        (src / f"c{i:04d}.fcdb").write_bytes(data)
    out = tmp_path / "out"
    with local_cluster() as cluster, Client(cluster) as c:
        pids = c.run(os.getpid)
        done = {}
        worker = threading.Thread(target=lambda: done.update(
            results=convert([str(src)], out, fmt, client=c, files_per_task=files_per_task)))
        worker.start()
        deadline = time.monotonic() + 120
        while (not out.exists() or len(os.listdir(out)) < 20) and time.monotonic() < deadline:
            time.sleep(0.005)
        written_before = len(os.listdir(out))
        victim = sorted(pids.values())[0]
        os.kill(victim, signal.SIGKILL)
        worker.join(600)
        assert not worker.is_alive()
        assert written_before < 400, "the run ended before the worker was killed"
        # The nanny replaced the killed process.
        assert victim not in c.run(os.getpid).values()
    results = done["results"]
    assert len(results) == 400 and not any(r.error for r in results)
    check_results_match_fcdb(results, out, tmp_path / "ref", [str(src)], fmt)


def test_read_fcdb_on_cluster(client, test_files, tmp_path):
    paths = [str(test_files / "strings-new.fcdb"), str(test_files / "strings-old.fcdb")]
    frame = read_fcdb(paths, include_source=True)
    assert frame.npartitions == 2
    assert list(frame.columns) == ["source"] + fcfilter.open(paths[0]).columns
    got = client.compute(frame).result()
    parts = []
    for p in paths:
        part = fcfilter.open(p).to_pandas()
        part.insert(0, "source", p)
        parts.append(part)
    pd.testing.assert_frame_equal(got, pd.concat(parts))
    assert read_fcdb(paths).compute().shape == (2200, 6)


@contextlib.contextmanager
def scheduler_of_kind(kind, request):
    """The client to pass (None for Dask's own schedulers, then made the default), the way a
    user starts each kind: a cluster of worker processes, a cluster of threads in this process
    (whose tasks reach the workers without being sent), or dask's threads, processes or
    synchronous scheduler."""
    if kind == "process cluster":
        yield request.getfixturevalue("client")
    elif kind == "in-process cluster":
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address="127.0.0.1:0") as cluster, \
                Client(cluster) as c:
            yield c
    else:
        with dask.config.set(scheduler=kind):
            yield None


@pytest.mark.parametrize("kind", ["process cluster", "in-process cluster", "threads", "processes", "synchronous"])
def test_read_and_convert_on_every_kind_of_scheduler(request, kind, sources, test_files, tmp_path):
    paths = [str(test_files / "strings-new.fcdb"), str(test_files / "strings-old.fcdb")]
    expected = []
    for p in paths:
        part = fcfilter.open(p).to_pandas()
        part.insert(0, "source", p)
        expected.append(part)
    with scheduler_of_kind(kind, request) as client:
        frame = read_fcdb(paths, include_source=True)
        got = client.compute(frame).result() if client is not None else frame.compute()
        pd.testing.assert_frame_equal(got, pd.concat(expected))
        results = convert(sources, tmp_path / "out", format="csv", client=client)
    check_results_match_fcdb(results, tmp_path / "out", tmp_path / "ref", sources, "csv")


def test_read_fcdb_leaves_out_the_fields_of_no_name_that_no_file_fills(client, test_files):
    # Fields 2 and 4 of the form have no name; the first file fills only field 4, the second both.
    empty, filled = str(test_files / "unnamed-new.fcdb"), str(test_files / "unnamed-filled-new.fcdb")
    every = ["A", "Field 2", "C", "Field 4"]
    for paths, all_columns, columns in [([empty], False, ["A", "C", "Field 4"]), ([empty, filled], False, every),
                                        ([empty], True, every)]:
        frame = read_fcdb(paths, all_columns=all_columns)
        assert list(frame.columns) == columns
        expected = pd.concat([fcfilter.open(p, all_columns=True).to_pandas(usecols=columns) for p in paths])
        pd.testing.assert_frame_equal(client.compute(frame).result(), expected)


def test_read_fcdb_refuses_files_of_other_columns(test_files):
    odd = str(test_files / "codepage-new.fcdb")
    with pytest.raises(ValueError, match=odd):
        read_fcdb([str(test_files / "strings-new.fcdb"), odd])
    with pytest.raises(fcfilter.FormatError):
        read_fcdb([example_paths()[0], __file__])


TYPED = {"Count": "Int64", "Amount": "Float64", "Born": "datetime64[ns]", "At": "string", "Member": "boolean",
         "Zip": "string", "Price": "string", "Old": "string"}


@pytest.mark.parametrize("kind", ["threads", "processes"])
def test_read_fcdb_types_the_columns_alike_in_every_partition(kind, test_files):
    typed = [str(test_files / "typed-new.fcdb"), str(test_files / "typed-old.fcdb")]
    other = str(test_files / "typed-other-new.fcdb")
    with dask.config.set(scheduler=kind):
        frame = read_fcdb(typed, include_source=True, types="infer")
        got = frame.compute()
        mixed = read_fcdb([typed[0], other], types="infer", year_pivot=1990)
        mixed_got = mixed.compute()
    # Files typed alike: each partition is the file's own typed frame.
    assert {c: str(t) for c, t in frame.dtypes.items()} == {"source": "object", **TYPED}
    expected = []
    for p in typed:
        part = fcfilter.open(p, types="infer").to_pandas()
        part.insert(0, "source", p)
        expected.append(part)
    pd.testing.assert_frame_equal(got, pd.concat(expected))
    # Count is numbers in one file and words in the other: string, each value as its file holds
    # it; Amount has no value in the second file, which then gives missing numbers; Price is
    # text in the first file, so the second's numbers stay as written.
    dtypes = {c: str(t) for c, t in mixed.dtypes.items()}
    assert dtypes == {**TYPED, "Count": "string"}
    assert {c: str(t) for c, t in mixed_got.dtypes.items()} == dtypes
    first, words = mixed_got.iloc[0], mixed_got.iloc[1100]
    assert (first["Count"], mixed_got["Count"].iloc[4], first["Amount"], first["Price"]) == ("0", "", 0.25, "0.5")
    assert (words["Count"], words["Price"], words["Zip"], words["Member"]) == ("lots", "2.5", "01", True)
    assert mixed_got["Amount"].iloc[1100:].isna().all()
    assert words["Born"] == pd.Timestamp("2089-12-13") and pd.isna(mixed_got["Born"].iloc[1101])  # the pivot
    with pytest.raises(ValueError):
        read_fcdb(typed, types="infer", year_pivot=30)


@pytest.mark.parametrize("fmt", ["json", "sqlite", "csv"])
def test_typed_conversion_writes_what_fcdb_export_writes(test_files, tmp_path, fmt):
    from fcfilter import _fcfilter
    from fcfilter.dask._convert import convert_one

    src = str(test_files / "typed-other-new.fcdb")
    ref = tmp_path / f"ref.{fmt}"
    rc, _, err = run_fcdb("export", src, "-f", fmt, "--types", "infer", "--year-pivot", "1990", "-o", str(ref))
    assert rc == 0, err
    warnings = [line[len("fcdb: warning: "):] for line in err.splitlines() if line.startswith("fcdb: warning: ")]
    assert any("column 'Count' stays text" in w for w in warnings), warnings
    options = {"types": "infer", "year_pivot": 1990}
    one = convert_one(src, str(tmp_path / f"one.{fmt}"), fmt, options=options)
    assert one.error is None and one.warnings == warnings
    records, said = _fcfilter._export(src, str(tmp_path / f"bare.{fmt}"), fmt, "auto", "infer", 1990)
    assert (records, said) == (2, warnings)
    results = convert([src], tmp_path / "out", format=fmt, **options)
    rc, cli_err = cli("convert", src, "--to", str(tmp_path / "cli"), "-f", fmt, "--types", "infer",
                      "--year-pivot", "1990")
    assert rc == 0, cli_err
    for path in [tmp_path / f"one.{fmt}", tmp_path / f"bare.{fmt}", tmp_path / "out" / f"typed-other-new.{fmt}",
                 tmp_path / "cli" / f"typed-other-new.{fmt}"]:
        assert path.read_bytes() == ref.read_bytes(), path
    assert results[0].warnings == warnings
    if fmt == "json":
        assert b'"Born":"2089-12-13"' in ref.read_bytes()
    # By default the conversion stays text, and a bad pivot is refused before anything is written.
    assert _fcfilter._export(src, str(tmp_path / "text.json"), "json", "auto")[0] == 2
    assert b'"Amount":""' in (tmp_path / "text.json").read_bytes()
    bad = convert_one(src, str(tmp_path / "bad.json"), "json", options={"types": "infer", "year_pivot": 30})
    assert bad.error and "year pivot" in bad.error and not (tmp_path / "bad.json").exists()


def cli(*args):
    r = subprocess.run([sys.executable, "-m", "fcfilter.dask", *args], capture_output=True, text=True, timeout=600)
    return r.returncode, r.stderr


def test_command_line_local_cluster(sources, tmp_path):
    rc, err = cli("convert", *sources, "--to", str(tmp_path / "out"), "-f", "jsonl", "--local", "2")
    assert rc == 1, err  # the damaged file
    expected, errors, _ = fcdb_convert(sources, tmp_path / "ref", "jsonl")
    assert outputs(tmp_path / "out") == expected
    assert [line for line in err.splitlines() if "damaged.fcdb" in line] == ["fcfilter.dask: " + e for e in errors]
    assert f"fcfilter.dask: converted {len(expected)} of {len(expected) + 1} files" in err
    assert "1 failed" in err


def test_command_line_existing_scheduler(client, test_files, tmp_path):
    good = [str(test_files / "strings-new.fcdb"), str(test_files / "codepage-old.fcdb")]
    rc, err = cli("convert", *good, "--to", str(tmp_path / "out"), "--scheduler", client.scheduler.address)
    assert rc == 0, err
    assert outputs(tmp_path / "out") == fcdb_convert(good, tmp_path / "ref", "csv")[0]
    rc, err = cli("convert", *good, "--to", str(tmp_path / "out"), "-f", "xls")
    assert rc == 2 and "unknown format" in err


def test_command_line_interrupted_says_so_and_exits_130(test_files, tmp_path):
    src, out = tmp_path / "src", tmp_path / "out"
    src.mkdir()
    data = (test_files / "strings-new.fcdb").read_bytes()
    for i in range(2000):
        (src / f"c{i:04d}.fcdb").write_bytes(data)
    args = [sys.executable, "-m", "fcfilter.dask", "convert", str(src), "--to", str(out)]
    with subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) as p:
        deadline = time.monotonic() + 120
        while (not out.exists() or not os.listdir(out)) and time.monotonic() < deadline:
            time.sleep(0.005)
        p.send_signal(signal.SIGINT)
        try:
            _, err = p.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            pytest.fail("still running two minutes after the interrupt")
    assert p.returncode == 130, err
    assert err.splitlines()[-1].startswith("fcfilter.dask: interrupted") and "Traceback" not in err, err
    assert len(os.listdir(out)) < 2000, "the run ended before it was interrupted"


def test_command_line_draws_a_progress_bar_on_a_terminal(test_files, tmp_path):
    import pty

    master, slave = pty.openpty()
    args = [sys.executable, "-m", "fcfilter.dask", "convert", str(test_files), "--to", str(tmp_path / "out")]
    with subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=slave) as p:
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal closed: the program has ended
                break
            if not chunk:
                break
            seen += chunk
    os.close(master)
    assert p.returncode == 0, seen
    text = seen.decode("utf-8", "replace")
    n = len(os.listdir(test_files))
    assert "100% Completed" in text and f"fcfilter.dask: converted {n} of {n} files" in text
    # Not on a pipe: the summary alone.
    rc, err = cli("convert", str(test_files), "--to", str(tmp_path / "out2"))
    assert rc == 0 and "Completed" not in err


def test_convert_recover_writes_what_fcdb_recover_writes(tmp_path):
    example = example_paths()[1]
    damaged = tmp_path / "cut.fcdb"
    damaged.write_bytes(open(example, "rb").read()[:5000])
    plain = convert([str(damaged)], tmp_path / "plain")
    assert plain[0].error and plain[0].recovered is None
    results = convert([str(damaged), example], tmp_path / "out", recover=True)
    rc, _, err = run_fcdb("recover", "-o", str(tmp_path / "ref.csv"), str(damaged))
    assert rc == 0, err
    assert (tmp_path / "out" / "cut.csv").read_bytes() == (tmp_path / "ref.csv").read_bytes()
    cut, whole = results
    assert cut.error is None and 0 < cut.records == cut.recovered["intact"] + cut.recovered["found"]
    assert cut.recovered["lost"] > 0 and f"fcdb: {damaged}: {cut.recovered['summary']}" in err
    assert whole.recovered == {"intact": whole.records, "found": 0, "partial": 0, "lost": 0,
                               "summary": f"recovered {whole.records} of {whole.records} records"}
