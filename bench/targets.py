#!/usr/bin/python3
"""The targets the benchmark measures, checked against the RESULT lines of
one zqr_bench run; prints a Markdown table for docs/benchmarks.md.

    bench/targets.py RESULTS_FILE
"""
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from plot import read_results  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    r = read_results(sys.argv[1])

    def get(subject, kind, key):
        return r.get((subject, kind), {}).get(key)

    rows = []

    def target(source, text, figure, met):
        if figure is None:
            rows.append((source, text, "not measured", "-"))
        else:
            rows.append((source, text, figure, "met" if met else "missed"))

    def fmt(x):
        if x is None:
            return "-"
        return f"{x:.0f}" if abs(x) >= 1000 else f"{x:.3g}"

    for p, limit in (("P1", 10), ("P3", 10), ("P5", 10), ("P2", 25)):
        for key, label in (("zqr_object", "embedding"), ("zqr", "kernel query path")):
            ns = get(p, "eval", key)
            target("13", f"{p} {label} at most {limit} ns", f"{fmt(ns)} ns",
                   ns is not None and ns <= limit)
    for key, label in (("zqr_object", "embedding"), ("zqr", "kernel query path")):
        p4, p3 = get("P4", "eval", key), get("P3", "eval", key)
        ratio = p4 / p3 if p4 and p3 else None
        target("13", f"P4 at most 2x P3 ({label}; 99 % of names fail the prefix)",
               None if ratio is None else f"{fmt(ratio)}x", ratio is not None and ratio <= 2)
    for p in ("P1", "P2", "P3", "P4", "P5"):
        tool, emb = get(p, "eval_more", "tool"), get(p, "eval", "zqr_object")
        ratio = tool / emb if tool and emb else None
        target("13", f"{p} tool qualify within 10 % of the embedding figure",
               None if ratio is None else f"{fmt(ratio)}x", ratio is not None and ratio <= 1.1)
    threads = sorted(int(s.split()[1]) for (s, k) in r if k == "threads" and s.startswith("P2 "))
    for n in [t for t in threads if 1 < t <= 8]:
        s = get(f"P2 {n}", "threads", "speedup")
        target("13, 15", f"P2 speedup at least {0.8 * n:.1f} on {n} threads", fmt(s),
               s is not None and s >= 0.8 * n)
    for n in [t for t in threads if t > 1]:
        z, nat = get(f"P1 {n}", "threads", "speedup"), get(f"P1 {n}", "threads", "native_speedup")
        ok = z is not None and nat is not None and z * 1.2 >= nat
        target("13", f"P1 scaling on {n} threads within 1.2x of native's",
               None if z is None else f"{fmt(z)} vs {fmt(nat)}", ok)
    # Beside the issue's own lines: native code over the store's columns is
    # bound by memory as zqr's scan is, where `native` reads object by object
    # and is bound by its own work.
    for p in ("P1", "P2"):
        for n in [t for t in threads if t > 1]:
            z = get(f"{p} {n}", "threads", "speedup")
            col = get(f"{p} {n}", "threads_more", "native_columns_speedup")
            target("13", f"{p} scaling on {n} threads within 1.2x of native over the columns",
                   None if z is None else f"{fmt(z)} vs {fmt(col)}",
                   z is not None and col is not None and z * 1.2 >= col)
    for p in ("P5@1",):
        c, ms = get(p, "select", "candidates"), get(p, "select", "ms")
        target("13", f"selecting 10,000 candidates at most 0.5 ms ({p}: {'-' if c is None else int(c)} candidates)",
               None if ms is None else f"{fmt(ms)} ms", ms is not None and ms <= 0.5)
    s = get("P5@0.1", "index", "speedup")
    target("13", "0.1 % query through the index at least 100x the full scan", None if s is None else f"{fmt(s)}x",
           s is not None and s >= 100)
    s = get("P5@0.1", "index_more", "tool_speedup")
    target("13", "the same in the tool (key and qualify times)", None if s is None else f"{fmt(s)}x",
           s is not None and s >= 100)
    for key, dkey, label in (("zqr", "duckdb", "one thread"), ("zqr_threads", "duckdb_threads", "all threads")):
        z, d = get("load", "jsonl", key), get("load", "jsonl", dkey)
        target("13", f"JSON lines load at least as fast as DuckDB's read_json, {label}",
               None if z is None or d is None else f"{fmt(z)} vs {fmt(d)} ms", z is not None and d is not None and z <= d)
    z, s = get("P2", "parse", "zqr"), get("P2", "parse", "sqlite")
    ratio = z / s if z and s else None
    target("13", "setup of P2 at most 1/5 of sqlite3_prepare_v2", None if ratio is None else fmt(ratio),
           ratio is not None and ratio <= 0.2)
    # Over the store's columns (ztiQuery::columnRun, a chunk at a time; P3's
    # names as offsets into the chunk's texts).
    for p in ("P1", "P2", "P3", "P5"):
        nat, arr = get(p, "eval_more", "native_columns"), get(p, "eval_more", "native_array")
        ratio = nat / arr if nat and arr else None
        target("14", f"{p} native over the store's columns within 1.3x of native over arrays",
               None if ratio is None else f"{fmt(ratio)}x", ratio is not None and ratio <= 1.3)
    m = get("memory", "", "store/jsonl")
    target("14", "the rows in the kernel's store at most 1.5x the JSON lines file",
           None if m is None else f"{fmt(m)}x", m is not None and m <= 1.5)
    m = get("memory", "", "tool_rss/jsonl")
    target("14", "the tool's memory over the rows at most 1.5x the JSON lines file",
           None if m is None else f"{fmt(m)}x", m is not None and m <= 1.5)
    f = get("database", "", "file/jsonl")
    target("14", "the database file at most 1.5x the JSON lines file", None if f is None else f"{fmt(f)}x",
           f is not None and f <= 1.5)
    for suffix, label in (("", "one thread"), ("threads_", "all cores")):
        lm, dm = get("database", "", f"load_{suffix}ms"), get("database", "", f"data_load_{suffix}ms")
        target("14", f"zqr load into a database at least as fast as loading into memory, {label}",
               None if lm is None or dm is None else f"{fmt(lm)} vs {fmt(dm)} ms",
               lm is not None and dm is not None and lm <= dm)
    for p in ("P1", "P2"):
        x = get(p, "database", "data/db")
        target("14", f"{p} full scan with --db under 1/10 of --data (process start included)",
               None if x is None else f"{fmt(x)}x faster", x is not None and x >= 10)
    ms = get("P5@0.1", "database_index", "db_ms")
    target("14", "0.1 % query through the database's index under 20 ms end to end",
           None if ms is None else f"{fmt(ms)} ms", ms is not None and ms < 20)
    for p, limit in (("P1", 0.5), ("P2", 0.5), ("P5", 0.5), ("P3", 1.0), ("P4", 0.5)):
        z, d = get(p, "eval", "zqr"), get(p, "eval", "duckdb")
        ratio = z / d if z and d else None
        what = "at or below" if limit == 1 else "at most half of"
        target("15", f"{p} kernel query path {what} DuckDB, one thread",
               None if ratio is None else f"{fmt(ratio)}x", ratio is not None and ratio <= limit)
    # Qualifying the index's candidates (sparse objects) in batches against
    # qualifies per candidate, through the same query path and the same
    # candidates: what the qualification costs, not the selection or the parse.
    for p in ("P5@0.1", "P5@1"):
        b, o = get(p, "index_qualify", "batch_ns_per_candidate"), get(p, "index_qualify", "object_ns_per_candidate")
        target("15", f"{p} index-served candidates in batches no slower per candidate than object by object",
               None if b is None or o is None else f"{fmt(b)} vs {fmt(o)} ns",
               b is not None and o is not None and b <= o)
    for p in ("P1", "P2", "P3", "P4", "P5"):
        x = get(p, "database_eval", "zqr/zqr_memory")
        target("15", f"{p} over a database file within 10 % of over memory (kernel query path)",
               None if x is None else f"{fmt(x)}x", x is not None and x <= 1.1)
    z, nat = get("P2", "eval", "zqr"), get("P2", "eval", "native")
    ratio = z / nat if z and nat else None
    target("15", "P2 within 1.5x of native over the same store", None if ratio is None else f"{fmt(ratio)}x",
           ratio is not None and ratio <= 1.5)

    print("| issue | target | figure | |")
    print("| --- | --- | --- | --- |")
    for source, text, figure, verdict in rows:
        print(f"| {source} | {text} | {figure} | {verdict} |")


if __name__ == "__main__":
    main()
