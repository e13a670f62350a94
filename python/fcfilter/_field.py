"""fcfilter.Field: one field of a database, as Database.fields lists them."""
import typing


class Field(typing.NamedTuple):
    """A field of the database: its name as the file holds it, decoded (may be empty), and its
    display width in characters."""

    name: str
    width: int
