"""Predicates over object databases, record lists and data frames.

A predicate such as ``age >= 18 && name =~ "A.*"`` is parsed once against the
schema of the data and then qualifies each record::

    import zqr
    zqr.load("people.zqrdb", ["people.jsonl"])
    with zqr.Database("people.zqrdb") as db:
        adults = db.count("age >= 18")

A rejected predicate raises :class:`PredicateError`, bad data raises
:class:`DataError`.  Scans release the GIL, so Python threads can query in
parallel.  :mod:`zqr.dask` runs the same predicates over many databases on a
Dask cluster.
"""

from __future__ import annotations

import contextlib
import json
import os
import tempfile
from typing import Any, Iterable, Iterator, Mapping, Optional, Sequence

from .errors import DataError, Error, PredicateError
from . import _zqr

__all__ = [
    "Database",
    "DataError",
    "Error",
    "PredicateError",
    "check",
    "filter",
    "infer_schema",
    "load",
]

class Database:
    """A database made by ``zqr load`` or :func:`load`, opened read-only.

    ``index`` names an attribute path whose stored index the scans may use
    (or a list of them); ``threads`` is the number of threads a scan runs on.
    The database can be used as a context manager; ``close()`` releases it.
    """

    def __init__(self, path: str, *, threads: int = 1) -> None:
        self._core = _zqr.Database(os.fspath(path))
        self._threads = _checked_threads(threads)

    def __enter__(self) -> "Database":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Releases the database; later calls raise :class:`Error`."""
        self._core.close()

    @property
    def path(self) -> str:
        return self._core.path

    def count(self, predicate: str, *, index: Optional[Sequence[str] | str] = None,
              threads: Optional[int] = None) -> int:
        """The number of records for which the predicate is true."""
        return self._core.count(predicate, _indexes(index), self._threads_for(threads))

    def ids(self, predicate: str, *, index: Optional[Sequence[str] | str] = None,
            threads: Optional[int] = None) -> list[int]:
        """The 0-based numbers of the qualifying records, ascending."""
        return self._core.ids(predicate, _indexes(index), self._threads_for(threads))

    def query(self, predicate: str, fields: Optional[Sequence[str]] = None,
              limit: Optional[int] = None, *, index: Optional[Sequence[str] | str] = None,
              threads: Optional[int] = None) -> Iterator[dict[str, Any]]:
        """Yields each qualifying record as a dict keyed by the original names.

        ``fields`` limits the keys to those attributes (original names or
        paths such as ``address.city``); a missing value is ``None``.
        ``limit`` stops after that many records.
        """
        if limit is not None and limit < 0:
            raise ValueError("limit must not be negative")
        numbers = self._core.ids(predicate, _indexes(index), self._threads_for(threads))
        if limit is not None:
            numbers = numbers[:limit]
        chosen = None if fields is None else list(fields)
        for start in range(0, len(numbers), 4096):
            yield from self._core.records(numbers[start:start + 4096], chosen)

    def explain(self, predicate: str) -> str:
        """The parsed tree, the lookup key's fields and the index that serves it."""
        return self._core.explain(predicate)

    def schema(self) -> dict[str, str]:
        """Attribute paths (original names) and their types, as a ``--schema`` file has them."""
        return self._core.schema()

    def check(self, predicate: str) -> None:
        """Parses the predicate against the schema; raises :class:`PredicateError` if rejected."""
        self._core.check(predicate)

    def __len__(self) -> int:
        return self._core.record_count()

    def _threads_for(self, threads: Optional[int]) -> int:
        return self._threads if threads is None else _checked_threads(threads)


def load(path: str, files: Sequence[str] | str, schema: Optional[Mapping[str, str] | str] = None,
         indexes: Iterable[str] = ()) -> int:
    """Builds the database at ``path``, or appends to it, in one transaction.

    ``files`` are JSON lines or CSV files; ``schema`` is a mapping of
    attribute paths to type names or the path of a ``--schema`` file.  A
    record that does not fit raises :class:`DataError` naming file and line,
    and leaves the database as it was.  Returns the number of records loaded.
    """
    names = [os.fspath(files)] if isinstance(files, str) or hasattr(files, "__fspath__") \
        else [os.fspath(f) for f in files]
    with _schema_file(schema) as schema_file:
        return _zqr.load(os.fspath(path), names, schema_file or "", list(indexes))


