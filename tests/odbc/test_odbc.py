"""test_odbc.py: the installed ODBC data source template, used as its comments say: isql (unixODBC)
creates the catalogue's virtual tables through the SQLite ODBC driver, which loads fcdb's SQLite
module, and isql and pyodbc then read both bundled examples through it as fcdb exports them."""
import csv
import io
import os
import subprocess

import pyodbc
import pytest

PREFIX = os.environ["FCODBC_TEST_PREFIX"]
FCDB = os.path.join(PREFIX, "bin", "fcdb")
TEMPLATE = os.path.join(PREFIX, "share", "fcsqlite", "odbc.ini")
EXAMPLES = os.environ["FCODBC_TEST_EXAMPLES"]
TABLES = {"new": "contacts-new.fcdb", "old": "contacts-old.fcdb"}


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    """The template's data source, its catalogue in a temporary folder, and the environment that
    makes unixODBC read it."""
    d = tmp_path_factory.mktemp("odbc")
    with open(TEMPLATE, encoding="utf-8") as f:
        template = f.read()
    lines = [
        f"Database    = {d / 'catalogue.sqlite'}" if line.startswith("Database") else line
        for line in template.splitlines()
    ]
    (d / "odbc.ini").write_text("\n".join(lines) + "\n", encoding="utf-8")
    # The module is found by its bare name, as a system install finds it on the linker's path:
    # CTest puts the prefix's library folder on LD_LIBRARY_PATH, for pyodbc in this process too.
    os.environ["ODBCINI"] = str(d / "odbc.ini")
    env = dict(os.environ)
    # The catalogue's tables, made through the data source itself: the driver has loaded the module.
    for table, name in TABLES.items():
        isql(env, f"CREATE VIRTUAL TABLE {table} USING fcdb('{os.path.join(EXAMPLES, name)}')\n")
    return env


def isql(env, sql):
    r = subprocess.run(["isql", "-b", "-d|", "First Choice"], input=sql, capture_output=True,
                       text=True, env=env, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr
    return r.stdout


def exported(name):
    r = subprocess.run([FCDB, "-q", "export", os.path.join(EXAMPLES, name)], capture_output=True, check=True)
    rows = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"))))
    return rows[0], rows[1:]


def test_isql_reads_the_tables(source):
    out = isql(source, 'SELECT count(*), max(rowid) FROM new\nSELECT "Last Name" FROM old WHERE rowid = 12\n')
    _, rows = exported(TABLES["old"])
    assert out.splitlines() == ["12|12", rows[11][1]]


def test_pyodbc_reads_every_value_as_fcdb_exports_it(source):
    with pyodbc.connect("DSN=First Choice", autocommit=True) as db:
        for table, name in TABLES.items():
            columns, rows = exported(name)
            cur = db.execute(f"SELECT * FROM {table} ORDER BY rowid")
            assert [d[0] for d in cur.description] == columns
            assert [list(r) for r in cur.fetchall()] == rows
