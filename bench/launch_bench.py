#!/usr/bin/env python3
"""Launch benchmark: the package's launch against a bare script program.

Spawns each program --runs times, alternating (which goes first alternates too), and timestamps
the lines as they arrive on its pipes, from just before the spawn:
  first frame     Qiro's trace line of the window made key and visible
  root component  the root component's console line (Qiro, and the bare program as the baseline)
The bare program runs with the package's engine settings (the JIT off). Prints min, median and
p90 in milliseconds and the ratio of the medians; --json writes them for bench/summary.py. It
reports; it never judges a time (the exit status is non-zero only when a program fails or a line
never comes). Other load on the machine inflates the start-up both programs share and so flatters
the ratio: compare figures taken at a low load average (printed with the table).
"""

import argparse
import json
import os
import selectors
import statistics
import subprocess
import sys
import time

FIRST_FRAME = "trace: UIWindow makeKeyAndVisible ("
FIRST_FRAME_STATE = ", key, visible)"
ROOT_LINE = "deverer: root component running with props {}"


class RunError(Exception):
    pass


def run_once(command, patterns, timeout):
    """Runs command with stdin closed; returns ({name: ms from spawn to the first line matching},
    [(ms, stream, text) for every line in arrival order]).

    patterns maps a name to (stream, predicate), stream "stdout" or "stderr". Reads until both
    pipes close; raises RunError when the program fails, hangs past timeout or a line is missing.
    """
    start = time.perf_counter_ns()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, bufsize=0)
    found = {}
    arrivals = []
    pending = {"stdout": b"", "stderr": b""}
    tails = {"stdout": [], "stderr": []}
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ, "stdout")
    selector.register(process.stderr, selectors.EVENT_READ, "stderr")
    deadline = start + int(timeout * 1e9)

    def take(stream, line, now):
        text = line.decode("utf-8", "replace")
        arrivals.append(((now - start) / 1e6, stream, text))
        tails[stream] = (tails[stream] + [text])[-20:]
        for name, (where, predicate) in patterns.items():
            if name not in found and where == stream and predicate(text):
                found[name] = (now - start) / 1e6

    try:
        while selector.get_map():
            left = (deadline - time.perf_counter_ns()) / 1e9
            if left <= 0:
                raise RunError(f"no end after {timeout:g} s")
            for key, _ in selector.select(left):
                chunk = os.read(key.fd, 65536)
                now = time.perf_counter_ns()
                stream = key.data
                if not chunk:
                    selector.unregister(key.fileobj)
                    if pending[stream]:
                        take(stream, pending[stream], now)
                    continue
                lines = (pending[stream] + chunk).split(b"\n")
                pending[stream] = lines.pop()
                for line in lines:
                    take(stream, line, now)
        status = process.wait(timeout=max(0.0, (deadline - time.perf_counter_ns()) / 1e9))
    except subprocess.TimeoutExpired:
        raise RunError(f"no exit after {timeout:g} s") from None
    except RunError:
        process.kill()
        process.wait()
        raise
    finally:
        selector.close()
        process.stdout.close()
        process.stderr.close()
        if process.poll() is None:
            process.kill()
            process.wait()

    def context():
        out = "".join(f"\n  stdout| {t}" for t in tails["stdout"][-5:])
        err = "".join(f"\n  stderr| {t}" for t in tails["stderr"][-5:])
        return out + err

    if status != 0:
        raise RunError(f"exit status {status}{context()}")
    missing = [name for name in patterns if name not in found]
    if missing:
        raise RunError(f"no {', '.join(missing)} line{context()}")
    return found, arrivals


def print_timeline(runs):
    """Prints the median arrival of each line across runs (a line counted once a run), in order."""
    seen = {}
    for arrivals in runs:
        first = {}
        for ms, stream, text in arrivals:
            first.setdefault((stream, text), ms)
        for key, ms in first.items():
            seen.setdefault(key, []).append(ms)
    print(f"qiro timeline: median ms from spawn to each line over {len(runs)} runs")
    for (stream, text), values in sorted(seen.items(), key=lambda item: statistics.median(item[1])):
        shown = text if len(text) <= 100 else text[:97] + "..."
        print(f"{statistics.median(values):>9.2f}  {stream}  {shown}")


