"""Shared fixtures of the Python package's tests: the build's tools (from CTest's environment),
the test databases, and fcdb's own output to compare with."""
import csv
import io
import json
import os
import subprocess

import pytest


def pytest_configure(config):
    # The files' warnings go to Python's warnings module too; the tests that look for them catch
    # them themselves, the rest would only fill the summary.
    config.addinivalue_line("filterwarnings", "ignore::fcfilter.FormatWarning")


def _tool(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set: run these suites through ctest (tests/python/CMakeLists.txt)")
    return value


FCDB = _tool("FCFILTER_TEST_FCDB")
EXAMPLES = _tool("FCFILTER_TEST_EXAMPLES")
SEEDS = _tool("FCFILTER_TEST_SEEDS")
MAKE_FILES = _tool("FCFILTER_TEST_MAKE_FILES")
MAKE_HOSTILE = _tool("FCFILTER_TEST_MAKE_HOSTILE")


def run_fcdb(*args):
    """fcdb's exit status, standard output (bytes) and standard error (text)."""
    r = subprocess.run([FCDB, *args], capture_output=True, timeout=600)
    return r.returncode, r.stdout, r.stderr.decode("utf-8", "replace")


def fcdb_error(stderr):
    """fcdb's message for a refused file, without its "fcdb: " prefix, as the package words it: its
    hint names the package's way to recover, not the fcdb command."""
    lines = [line for line in stderr.splitlines() if line.startswith("fcdb: ") and "warning:" not in line]
    assert len(lines) == 1, stderr
    return lines[0][len("fcdb: "):].replace("; fcdb recover gets out", "; recover=True gets out")


def fcdb_warnings(stderr):
    prefix = "fcdb: warning: "
    return [line[len(prefix):] for line in stderr.splitlines() if line.startswith(prefix)]


def csv_table(data):
    """fcdb's CSV (RFC 4180, CRLF) as a header and a list of row tuples."""
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""), strict=True))
    return rows[0], [tuple(r) for r in rows[1:]]


def fcdb_export_table(path, encoding="auto", all_columns=False):
    """(columns, rows, warnings) of `fcdb export -f csv` (with --all-columns when all_columns);
    fails the test when fcdb refuses."""
    flags = ["--all-columns"] if all_columns else []
    rc, out, err = run_fcdb("--encoding", encoding, "export", "-f", "csv", *flags, str(path))
    assert rc == 0, err
    columns, rows = csv_table(out)
    return columns, rows, fcdb_warnings(err)


def fcdb_info(path):
    rc, out, err = run_fcdb("info", "--json", str(path))
    assert rc == 0, err
    return json.loads(out)[0]


@pytest.fixture(scope="session")
def test_files(tmp_path_factory):
    """The folder of databases written by make_test_files."""
    d = tmp_path_factory.mktemp("files")
    subprocess.run([MAKE_FILES, str(d)], check=True)
    return d


@pytest.fixture(scope="session")
def value_cases():
    """The whole-value cases of value-cases-new.fcdb and -old.fcdb: name, joined and kept texts."""
    return json.loads(subprocess.run([MAKE_FILES, "--value-cases"], check=True, capture_output=True).stdout)


@pytest.fixture(scope="session")
def hostile_files(tmp_path_factory):
    """The folder of make_hostile_files: nasty names and texts, mutants, random bytes."""
    d = tmp_path_factory.mktemp("hostile")
    subprocess.run([MAKE_HOSTILE, str(d)], check=True, stdout=subprocess.DEVNULL)
    return d


def example_paths():
    return sorted(os.path.join(EXAMPLES, f) for f in os.listdir(EXAMPLES))


def seed_paths():
    return sorted(os.path.join(SEEDS, f) for f in os.listdir(SEEDS))
