"""Figures for docs/scaling.md: zqr.dask over partitions against one database.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/dask/scaling.py [--rows N] [--parts 4]

Makes PARTS partitions of ROWS records each and one database of all
PARTS x ROWS records, then times a count and a query on 1, 2 and 4 worker
processes, and the same on the one database in this process.  Prints a table
and RESULT lines:

    RESULT dask <predicate> workers=<n> count_ms=<ms> query_ms=<ms>
    RESULT dask <predicate> single count_ms=<ms> query_ms=<ms>

(query_ms is nan where records are not fetched.)
"""

import argparse
import json
import os
import random
import tempfile
import time

import distributed

import zqr
import zqr.dask

PREDICATES = {"P1": "age >= 18", "P2": "age >= 18 && (price * 2 + tax) > 50",
              "sparse": 'name == "Zoe1234"'}
# Records travel back (and become dicts) only for the sparse predicate: the
# others qualify most of the records, which measures Python, not zqr.
QUERIED = {"sparse"}


def write_rows(path, rows, seed):
    rng = random.Random(seed)
    with open(path, "w") as out:
        for _ in range(rows):
            out.write(json.dumps({"age": rng.randrange(100), "price": rng.randrange(101),
                                  "tax": rng.randrange(21),
                                  "name": f"{rng.choice(['Ann', 'Bob', 'Zoe'])}{rng.randrange(10000)}",
                                  "score": rng.uniform(0, 100)}) + "\n")


def best(function, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        answer = function()
        times.append(time.perf_counter() - start)
    return min(times) * 1000, answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000, help="records per partition")
    parser.add_argument("--parts", type=int, default=4)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        files = [os.path.join(scratch, f"rows-{i}.jsonl") for i in range(args.parts)]
        for i, name in enumerate(files):
            write_rows(name, args.rows, seed=i)
        schema = {"age": "int64", "price": "int64", "tax": "int64", "name": "string",
                  "score": "float64"}
        parts = []
        for i, name in enumerate(files):
            parts.append(os.path.join(scratch, f"part-{i}.zqrdb"))
            zqr.load(parts[-1], [name], schema)
        whole = os.path.join(scratch, "whole.zqrdb")
        zqr.load(whole, files, schema)
        print(f"{args.parts} partitions of {args.rows} records; one database of "
              f"{args.parts * args.rows}")
        lines = []
        with zqr.Database(whole) as db:
            for name, predicate in PREDICATES.items():
                count_ms, expected = best(lambda: db.count(predicate))
                query_ms = best(lambda: sum(1 for _ in db.query(predicate, ["age"])))[0] \
                    if name in QUERIED else float("nan")
                lines.append(f"RESULT dask {name} single count_ms={count_ms:.1f} "
                             f"query_ms={query_ms:.1f}")
                PREDICATES[name] = (predicate, expected)
        for workers in (1, 2, 4):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                          processes=True, dashboard_address=None,
                                          host="127.0.0.1", silence_logs=40) as cluster, \
                    distributed.Client(cluster) as client:
                for name, (predicate, expected) in PREDICATES.items():
                    count_ms, answer = best(lambda: zqr.dask.count(client, parts, predicate))
                    if answer != expected:
                        raise SystemExit(f"{name}: {answer} over the partitions, {expected} in one")
                    query_ms = best(lambda: len(zqr.dask.query(
                        client, parts, predicate, ["age"], as_frame=False).compute()))[0] \
                        if name in QUERIED else float("nan")
                    lines.append(f"RESULT dask {name} workers={workers} count_ms={count_ms:.1f} "
                                 f"query_ms={query_ms:.1f}")
        for line in lines:
            print(line)


if __name__ == "__main__":
    main()
