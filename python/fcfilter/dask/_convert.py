"""fcfilter.dask.convert: one Dask task per database, each writing its output through fcdb's
export pipeline (the same writers, the same bytes, written to a temporary file and renamed into
place when complete)."""
import errno
import glob
import os
import re
import typing

import fcfilter
from fcfilter import _fcfilter


class ConvertResult(typing.NamedTuple):
    """What became of one source: its output path, the records written and fcdb's warnings, or
    the error (fcdb's message, "PATH: what is wrong") that kept it from being converted. With
    recover=True, recovered holds the records by status ("intact", "found", "partial", "lost",
    as fcdb recover's report counts them) and its "summary"; otherwise it is None."""

    source: str
    output: str
    records: int
    warnings: typing.List[str]
    error: typing.Optional[str]
    recovered: typing.Optional[dict] = None


class PassedOver(typing.NamedTuple):
    """A file a folder held that convert passes over, and why ("not a database", "a link to
    nothing", ...; with keep_existing, "its output ... is there already")."""

    path: str
    why: str


class ConvertResults(list):
    """The ConvertResult of each source converted, in order, and what was not converted:
    passed_over, the PassedOver entries of the folders; kept, the (source, output) pairs that
    keep_existing passed over because their output was there already; named_alike, the
    (source, output) pairs of the sources named alike with another (output "TABLE" with into),
    which the names "-2", "-3"... tell apart."""

    passed_over: typing.List[PassedOver]
    kept: typing.List[typing.Tuple[str, str]]
    named_alike: typing.List[typing.Tuple[str, str]]


class Plan(list):
    """The (source, output) pairs convert works on, with the whole plan beside them: jobs, a
    (source, output, table, refusal, kept, named_alike) tuple each (table: the source's table
    with into; refusal: fcdb's message when the output is one of the inputs; kept: its output is
    there and keep_existing passes it over), and passed_over, the PassedOver entries of the
    folders."""

    jobs: typing.List[tuple]
    passed_over: typing.List[PassedOver]


_GLOB = re.compile(r"[*?[]")


def _sources(sources):
    """The paths of sources: a single str, bytes or os.PathLike is one source, anything else an
    iterable of them. A path with a glob pattern (*, ?, [...], ** across folders) stands for the
    paths it matches, sorted, as dd.read_csv takes them; a pattern that matches nothing raises
    FileNotFoundError."""
    if isinstance(sources, (str, bytes, os.PathLike)):
        sources = [sources]
    paths = []
    for source in sources:
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        if not _GLOB.search(path):
            paths.append(path)
            continue
        matches = sorted(glob.glob(path, recursive=True))
        if not matches:
            raise FileNotFoundError(errno.ENOENT, "no files match the pattern", path)
        paths.extend(matches)
    return paths


def _expand(sources, recursive=False):
    """The files fcdb convert takes from sources: files named as they are, the databases of the
    folders named (with recursive, also those of the folders below them), each file once."""
    paths, _ = _fcfilter._discover(_sources(sources), recursive)
    return paths


def _plan(sources, to, into, options, recursive, keep_existing):
    jobs, passed_over = _fcfilter._plan(_sources(sources), to, into, options, recursive, keep_existing)
    result = Plan((job[0], job[1]) for job in jobs)
    result.jobs = jobs
    result.passed_over = [PassedOver(*p) for p in passed_over]
    return result


def plan(sources, to=None, format=None, *, into=None, recursive=False, keep_existing=False):
    """The (source, output) pairs convert works on, exactly as fcdb convert plans them: folders
    expanded (recursive: and the folders below them), each output named TO/<name>.<format> after
    its source, <name>-2... when two sources share a name; with into, every source a table of
    that one SQLite database. The result also holds the whole plan (see Plan). The output
    folder is created when missing. Raises ValueError for a format fcdb does not write, OSError
    for a folder that cannot be listed or made."""
    if format is None:
        format = "sqlite" if into is not None else "csv"
    return _plan(sources, to, into, {"format": format}, recursive, keep_existing)


def _fcdb_wording(error):
    if isinstance(error, OSError) and error.errno is not None and error.filename is not None:
        return f"{error.filename}: {error.strerror}"  # as fcdb words a failed system call
    return str(error)


def convert_one(source, output, format="csv", encoding="auto", options=None, table=None, recover=False):
    """One conversion task: exports source to output (with fcdb convert's format options, into
    one database as table, and with recover what fcdb recover gets out of it); a file that cannot
    be converted gives a result with its error, never an exception."""
    try:
        recovered = None
        if options or table is not None or recover:
            records, warnings, recovered = _fcfilter._export_with(
                source, output, encoding, {"format": format, **(options or {})}, table, recover)
        else:
            records, warnings = _fcfilter._export(source, output, format, encoding)
        return ConvertResult(source, output, records, warnings, None, recovered)
    except (fcfilter.FormatError, OSError, MemoryError, ValueError) as e:
        message = _fcdb_wording(e)
        if table is not None and not message.startswith(source + ":"):
            # Into one database, a message about it still says which file's table failed, as in fcdb.
            message = f"{source}: {message}"
        return ConvertResult(source, output, 0, [], message)


