#!/usr/bin/python3
"""Prints how long the zqr tool takes to load JSON lines files of every shape
(many records, many attributes in one record, long texts, long arrays, deep
nesting) at growing sizes, with its peak memory, so that the growth with the
size can be read off: it must be proportional.

    measure/load_sizes.py ZQR_BINARY [MAX_BYTES]   (default 100 MB)
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def many_records(size):
    line = '{"id":1,"name":"Zoe1234","price":12.5,"tags":["a","b"]}\n'
    return line * max(1, size // len(line))


def many_attributes(size):
    members = max(1, size // 14)
    return json.dumps({"m%07d" % i: i for i in range(members)}, separators=(",", ":")) + "\n"


def long_text(size):
    return json.dumps({"s": "x" * size}) + "\n"


def long_array(size):
    return json.dumps({"a": list(range(size // 8))}, separators=(",", ":")) + "\n"


def deep_nesting(size):
    depth = max(1, size // 7)
    return '{"a":' * depth + "1" + "}" * depth + "\n"


SHAPES = [("many records", many_records), ("many attributes", many_attributes),
          ("long text", long_text), ("long array", long_array), ("deep nesting", deep_nesting)]


def run(zqr, path):
    command = ["/usr/bin/time", "-f", "%e %M", zqr, "query", "--data", path, "--format", "count",
               "--stats", "--no-progress", "1 == 1"]
    done = subprocess.run(command, capture_output=True, text=True)
    seconds, kilobytes = done.stderr.strip().splitlines()[-1].split()
    load = re.search(r"load ([0-9.]+) ms", done.stderr)
    status = "loaded" if load else "refused"  # the message says why
    message = "" if load else done.stderr.strip().splitlines()[0][:70]
    return status, float(seconds), int(kilobytes), message


def main():
    zqr = sys.argv[1]
    max_bytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100 << 20
    print("%-16s %11s %8s %9s %10s %10s" % ("shape", "bytes", "result", "seconds", "ns/byte",
                                             "peak MB"))
    with tempfile.TemporaryDirectory() as folder:
        for name, make in SHAPES:
            size = 1024
            while size <= max_bytes:
                path = os.path.join(folder, "data.jsonl")
                with open(path, "w") as out:
                    out.write(make(size))
                actual = os.path.getsize(path)
                status, seconds, kilobytes, message = run(zqr, path)
                print("%-16s %11d %8s %9.3f %10.1f %10.1f %s" % (
                    name, actual, status, seconds, seconds * 1e9 / actual, kilobytes / 1024,
                    message))
                print('RESULT load shape="%s" bytes=%d status=%s seconds=%.3f peak_kb=%d' % (
                    name, actual, status, seconds, kilobytes))
                sys.stdout.flush()
                if seconds > 60:
                    break
                size *= 10


if __name__ == "__main__":
    main()
