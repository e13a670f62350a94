#!/usr/bin/env python3
"""sweep.py: runs fcdb with the fault injector (libfcfault.so) making the N-th call of one routine
fail, for every routine and a sweep of N, over export in every format, convert (--to, --into, --recover),
recover, and the commands that only read (info, info --json, schema, show, trace) on sound and on
damaged files. The commands that write files are also ended by a signal (SIGTERM, SIGHUP, SIGINT,
SIGKILL) right after each call of the routines that make, write, sync and name their outputs; and
the allocations of fcdb's static set-up, before main, are made to fail one by one.

For every run it asserts: fcdb ends with exit 0 or 1, never by a signal; exit 1 comes with a
message that tells the cause (no C++ type names, no guessed cause such as "not an SQLite
database"); no temporary file or journal is left in the folder; an output that was there before
is intact, and an output that is there now is the complete one (exit 0: every output complete,
standard output too where the case compares it). A case over a damaged file exits 1 without a
fault, and must never exit 0 with one: a failed call must not hide the damage.

First each case runs once without a fault, which gives its outputs and how many calls of each
routine it makes; then N sweeps those calls: every index up to --all, and beyond that --spread
indices spread evenly over the rest. Prints the figures: runs, calls made to fail, outcomes.

A run a signal ends must leave nothing behind but the outputs that were there before, intact, and
those complete (a hot SQLite journal the next opener rolls back aside); SIGKILL, which runs no
handler, may leave a temporary file only where a complete output replaces a file, and SQLite's
work files, and the next run must remove them. A folder that cannot be synced (dirsync) fails convert's run: its outputs' names may not
survive a power loss.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile

KINDS = ["write", "pwrite", "fsync", "dirsync", "rename", "link", "open", "mmap", "malloc", "thread"]
# The calls after which a signal lands: those that make, write, sync and name the outputs.
SIGNAL_KINDS = ["open", "write", "pwrite", "fsync", "dirsync", "link", "rename"]
SIGNALS = {"quick": [signal.SIGTERM, signal.SIGKILL],
           "long": [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGKILL]}
# A temporary file of an output, as fcdb names it: ".TARGET.fcdb-PID-START-XXXXXX".
TEMPORARY = re.compile(r"^\..*\.fcdb-[0-9]+-[0-9]+-[A-Za-z0-9]{6}$")
TEXT_FORMATS = {"csv": "csv", "tsv": "tsv", "jsonl": "jsonl", "json": "json", "sql": "sql", "html": "html"}
# What a message must never say when the cause is a failed call: a C++ type, an abort, or a
# cause that is not the real one (the files are databases, writable, in a known code page).
MISLEADING = ["std::", "terminate", "bad_alloc", "not an SQLite database", "read-only", "unknown encoding",
              "failed to register"]
OLD_TEXT = b"an old output that must survive\n"


def table_dump(path):
    """Every table of an SQLite file as (name, columns, rows), read without writing to it."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        tables = {}
        for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"):
            cur = db.execute('SELECT * FROM "%s" ORDER BY rowid' % name.replace('"', '""'))
            tables[name] = ([d[0] for d in cur.description], cur.fetchall())
        return tables
    finally:
        db.close()


def make_old_sqlite(path):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE keep (a TEXT)")
    db.execute("INSERT INTO keep VALUES ('kept')")
    db.commit()
    db.close()


