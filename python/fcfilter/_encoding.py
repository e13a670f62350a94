"""The code page names the package takes: any name iconv knows (as fcdb's --encoding), or a name
Python's codecs know for the same code page ("latin-1", "IBM437", "mac_roman"), given to iconv
by a name it knows."""
import codecs

from . import _fcfilter

# Python's names whose iconv names differ by more than "_" against "-".
_ICONV_NAMES = {
    "mac-roman": "MACINTOSH",
    "mac-cyrillic": "MAC-CYRILLIC",
    "mac-greek": "MACGREEK",
    "mac-iceland": "MACICELAND",
    "mac-latin2": "MACCENTRALEUROPE",
    "mac-turkish": "MACTURKISH",
}


def iconv_encoding(encoding: str) -> str:
    """The name to give iconv for encoding. Raises LookupError for a name neither iconv nor
    Python knows, or an empty one (fcdb's words, as it refuses it); TypeError for a non-str."""
    if not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str, not {type(encoding).__name__}")
    try:
        _fcfilter._check_encoding(encoding)
        return encoding
    except LookupError as e:
        refused = e
    try:
        python_name = codecs.lookup(encoding).name
    except LookupError:
        raise refused from None
    for name in (python_name, python_name.replace("_", "-"), _ICONV_NAMES.get(python_name)):
        if name:
            try:
                _fcfilter._check_encoding(name)
                return name
            except LookupError:
                pass
    raise refused from None
