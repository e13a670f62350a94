"""fcfilter: First Choice database files in Python, read by fcdb's own core.

    import fcfilter
    with fcfilter.open("contacts.fcdb") as db:
        print(db.columns, db.variant, len(db))
        for record in db:              # one tuple of str per record
            ...
        frame = db.to_pandas()         # every value a str
    frame = fcfilter.read_fcdb("contacts.fcdb", usecols=["Name", "City"])

The records, column names, warnings and error messages are those of ``fcdb export``: the same
filter library, loaded the same way, through the same host code. fcfilter.dask converts and
reads many files on a Dask cluster.

The filter library is found as fcdb finds it: ``$FCDB_FILTER`` when set, else the one this
package was built or installed with.
"""

import os as _os
import typing as _typing

from . import _location
from ._fcfilter import Database, FormatError, FormatWarning, RecordIterator  # noqa: F401
from ._field import Field
from ._warning import WarningText
from . import _fcfilter
from ._encoding import iconv_encoding as _iconv_encoding

if _typing.TYPE_CHECKING:
    import pandas

__all__ = ["open", "read_fcdb", "Database", "Field", "FormatError", "FormatWarning", "WarningText"]
__version__ = "1.0.0"

Source = _typing.Union[str, "_os.PathLike[str]", "_os.PathLike[bytes]", bytes, bytearray, memoryview,
                       _typing.BinaryIO]
UseCols = _typing.Union[_typing.Sequence[_typing.Union[str, int]], _typing.Callable[[str], bool], None]


def _filter_path():
    env = _os.environ.get("FCDB_FILTER")
    if env:
        return env
    return _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), _location.FILTER)


try:
    _fcfilter._load_filter(_filter_path())
except Exception as e:  # the package is unusable without its filter
    raise ImportError(f"fcfilter: {e}") from e


def open(  # noqa: A001 - the package's entry point, as io.open
    source: Source, encoding: str = _fcfilter.DEFAULT_ENCODING, *, strict: bool = False, all_records: bool = False,
    recover: bool = False, all_columns: bool = False, line_breaks: str = "join", types: str = "text",
    year_pivot: int = 1930
) -> Database:
    """Opens a database and returns a Database (also a context manager).

    source: a path (str or os.PathLike), a bytes-like object holding the file's bytes, or an
    object with read() (an open file in binary mode, io.BytesIO), read from where it stands to
    its end; messages name an open file by its name, bytes as "<bytes>".
    encoding: the code page of the file's texts, as fcdb's --encoding: "auto" (default: the DOS
    code page detected from the file's own texts, CP437 when unsure; Database.encoding_guess
    tells how sure, and a doubt is the first of Database.warnings), or "cp437", "cp850",
    "cp865"... any name iconv knows, a name Python's codecs know ("latin-1", "IBM437"), or "raw".
    strict: any warning of what the file holds is an error (FormatError), as fcdb's --strict: at
    open for what the header and the form show, at the end of a read through the data
    (iteration, to_pandas) for the rest. A doubt about the code page is not refused, as fcdb
    does not refuse it: it loses nothing, and giving the encoding settles it. all_records: an old-variant file is read on along its record chain past the
    header's record count, as fcdb's --all-records. all_columns: every field is a column, as
    fcdb's --all-columns; by default a field that has no name and is empty in every record is
    left out, as fcdb export leaves it out, with a warning that says how many (a damaged header
    can count thousands of fields more than the form names).
    line_breaks: every value comes whole, every character of it (beyond the 1024 characters a
    viewer's text holds); "join" (default) makes each of its line breaks one space, or nothing
    after a hyphen, and drops control characters, as fcdb's --line-breaks join; "keep" keeps
    each line break as "\n", and tabs and other control characters, as --line-breaks keep.
    recover: read a damaged, truncated or header-less file as `fcdb recover` does: the records
    that are intact (or found unlinked) come out, and Database.report tells what was recovered
    and what is damaged. A file of which nothing can be recovered still raises FormatError.
    types: "text" (default: every value a str, as the file holds it) or "infer", as fcdb's
    --types: to_pandas gives each column the narrowest type every non-empty value fits, as a
    nullable dtype (Int64, Float64, datetime64[ns], boolean; times as "HH:MM:SS" and text as
    string), and names in a FormatWarning each column left text for a value that does not fit.
    Iteration and records() give str in either case. year_pivot: as fcdb's --year-pivot, the
    first year of the hundred a two-digit year is read in.

    Raises FormatError (a ValueError) for a file that is not a database or is damaged, its
    message naming the file and what is wrong exactly as fcdb words it; OSError when the path
    cannot be opened; LookupError for an unknown (or empty) encoding; ValueError for types other
    than "text" and "infer", or a year_pivot outside 1000 to 9900.
    """
    encoding = _iconv_encoding(encoding)
    types, year_pivot = str(types), int(year_pivot)
    strict, all_records, recover = bool(strict), bool(all_records), bool(recover)
    all_columns = bool(all_columns)
    if isinstance(source, str) or hasattr(source, "__fspath__"):
        return _fcfilter._open_path(_os.fspath(source), encoding, strict, all_records, recover, all_columns,
                                    line_breaks, types, year_pivot)
    name = None
    if hasattr(source, "read") and not isinstance(source, (bytes, bytearray, memoryview)):
        data = source.read()
        if isinstance(data, str):
            raise TypeError("fcfilter.open: the file is open in text mode; open it in binary mode ('rb')")
        given = getattr(source, "name", None)
        if isinstance(given, (str, bytes)) or hasattr(given, "__fspath__"):
            name = given
        source = data
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError(
            "fcfilter.open: source must be a path (str or os.PathLike), a bytes-like object or an object with "
            "read(), not " + type(source).__name__
        ) from None
    if not view.c_contiguous:
        view = memoryview(view.tobytes())
    return _fcfilter._open_bytes(view.cast("B"), encoding, strict, all_records, name, recover, all_columns,
                                 line_breaks, types, year_pivot)