class Case:
    """One command over a folder: what is there before, what it makes."""

    def __init__(self, name, args, inputs, outputs=(), old=None, sqlite_outputs=(), expect=0, stdout=False,
                 persist=True, stdin=None, syncs_folders=False, early=False):
        self.name = name
        self.args = args                # fcdb's arguments, paths relative to the folder
        self.inputs = inputs            # file names copied in from the data folder
        self.outputs = outputs          # output paths the command makes
        self.old = old or {}            # output path -> "text" or "sqlite": there before the run
        self.sqlite = set(sqlite_outputs)
        self.expect = expect            # the exit without a fault: 1 for a damaged file
        self.stdout = stdout            # standard output is an output (compared on exit 0)
        self.persist = persist          # also swept with every later call failing too
        self.stdin = stdin              # an input given on standard input, else none
        self.syncs_folders = syncs_folders  # a failed sync of a folder fails the run (convert --to)
        self.early = early              # swept over the allocations made before main

    def prepare(self, data, folder):
        os.makedirs(folder)
        for name in self.inputs:
            # "in/a.fcdb" is the data folder's a.fcdb in a folder of its own; a ".txt" is no database.
            full = os.path.join(folder, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if name.endswith(".txt"):
                with open(full, "w") as f:
                    f.write("not a database\n")
            else:
                shutil.copyfile(os.path.join(data, os.path.basename(name)), full)
        for path, kind in self.old.items():
            full = os.path.join(folder, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if kind == "sqlite":
                make_old_sqlite(full)
            else:
                with open(full, "wb") as f:
                    f.write(OLD_TEXT)

    def snapshot(self, folder):
        """Each output's content: bytes, or an SQLite file's tables; None when missing."""
        out = {}
        for path in self.outputs:
            full = os.path.join(folder, path)
            if not os.path.exists(full):
                out[path] = None
            elif path in self.sqlite:
                try:
                    out[path] = table_dump(full)
                except sqlite3.DatabaseError as e:
                    out[path] = "unreadable: %s" % e
            else:
                with open(full, "rb") as f:
                    out[path] = f.read()
        return out

    def expected_files(self):
        return set(self.inputs) | set(self.outputs) | set(self.old)


def files_in(folder):
    found = set()
    for root, _, names in os.walk(folder):
        for n in names:
            found.add(os.path.relpath(os.path.join(root, n), folder))
    return found


def killed_may_leave(case, kind, path):
    """What SIGKILL may leave: an SQLite database's journal or work file, and the temporary name
    a complete output takes to replace a file (right after it is linked there). A file being
    written has no name."""
    name = os.path.basename(path)
    if name.endswith("-journal"):
        return True
    match = TEMPORARY.match(name)
    target = name[1:name.rfind(".fcdb-")] if match else None
    return bool(match) and (kind == "link" or target in {os.path.basename(p) for p in case.sqlite})


def old_content(case, path):
    kind = case.old.get(path)
    if kind is None:
        return None
    if kind == "sqlite":
        return {"keep": (["a"], [("kept",)])}
    return OLD_TEXT


def acceptable(case, path, got, complete, rc):
    """An output is complete, or (after a failure) what was there before."""
    if got == complete:
        return True
    if rc == 0:
        return False
    if path in case.sqlite and isinstance(got, dict) and case.old.get(path) == "sqlite":
        # The old tables are intact; each new table is there complete or not at all.
        if got.get("keep") != old_content(case, path)["keep"]:
            return False
        return all(complete.get(t) == v for t, v in got.items() if t != "keep")
    return got == old_content(case, path)


class Sweep:
    def __init__(self, opts):
        self.opts = opts
        self.failures = []
        self.runs = 0
        self.injected = 0
        self.outcomes = {}  # (kind, "exit 0" / "exit 1") -> count
        self.recovered = 0  # hot journals left when every write failed, rolled back by the next opener
        self.signalled = 0  # runs ended by a signal
        self.env = dict(os.environ, FCDB_FILTER=opts.filter, LC_ALL="C")

    def run(self, case, folder, kind=None, index=None, persist=False, sig=None, early=False):
        report = folder + ".calls"
        env = dict(self.env, LD_PRELOAD=self.opts.injector, FCFAULT_REPORT=report)
        if early:
            env["FCFAULT_EARLY"] = "1"
        if kind:
            env.update(FCFAULT_CALL=kind, FCFAULT_N=str(index))
            if persist:
                env["FCFAULT_PERSIST"] = "1"
            if sig:
                env["FCFAULT_SIGNAL"] = str(int(sig))
        stdin = open(os.path.join(folder, case.stdin), "rb") if case.stdin else subprocess.DEVNULL
        try:
            p = subprocess.run([self.opts.fcdb] + case.args, cwd=folder, env=env, stdin=stdin,
                               capture_output=True, timeout=120)
            rc, out, err = p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            rc, out, err = "timeout", b"", ""
        finally:
            if case.stdin:
                stdin.close()
        calls = {}
        if os.path.exists(report):
            with open(report) as f:
                for line in f:
                    k, n = line.split()
                    calls[k] = int(n)
            os.unlink(report)
        return rc, out, err, calls

    @staticmethod
    def rolls_back(path):
        """Opens the database as any program would (which rolls a hot journal back)."""
        try:
            db = sqlite3.connect(path)
            db.execute("SELECT count(*) FROM sqlite_master").fetchall()
            db.close()
        except sqlite3.DatabaseError:
            return False
        return not os.path.exists(path + "-journal")

    def check_one(self, case, complete, printed, kind, index, persist, sig=None):
        folder = tempfile.mkdtemp(dir=self.opts.work)
        shutil.rmtree(folder)
        case.prepare(self.opts.data, folder)
        rc, out, err, calls = self.run(case, folder, kind, index, persist, sig, case.early)
        # A process the signal ends writes no count of its calls. It ends by the signal, or,
        # convert on SIGINT, by finishing what it has done and saying so (exit 130); a run that
        # makes fewer calls than the index gets no signal.
        signalled = sig is not None and rc in (-sig, 130 if sig == signal.SIGINT else -sig)
        if signalled:
            calls["injected"] = 1
        what = "%s: %s%s #%d%s" % (case.name, sig.name + "@" if sig else "", kind, index, " on" if persist else "")
        problems = []
        if not signalled:
            if rc not in (0, 1):
                problems.append("ended with %s" % (("signal %d" % -rc) if isinstance(rc, int) and rc < 0 else rc))
            if rc == 1 and "fcdb: " not in err:
                problems.append("exit 1 without a message")
            if rc == 0 and case.expect == 1:
                problems.append("exit 0 on a damaged file")
            if rc == 0 and case.stdout and out != printed:
                problems.append("exit 0 with standard output that is not the complete one")
            if kind == "dirsync" and case.syncs_folders and calls.get("injected", 0) and (
                    rc != 1 or "may not survive a power loss" not in err):
                problems.append("a folder that could not be synced did not fail the run")
        for phrase in MISLEADING:
            if phrase in err:
                problems.append("message says %r" % phrase)
        left = files_in(folder) - case.expected_files()
        outcome = 1 if signalled else rc  # a run a signal ended may leave the old outputs only
        recovered = 0
        if persist or signalled:
            # When every later write fails, or the process is ended in a transaction, SQLite
            # cannot roll it back: the journal stays beside the database, hot, and the next
            # program to open the database rolls it back. That is SQLite's recovery, not a file
            # left behind, provided it works.
            for path in case.sqlite:
                if path + "-journal" in left and self.rolls_back(os.path.join(folder, path)):
                    left.discard(path + "-journal")
                    recovered += 1
        if signalled and sig == signal.SIGKILL and left and all(killed_may_leave(case, kind, f) for f in left):
            # No handler runs: a temporary file may stay, which the next run must remove (into
            # a database, replacing a table that went in before the signal).
            rerun = Case(case.name, case.args + (["--replace"] if case.sqlite else []), case.inputs)
            again, _, again_err, _ = self.run(rerun, folder)
            left = files_in(folder) - case.expected_files()
            if again != case.expect:
                problems.append("the run after SIGKILL failed (exit %s): %s" % (again, again_err.strip()[:200]))
            if left:
                problems.append("the run after SIGKILL did not remove: %s" % ", ".join(sorted(left)))
            outcome = again
        if left:
            problems.append("left behind: %s" % ", ".join(sorted(left)))
        got = case.snapshot(folder)
        for path in case.outputs:
            if not acceptable(case, path, got[path], complete[path], outcome):
                problems.append("%s is neither complete nor what was there before" % path)
        shutil.rmtree(folder, ignore_errors=True)
        return what, rc, err, calls.get("injected", 0), problems, recovered

    def sweep_case(self, case, pool):
        folder = os.path.join(self.opts.work, case.name + "-reference")
        case.prepare(self.opts.data, folder)
        rc, printed, err, calls = self.run(case, folder)
        complete = case.snapshot(folder)
        shutil.rmtree(folder)
        if rc != case.expect or any(v is None for v in complete.values()):
            self.failures.append("%s: the run without a fault failed (exit %s): %s" % (case.name, rc, err.strip()))
            return []
        jobs = []
        if case.early:
            # Every allocation made before main, and a few of main's own.
            case.prepare(self.opts.data, folder)
            _, _, _, from_set_up = self.run(case, folder, early=True)
            shutil.rmtree(folder)
            before_main = from_set_up.get("malloc", 0) - calls.get("malloc", 0)
            return [pool.submit(self.check_one, case, complete, printed, "malloc", index, False)
                    for index in range(1, before_main + 6)]
        for kind in self.opts.kinds:
            for index in indices(calls.get(kind, 0), self.opts.all, self.opts.spread):
                jobs.append(pool.submit(self.check_one, case, complete, printed, kind, index, False))
                if self.opts.persist and case.persist:
                    jobs.append(pool.submit(self.check_one, case, complete, printed, kind, index, True))
        if case.outputs:
            for sig in self.opts.signals:
                for kind in SIGNAL_KINDS:
                    for index in indices(calls.get(kind, 0), self.opts.all, self.opts.spread):
                        jobs.append(pool.submit(self.check_one, case, complete, printed, kind, index, False, sig))
        return jobs

    def collect(self, jobs):
        for job in concurrent.futures.as_completed(jobs):
            what, rc, err, injected, problems, recovered = job.result()
            self.recovered += recovered
            self.runs += 1
            self.injected += injected
            kind = what.split(": ")[1].split(" ")[0]
            if "@" in kind:
                self.signalled += injected > 0
                kind = kind.split("@")[0]
            key = (kind, "exit %s" % rc)
            self.outcomes[key] = self.outcomes.get(key, 0) + 1
            if problems:
                self.failures.append("%s: %s (stderr: %s)" % (what, "; ".join(problems), err.strip()[:300]))


def indices(count, first, spread):
    """Every index up to first, then spread more spaced evenly up to count (the last included)."""
    picked = list(range(1, min(count, first) + 1))
    if count > first and spread > 0:
        step = (count - first) / spread
        picked += sorted({first + max(1, round(step * (i + 1))) for i in range(spread)})
    return picked


def cases(depth):
    inputs = ["contacts-new.fcdb", "contacts-old.fcdb"]
    out = []
    for fmt, ext in TEXT_FORMATS.items():
        target = "out." + ext
        out.append(Case("export-" + fmt, ["export", "-f", fmt, "-o", target, "contacts-new.fcdb"], inputs[:1],
                        [target], old={target: "text"}))
    out.append(Case("export-sqlite-new", ["export", "-f", "sqlite", "-o", "out.sqlite", "contacts-new.fcdb"],
                    inputs[:1], ["out.sqlite"], sqlite_outputs=["out.sqlite"]))
    out.append(Case("export-sqlite-add", ["export", "-f", "sqlite", "-o", "out.sqlite", "contacts-new.fcdb"],
                    inputs[:1], ["out.sqlite"], old={"out.sqlite": "sqlite"}, sqlite_outputs=["out.sqlite"]))
    out.append(Case("convert-to", ["convert", "-q", "-j", "2", "--to", "out"] + inputs, inputs,
                    ["out/contacts-new.csv", "out/contacts-old.csv"], old={"out/contacts-new.csv": "text"},
                    syncs_folders=True))
    folder = ["in/contacts-new.fcdb", "in/contacts-old.fcdb", "in/notes.txt"]
    out.append(Case("convert-folder", ["convert", "-q", "-j", "2", "--to", "out", "in"], folder,
                    ["out/contacts-new.csv", "out/contacts-old.csv"], syncs_folders=True))
    out.append(Case("convert-into", ["convert", "-q", "-j", "2", "--into", "all.sqlite"] + inputs, inputs,
                    ["all.sqlite"], old={"all.sqlite": "sqlite"}, sqlite_outputs=["all.sqlite"]))
    # Recovery reads the blocks itself and lays out an image before the export: each of its
    # outputs (the rows, the repaired image, the report) is written as carefully as an export's.
    out.append(Case("recover", ["recover", "-f", "csv", "-o", "out.csv", "--image", "fixed.fcdb", "--report",
                                "report.json", "contacts-old.fcdb"], inputs[1:],
                    ["out.csv", "fixed.fcdb", "report.json"], old={"out.csv": "text"}))
    out.append(Case("recover-map", ["recover", "-q", "-o", "out.csv", "--report", "map.html", "contacts-new.fcdb"],
                    inputs[:1], ["out.csv", "map.html"]))
    out.append(Case("convert-recover", ["convert", "-q", "-j", "2", "--recover", "--to", "out"] + inputs, inputs,
                    ["out/contacts-new.csv", "out/contacts-old.csv"], syncs_folders=True))
    # fcdb's static set-up (the command-line library's objects) allocates before main.
    out.append(Case("static-set-up", ["--version"], [], stdout=True, early=True))
    # The commands that only read, over both variants, over a damaged file, whose damage they
    # report (exit 1), and over a file of no records, which they read through a repaired image of
    # its fields. Their output is standard output (a pipe, so show prints and pages nothing), but
    # trace's -o file, written like an export's.
    damaged = ["contacts-new.fcdb", "damaged.fcdb"]
    out.append(Case("info-text", ["info"] + inputs, inputs, stdout=True))
    out.append(Case("info-json", ["info", "--json"] + inputs, inputs, stdout=True))
    out.append(Case("info-text-damaged", ["info"] + damaged, damaged, expect=1))
    out.append(Case("info-json-damaged", ["info", "--json"] + damaged, damaged, expect=1))
    # A file that is no database keeps its place in info --json's list too, with no damage.
    out.append(Case("info-json-refused", ["info", "--json", "contacts-new.fcdb", "notes.txt"],
                    ["contacts-new.fcdb", "notes.txt"], expect=1))
    # A database on standard input is read into memory in growing pieces, not mapped.
    out.append(Case("info-json-stdin", ["info", "--json", "-"], inputs[1:], stdout=True, stdin=inputs[1]))
    out.append(Case("info-json-empty", ["info", "--json", "empty.fcdb"], ["empty.fcdb"], stdout=True))
    out.append(Case("schema", ["schema", "contacts-old.fcdb"], inputs[1:], stdout=True))
    out.append(Case("schema-damaged", ["schema", "damaged.fcdb"], damaged[1:], expect=1))
    out.append(Case("show", ["show", "contacts-new.fcdb"], inputs[:1], stdout=True))
    out.append(Case("show-range", ["show", "--from", "5", "--limit", "3", "contacts-old.fcdb"], inputs[1:],
                    stdout=True))
    out.append(Case("show-damaged", ["show", "--no-pager", "damaged.fcdb"], damaged[1:], expect=1))
    out.append(Case("trace", ["trace", "-o", "calls.trace", "contacts-old.fcdb"], inputs[1:], ["calls.trace"],
                    old={"calls.trace": "text"}))
    out.append(Case("trace-damaged", ["trace", "damaged.fcdb"], damaged[1:], expect=1))
    out.append(Case("trace-empty", ["trace", "empty.fcdb"], ["empty.fcdb"], stdout=True))
    if depth == "long":
        out.append(Case("export-csv-large", ["export", "-f", "csv", "-o", "out.csv", "many.fcdb"], ["many.fcdb"],
                        ["out.csv"], old={"out.csv": "text"}))
        out.append(Case("export-sqlite-old-variant", ["export", "-f", "sqlite", "-o", "out.sqlite",
                                                      "contacts-old.fcdb"], inputs[1:], ["out.sqlite"],
                        old={"out.sqlite": "sqlite"}, sqlite_outputs=["out.sqlite"]))
        out.append(Case("convert-to-json", ["convert", "-q", "-j", "4", "-f", "json", "--to", "out"] + inputs,
                        inputs, ["out/contacts-new.json", "out/contacts-old.json"], syncs_folders=True))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--fcdb", required=True)
    ap.add_argument("--filter", required=True)
    ap.add_argument("--injector", required=True)
    ap.add_argument("--make-files", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--depth", choices=["quick", "long"], default="quick")
    ap.add_argument("--all", type=int, default=None, help="every index up to this one")
    ap.add_argument("--spread", type=int, default=None, help="indices spread over the rest")
    ap.add_argument("--persist", action="store_true", help="also runs where every later call fails too")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("FAULT_JOBS", "4")))
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--only", default="", help="cases whose name starts with this")
    ap.add_argument("--no-signals", action="store_true", help="no runs ended by a signal")
    opts = ap.parse_args()
    opts.kinds = opts.kinds.split(",")
    for name in ("fcdb", "filter", "injector", "make_files", "work"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    long_run = opts.depth == "long"
    opts.all = opts.all if opts.all is not None else (100 if long_run else 40)
    opts.spread = opts.spread if opts.spread is not None else (400 if long_run else 60)
    opts.persist = opts.persist or long_run
    opts.signals = [] if opts.no_signals else SIGNALS[opts.depth]
    shutil.rmtree(opts.work, ignore_errors=True)
    os.makedirs(opts.work)
    opts.data = os.path.join(opts.work, "data")
    subprocess.run([opts.make_files, opts.data], check=True)

    sweep = Sweep(opts)
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        jobs = []
        for case in cases(opts.depth):
            if case.name.startswith(opts.only):
                jobs += sweep.sweep_case(case, pool)
        sweep.collect(jobs)
    figures = {"runs": sweep.runs, "calls made to fail or followed by a signal": sweep.injected,
               "runs ended by a signal": sweep.signalled,
               "hot journals rolled back by the next opener": sweep.recovered,
               "outcomes": {"%s %s" % k: v for k, v in sorted(sweep.outcomes.items())}}
    print(json.dumps(figures, indent=1))
    for f in sweep.failures:
        print("FAIL:", f, file=sys.stderr)
    if not sweep.failures:
        shutil.rmtree(opts.work, ignore_errors=True)
    print("%d runs, %d failed" % (sweep.runs, len(sweep.failures)))
    return 1 if sweep.failures else 0


if __name__ == "__main__":
    sys.exit(main())
