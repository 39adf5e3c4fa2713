"""Predicates over many databases on a Dask cluster.

A data set too large for one machine is split into partitions, one database
each (made by ``zqr load``, :func:`zqr.load` or :func:`partition`).  Each
partition is opened and queried on a worker; counts are summed on the client,
records come back as a Dask bag or data frame::

    from distributed import Client
    import zqr.dask
    client = Client("tcp://scheduler:8786")
    parts = [f"/shared/people/part-{i:04}.zqrdb" for i in range(16)]
    zqr.dask.count(client, parts, "age >= 18")

The partitions must be reachable by the workers under the names given.
Before any work is sent, the predicate is checked against the partitions'
schemas, so a rejected predicate fails at once with the library's message.
"""

from __future__ import annotations

import json
import os
import tempfile
import zlib
from typing import Any, Iterable, Optional, Sequence

import zqr

__all__ = ["count", "query", "partition", "PartitionError"]


class PartitionError(zqr.Error):
    """A partition could not be opened or read; the message names it."""


def count(client: Any, partitions: Sequence[str], predicate: str, *,
          index: Optional[Sequence[str] | str] = None, threads: int = 1) -> int:
    """The number of records of all partitions for which the predicate is true."""
    parts = _checked(client, partitions, predicate)
    futures = client.map(_count_partition, parts, predicate=predicate, index=index,
                         threads=threads, pure=False)
    return sum(client.gather(futures))


def query(client: Any, partitions: Sequence[str], predicate: str,
          fields: Optional[Sequence[str]] = None, *, index: Optional[Sequence[str] | str] = None,
          threads: int = 1, as_frame: Optional[bool] = None) -> Any:
    """The qualifying records of all partitions, partition by partition.

    A Dask data frame when pandas is installed (``as_frame=False`` asks for a
    bag of dicts instead), computed on the client's cluster.  Rows keep the
    order of their partition and the partitions' order.
    """
    import dask
    import dask.bag

    parts = _checked(client, partitions, predicate)
    schema = _schema_of_first(client, parts)
    chosen = list(fields) if fields is not None else list(schema)
    if as_frame is None:
        as_frame = _has_pandas()
    pieces = [dask.delayed(_query_partition, pure=False)(p, predicate, chosen, index, threads)
              for p in parts]
    if not as_frame:
        return dask.bag.from_delayed(pieces)
    import dask.dataframe
    frames = [dask.delayed(_as_frame, pure=True)(piece, chosen, schema) for piece in pieces]
    return dask.dataframe.from_delayed(frames, meta=_empty_frame(chosen, schema))


def partition(files: Sequence[str] | str, out_dir: str, n: int, key: Optional[str] = None, *,
              schema: Optional[Any] = None, indexes: Iterable[str] = ()) -> list[str]:
    """Splits JSON lines files into ``n`` databases in ``out_dir``.

    Without ``key`` the records are dealt round-robin; with ``key`` (a member
    name) all records with one value of it go to the same partition.  The
    schema is inferred over all files first (unless given), so every
    partition has the same one.  Returns the databases' paths.
    """
    if n < 1:
        raise ValueError("n must be at least 1")
    names = [files] if isinstance(files, str) else list(files)
    os.makedirs(out_dir, exist_ok=True)
    declared = schema if schema is not None else zqr.infer_schema(names)
    with tempfile.TemporaryDirectory(dir=out_dir) as scratch:
        pieces = [open(os.path.join(scratch, f"part-{i:04}.jsonl"), "w", encoding="utf-8")
                  for i in range(n)]
        try:
            _deal(names, pieces, key)
        finally:
            for piece in pieces:
                piece.close()
        paths = []
        for i, piece in enumerate(pieces):
            path = os.path.join(out_dir, f"part-{i:04}.zqrdb")
            zqr.load(path, [piece.name], declared, indexes)
            paths.append(path)
    return paths


def _deal(names: list[str], pieces: list[Any], key: Optional[str]) -> None:
    turn = 0
    for name in names:
        if not name.endswith((".jsonl", ".ndjson", ".json")):
            raise ValueError(f"{name}: partition splits JSON lines files")
        with open(name, encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                if not line.strip():
                    continue
                if key is None:
                    target = turn % len(pieces)
                    turn += 1
                else:
                    target = _bucket(name, number, line, key, len(pieces))
                pieces[target].write(line if line.endswith("\n") else line + "\n")


def _bucket(name: str, number: int, line: str, key: str, n: int) -> int:
    try:
        record = json.loads(line)
    except ValueError as error:
        raise zqr.DataError(f"{name}:{number}: malformed JSON: {error}") from None
    value = record.get(key) if isinstance(record, dict) else None
    # A hash that every process computes alike (Python's own is salted).
    return zlib.crc32(json.dumps(value, sort_keys=True).encode()) % n


def _checked(client: Any, partitions: Sequence[str], predicate: str) -> list[str]:
    """The partitions, once the predicate is known to parse against each schema."""
    parts = [str(p) for p in partitions]
    if not parts:
        raise ValueError("no partitions given")
    schemas = client.gather(client.map(_schema_or_error, parts, pure=False))
    checked = set()
    for part, (schema, problem) in zip(parts, schemas):
        if problem is not None:
            raise PartitionError(f"partition {part}: {problem}")
        text = json.dumps(schema, sort_keys=True)
        if text not in checked:
            zqr.check(predicate, schema)
            checked.add(text)
    return parts


def _schema_of_first(client: Any, parts: list[str]) -> dict[str, str]:
    schema, problem = client.submit(_schema_or_error, parts[0], pure=False).result()
    if problem is not None:
        raise PartitionError(f"partition {parts[0]}: {problem}")
    return schema


# What runs on the workers.  Each task opens its partition, answers and
# closes it, so that a worker holds no database between tasks.

def _schema_or_error(path: str) -> tuple[Optional[dict[str, str]], Optional[str]]:
    try:
        with zqr.Database(path) as db:
            return db.schema(), None
    except zqr.Error as error:
        return None, str(error)


def _count_partition(path: str, predicate: str, index: Any, threads: int) -> int:
    with _opened(path) as db:
        return db.count(predicate, index=index, threads=threads)


def _query_partition(path: str, predicate: str, fields: list[str], index: Any,
                     threads: int) -> list[dict[str, Any]]:
    with _opened(path) as db:
        return list(db.query(predicate, fields, index=index, threads=threads))


def _opened(path: str) -> zqr.Database:
    try:
        return zqr.Database(path)
    except zqr.Error as error:
        raise PartitionError(f"partition {path}: {error}") from None


_PANDAS_TYPES = {
    "bool": "boolean", "int8": "Int8", "uint8": "UInt8", "int16": "Int16", "uint16": "UInt16",
    "int32": "Int32", "uint32": "UInt32", "int64": "Int64", "uint64": "UInt64",
    "float32": "float32", "float64": "float64",
}


def _column_type(schema: dict[str, str], field: str) -> str:
    return _PANDAS_TYPES.get(schema.get(field, ""), "object")


def _empty_frame(fields: list[str], schema: dict[str, str]) -> Any:
    import pandas
    return pandas.DataFrame({f: pandas.Series([], dtype=_column_type(schema, f)) for f in fields})


def _as_frame(records: list[dict[str, Any]], fields: list[str], schema: dict[str, str]) -> Any:
    import pandas
    return pandas.DataFrame({f: pandas.Series([r.get(f) for r in records],
                                              dtype=_column_type(schema, f)) for f in fields})


def _has_pandas() -> bool:
    try:
        import pandas  # noqa: F401
    except ImportError:
        return False
    return True
