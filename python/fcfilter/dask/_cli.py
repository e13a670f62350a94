"""The command line of fcfilter.dask:

    python3 -m fcfilter.dask convert SOURCES... (--to DIR | --into FILE.sqlite) [-f FORMAT]
                                     [--encoding NAME] [-r] [-v] [--keep-existing] [FORMAT OPTIONS]
                                     [--scheduler ADDRESS | --local N] [-q]

The format options are fcdb convert's: --no-header, --delimiter, --line-end, --bom, --replace,
--layout, --dialect, --lock-timeout, --strict, --all-records, --all-columns.

Files are found, named, refused and passed over by fcdb convert's own plan, and the run is
reported as fcdb convert reports it: with -v the files passed over and why, and the inputs named
alike with the names they got; one line per failed file; a progress bar on a terminal; the
summary, which -q keeps. Exit status 0 when every file was converted, 1 when any failed, 2 for a
usage error, 130 when interrupted (Ctrl-C), as fcdb's."""
import argparse
import os
import sys
import time

PROG = "fcfilter.dask"


def _parser():
    from fcfilter import _fcfilter

    parser = argparse.ArgumentParser(prog=f"python3 -m {PROG}", description="First Choice databases on Dask.")
    commands = parser.add_subparsers(dest="command", required=True)
    c = commands.add_parser(
        "convert",
        help="convert many databases on Dask",
        description="Converts databases on Dask, each output exactly as `fcdb export -f FORMAT` writes it "
        "and named as `fcdb convert` names it.",
    )
    c.add_argument("sources", nargs="+", metavar="SOURCES",
                   help="database files, or folders of them; a glob pattern is expanded as dd.read_csv does")
    dest = c.add_mutually_exclusive_group(required=True)
    dest.add_argument("--to", metavar="DIR", help="folder of the outputs (created when missing)")
    dest.add_argument("--into", metavar="FILE.sqlite",
                      help="one SQLite database for all the files, each a table named after its file")
    c.add_argument("-f", "--format", help="any format of fcdb export (default: csv; sqlite with --into)")
    c.add_argument("--encoding", default=_fcfilter.DEFAULT_ENCODING, help="code page of the files' texts (default: auto, detected)")
    c.add_argument("-r", "--recursive", action="store_true",
                   help="also convert the databases in the folders below a folder named")
    c.add_argument("-v", "--verbose", action="store_true",
                   help="name every file passed over, and why, and which name each input named alike got")
    c.add_argument("--keep-existing", action="store_true",
                   help="pass over the inputs whose output is there already, as an interrupted run left them")
    fmt = c.add_argument_group("format options (as for fcdb export)")
    fmt.add_argument("--no-header", dest="header", action="store_false", default=None,
                     help="CSV/TSV: no header row of column names")
    fmt.add_argument("--delimiter", metavar="C", help="CSV: field separator, one character (or 'tab')")
    fmt.add_argument("--line-end", choices=["crlf", "lf"], help="CSV: line ends, crlf (RFC 4180, the default) or lf")
    fmt.add_argument("--bom", action="store_true", default=None, help="CSV/TSV: start with a UTF-8 byte order mark")
    fmt.add_argument("--replace", action="store_true", default=None,
                     help="SQLite: replace a table of the same name in an existing file; SQL: DROP TABLE IF EXISTS")
    fmt.add_argument("--layout", choices=["wide", "long"], help="SQLite/SQL: one column per field, or one row per value")
    fmt.add_argument("--dialect", metavar="NAME", help="SQL: sqlite (the default), postgresql or mysql")
    fmt.add_argument("--lock-timeout", type=int, metavar="SECONDS",
                     help="SQLite: seconds to wait while another program writes to the same database (default: 60)")
    fmt.add_argument("--strict", action="store_true", default=None,
                     help="fail a file (no output) on any warning")
    fmt.add_argument("--all-records", action="store_true", default=None,
                     help="old variant: read on along the record chain past the header's count")
    fmt.add_argument("--all-columns", action="store_true", default=None,
                     help="every field, also those without a name that are empty in every record")
    fmt.add_argument("--line-breaks", dest="line_breaks", choices=["join", "keep"],
                     help="a value's line breaks: join (one space, the default) or keep")
    fmt.add_argument("--types", choices=["text", "infer"],
                     help="every value text (the default), or each column's type inferred from its values")
    fmt.add_argument("--year-pivot", dest="year_pivot", type=int, metavar="YEAR",
                     help="with --types infer: two-digit years fall in the hundred years from YEAR (default 1930)")
    where = c.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="address of a running Dask scheduler")
    where.add_argument("--local", type=int, metavar="N", help="start a local cluster of N worker processes")
    c.add_argument("-q", "--quiet", action="store_true", help="no warnings and no progress bar (the summary stays)")
    return parser


