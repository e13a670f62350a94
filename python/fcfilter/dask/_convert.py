"""fcfilter.dask.convert: Dask tasks of one or more databases each, every output written through
fcdb's export pipeline (the same writers, the same bytes, written to a temporary file and renamed
into place when complete)."""
import errno
import glob
import os
import re
import typing

import fcfilter
from fcfilter import _fcfilter

if typing.TYPE_CHECKING:
    import distributed

Path = typing.Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Sources = typing.Union[Path, typing.Iterable[Path]]
# One conversion of a task: source, output, whether the output was missing when the run began (an
# output of its own only), and the source's table when every source goes into one database.
Job = typing.Tuple[str, str, bool, typing.Optional[str]]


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


def plan(sources: Sources, to: typing.Optional[Path] = None, format: typing.Optional[str] = None, *,
         into: typing.Optional[Path] = None, recursive: bool = False, keep_existing: bool = False) -> "Plan":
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


def convert_one(source: str, output: str, format: str = "csv", encoding: str = _fcfilter.DEFAULT_ENCODING,
                options: typing.Optional[typing.Dict[str, object]] = None,
                table: typing.Optional[str] = None, recover: bool = False) -> ConvertResult:
    """One conversion: exports source to output (with fcdb convert's format options, into one
    database as table, and with recover what fcdb recover gets out of it); a file that cannot be
    converted gives a result with its error, never an exception."""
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
        if table is not None and getattr(e, "filename", None) != source:
            # Into one database, a message about it still says which file's table failed, as in fcdb.
            message = f"{source}: {message}"
        return ConvertResult(source, output, 0, [], message)


def convert_group(jobs: typing.Sequence[Job], format: str, encoding: str,
                  options: typing.Optional[typing.Dict[str, object]],
                  recover: bool = False) -> typing.List[ConvertResult]:
    """One task: the conversions of jobs in turn. An output of its own (not one database of many
    tables) that was missing when the run began but is there now was written by an earlier run
    of this same task, on a worker lost before it reported; it is removed first, so that the
    task's second run writes what its first would have (an SQLite output would otherwise get
    its table added again). Into one database nothing is removed: that output is every job's,
    written by the other tasks too."""
    results = []
    for source, output, fresh, table in jobs:
        if fresh and table is None:
            try:
                os.unlink(output)
            except FileNotFoundError:
                pass
            except OSError as e:
                results.append(ConvertResult(source, output, 0, [], _fcdb_wording(e)))
                continue
        results.append(convert_one(source, output, format, encoding, options, table, recover))
    return results


# What a file costs a task besides its bytes (opening it, the temporary output, the rename),
# counted in bytes: small files are grouped many to a task.
_FILE_COST = 256 * 1024
# "auto" makes about this many tasks for each thread that runs them: enough that the last tasks
# to end leave little idle time and a lost worker takes little work with it, few enough that the
# scheduler's cost a task (about a millisecond) is small beside a task's work.
_TASKS_PER_THREAD = 8


def _groups(jobs: typing.List[Job], threads: int,
            files_per_task: typing.Union[str, int]) -> typing.List[typing.List[Job]]:
    """The jobs in tasks. files_per_task 1: one task per file; n: n files of the plan in turn;
    "auto": tasks of about equal size (bytes plus a cost per file), about _TASKS_PER_THREAD for
    each thread, made largest file first onto the least loaded task, so that a large file gets
    a task of its own and no task is much longer than the others."""
    if files_per_task != "auto":
        n = int(files_per_task)
        return [jobs[i:i + n] for i in range(0, len(jobs), n)]
    import heapq

    def cost(job):
        try:
            return os.stat(job[0]).st_size + _FILE_COST
        except OSError:
            return _FILE_COST  # fails on its own, quickly

    count = min(len(jobs), max(1, threads) * _TASKS_PER_THREAD)
    groups: typing.List[typing.List[typing.Tuple[int, Job]]] = [[] for _ in range(count)]
    loads = [(0, k) for k in range(count)]
    for index, job in sorted(enumerate(jobs), key=lambda ij: -cost(ij[1])):
        load, k = heapq.heappop(loads)
        groups[k].append((index, job))
        heapq.heappush(loads, (load + cost(job), k))
    # Each task's files in the plan's order; tasks ordered by their first file.
    ordered = sorted(sorted(g) for g in groups if g)
    return [[job for _, job in g] for g in ordered]


def _check_files_per_task(files_per_task: object) -> None:
    if files_per_task == "auto":
        return
    if isinstance(files_per_task, bool) or not isinstance(files_per_task, int) or files_per_task < 1:
        raise ValueError(f"files_per_task must be 'auto' or a whole number of at least 1, not {files_per_task!r}")


