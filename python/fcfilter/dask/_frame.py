"""fcfilter.dask.read_fcdb: many databases of one shape as a dask.dataframe, one partition per
file, each read by Database.to_pandas() where the task runs."""
import typing

import fcfilter

from ._convert import Sources

if typing.TYPE_CHECKING:
    import dask.dataframe
    import pandas

SOURCE_COLUMN = "source"


def _partition(path: str, encoding: str, include_source: bool, usecols: typing.List[str], line_breaks: str,
               types: str = "text", year_pivot: int = 1930,
               dtypes: typing.Optional[typing.Dict[str, str]] = None) -> "pandas.DataFrame":
    # Every field, of which the frame's columns are taken: this file alone may leave out a field
    # that another file fills.
    with fcfilter.open(path, encoding=encoding, all_columns=True, line_breaks=line_breaks, types=types,
                       year_pivot=year_pivot) as db:
        frame = db.to_pandas(usecols=usecols)
    if dtypes is not None:
        frame = _conform(frame, path, encoding, line_breaks, dtypes)
    if include_source:
        frame.insert(0, SOURCE_COLUMN, path)
    return frame


def _file_types(path: str, encoding: str, usecols: typing.List[str], line_breaks: str,
                year_pivot: int) -> typing.Dict[str, typing.Tuple[str, bool]]:
    """Each column's dtype as this file's values give it, and whether it holds any value."""
    import warnings

    with warnings.catch_warnings():
        # A column left text is said once, by the partition that reads it.
        warnings.simplefilter("ignore", fcfilter.FormatWarning)
        with fcfilter.open(path, encoding=encoding, all_columns=True, line_breaks=line_breaks, types="infer",
                           year_pivot=year_pivot) as db:
            frame = db.to_pandas(usecols=usecols)
    return {c: (str(frame[c].dtype), bool((frame[c].notna() & (frame[c].astype("string") != "")).any()))
            for c in frame.columns}


def _unified(found: typing.Sequence[typing.Dict[str, typing.Tuple[str, bool]]],
             columns: typing.List[str]) -> typing.Dict[str, str]:
    """One dtype per column for every file: the one the files holding values of it agree on, else
    string (each value as its file holds it); a file with no value in a column does not vote."""
    unified = {}
    for c in columns:
        votes = {f[c][0] for f in found if f[c][1]}
        unified[c] = votes.pop() if len(votes) == 1 else "string"
    return unified


def _conform(frame: "pandas.DataFrame", path: str, encoding: str, line_breaks: str,
             dtypes: typing.Dict[str, str]) -> "pandas.DataFrame":
    """The partition in the frame's dtypes: a column typed otherwise in this file than in the
    others is its text, as the file holds it; a column with no value here is all missing."""
    import pandas as pd

    texts = [c for c in frame.columns if str(frame[c].dtype) != dtypes[c] and dtypes[c] == "string"]
    if texts:
        with fcfilter.open(path, encoding=encoding, all_columns=True, line_breaks=line_breaks) as db:
            text = db.to_pandas(usecols=texts)
        for c in texts:
            frame[c] = text[c].astype("string")
    for c in frame.columns:
        if str(frame[c].dtype) != dtypes[c]:
            # Empty in every record of this file (else the file would have voted for its dtype).
            frame[c] = pd.Series(pd.NA, index=frame.index, dtype=dtypes[c])
    return frame


def read_fcdb(
    sources: Sources, encoding: str = fcfilter._fcfilter.DEFAULT_ENCODING, include_source: bool = False, *,
    all_columns: bool = False, line_breaks: str = "join", types: str = "text", year_pivot: int = 1930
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

    types="infer" (year_pivot: as fcfilter.open) types the columns as fcfilter.open's to_pandas()
    does, one dtype for a column in every partition: the files are first read through once, where
    the tasks run, for each one's types; a column the files holding values of it type alike gets
    that type, one they type differently (integers in one, words in another) stays string, each
    value as its file holds it, and a file with no value in a typed column gives missing values.
    """
    import dask.dataframe as dd
    import pandas as pd

    from ._convert import _expand

    encoding = fcfilter._iconv_encoding(encoding)
    types, year_pivot = str(types), int(year_pivot)
    paths = _expand(sources)
    if not paths:
        raise ValueError("read_fcdb: no database files in the sources")
    columns = None
    filled: typing.Set[str] = set()
    for path in paths:
        # Opened with the types asked for, so that a bad year_pivot is a ValueError here.
        with fcfilter.open(path, encoding=encoding, all_columns=True, types=types, year_pivot=year_pivot) as db:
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
    # One delayed call per file, not dd.from_map: from_map's paths reach the task as its graph
    # carries them, which a cluster whose workers share this process (LocalCluster with
    # processes=False) hands over still wrapped for sending; a delayed call's arguments reach
    # it as they are on every scheduler.
    import dask

    dtypes = None
    if types == "infer":
        found = dask.compute(*[dask.delayed(_file_types, pure=True)(path, encoding, columns, line_breaks, year_pivot)
                               for path in paths])
        dtypes = _unified(found, columns)
    meta = pd.DataFrame({name: pd.Series([], dtype=dtypes[name] if dtypes and name in dtypes else object)
                         for name in names})
    if dtypes and include_source:
        meta[SOURCE_COLUMN] = meta[SOURCE_COLUMN].astype(object)
    partition = dask.delayed(_partition, pure=True)
    parts = [partition(path, encoding, include_source, columns, line_breaks, types, year_pivot, dtypes)
             for path in paths]
    return dd.from_delayed(parts, meta=meta, prefix="read-fcdb", verify_meta=False)
