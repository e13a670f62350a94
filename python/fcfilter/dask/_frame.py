"""fcfilter.dask.read_fcdb: many databases of one shape as a dask.dataframe, one partition per
file, each read by Database.to_pandas() where the task runs."""
import typing

import fcfilter

from ._convert import Sources

if typing.TYPE_CHECKING:
    import dask.dataframe
    import pandas

SOURCE_COLUMN = "source"


def _partition(path: str, encoding: str, include_source: bool) -> "pandas.DataFrame":
    with fcfilter.open(path, encoding=encoding) as db:
        frame = db.to_pandas()
    if include_source:
        frame.insert(0, SOURCE_COLUMN, path)
    return frame


def read_fcdb(sources: Sources, encoding: str = "auto", include_source: bool = False) -> "dask.dataframe.DataFrame":
    """A dask.dataframe.DataFrame of the databases in sources (paths of files, or folders whose
    databases are all taken, as convert takes them), one partition per file, every value a str.

    The files must share one set of columns (Database.columns): the first file whose columns
    differ raises a ValueError naming it. A file that is not a database raises FormatError here,
    when its columns are read. include_source=True adds a first column "source" holding each
    row's file.
    """
    import dask.dataframe as dd
    import pandas as pd

    from ._convert import _expand

    encoding = fcfilter._iconv_encoding(encoding)
    paths = _expand(sources)
    if not paths:
        raise ValueError("read_fcdb: no database files in the sources")
    columns = None
    for path in paths:
        with fcfilter.open(path, encoding=encoding) as db:
            these = db.columns
        if columns is None:
            columns, first = these, path
        elif these != columns:
            raise ValueError(f"{path}: its columns {these} differ from those of {first}: {columns}")
    if include_source and SOURCE_COLUMN in columns:
        raise ValueError(f"{first}: has a column named {SOURCE_COLUMN!r}; include_source would hide it")
    names = ([SOURCE_COLUMN] if include_source else []) + columns
    meta = pd.DataFrame({name: pd.Series([], dtype=object) for name in names})
    return dd.from_map(
        _partition, paths, args=(encoding, include_source), meta=meta, label="read-fcdb", enforce_metadata=False
    )