def _remove_leftovers(pairs):
    # A worker killed while writing leaves its temporary file beside the output, named as fcdb
    # names them (which _temporaries_of knows); its task has been run again elsewhere, so the
    # file is of no use to anyone. Each output folder is listed once.
    names = {}
    for _, output in pairs:
        folder, name = os.path.split(output)
        names.setdefault(folder, set()).add(name)
    for folder, wanted in names.items():
        for entry in _fcfilter._temporaries_of(folder or ".", sorted(wanted)):
            try:
                os.unlink(os.path.join(folder, entry))
            except FileNotFoundError:
                pass


def convert(
    sources: Sources,
    to: typing.Optional[Path] = None,
    format: typing.Optional[str] = None,
    client: typing.Optional["distributed.Client"] = None,
    encoding: str = _fcfilter.DEFAULT_ENCODING,
    *,
    progress: bool = False,
    recursive: bool = False,
    keep_existing: bool = False,
    into: typing.Optional[Path] = None,
    recover: bool = False,
    files_per_task: typing.Union[typing.Literal["auto"], int] = "auto",
    _planned: typing.Optional[typing.Callable[["Plan"], None]] = None,
    **options: object,
) -> ConvertResults:
    """Converts many databases on the Dask scheduler of client (a distributed.Client), or on
    Dask's default scheduler when client is None.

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
    bom, replace, layout, dialect, lock_timeout, strict, all_records, all_columns, line_breaks, types,
    year_pivot (header=False for --no-header; the others as their options: types="infer" types each
    output's columns as fcdb export --types infer does).

    keep_existing=True passes over the sources whose output is there already (an output gets its
    name only once complete), to resume an interrupted run.

    recover=True converts what `fcdb recover` gets out of each file instead: a damaged file gives
    its intact records and counts them in its result's recovered, and only a file of which nothing
    can be recovered is a result with an error.

    files_per_task: "auto" (default) groups the files into tasks of about equal size, some
    eight for each worker thread, which spares the scheduler a task per file; a number n puts
    n files in each task, 1 gives one task per file.

    Returns a ConvertResults: one ConvertResult per source converted, in order, with what the
    folders held besides databases, what keep_existing kept and which sources were named alike
    beside it; a file that is not a database or is damaged is a result with an error, not a
    failed computation. progress=True draws a progress bar (of tasks) on standard error. Raises
    ValueError for an unknown format or a bad files_per_task, LookupError for an unknown encoding.
    """
    _check_files_per_task(files_per_task)
    encoding = fcfilter._iconv_encoding(encoding)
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
    # Whether each output was missing as the run began; never so into one database, which the
    # first task to end may create and every other task writes to as well.
    jobs = [(s, o, into is None and not os.path.lexists(o), tables[s]) for s, o in todo]
    done: typing.Sequence[typing.List[ConvertResult]] = []
    if todo and client is not None:
        # Tasks restricted to the workers there are, loosely (any other worker may still take
        # them over, steal them or run them when one is lost), are not queued on the scheduler:
        # each worker gets its share at once and starts a task as the last one ends. Queued, a
        # worker got its next task only once the scheduler had heard the last one was done, a
        # round trip per task.
        info = client.scheduler_info().get("workers", {})
        threads = sum(w.get("nthreads", 1) for w in info.values()) or 1
        groups = _groups(jobs, threads, files_per_task)
        placement = {"workers": list(info), "allow_other_workers": True} if info else {}
        # Every argument positional: a task with keywords is wrapped in apply with a dict, which
        # the scheduler and the worker pay for on each task.
        n = len(groups)
        futures = client.map(convert_group, groups, [format] * n, [encoding] * n, [options] * n, [recover] * n,
                             pure=False, **placement)
        if progress:
            _distributed_progress(futures)
        done = client.gather(futures)
    elif todo:
        import dask

        threads = dask.config.get("num_workers", None) or os.cpu_count() or 1
        groups = _groups(jobs, threads, files_per_task)
        tasks = [dask.delayed(convert_group, pure=False)(g, format, encoding, options, recover) for g in groups]
        if progress:
            import sys

            from dask.diagnostics import ProgressBar

            with ProgressBar(out=sys.stderr):
                done = dask.compute(*tasks)
        else:
            done = dask.compute(*tasks)
    converted = {r.source: r for group in done for r in group}
    _remove_leftovers(todo)
    results = ConvertResults(converted[s] if s not in refused else ConvertResult(s, o, 0, [], refused[s])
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
