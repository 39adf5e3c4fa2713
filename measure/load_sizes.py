#!/usr/bin/python3
"""Prints how long the zqr tool takes to load data files of every shape (many
records, many attributes in one record, long texts, long arrays, deep
nesting, and many CSV records) at sizes growing tenfold, with its peak
memory, so that the growth with the size can be read off: it must be
proportional.

    measure/load_sizes.py ZQR_BINARY [MAX_BYTES] [MEMORY_CAP_MB]

MAX_BYTES defaults to 100 MB (1 GB: 1073741824).  The tool runs with its
address space capped (default 4096 MB) so that a shape that needs more fails
with its out-of-memory message instead of pushing a shared machine into
swap; a shape stops growing after a run of more than a minute or a refusal.
"""
import os
import re
import resource
import subprocess
import sys
import tempfile

PIECE = 1 << 20  # the files are written piece by piece: a 1 GB shape never sits in memory


def write_repeated(out, unit, count):
    per_piece = max(1, PIECE // len(unit))
    while count > 0:
        step = min(count, per_piece)
        out.write(unit * step)
        count -= step


def many_records(out, size):
    line = '{"id":1,"name":"Zoe1234","price":12.5,"tags":["a","b"]}\n'
    write_repeated(out, line, max(1, size // len(line)))


def many_attributes(out, size):
    members = max(1, size // 14)
    out.write("{")
    for start in range(0, members, 65536):
        out.write(",".join('"m%07d":%d' % (i, i)
                           for i in range(start, min(members, start + 65536))))
        if start + 65536 < members:
            out.write(",")
    out.write("}\n")


def long_text(out, size):
    out.write('{"s":"')
    write_repeated(out, "x", size)
    out.write('"}\n')


def long_array(out, size):
    count = max(1, size // 8)
    out.write('{"a":[')
    for start in range(0, count, 65536):
        out.write(",".join(str(i) for i in range(start, min(count, start + 65536))))
        if start + 65536 < count:
            out.write(",")
    out.write("]}\n")


def deep_nesting(out, size):
    depth = max(1, size // 7)
    write_repeated(out, '{"a":', depth)
    out.write("1")
    write_repeated(out, "}", depth)
    out.write("\n")


def csv_records(out, size):
    out.write("id:int64,name,price:float64,note\n")
    line = '1,Zoe1234,12.5,"a note, quoted"\n'
    write_repeated(out, line, max(1, size // len(line)))


SHAPES = [("many records", many_records, "jsonl"), ("many attributes", many_attributes, "jsonl"),
          ("long text", long_text, "jsonl"), ("long array", long_array, "jsonl"),
          ("deep nesting", deep_nesting, "jsonl"), ("CSV records", csv_records, "csv")]


def run(zqr, path, cap_mb):
    def limit():
        cap = cap_mb << 20
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

    command = ["/usr/bin/time", "-f", "%e %M %U %S", zqr, "query", "--data", path, "--format", "count",
               "--stats", "--no-progress", "1 == 1"]
    done = subprocess.run(command, capture_output=True, text=True, preexec_fn=limit)
    seconds, kilobytes, user, system = done.stderr.strip().splitlines()[-1].split()
    load = re.search(r"load ([0-9.]+) ms", done.stderr)
    status = "loaded" if load else "refused"  # the message says why
    message = "" if load else done.stderr.strip().splitlines()[0][:70]
    return status, float(seconds), float(user) + float(system), int(kilobytes), message


def main():
    zqr = sys.argv[1]
    max_bytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100 << 20
    cap_mb = int(sys.argv[3]) if len(sys.argv) > 3 else 4096
    print("%-16s %11s %8s %9s %9s %10s %10s %10s" % (
        "shape", "bytes", "result", "seconds", "CPU s", "CPU ns/B", "peak MB", "peak/size"))
    with tempfile.TemporaryDirectory() as folder:
        for name, make, suffix in SHAPES:
            size = 1024
            while size <= max_bytes:
                path = os.path.join(folder, "data." + suffix)
                with open(path, "w") as out:
                    make(out, size)
                actual = os.path.getsize(path)
                status, seconds, cpu, kilobytes, message = run(zqr, path, cap_mb)
                os.remove(path)
                # CPU time as well as the wall clock: on a shared machine the
                # wall clock measures the other programs too.
                print("%-16s %11d %8s %9.3f %9.3f %10.1f %10.1f %10.2f %s" % (
                    name, actual, status, seconds, cpu, cpu * 1e9 / actual, kilobytes / 1024,
                    kilobytes * 1024 / actual, message))
                print('RESULT load shape="%s" bytes=%d status=%s seconds=%.3f cpu_seconds=%.3f '
                      'peak_kb=%d' % (name, actual, status, seconds, cpu, kilobytes))
                sys.stdout.flush()
                if seconds > 60 or status != "loaded" and name != "deep nesting":
                    break
                size *= 10


if __name__ == "__main__":
    main()