def percentile(values, fraction):
    """Linear interpolation between closest ranks (the inclusive method)."""
    ordered = sorted(values)
    if len(ordered) == 1:
        return ordered[0]
    position = (len(ordered) - 1) * fraction
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def positive_int(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def count(text):
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError("must not be negative")
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--qiro", required=True, help="the package's executable (Qiro.app/Qiro)")
    parser.add_argument("--bare", required=True, help="bare_script_launch")
    parser.add_argument("--package", help="the package directory both programs run (its main.jsbundle;"
                        " default: the directory holding --qiro)")
    parser.add_argument("--runs", type=positive_int, default=30, help="runs of each (default 30)")
    parser.add_argument("--warmup", type=count, default=2, help="uncounted runs first (default 2)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds per run (default 30)")
    parser.add_argument("--root-line", default=ROOT_LINE, help="the root component's console line")
    parser.add_argument("--timeline", action="store_true",
                        help="also print when each of Qiro's lines arrives (median)")
    parser.add_argument("--json", metavar="FILE",
                        help="also write the figures, in seconds, to FILE")
    args = parser.parse_args(argv)

    qiro_command = [args.qiro, "--trace"]
    if args.package:
        qiro_command += ["--bundle-path", args.package]
    package = args.package or os.path.dirname(os.path.abspath(args.qiro))
    bundle = os.path.join(package, "main.jsbundle")
    for label, path in (("--qiro", args.qiro), ("--bare", args.bare)):
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            parser.error(f"{label} {path}: not an executable file")
    if not os.path.isfile(bundle):
        parser.error(f"{bundle}: no such file (the package holds no script bundle)")

    root = ("stdout", lambda line: line == args.root_line)
    programs = {
        "qiro": (qiro_command, {
            "first frame": ("stderr", lambda line: line.startswith(FIRST_FRAME) and
                            line.endswith(FIRST_FRAME_STATE)),
            "root component": root,
        }),
        "bare": ([args.bare, bundle], {"root component": root}),
    }
    samples = {(program, name): [] for program, (_, patterns) in programs.items()
               for name in patterns}
    qiro_lines = []
    try:
        for run in range(args.warmup + args.runs):
            order = list(programs.items())
            if run % 2:
                order.reverse()
            for program, (command, patterns) in order:
                try:
                    found, arrivals = run_once(command, patterns, args.timeout)
                except RunError as error:
                    print(f"launch_bench: {program} run {run + 1}: {error}", file=sys.stderr)
                    return 1
                if run >= args.warmup:
                    for name, ms in found.items():
                        samples[(program, name)].append(ms)
                    if program == "qiro":
                        qiro_lines.append(arrivals)
    except OSError as error:
        print(f"launch_bench: cannot run: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130

    def stats(key):
        values = samples[key]
        return min(values), statistics.median(values), percentile(values, 0.9)

    base = stats(("bare", "root component"))
    rows = [
        ("launch_first_frame", "Qiro launch to first frame", ("qiro", "first frame")),
        ("launch_root_component", "Qiro launch to root component", ("qiro", "root component")),
        (None, "bare script launch (baseline)", ("bare", "root component")),
    ]
    load = " / ".join(f"{x:.2f}" for x in os.getloadavg())
    print(f"launch benchmark: {args.runs} runs each, alternating, after {args.warmup} warm-up;"
          f" load average {load}")
    print(f"  qiro: {' '.join(programs['qiro'][0])}")
    print(f"  bare: {' '.join(programs['bare'][0])}")
    header = f"{'figure':<32}{'min ms':>9}{'median ms':>11}{'p90 ms':>10}{'x median':>10}"
    print(header)
    print("-" * len(header))
    figures = []
    for name, label, key in rows:
        low, median, p90 = stats(key)
        print(f"{label:<32}{low:>9.2f}{median:>11.2f}{p90:>10.2f}{median / base[1]:>10.2f}")
        if name:
            figures.append({"name": name, "ours_min": low / 1e3, "ours_median": median / 1e3,
                            "limit_min": base[0] / 1e3, "limit_median": base[1] / 1e3,
                            "ratio": median / base[1], "samples": args.runs})
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"figures": figures}, f, indent=1)
    if args.timeline:
        print()
        print_timeline(qiro_lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
