"""fcfilter.dask: many First Choice databases on Dask's distributed scheduler.

    from distributed import Client
    from fcfilter.dask import convert, read_fcdb

    client = Client("tcp://scheduler:8786")           # or a LocalCluster, or None
    results = convert(["archive/"], to="out", format="csv", client=client)
    failed = [r for r in results if r.error]

    frame = read_fcdb(["a.fcdb", "b.fcdb"])           # a dask.dataframe, one partition per file

Each conversion task writes exactly what `fcdb export -f FORMAT` writes, atomically, named as
`fcdb convert` names its outputs. The command line is `python3 -m fcfilter.dask convert`.
"""
from ._convert import ConvertResult, ConvertResults, PassedOver, Plan, convert, plan
from ._frame import read_fcdb

__all__ = ["ConvertResult", "ConvertResults", "PassedOver", "Plan", "convert", "plan", "read_fcdb"]