def _say(text):
    print(f"{PROG}: {text}", file=sys.stderr)


def _announce(args):
    """What -v names before the run, as fcdb convert -v does."""

    def announce(plan):
        if not args.verbose:
            return
        from fcfilter import _fcfilter

        for source, output, table, _, kept, _ in plan.jobs:
            if kept:
                _say(f"passed over {source}: {_fcfilter._kept_why(source, output, table)}")
        for p in plan.passed_over:
            _say(f"passed over {p.path}: {p.why}")
        for source, output, table, _, _, alike in plan.jobs:
            if alike:
                _say(f"named alike: {_fcfilter._named_as(source, output, table)}")

    return announce


_FORMAT_OPTIONS = ["header", "delimiter", "line_end", "bom", "replace", "layout", "dialect", "lock_timeout", "strict",
                   "all_records", "all_columns", "line_breaks", "types", "year_pivot"]


def _run_convert(args, client):
    from fcfilter import _fcfilter
    from fcfilter.dask import convert

    start = time.monotonic()
    show_progress = not args.quiet and sys.stderr.isatty()
    options = {name: getattr(args, name) for name in _FORMAT_OPTIONS if getattr(args, name) is not None}
    results = convert(args.sources, args.to, args.format, client=client, encoding=args.encoding,
                      progress=show_progress, recursive=args.recursive, keep_existing=args.keep_existing,
                      into=args.into, _planned=_announce(args), **options)
    failed = [r for r in results if r.error]
    for r in results:
        if r.error:
            _say(r.error)
        elif not args.quiet:
            for w in r.warnings:
                _say(f"warning: {w}")
    summary = _fcfilter._summary(
        False, len(results) - len(failed), len(failed), sum(r.records for r in results), len(results),
        f"into {args.into}" if args.into else f"to {args.to}", time.monotonic() - start, args.verbose, len(results.kept),
        [(s, args.into or o, o if args.into else None) for s, o in results.named_alike], results.passed_over)
    # The summary is fcdb convert's own, in this program's name.
    print(PROG + summary[len("fcdb"):], file=sys.stderr)
    return 1 if failed else 0


def main(argv=None):
    try:
        return _main(argv)
    except KeyboardInterrupt:
        # As fcdb convert: a word, not a traceback. The outputs complete so far are in place
        # (each is named only once whole); --keep-existing resumes. The exit is at once: a
        # scheduler's worker thread that the interrupt left waiting for work would otherwise hold
        # the interpreter's end for ever, and a conversion it cuts off leaves no file.
        _say("interrupted: the outputs written so far are complete; --keep-existing passes over them")
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(130)


def _main(argv):
    args = _parser().parse_args(argv)
    if args.local is not None and args.local < 1:
        _say("--local needs at least 1 worker")
        return 2
    try:
        if args.scheduler or args.local:
            from distributed import Client, LocalCluster

            if args.scheduler:
                with Client(args.scheduler) as client:
                    return _run_convert(args, client)
            # Workers and scheduler on this machine talk over loopback; the dashboard takes any
            # free port.
            with LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True, host="127.0.0.1",
                              dashboard_address="127.0.0.1:0") as cluster, Client(cluster) as client:
                return _run_convert(args, client)
        return _run_convert(args, None)
    except (ValueError, LookupError) as e:  # an unknown format or encoding
        _say(str(e))
        return 2
    except OSError as e:  # the output folder cannot be made, a source folder cannot be listed
        _say(f"{e.filename}: {e.strerror}" if e.filename is not None and e.strerror else str(e))
        return 1


if __name__ == "__main__":
    sys.exit(main())
