#!/usr/bin/python3
"""Plots of docs/benchmarks.md from the RESULT lines of a zqr_bench run.

    bench/plot.py RESULTS_FILE OUTPUT_FOLDER

writes eval.png (ns per object by engine and predicate), threads.png
(speedup by thread count) and load.png (load times).  A figure printed as
"-" is left out of its plot.
"""
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only: no display is needed
import matplotlib.pyplot as plt  # noqa: E402

EVAL_ENGINES = [
    # (RESULT key, label)
    ("zqr", "zqr (kernel query path)"),
    ("zqr_object", "zqr (qualifies per object)"),
    ("tool", "zqr tool (--stats qualify)"),
    ("sqlite", "SQLite"),
    ("duckdb", "DuckDB, 1 thread"),
    ("muparser", "muparser"),
    ("native", "native C++ over the store"),
    ("native_array", "native C++ over arrays"),
]


def read_results(path):
    """{(subject, kind): {key: float or None}} from the RESULT lines."""
    results = {}
    for line in Path(path).read_text().splitlines():
        words = line.split()
        if len(words) < 3 or words[0] != "RESULT":
            continue
        subject, kind = words[1], words[2]
        # `memory jsonl_mb=...`: a subject without a kind.
        if "=" in kind and not subject.startswith("P"):
            kind = ""
            words.insert(2, "")
        fields = {}
        # `P1 threads=2 zqr=...`: the kind carries a value of its own.
        if "=" in kind:
            kind, value = kind.split("=", 1)
            subject = f"{subject} {value}"
        for word in words[3:]:
            key, _, value = word.partition("=")
            fields[key] = None if value == "-" else float(value)
        results[(subject, kind)] = fields
    return results


def headline(subject):
    return "@" not in subject and subject.startswith("P")


def plot_eval(results, out):
    predicates = [s for (s, k) in results if k == "eval" and headline(s)]
    width = 0.8 / len(EVAL_ENGINES)
    fig, ax = plt.subplots(figsize=(11, 5.5))
    for i, (key, label) in enumerate(EVAL_ENGINES):
        xs, ys = [], []
        for p, predicate in enumerate(predicates):
            fields = {**results[(predicate, "eval")], **results.get((predicate, "eval_more"), {})}
            if fields.get(key) is not None:
                xs.append(p + (i - len(EVAL_ENGINES) / 2 + 0.5) * width)
                ys.append(fields[key])
        ax.bar(xs, ys, width, label=label)
    ax.set_yscale("log")
    ax.set_xticks(range(len(predicates)), predicates)
    ax.set_ylabel("ns per object, one thread (log scale; lower is better)")
    ax.set_title("Evaluation over all objects")
    ax.grid(axis="y", which="both", alpha=0.3)
    ax.legend(fontsize=8, ncol=2)
    fig.tight_layout()
    fig.savefig(out / "eval.png", dpi=110)


def plot_threads(results, out):
    runs = {}
    for (subject, kind), fields in results.items():
        if kind == "threads":
            predicate, threads = subject.split()
            runs.setdefault(predicate, []).append((int(threads), fields))
    fig, ax = plt.subplots(figsize=(8, 5))
    most = 1
    for predicate, points in sorted(runs.items()):
        points.sort()
        threads = [t for t, _ in points]
        most = max(most, threads[-1])
        line, = ax.plot(threads, [f.get("speedup") for _, f in points], marker="o",
                        label=f"{predicate} zqr")
        ax.plot(threads, [f.get("native_speedup") for _, f in points], marker="x",
                linestyle="--", color=line.get_color(), label=f"{predicate} native")
        columns = [results.get((f"{predicate} {t}", "threads_more"), {}).get("native_columns_speedup")
                   for t in threads]
        if any(c is not None for c in columns):
            ax.plot(threads, columns, marker="+", linestyle=":", color=line.get_color(),
                    label=f"{predicate} native over the columns")
    ax.plot([1, most], [1, most], color="grey", linewidth=0.8, label="linear")
    ax.set_xlabel("threads")
    ax.set_ylabel("speedup against one thread")
    ax.set_title("Thread scaling of the kernel's query path")
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(out / "threads.png", dpi=110)


def plot_load(results, out):
    keys = [("zqr", "zqr tool, 1 thread"), ("duckdb", "DuckDB, 1 thread"),
            ("zqr_threads", "zqr tool, all threads"), ("duckdb_threads", "DuckDB, all threads")]
    formats = [k for (s, k) in results if s == "load"]
    width = 0.8 / len(keys)
    fig, ax = plt.subplots(figsize=(8, 5))
    for i, (key, label) in enumerate(keys):
        xs, ys = [], []
        for f, file_format in enumerate(formats):
            value = results[("load", file_format)].get(key)
            if value is not None:
                xs.append(f + (i - len(keys) / 2 + 0.5) * width)
                ys.append(value)
        ax.bar(xs, ys, width, label=label)
    ax.set_xticks(range(len(formats)), [f"{f} file" for f in formats])
    ax.set_ylabel("ms (lower is better)")
    ax.set_title("Loading the same rows")
    ax.grid(axis="y", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(out / "load.png", dpi=110)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    results = read_results(sys.argv[1])
    if not results:
        sys.exit(f"{sys.argv[1]}: no RESULT lines")
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    plot_eval(results, out)
    plot_threads(results, out)
    plot_load(results, out)


if __name__ == "__main__":
    main()
