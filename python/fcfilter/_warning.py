"""fcfilter.WarningText: one of fcdb's warnings for a file, as text that also says what it is."""
import typing


class WarningText(str):
    """A warning as fcdb prints it without 'fcdb: warning: ' ('f.fcdb: header says 12 records, 11
    delivered'), a str equal to that text, with what it is about: kind, a stable identifier
    ('record-count-mismatch', as fcdb validate names it), filename, the file it names, and block,
    the block it is about (None for the whole file)."""

    kind: str
    filename: typing.Optional[str]
    block: typing.Optional[int]

    def __new__(cls, text: str, kind: str, filename: typing.Optional[str], block: typing.Optional[int]):
        self = super().__new__(cls, text)
        self.kind = kind
        self.filename = filename
        self.block = block
        return self

    def __reduce__(self):
        return (WarningText, (str(self), self.kind, self.filename, self.block))
