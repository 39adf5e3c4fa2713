#!/usr/bin/python3
"""Prints what streaming a query changes in the zqr tool, side by side with
loading all records first (--no-stream) in one run: the time to the first
answers with --limit 10, and the time and peak memory of a full query, over
generated files of growing record counts (JSON lines with a --schema, and a
CSV whose header types every column).  Streaming's peak memory must stay
the same whatever the file's length; loading first grows with it.

    measure/stream_figures.py ZQR_BINARY [RECORDS ...]   (default 250000 1000000 2000000)
"""
import os
import subprocess
import sys
import tempfile
import time

SCHEMA = '{"id": "int64", "name": "string", "age": "uint8", "price": "float64", "city": "string"}'
CITIES = ["Oslo", "Paris", "Rome", "Lima"]


def write_files(folder, records):
    jsonl = os.path.join(folder, "r%d.jsonl" % records)
    csv = os.path.join(folder, "r%d.csv" % records)
    with open(jsonl, "w") as j, open(csv, "w") as c:
        c.write("id:int64,name:string,age:uint8,price:float64,city:string\n")
        for i in range(records):
            age, price, name, city = i * 7 % 100, (i * 13 % 10000) / 100, "n%d" % (i % 9973), \
                CITIES[i % 4]
            j.write('{"id":%d,"name":"%s","age":%d,"price":%s,"city":"%s"}\n' %
                    (i, name, age, price, city))
            c.write("%d,%s,%d,%s,%s\n" % (i, name, age, price, city))
    return jsonl, csv


def run(command):
    """Wall seconds and peak resident kilobytes of one run."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: %s" % " ".join(command))
    return seconds, usage.ru_maxrss


def best(command, repeats):
    figures = [run(command) for _ in range(repeats)]
    return min(f[0] for f in figures), max(f[1] for f in figures)


def main():
    zqr = sys.argv[1]
    counts = [int(a) for a in sys.argv[2:]] or [250000, 1000000, 2000000]
    print("%-6s %9s %-9s %12s %12s %10s %10s" % ("input", "records", "mode", "limit10 ms",
                                                 "full s", "peak MB", "MB/file MB"))
    with tempfile.TemporaryDirectory() as folder:
        schema = os.path.join(folder, "schema.json")
        with open(schema, "w") as out:
            out.write(SCHEMA)
        for records in counts:
            jsonl, csv = write_files(folder, records)
            for kind, data in (("jsonl", ["--data", jsonl, "--schema", schema]),
                               ("csv", ["--data", csv])):
                size = os.path.getsize(data[1]) / (1 << 20)
                for mode, extra in (("stream", []), ("load", ["--no-stream"])):
                    base = [zqr, "query", "--no-progress"] + extra + data
                    first, _ = best(base + ["--limit", "10", "--format", "ids", "age > 50"], 5)
                    full, peak = best(base + ["--format", "count", "age > 50 && price < 20"], 3)
                    print("%-6s %9d %-9s %12.1f %12.3f %10.1f %10.2f" % (
                        kind, records, mode, first * 1000, full, peak / 1024, peak / 1024 / size))
                    print("RESULT stream input=%s records=%d mode=%s limit10_ms=%.1f full_s=%.3f "
                          "peak_kb=%d" % (kind, records, mode, first * 1000, full, peak))
                    sys.stdout.flush()


if __name__ == "__main__":
    main()
