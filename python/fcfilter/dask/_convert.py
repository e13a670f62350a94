"""fcfilter.dask.convert: one Dask task per database, each writing its output through fcdb's
export pipeline (the same writers, the same bytes, written to a temporary file and renamed into
place when complete)."""
import os
import re
import stat
import typing

import fcfilter
from fcfilter import _fcfilter


class ConvertResult(typing.NamedTuple):
    """What became of one source: its output path, the records written and fcdb's warnings, or
    the error (fcdb's message, "PATH: what is wrong") that kept it from being converted."""

    source: str
    output: str
    records: int
    warnings: typing.List[str]
    error: typing.Optional[str]


def _expand(sources):
    """Files named are taken as they are; a folder gives the files in it whose header carries the
    database signature, in name order. A file named twice, or named and also found in a folder
    named, is taken once (told apart by device and inode). All as fcdb convert picks its files."""
    files = []
    seen = set()

    def first_time(path):
        try:
            st = os.stat(path)
            key = (st.st_dev, st.st_ino)
        except OSError:
            key = path  # fails later, on its own
        if key in seen:
            return False
        seen.add(key)
        return True

    for source in sources:
        path = os.fspath(source)
        if not os.path.isdir(path):
            if first_time(path):
                files.append(path)
            continue
        found = []
        with os.scandir(path) as entries:
            for entry in entries:
                if entry.is_file() and _fcfilter._looks_like_database(entry.path):
                    found.append(os.path.join(path, entry.name))
        files.extend(f for f in sorted(found) if first_time(f))
    return files


def plan(sources, to, format="csv"):
    """The (source, output) pairs convert works on: folders expanded, each output named
    TO/<name>.<format> after its source, <name>-2... when two sources share a name, exactly as
    fcdb convert names them. Raises ValueError for a format fcdb does not write."""
    extension = _fcfilter._format_extension(format)
    to = os.fspath(to)
    used = set()
    pairs = []
    for source in _expand(sources):
        stem = _fcfilter._table_name(source)
        name = f"{stem}.{extension}"
        k = 2
        while name in used:
            name = f"{stem}-{k}.{extension}"
            k += 1
        used.add(name)
        pairs.append((source, os.path.join(to, name)))
    return pairs


def _identity(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_dev, st.st_ino) if stat.S_ISREG(st.st_mode) else None


def _refusals(pairs):
    """{output: message} for outputs that are one of the run's inputs (a database named a.csv
    beside a.fcdb in the output folder): those are not written, as fcdb convert refuses them."""
    inputs = {}
    for source, _ in pairs:
        identity = _identity(source)
        if identity is not None:
            inputs.setdefault(identity, source)
    refused = {}
    for _, output in pairs:
        source = inputs.get(_identity(output))
        if source is not None:
            refused[output] = f"{output}: is the input database {source} itself; nothing was written"
    return refused


def _fcdb_wording(error):
    if isinstance(error, OSError) and error.errno is not None and error.filename is not None:
        return f"{error.filename}: {error.strerror}"  # as fcdb words a failed system call
    return str(error)


def convert_one(source, output, format="csv", encoding="cp437"):
    """One conversion task: exports source to output; a file that cannot be converted gives a
    result with its error, never an exception."""
    try:
        records, warnings = _fcfilter._export(source, output, format, encoding)
        return ConvertResult(source, output, records, warnings, None)
    except (fcfilter.FormatError, OSError, MemoryError, ValueError) as e:
        return ConvertResult(source, output, 0, [], _fcdb_wording(e))


def _remove_leftovers(pairs):
    # A worker killed while writing leaves its temporary file (".NAME.fcdb-XXXXXX" beside the
    # output); its task has been run again elsewhere, so the file is of no use to anyone. Each
    # output folder is listed once.
    names = {}
    for _, output in pairs:
        folder, name = os.path.split(output)
        names.setdefault(folder, set()).add(name)
    for folder, wanted in names.items():
        for entry in os.listdir(folder or "."):
            m = _TEMPORARY.match(entry)
            if m and m.group(1) in wanted:
                try:
                    os.unlink(os.path.join(folder, entry))
                except FileNotFoundError:
                    pass


_TEMPORARY = re.compile(r"^\.(.+)\.fcdb-[A-Za-z0-9]{6}$", re.DOTALL)


def convert(sources, to, format="csv", client=None, encoding="cp437", *, progress=False):
    """Converts many databases, one task per file, on the Dask scheduler of client (a
    distributed.Client), or on Dask's default scheduler when client is None.

    sources: paths of files or folders (a folder gives the databases in it). to: the folder of
    the outputs (created when missing; every worker must reach it). format: any format of
    `fcdb export` (csv, tsv, jsonl, json, sqlite, html, ...). Each output is written exactly as
    `fcdb export -f FORMAT` writes it, to a temporary file renamed into place when complete, and
    named as `fcdb convert` names it (see plan). A worker lost mid-run costs only time: Dask runs
    its tasks again.

    Returns one ConvertResult per source, in order; a file that is not a database or is damaged
    is a result with an error, not a failed computation. progress=True draws a progress bar on
    standard error. Raises ValueError for an unknown format, LookupError for an unknown encoding.
    """
    pairs = plan(sources, to, format)
    _fcfilter._check_encoding(encoding)
    os.makedirs(os.fspath(to), exist_ok=True)
    refused = _refusals(pairs)
    todo = [(s, o) for s, o in pairs if o not in refused]
    done = {}
    if todo and client is not None:
        # Every argument positional: a task with keywords is wrapped in apply with a dict, which
        # the scheduler and the worker pay for on each of thousands of tasks.
        n = len(todo)
        # Tasks restricted to the workers there are, loosely (any other worker may still take
        # them over, steal them or run them when one is lost), are not queued on the scheduler:
        # each worker gets its share at once and starts a task as the last one ends. Queued, a
        # worker got its next file only once the scheduler had heard the last one was done, a
        # round trip per file about as long as the file's conversion.
        workers = list(client.scheduler_info().get("workers", {}))
        placement = {"workers": workers, "allow_other_workers": True} if workers else {}
        futures = client.map(
            convert_one,
            [s for s, _ in todo],
            [o for _, o in todo],
            [format] * n,
            [encoding] * n,
            pure=False,
            **placement,
        )
        if progress:
            _distributed_progress(futures)
        done = dict(zip(todo, client.gather(futures)))
    elif todo:
        import dask

        tasks = [dask.delayed(convert_one, pure=False)(s, o, format, encoding) for s, o in todo]
        if progress:
            import sys

            from dask.diagnostics import ProgressBar

            with ProgressBar(out=sys.stderr):
                done = dict(zip(todo, dask.compute(*tasks)))
        else:
            done = dict(zip(todo, dask.compute(*tasks)))
    _remove_leftovers(todo)
    return [done[(s, o)] if o not in refused else ConvertResult(s, o, 0, [], refused[o]) for s, o in pairs]


def _distributed_progress(futures):
    import contextlib
    import sys

    from distributed import progress

    # The bar writes to standard output; the command line keeps that free.
    with contextlib.redirect_stdout(sys.stderr):
        progress(futures)
    print(file=sys.stderr)