def infer_schema(files: Sequence[str] | str) -> dict[str, str]:
    """The types the loader infers over all the files, as a ``--schema`` file declares them."""
    names = [files] if isinstance(files, str) else list(files)
    return _zqr.infer_schema([os.fspath(f) for f in names])


def check(predicate: str, schema: Mapping[str, str]) -> None:
    """Parses the predicate against a schema (attribute paths to type names).

    Raises :class:`PredicateError` when the predicate is rejected.
    """
    # An empty data file with a schema is a class without records.
    _filter_text(b"", predicate, schema)


def filter(records: Any, predicate: str, schema: Optional[Mapping[str, str] | str] = None) -> Any:
    """The records for which the predicate is true.

    ``records`` is an iterable of dicts (the result is a list of the same
    dict objects, in order) or a pandas DataFrame (the result is the frame of
    the qualifying rows).  Types are inferred as the loader infers them from
    JSON lines, over all records, unless ``schema`` declares them.
    """
    frame_type = _pandas_frame_type()
    if frame_type is not None and isinstance(records, frame_type):
        return _filter_frame(records, predicate, schema)
    kept = list(records)
    numbers = _filter_text(_json_lines(kept), predicate, schema)
    return [kept[i] for i in numbers]


def _filter_frame(frame: Any, predicate: str, schema: Optional[Mapping[str, str] | str]) -> Any:
    # A frame goes through the JSON lines form of its rows; missing values
    # (NaN, None, NaT) become absent members, as a loader reads them.
    text = frame.to_json(orient="records", lines=True, date_format="iso").encode() \
        if len(frame) else b""
    if schema is None or isinstance(schema, Mapping):
        schema = {**_frame_schema(frame), **(schema or {})}
    return frame.iloc[_filter_text(text, predicate, schema or None)]


# The column types of a frame that say as much as a schema would; the others
# (texts, mixed columns) are inferred from the values.
_FRAME_TYPES = {"i": "int64", "u": "uint64", "f": "float64", "b": "bool"}


def _frame_schema(frame: Any) -> dict[str, str]:
    schema = {}
    for name, dtype in frame.dtypes.items():
        kind = _FRAME_TYPES.get(getattr(dtype, "kind", ""))
        if kind is not None and isinstance(name, str):
            schema[name] = kind
    return schema


def _filter_text(text: bytes, predicate: str, schema: Optional[Mapping[str, str] | str]) -> list[int]:
    with _scratch_file(text, ".jsonl") as data, _schema_file(schema) as schema_file:
        return _zqr.filter_file(data, predicate, schema_file or "")


def _json_lines(records: list[Any]) -> bytes:
    lines = []
    for number, record in enumerate(records):
        if not isinstance(record, Mapping):
            raise TypeError(f"record {number} is a {type(record).__name__}, not a dict")
        try:
            lines.append(json.dumps(record, ensure_ascii=False, allow_nan=False))
        except (TypeError, ValueError) as error:
            raise DataError(f"record {number}: {error}") from None
    return ("\n".join(lines) + "\n").encode() if lines else b""


@contextlib.contextmanager
def _scratch_file(content: bytes, suffix: str) -> Iterator[str]:
    """A temporary file holding content, removed afterwards."""
    handle, name = tempfile.mkstemp(prefix="zqr-", suffix=suffix)
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(content)
        yield name
    finally:
        os.unlink(name)


@contextlib.contextmanager
def _schema_file(schema: Optional[Mapping[str, str] | str]) -> Iterator[Optional[str]]:
    """The name of a ``--schema`` file for schema: its own, or one made from a mapping."""
    if schema is None or not isinstance(schema, Mapping):
        yield None if schema is None else os.fspath(schema)
        return
    with _scratch_file(json.dumps(dict(schema)).encode(), ".json") as name:
        yield name


def _indexes(index: Optional[Sequence[str] | str]) -> list[str]:
    if index is None:
        return []
    return [index] if isinstance(index, str) else list(index)


def _checked_threads(threads: int) -> int:
    if not isinstance(threads, int) or threads < 1:
        raise ValueError("threads must be a positive integer")
    return threads


def _pandas_frame_type() -> Any:
    try:
        import pandas
    except ImportError:
        return None
    return pandas.DataFrame
