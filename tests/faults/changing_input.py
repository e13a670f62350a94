#!/usr/bin/env python3
"""changing_input.py: fcdb, the Python package and the SQLite module read a database that another
program truncates, overwrites or grows while they read it (libfcchange.so, loaded with LD_PRELOAD,
changes the file before the reader's reads of it).

A file changed once is read again: the run must give exactly what the same run gives on the file
as it is afterwards (exit status and output). A file that changes under every read is refused:
exit 1 (an exception in Python, an error in SQLite) saying that it changed while being read, and
no output or temporary left behind. No run may end by a signal. A file truncated or overwritten
after it was opened changes nothing: a Python iteration goes on with the rows it started with. Prints the figures: runs, changes made, failures.
"""
import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HOWS = ["truncate", "overwrite", "grow"]
ALWAYS = 1000  # changes before every read of the file, however many it takes

PYTHON_READ = """
import json, sys, fcfilter
try:
    db = fcfilter.open(sys.argv[1], recover=sys.argv[2] == "recover")
    rows = [list(r) for r in db]
    print(json.dumps({"columns": db.columns, "rows": rows}))
except Exception as e:
    print(json.dumps({"error": type(e).__name__ + ": " + str(e)}))
"""


class Runs:
    def __init__(self, opts):
        self.opts = opts
        self.runs = 0
        self.changes = 0
        self.failures = []
        self.env = dict(os.environ, FCDB_FILTER=opts.filter, PYTHONPATH=opts.python_root, LC_ALL="C")

    def fail(self, what, text):
        self.failures.append("%s: %s" % (what, text))

    def reader(self, kind, file, out):
        """The command line of one reader of file, writing to out (when it writes a file)."""
        if kind == "export":
            return [self.opts.fcdb, "export", "-f", "csv", "-o", out, file]
        if kind == "recover":
            return [self.opts.fcdb, "recover", "-f", "json", "-o", out, file]
        if kind == "info":
            return [self.opts.fcdb, "info", "--json", file]
        if kind in ("python", "python-recover"):
            return [sys.executable, "-c", PYTHON_READ, file, "recover" if kind == "python-recover" else "plain"]
        if kind == "sqlite":
            return [self.opts.sqlite3, "-bail", "-cmd", ".load " + self.opts.module,
                    "-cmd", "CREATE VIRTUAL TABLE t USING fcdb('%s')" % file, ":memory:",
                    "SELECT count(*), max(rowid) FROM t"]
        raise ValueError(kind)

    def execute(self, argv, folder, env):
        self.runs += 1
        try:
            p = subprocess.run(argv, cwd=folder, env=env, capture_output=True, timeout=120)
            return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            return "timeout", b"", ""

    @staticmethod
    def outcome(rc, stdout, folder, out):
        """What a run gave: its exit status, what it printed, and its output file."""
        written = None
        if os.path.exists(out):
            with open(out, "rb") as f:
                written = f.read()
        return rc, stdout, written

    def check_changed(self, kind, how, times):
        what = "%s, %s %s" % (kind, how, "once" if times == 1 else "always")
        folder = tempfile.mkdtemp(dir=self.opts.work)
        file = os.path.join(folder, "input.fcdb")
        shutil.copy(os.path.join(self.opts.data, "many.fcdb"), file)
        out = os.path.join(folder, "out")
        report = os.path.join(self.opts.work, "changes")
        env = dict(self.env, LD_PRELOAD=self.opts.changer, FCCHANGE_PATH=file, FCCHANGE_HOW=how,
                   FCCHANGE_TIMES=str(times), FCCHANGE_REPORT=report,
                   FCCHANGE_WITH=os.path.join(self.opts.data, "contacts-new.fcdb"))
        rc, stdout, err = self.execute(self.reader(kind, file, out), folder, env)
        made = 0
        if os.path.exists(report):
            with open(report) as f:
                made = int(f.read().split()[1])
            os.unlink(report)
        self.changes += made
        if rc not in (0, 1):
            self.fail(what, "ended with %s: %s" % (rc, err[-300:]))
        if made == 0:
            self.fail(what, "the file was never changed")
        got = self.outcome(rc, stdout, folder, out)
        if times == 1:
            # The file as it is now, read undisturbed, is the state the run must have read.
            if os.path.exists(out):
                os.rename(out, out + ".changed")
            ref = self.execute(self.reader(kind, file, out), folder, self.env)
            expected = self.outcome(ref[0], ref[1], folder, out)
            if got != expected:
                self.fail(what, "gave other results than the file as it is afterwards: %r vs %r; %s" %
                          (got[0], expected[0], err[-300:]))
            if os.path.exists(out + ".changed"):
                os.unlink(out + ".changed")
        else:
            said = err + stdout.decode("utf-8", "replace")
            if "changed while being read" not in said:
                self.fail(what, "does not say the file changed while being read: %r" % said[-300:])
            if kind in ("export", "recover", "info") and rc != 1:
                self.fail(what, "exit %s, not 1" % rc)
            left = sorted(set(os.listdir(folder)) - {"input.fcdb"})
            if left:
                self.fail(what, "left %s behind" % left)
        shutil.rmtree(folder)

    def check_after_open(self):
        """A file truncated or overwritten once it is open: the iteration goes on with what was read."""
        many = os.path.join(self.opts.data, "many.fcdb")
        script = """
import json, os, sys, fcfilter
path, how, other = sys.argv[1:4]
db = fcfilter.open(path)
it = iter(db)
rows = [list(next(it)) for _ in range(10)]
if how == "truncate":
    os.truncate(path, 0)
else:
    with open(other, "rb") as f, open(path, "r+b") as t:
        t.write(f.read())
rows += [list(r) for r in it]
print(json.dumps({"rows": rows}))
"""
        reference = None
        for how in ("truncate", "overwrite"):
            what = "open, then %s" % how
            folder = tempfile.mkdtemp(dir=self.opts.work)
            file = os.path.join(folder, "input.fcdb")
            shutil.copy(many, file)
            rc, stdout, err = self.execute(
                [sys.executable, "-c", script, file, how, os.path.join(self.opts.data, "contacts-new.fcdb")],
                folder, self.env)
            shutil.rmtree(folder)
            if rc != 0:
                self.fail(what, "ended with %s: %s" % (rc, err[-300:]))
                continue
            got = json.loads(stdout)
            if reference is None:
                plain = self.execute(
                    [sys.executable, "-c", PYTHON_READ, many, "plain"], self.opts.work, self.env)
                reference = json.loads(plain[1])["rows"]
            if got["rows"] != reference:
                self.fail(what, "%d rows, not the %d the file held when opened" % (len(got["rows"]), len(reference)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("fcdb", "filter", "changer", "make-files", "module", "python-root", "work"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("--sqlite3", default="sqlite3")
    opts = ap.parse_args()
    for name in ("fcdb", "filter", "changer", "make_files", "module", "python_root", "work"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    shutil.rmtree(opts.work, ignore_errors=True)
    os.makedirs(opts.work)
    opts.data = os.path.join(opts.work, "data")
    subprocess.run([opts.make_files, opts.data], check=True)

    runs = Runs(opts)
    for kind in ("export", "recover", "info", "python", "python-recover", "sqlite"):
        for how in HOWS:
            for times in (1, ALWAYS):
                runs.check_changed(kind, how, times)
    runs.check_after_open()
    print(json.dumps({"runs": runs.runs, "changes made": runs.changes, "failures": len(runs.failures)}))
    for f in runs.failures:
        print("FAIL:", f, file=sys.stderr)
    if not runs.failures:
        shutil.rmtree(opts.work, ignore_errors=True)
    return 1 if runs.failures else 0


if __name__ == "__main__":
    sys.exit(main())
