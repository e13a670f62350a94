"""The command line of fcfilter.dask:

    python3 -m fcfilter.dask convert SOURCES... --to DIR [-f FORMAT] [--encoding NAME]
                                     [--scheduler ADDRESS | --local N] [-q]

One line per failed file, a progress bar on a terminal, a summary; exit status 0 when every file
was converted, 1 when any failed, 2 for a usage error."""
import argparse
import os
import sys
import time

PROG = "fcfilter.dask"


def _parser():
    parser = argparse.ArgumentParser(prog=f"python3 -m {PROG}", description="First Choice databases on Dask.")
    commands = parser.add_subparsers(dest="command", required=True)
    c = commands.add_parser(
        "convert",
        help="convert many databases, one Dask task per file",
        description="Converts databases, one Dask task per file, each output exactly as "
        "`fcdb export -f FORMAT` writes it and named as `fcdb convert` names it.",
    )
    c.add_argument("sources", nargs="+", metavar="SOURCES", help="database files, or folders of them")
    c.add_argument("--to", required=True, metavar="DIR", help="folder of the outputs (created when missing)")
    c.add_argument("-f", "--format", default="csv", help="any format of fcdb export (default: csv)")
    c.add_argument("--encoding", default="cp437", help="code page of the files' texts (default: cp437)")
    where = c.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="address of a running Dask scheduler")
    where.add_argument("--local", type=int, metavar="N", help="start a local cluster of N worker processes")
    c.add_argument("-q", "--quiet", action="store_true", help="no warnings, no progress bar, no summary")
    return parser


def _run_convert(args, client):
    from fcfilter.dask import convert

    start = time.monotonic()
    show_progress = not args.quiet and sys.stderr.isatty()
    results = convert(args.sources, args.to, args.format, client=client, encoding=args.encoding,
                      progress=show_progress)
    failed = [r for r in results if r.error]
    for r in results:
        if r.error:
            print(f"{PROG}: {r.error}", file=sys.stderr)
        elif not args.quiet:
            for w in r.warnings:
                print(f"{PROG}: warning: {w}", file=sys.stderr)
    records = sum(r.records for r in results)
    summary = (f"{PROG}: converted {len(results) - len(failed)} of {len(results)} files ({records} records) "
               f"to {args.to} in {time.monotonic() - start:.1f} s")
    if failed:
        summary += f"; {len(failed)} failed"
    if not args.quiet or failed:
        print(summary, file=sys.stderr)
    return 1 if failed else 0


def main(argv=None):
    args = _parser().parse_args(argv)
    if args.local is not None and args.local < 1:
        print(f"{PROG}: --local needs at least 1 worker", file=sys.stderr)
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
        print(f"{PROG}: {e}", file=sys.stderr)
        return 2
    except OSError as e:  # the output folder cannot be made, a source folder cannot be listed
        print(f"{PROG}: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
