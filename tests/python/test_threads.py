"""Separate Database objects read from separate threads at once (the filter's work runs with the
GIL released), and one Database shared by several threads, all giving what one thread reads;
and one closed while other threads read it."""
import concurrent.futures
import os
import threading
import time

import fcfilter
from conftest import seed_paths

THREADS = 8


def read(path):
    with fcfilter.open(path) as db:
        return list(db), db.to_pandas().values.tolist(), db.records(3, 40)


def test_separate_databases_in_threads(test_files):
    paths = [str(test_files / f) for f in sorted(os.listdir(test_files))]
    paths += [p for p in seed_paths() if "many" in p or "wide" in p]
    expected = {p: read(p) for p in paths}
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        work = [pool.submit(read, p) for p in paths * 6]
        for p, f in zip(paths * 6, work):
            rows, frame, ranged = f.result()
            assert rows == expected[p][0]
            assert [tuple(r) for r in frame] == rows
            assert ranged == expected[p][2]


def test_one_database_shared_by_threads(test_files):
    with fcfilter.open(test_files / "strings-new.fcdb") as db:
        rows = list(db)
        ranges = [(s, s + 37) for s in range(0, 1100, 53)]

        def use(k):
            if k % 3 == 0:
                return list(db)
            start, stop = ranges[k % len(ranges)]
            return db.records(start, stop)

        with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
            results = list(pool.map(use, range(60)))
    for k, got in enumerate(results):
        if k % 3 == 0:
            assert got == rows
        else:
            start, stop = ranges[k % len(ranges)]
            assert got == rows[start:stop]


def test_close_racing_reads_in_other_threads(test_files):
    # Each use either gives what an open database gives or raises ValueError; the interpreter
    # never crashes (and, in the sanitizer build, nothing is read after it was freed).
    path = test_files / "strings-new.fcdb"
    with fcfilter.open(path) as db:
        rows = list(db)
        frame = db.to_pandas().values.tolist()
    uses = [
        (lambda db: list(db), rows),
        (lambda db: db.to_pandas().values.tolist(), frame),
        (lambda db: db.records(100, 900), rows[100:900]),
        (lambda db: db[::-3], rows[::-3]),
        (lambda db: len(db), len(rows)),
        (lambda db: db[-1], rows[-1]),
        (lambda db: (db.warnings, db.columns, db.fields, db.name, repr(db))[0], []),
    ]
    for delay in (0, 0.0005, 0.002, 0.01, 0.03):
        db = fcfilter.open(path)
        start = threading.Barrier(len(uses) + 1)

        def use(k):
            fn, expected = uses[k]
            start.wait()
            got = []
            try:
                while True:
                    got.append(fn(db))
            except ValueError as e:
                assert "closed" in str(e)
            return got, expected

        with concurrent.futures.ThreadPoolExecutor(len(uses)) as pool:
            work = [pool.submit(use, k) for k in range(len(uses))]
            start.wait()
            time.sleep(delay)
            db.close()
            for f in work:
                got, expected = f.result()
                assert all(g == expected for g in got)
        assert repr(db).endswith("(closed)>")