def read_fcdb(
    path_or_buffer: Source,
    encoding: str = _fcfilter.DEFAULT_ENCODING,
    *,
    nrows: _typing.Optional[int] = None,
    usecols: UseCols = None,
    index_col: _typing.Union[str, int, _typing.Sequence[_typing.Union[str, int]], None] = None,
    strict: bool = False,
    all_records: bool = False,
    recover: bool = False,
    all_columns: bool = False,
    line_breaks: str = "join",
    types: str = "text",
    year_pivot: int = 1930,
) -> "pandas.DataFrame":
    """Reads a database into a pandas.DataFrame, as pandas.read_stata and pandas.read_sas read
    their files: one row per record, the columns of Database.columns, every value a str (with
    types="infer", each column of its inferred dtype).

    path_or_buffer: as fcfilter.open takes it (a path, bytes, or an object with read()).
    nrows: the first nrows records only. usecols: the columns to keep, by name or position, or
    a callable given each column's name, keeping the file's order (as pandas' usecols).
    index_col: a column (name or position among those kept), or a list of them, to become the
    frame's index. encoding, strict, all_records, recover, all_columns, line_breaks, types,
    year_pivot: as
    fcfilter.open. The
    file's warnings go through Python's warnings module (FormatWarning).
    """
    with open(path_or_buffer, encoding, strict=strict, all_records=all_records, recover=recover,
              all_columns=all_columns, line_breaks=line_breaks, types=types, year_pivot=year_pivot) as db:
        frame = db.to_pandas(nrows=nrows, usecols=usecols)
    if index_col is not None:
        keys = list(index_col) if isinstance(index_col, (list, tuple)) else [index_col]
        names = [frame.columns[k] if isinstance(k, int) and not isinstance(k, bool) else k for k in keys]
        frame = frame.set_index(names)
    return frame


for _cls in (Database, Field, FormatError, FormatWarning, RecordIterator, WarningText):
    _cls.__module__ = "fcfilter"
del _cls