def _remove_leftovers(pairs):
    # A worker killed while writing leaves its temporary file (".NAME.fcdb-PID-START-XXXXXX"
    # beside the output, or ".NAME.fcdb-XXXXXX" from older versions); its task has been run again
    # elsewhere, so the file is of no use to anyone. Each output folder is listed once.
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


_TEMPORARY = re.compile(r"^\.(.+)\.fcdb-(?:[0-9]+-[0-9]+-)?[A-Za-z0-9]{6}$", re.DOTALL)


def convert(sources, to=None, format=None, client=None, encoding="auto", *, progress=False, recursive=False,
            keep_existing=False, into=None, recover=False, _planned=None, **options):
    """Converts many databases, one task per file, on the Dask scheduler of client (a
    distributed.Client), or on Dask's default scheduler when client is None.

    sources: a path of a file or folder, or paths of them (a folder gives the databases in it;
    recursive=True also those of the folders below it); a path may be a glob pattern, as for
    dd.read_csv ("archive/*.fol"). to: the folder of the outputs (created when missing; every
    worker must reach it). into: instead of to, one SQLite database (new or existing) that gets
    a table per source, named after it as fcdb convert --into names it. format: any format of
    `fcdb export` (csv, tsv, jsonl, json, sqlite, html, ...). Each output is written exactly as
    `fcdb export -f FORMAT` writes it, to a temporary file renamed into place when complete, and
    named as `fcdb convert` names it (see plan). A worker lost mid-run costs only time: Dask runs
    its tasks again.

    options: fcdb convert's format options by their Python names: header, delimiter, line_end,
    bom, replace, layout, dialect, lock_timeout, strict, all_records (header=False for
    --no-header; the others as their options).

    keep_existing=True passes over the sources whose output is there already (an output gets its
    name only once complete), to resume an interrupted run.

    recover=True converts what `fcdb recover` gets out of each file instead: a damaged file gives
    its intact records and counts them in its result's recovered, and only a file of which nothing
    can be recovered is a result with an error.

    Returns a ConvertResults: one ConvertResult per source converted, in order, with what the
    folders held besides databases, what keep_existing kept and which sources were named alike
    beside it; a file that is not a database or is damaged is a result with an error, not a
    failed computation. progress=True draws a progress bar on
    standard error. Raises ValueError for an unknown format, LookupError for an unknown encoding.
    """
    _fcfilter._check_encoding(encoding)
    if format is None:
        format = "sqlite" if into is not None else "csv"
    planned = _plan(sources, to, into, {"format": format, **options}, recursive, keep_existing)
    if _planned is not None:
        _planned(planned)  # the command line names what it passes over before the run
    refused = {job[0]: job[3] for job in planned.jobs if job[3] is not None}
    tables = {job[0]: job[2] for job in planned.jobs}
    pairs = [(job[0], job[1]) for job in planned.jobs if not job[4]]
    todo = [(s, o) for s, o in pairs if s not in refused]
    options = options or None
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
            [options] * n,
            [tables[s] for s, _ in todo],
            [recover] * n,
            pure=False,
            **placement,
        )
        if progress:
            _distributed_progress(futures)
        done = dict(zip(todo, client.gather(futures)))
    elif todo:
        import dask

        tasks = [dask.delayed(convert_one, pure=False)(s, o, format, encoding, options, tables[s], recover)
                 for s, o in todo]
        if progress:
            import sys

            from dask.diagnostics import ProgressBar

            with ProgressBar(out=sys.stderr):
                done = dict(zip(todo, dask.compute(*tasks)))
        else:
            done = dict(zip(todo, dask.compute(*tasks)))
    _remove_leftovers(todo)
    results = ConvertResults(done[(s, o)] if s not in refused else ConvertResult(s, o, 0, [], refused[s])
                             for s, o in pairs)
    results.passed_over = planned.passed_over
    results.kept = [(job[0], job[1]) for job in planned.jobs if job[4]]
    results.named_alike = [(job[0], job[2] or job[1]) for job in planned.jobs if job[5]]
    return results


def _distributed_progress(futures):
    import contextlib
    import sys

    from distributed import progress

    # The bar writes to standard output; the command line keeps that free.
    with contextlib.redirect_stdout(sys.stderr):
        progress(futures)
    print(file=sys.stderr)
