#!/usr/bin/env python3
"""fcdb_hostile.py: runs the fcdb binary on hostile files and parses every output back.

Inputs: databases whose names and texts are full of quotes, separators, markup, SQL and
control characters; files of random bytes; every truncation of the bundled example databases.
Each is converted to every format. An output that exists must parse (csv, json, sqlite3,
html.parser) into the same table in every format; a file fcdb refuses must leave no output and
no temporary file behind. With the accounting filter, an allocation made to fail must give a
clear error and no output.
"""
import argparse
import csv
import html.parser
import io
import json
import os
import shutil
import sqlite3
import subprocess
import sys

FORMATS = ["csv", "tsv", "jsonl", "json", "sqlite", "html"]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message, file=sys.stderr)


class HtmlTable(html.parser.HTMLParser):
    """Collects the cells of <th> and <td> per row and checks that every element is closed."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.row, self.cell, self.stack = [], None, None, []

    def handle_starttag(self, tag, attrs):
        if tag in ("meta", "col"):
            return
        self.stack.append(tag)
        if tag == "tr":
            self.row = []
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("meta", "col"):
            return
        if not self.stack or self.stack[-1] != tag:
            raise ValueError("unbalanced </%s>" % tag)
        self.stack.pop()
        if tag in ("td", "th"):
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr":
            self.rows.append(self.row)

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def parse(fmt, path):
    """The table in an output: a header row, then one row per record."""
    if fmt == "sqlite":
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'")]
        if len(tables) != 1:
            raise ValueError("tables: %r" % tables)
        cur = db.execute('SELECT * FROM "%s" ORDER BY rowid' % tables[0].replace('"', '""'))
        rows = [[d[0] for d in cur.description]]
        for r in cur:
            if not all(isinstance(v, str) for v in r):
                raise ValueError("a value that is not text")
            rows.append(list(r))
        db.close()
        return rows
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")  # must be valid UTF-8
    if fmt == "csv":
        if text and not text.endswith("\r\n"):
            raise ValueError("last CSV line not ended")
        return [r for r in csv.reader(io.StringIO(text, newline=""), strict=True)]
    if fmt == "tsv":
        # No quoting and no escapes: a tab between fields, LF after each record, the values as
        # they are (a tab or a line break in one is written as a space, with a warning).
        if text and not text.endswith("\n"):
            raise ValueError("last TSV line not ended")
        if "\r" in text:
            raise ValueError("a bare CR in TSV")
        return [line.split("\t") for line in text.split("\n")[:-1]]
    if fmt == "jsonl":
        objs = [json.loads(line) for line in text.split("\n")[:-1]]
        return objs
    if fmt == "json":
        return json.loads(text)
    if fmt == "html":
        p = HtmlTable()
        p.feed(text)
        p.close()
        if p.stack:
            raise ValueError("unclosed elements %r" % p.stack)
        return p.rows
    raise AssertionError(fmt)


def as_table(fmt, parsed, columns):
    if fmt in ("jsonl", "json"):
        rows = [columns]
        for o in parsed:
            if not isinstance(o, dict) or list(o.keys()) != columns:
                raise ValueError("record keys differ from the columns")
            rows.append(list(o.values()))
        return rows
    return parsed


def convert(args, fmt, inputs, out_dir, env=None):
    os.makedirs(out_dir, exist_ok=True)
    cmd = [args.fcdb, "--filter", args.filter, "-q", "convert", "-f", fmt, "--to", out_dir, "-j", "4"] + inputs
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", env=env, timeout=900)


def check_batch(args, name, inputs):
    """Converts inputs to every format; returns how many outputs were checked."""
    tables = {}
    checked = 0
    for fmt in FORMATS:
        out_dir = os.path.join(args.work, name, fmt)
        shutil.rmtree(out_dir, ignore_errors=True)
        r = convert(args, fmt, inputs, out_dir)
        if r.returncode not in (0, 1) or "terminate" in r.stderr or "Sanitizer" in r.stderr:
            fail("%s %s: exit %d: %s" % (name, fmt, r.returncode, r.stderr[-2000:]))
            continue
        produced = set(os.listdir(out_dir))
        expected = {os.path.splitext(os.path.basename(i))[0] + "." + fmt for i in inputs}
        stray = produced - expected
        if stray:
            fail("%s %s: files left behind: %s" % (name, fmt, sorted(stray)[:5]))
        refused = len(expected - produced)
        if refused and r.returncode != 1:
            fail("%s %s: %d files refused but exit code %d" % (name, fmt, refused, r.returncode))
        for out in sorted(produced & expected):
            path = os.path.join(out_dir, out)
            stem = os.path.splitext(out)[0]
            try:
                parsed = parse(fmt, path)
                columns = tables.get(stem, {}).get("csv", [None])[0] if fmt in ("jsonl", "json") else None
                if fmt in ("jsonl", "json") and columns is None:
                    raise ValueError("no CSV output to take the columns from")
                table = as_table(fmt, parsed, columns)
            except Exception as e:  # noqa: BLE001 - any parse failure is a finding
                fail("%s %s %s: does not parse: %s" % (name, fmt, out, e))
                continue
            widths = {len(row) for row in table}
            if len(widths) > 1:
                fail("%s %s %s: rows of different widths %s" % (name, fmt, out, sorted(widths)))
            tables.setdefault(stem, {})[fmt] = table
            checked += 1
    for stem, by_format in tables.items():
        ref = by_format.get("csv")
        for fmt, table in by_format.items():
            if ref is not None and table != ref:
                fail("%s %s: %s holds another table than csv" % (name, stem, fmt))
    return checked


def main():
    ap = argparse.ArgumentParser()
    for a in ("fcdb", "filter", "accounting-filter", "make-files", "examples", "work"):
        ap.add_argument("--" + a, required=True)
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    hostile_dir = os.path.join(args.work, "in", "hostile")
    subprocess.run([args.make_files, hostile_dir], check=True)
    hostile = sorted(os.path.join(hostile_dir, f) for f in os.listdir(hostile_dir))

    n = check_batch(args, "hostile", hostile)
    for must in ("nasty-new", "nasty-old"):
        for fmt in FORMATS:
            if not os.path.exists(os.path.join(args.work, "hostile", fmt, must + "." + fmt)):
                fail("%s.%s: no output for a sound database" % (must, fmt))

    for example in sorted(os.listdir(args.examples)):
        with open(os.path.join(args.examples, example), "rb") as f:
            data = f.read()
        trunc_dir = os.path.join(args.work, "in", "trunc-" + example)
        os.makedirs(trunc_dir)
        inputs = []
        for length in range(len(data)):
            p = os.path.join(trunc_dir, "t%05d.fcdb" % length)
            with open(p, "wb") as f:
                f.write(data[:length])
            inputs.append(p)
        n += check_batch(args, "trunc-" + example, inputs)

    # Exhausted memory: each of the filter's two allocations failing in turn.
    nasty = os.path.join(hostile_dir, "nasty-new.fcdb")
    for nth, what in (("1", "state"), ("2", "stream handle")):
        out = os.path.join(args.work, "alloc-%s.csv" % nth)
        env = dict(os.environ, FC_ACCOUNTING_FAIL_NTH=nth)
        r = subprocess.run([args.fcdb, "--filter", args.accounting_filter, "export", "-f", "csv", "-o", out, nasty],
                           capture_output=True, text=True, env=env, timeout=60)
        if r.returncode != 1 or "could not allocate its " + what not in r.stderr or os.path.exists(out):
            fail("allocation %s failing: exit %d, stderr %r, output left %s" %
                 (nth, r.returncode, r.stderr.strip(), os.path.exists(out)))
    r = subprocess.run([args.fcdb, "--filter", args.accounting_filter, "export", "-f", "csv", nasty],
                       capture_output=True, timeout=60)
    if r.returncode != 0:
        fail("the accounting filter without a failure: exit %d" % r.returncode)

    print("checked %d outputs, %d failures" % (n, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
