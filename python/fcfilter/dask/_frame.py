"""fcfilter.dask.read_fcdb: many databases of one shape as a dask.dataframe, one partition per
file, each read by Database.to_pandas() where the task runs."""
import typing

import fcfilter

from ._convert import Sources

if typing.TYPE_CHECKING:
    import dask.dataframe
    import pandas

SOURCE_COLUMN = "source"


def _partition(path: str, encoding: str, include_source: bool, usecols: typing.List[str],
               line_breaks: str) -> "pandas.DataFrame":
    # Every field, of which the frame's columns are taken: this file alone may leave out a field
    # that another file fills.
    with fcfilter.open(path, encoding=encoding, all_columns=True, line_breaks=line_breaks) as db:
        frame = db.to_pandas(usecols=usecols)
    if include_source:
        frame.insert(0, SOURCE_COLUMN, path)
    return frame


def read_fcdb(
    sources: Sources, encoding: str = fcfilter._fcfilter.DEFAULT_ENCODING, include_source: bool = False, *,
    all_columns: bool = False, line_breaks: str = "join"
) -> "dask.dataframe.DataFrame":
    """A dask.dataframe.DataFrame of the databases in sources (paths of files, or folders whose
    databases are all taken, as convert takes them), one partition per file, every value a str.

    The files must share one set of fields (Database.columns with all_columns=True): the first
    file whose columns differ raises a ValueError naming it. A file that is not a database raises
    FormatError here, when its columns are read. include_source=True adds a first column "source"
    holding each row's file.

    all_columns: every field is a column, as fcdb's --all-columns. By default a field that has no
    name and is empty in every record of every file is left out, as fcdb export leaves out such a
    field of one file (a file with fields of no name is read through once here to learn which of
    them its records fill). line_breaks: as fcfilter.open.
    """
    import dask.dataframe as dd
    import pandas as pd

    from ._convert import _expand

    encoding = fcfilter._iconv_encoding(encoding)
    paths = _expand(sources)
    if not paths:
        raise ValueError("read_fcdb: no database files in the sources")
    columns = None
    filled: typing.Set[str] = set()
    for path in paths:
        with fcfilter.open(path, encoding=encoding, all_columns=True) as db:
            these = db.columns
        if columns is None:
            columns, first = these, path
        elif these != columns:
            raise ValueError(f"{path}: its columns {these} differ from those of {first}: {columns}")
        if not all_columns and len(filled) < len(columns):
            with fcfilter.open(path, encoding=encoding, line_breaks=line_breaks) as db:
                filled.update(db.columns)
    if not all_columns:
        columns = [c for c in columns if c in filled]
    if include_source and SOURCE_COLUMN in columns:
        raise ValueError(f"{first}: has a column named {SOURCE_COLUMN!r}; include_source would hide it")
    names = ([SOURCE_COLUMN] if include_source else []) + columns
    meta = pd.DataFrame({name: pd.Series([], dtype=object) for name in names})
    # One delayed call per file, not dd.from_map: from_map's paths reach the task as its graph
    # carries them, which a cluster whose workers share this process (LocalCluster with
    # processes=False) hands over still wrapped for sending; a delayed call's arguments reach
    # it as they are on every scheduler.
    import dask

    partition = dask.delayed(_partition, pure=True)
    parts = [partition(path, encoding, include_source, columns, line_breaks) for path in paths]
    return dd.from_delayed(parts, meta=meta, prefix="read-fcdb", verify_meta=False)
