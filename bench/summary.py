#!/usr/bin/env python3
"""Prints the one table of `make bench`: each figure beside its limit, both as the median (and the
min) of samples taken in alternation within one run, the ratio of the medians (ours / limit) and
the goal, with the load average of the run.

  summary.py [--load-start "1m 5m 15m"] RESULT.json...

A result file is Google Benchmark's JSON (--benchmark_out, the counters of bench/PairedSamples.h)
or {"figures": [...]} from launch_bench.py and event_bench.py, times in seconds. It reports; the
exit status says only whether every figure was found."""

import argparse
import json
import os
import sys

# name, figure, limit, unit, goal: the largest ratio (ours / limit) that meets it, and its words.
FIGURES = [
    ("QueryRoundTrip", "`getMixPanelToken` round trip from the script",
     "bare JavaScriptCore promise round trip; a C++ worker reads the file and finds the key",
     "us", (1.3, "<= 1.3")),
    ("PromiseRoundTrip", "promise round trip, no read (`isBrowserAvailable`)",
     "the same bare round trip, the worker answering at once", "us", None),
    ("QueueHandOff", "hand-off round trip between two module queues",
     "two threads, a short spin then park", "us", None),
    ("InfoListRead", "the module's read of the 3 KB Info list and the key",
     "open, fstat, read, close; the key found in the bytes", "us", None),
    ("Binary3K", "binary reader, 3 KB list", "libplist 2.2", "us", (1 / 5, ">= 5x faster (<= 0.20)")),
    ("Binary300K", "binary reader, 300 KB list", "libplist 2.2", "ms", (1 / 3, ">= 3x faster (<= 0.33)")),
    ("Xml5K", "XML reader, 5 KB list", "libplist 2.2", "us", (1 / 1.5, ">= 1.5x faster (<= 0.67)")),
    ("launch_root_component", "launch to the root component running",
     "bare JavaScriptCore program, same engine settings, same bundle", "ms", (1.1, "<= 1.1")),
    ("launch_first_frame", "launch to the first frame (window key and visible)",
     "the same bare program", "ms", None),
    ("event_openurl", "`openurl` line to the script's `url` listener", "the same line through `cat`",
     "ms", (1.5, "<= 1.5")),
    ("event_push", "`push` line to the script's `notification` listener",
     "the same line through `cat`", "ms", None),
]

SCALE = {"us": 1e6, "ms": 1e3}


def load(paths):
    """{name: figure dict} from every result file; plus the engine's JIT state if reported."""
    found, jit = {}, None
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        if "benchmarks" in data:
            jit = data.get("context", {}).get("engine JIT", jit)
            for run in data["benchmarks"]:
                if "ours_median" in run and run.get("run_type", "iteration") == "iteration":
                    found[run["name"].split("/")[0]] = dict(run, samples=run["iterations"])
        for figure in data.get("figures", []):
            found[figure["name"]] = figure
    return found, jit


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--load-start", help="the load average when the run began")
    parser.add_argument("results", nargs="+")
    args = parser.parse_args()
    found, jit = load(args.results)

    def show(seconds, unit):
        v = seconds * SCALE[unit]
        return f"{v:.1f}" if v >= 10 else f"{v:.2f}" if v >= 1 else f"{v:.3f}"

    rows, limits = [], []
    for name, figure, limit, unit, goal in FIGURES:
        limits.append(f"- {figure}: {limit}.")
        r = found.get(name)
        if not r:
            rows.append((figure, "not measured", "", "", goal[1] if goal else "", ""))
            continue
        ours = f"{show(r['ours_median'], unit)} {unit} ({show(r['ours_min'], unit)})"
        base = f"{show(r['limit_median'], unit)} {unit} ({show(r['limit_min'], unit)})"
        verdict = "" if not goal else ("met" if r["ratio"] <= goal[0] else "missed")
        rows.append((figure, ours, base, f"{r['ratio']:.2f}", goal[1] if goal else "", verdict))

    end = " / ".join(f"{x:.2f}" for x in os.getloadavg())
    start = " / ".join(args.load_start.split()) if args.load_start else "?"
    samples = sorted({str(found[n]["samples"]) for n, *_ in FIGURES if n in found}, key=int)
    print(f"Median (min) of N samples of each figure and of its limit, taken alternately in one run"
          f" (N = {', '.join(samples) or '?'}); ratio = ours / limit, of the medians.")
    print(f"Load average (1 / 5 / 15 min): {start} at the start, {end} at the end;"
          f" {os.cpu_count()} CPUs" + (f"; engine JIT {jit}" if jit else "") + ".")
    print()
    header = ("figure", "ours", "limit", "ratio", "goal", "met")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    print("Limits:")
    print("\n".join(limits))
    return 0 if all(n in found for n, *_ in FIGURES) else 1


if __name__ == "__main__":
    sys.exit(main())
