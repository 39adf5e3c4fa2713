"""Splits JSON lines files into databases, one per partition.

    python3 -m zqr.partition --out DIR -n 4 [--key MEMBER] [--schema S] [--index PATH]... FILE...

Prints the paths of the databases made, one a line.
"""

from __future__ import annotations

import argparse
import sys

import zqr
import zqr.dask


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m zqr.partition", description=__doc__.split("\n")[1])
    parser.add_argument("files", nargs="+", metavar="FILE", help="JSON lines files")
    parser.add_argument("--out", required=True, metavar="DIR", help="where the databases go")
    parser.add_argument("-n", type=int, required=True, help="the number of partitions")
    parser.add_argument("--key", help="records with one value of this member go together")
    parser.add_argument("--schema", help="a --schema file; inferred over all files otherwise")
    parser.add_argument("--index", action="append", default=[], metavar="PATH",
                        help="an index to build in every partition (repeatable)")
    args = parser.parse_args(argv)
    try:
        paths = zqr.dask.partition(args.files, args.out, args.n, args.key, schema=args.schema,
                                   indexes=args.index)
    except (zqr.Error, OSError, ValueError) as error:
        print(f"zqr.partition: {error}", file=sys.stderr)
        return 2
    for path in paths:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
