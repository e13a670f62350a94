"""fcfilter: First Choice database files in Python, read by fcdb's own core.

    import fcfilter
    with fcfilter.open("contacts.fcdb") as db:
        print(db.columns, db.variant, db.record_count)
        for record in db:              # one tuple of str per record
            ...
        frame = db.to_pandas()         # every value a str

The records, column names, warnings and error messages are those of ``fcdb export``: the same
filter library, loaded the same way, through the same host code. fcfilter.dask converts and
reads many files on a Dask cluster.

The filter library is found as fcdb finds it: ``$FCDB_FILTER`` when set, else the one this
package was built or installed with.
"""

import os as _os

from . import _location
from ._fcfilter import Database, Field, FormatError, RecordIterator  # noqa: F401
from . import _fcfilter

__all__ = ["open", "Database", "Field", "FormatError"]
__version__ = "1.0.0"


def _filter_path():
    env = _os.environ.get("FCDB_FILTER")
    if env:
        return env
    return _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), _location.FILTER)


try:
    _fcfilter._load_filter(_filter_path())
except Exception as e:  # the package is unusable without its filter
    raise ImportError(f"fcfilter: {e}") from e


def open(source, encoding="cp437", recover=False):  # noqa: A001 - the package's entry point, as io.open
    """Opens a database and returns a Database (also a context manager).

    source: a path (str or os.PathLike) or a bytes-like object holding the file's bytes.
    encoding: the code page of the file's texts, as fcdb's --encoding: "cp437" (default),
    "cp850", "cp865"... any name iconv knows, or "raw".
    recover: read a damaged, truncated or header-less file as `fcdb recover` does: the records
    that are intact (or found unlinked) come out, and Database.report tells what was recovered
    and what is damaged. A file of which nothing can be recovered still raises FormatError.

    Raises FormatError (a ValueError) for a file that is not a database or is damaged, its
    message naming the file and what is wrong exactly as fcdb words it; OSError when the path
    cannot be opened; LookupError for an unknown encoding.
    """
    if isinstance(source, str) or hasattr(source, "__fspath__"):
        return _fcfilter._open_path(_os.fspath(source), encoding, bool(recover))
    try:
        data = memoryview(source)
    except TypeError:
        raise TypeError(
            "fcfilter.open: source must be a path (str or os.PathLike) or a bytes-like object, not "
            + type(source).__name__
        ) from None
    if not data.c_contiguous:
        data = memoryview(data.tobytes())
    return _fcfilter._open_bytes(data.cast("B"), encoding, bool(recover))


for _cls in (Database, Field, FormatError, RecordIterator):
    _cls.__module__ = "fcfilter"
del _cls
