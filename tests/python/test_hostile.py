"""Every file of the hostile-input corpus (the fuzz seeds with the crafted worst cases, the nasty,
mutated and random files, every truncation of both bundled examples): the package either reads
it exactly as fcdb converts it or raises FormatError with fcdb's message, never anything else and
never a crash."""
import os

import pytest

import fcfilter
from conftest import EXAMPLES, csv_table, run_fcdb, seed_paths

BATCH = 1500  # files per fcdb run, to keep the command line short


def fcdb_convert(paths, out_dir):
    """{path: ("ok", columns, rows) or ("error", message)} as fcdb convert -f csv sees each file."""
    results = {}
    for i in range(0, len(paths), BATCH):
        batch = paths[i:i + BATCH]
        # Both at their defaults: each file's code page detected.
        rc, _, err = run_fcdb("-q", "convert", "-j", "8", "-f", "csv", "--to", str(out_dir), *batch)
        assert rc in (0, 1), err
        messages = {}
        for line in err.splitlines():
            messages.setdefault(line, None)
        for p in batch:
            out = out_dir / (os.path.splitext(os.path.basename(p))[0] + ".csv")
            if out.exists():
                results[p] = ("ok", *csv_table(out.read_bytes()))
                out.unlink()
            else:
                prefix = "fcdb: " + p + ": "
                found = [line[len("fcdb: "):] for line in messages if line.startswith(prefix)]
                assert len(found) == 1, (p, err[-2000:])
                # The package's refusal names its own way to recover.
                results[p] = ("error", found[0].replace("; fcdb recover gets out", "; recover=True gets out"))
    return results


def python_read(path):
    try:
        with fcfilter.open(path) as db:
            return ("ok", db.columns, list(db))
    except fcfilter.FormatError as e:
        return ("error", str(e))


def truncations(tmp_path):
    paths = []
    for example in sorted(os.listdir(EXAMPLES)):
        with open(os.path.join(EXAMPLES, example), "rb") as f:
            data = f.read()
        d = tmp_path / ("trunc-" + example)
        d.mkdir()
        for length in range(len(data)):
            p = d / f"t{length:05d}.fcdb"
            p.write_bytes(data[:length])
            paths.append(str(p))
    return paths


@pytest.mark.parametrize("group", ["seeds", "hostile", "truncations"])
def test_corpus_reads_as_fcdb_or_raises_format_error(tmp_path, hostile_files, group):
    if group == "seeds":
        paths = seed_paths()
    elif group == "hostile":
        paths = sorted(str(hostile_files / f) for f in os.listdir(hostile_files))
    else:
        paths = truncations(tmp_path)
    out_dir = tmp_path / "out"
    expected = fcdb_convert(paths, out_dir)
    refused = 0
    for p in paths:
        got = python_read(p)
        assert got == expected[p], p
        refused += got[0] == "error"
    # Hostile indeed: some of every group is refused (every truncation is); the sound files read.
    assert refused == len(paths) if group == "truncations" else 0 < refused < len(paths)
