#!/usr/bin/env python3
"""Event latency through the package: a system event line written to Qiro's standard input until
the script's listener has logged it on standard output, one event at a time, for a "url" event
(`openurl`) and a remote notification (`push`). Beside it, the baseline: the same line through
`cat`, the pipes and a process hop alone, sent between the two so that each pair of samples sees
the same load. Reports min, median and p90 and the ratio of the medians; --json writes them for
bench/summary.py. Asserts nothing on a time."""

import argparse
import json
import os
import selectors
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUNDLE = r"""
new NativeEventEmitter(NativeModules.LinkingManager)
  .addListener('url', (e) => console.log('got ' + e.url));
const P = NativeModules.PushNotificationManager;
new NativeEventEmitter(P).addListener('notification', (n) => {
  P.onFinishRemoteNotification(n.notificationId, 'UIBackgroundFetchResultNoData');
  console.log('got ' + n.n);
});
AppRegistry.registerComponent('deverer', () => () => console.log('ready'));
"""


class LineProcess:
    def __init__(self, argv):
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, bufsize=0)
        self.buffer = b""
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.p.stdout, selectors.EVENT_READ)

    def read_line(self, timeout=30):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            if not self.selector.select(max(0, deadline - time.monotonic())):
                raise RuntimeError("no output in time")
            chunk = os.read(self.p.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("the process ended")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def round_trip(self, line):
        start = time.perf_counter_ns()
        self.p.stdin.write(line.encode() + b"\n")
        self.read_line()
        return (time.perf_counter_ns() - start) / 1e6

    def close(self):
        self.selector.close()
        self.p.stdin.close()
        self.p.wait(timeout=30)


def summary(samples):
    samples = sorted(samples)
    return samples[0], statistics.median(samples), samples[int(0.9 * (len(samples) - 1))]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--qiro", required=True)
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--warmup", type=int, default=20, help="uncounted events first")
    parser.add_argument("--json", metavar="FILE", help="also write the figures, in seconds")
    args = parser.parse_args()
    app = os.path.dirname(os.path.abspath(args.qiro))
    with tempfile.TemporaryDirectory() as tmp:
        package = os.path.join(tmp, "Qiro.app")
        os.mkdir(package)
        for name in ("Info.plist", "GoogleService-Info.plist", "BootSplash.storyboard"):
            shutil.copy(os.path.join(app, name), package)
        with open(os.path.join(package, "main.jsbundle"), "w") as f:
            f.write(BUNDLE)
        qiro = LineProcess([args.qiro, "--bundle-path", package])
        if qiro.read_line() != "ready":
            sys.exit("event_bench: the bundle did not start")
        cat = LineProcess(["cat"])
        names = {"openurl": "openurl -> script listener", "push": "push -> script listener",
                 "cat": "line through cat (baseline)"}
        figures = {name: [] for name in names}
        for i in range(args.warmup + args.runs):
            url = f"openurl qiro://bench/{i}"
            push = 'push {"aps":{"content-available":1},"n":%d}' % i
            events = [("openurl", qiro, url), ("cat", cat, url), ("push", qiro, push)]
            if i % 2:
                events.reverse()
            for name, process, line in events:
                ms = process.round_trip(line)
                if i >= args.warmup:
                    figures[name].append(ms)
        qiro.close()
        cat.close()
    base = summary(figures["cat"])
    print(f"event latency: {args.runs} events each, one at a time, after {args.warmup} warm-up;"
          " load average " + " / ".join(f"{x:.2f}" for x in os.getloadavg()))
    print(f"{'figure':32} {'min ms':>8} {'median ms':>10} {'p90 ms':>8} {'x median':>9}")
    results = []
    for name, samples in figures.items():
        low, med, p90 = summary(samples)
        print(f"{names[name]:32} {low:8.3f} {med:10.3f} {p90:8.3f} {med / base[1]:9.2f}")
        if name != "cat":
            results.append({"name": f"event_{name}", "ours_min": low / 1e3, "ours_median": med / 1e3,
                            "limit_min": base[0] / 1e3, "limit_median": base[1] / 1e3,
                            "ratio": med / base[1], "samples": args.runs})
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"figures": results}, f, indent=1)


if __name__ == "__main__":
    main()
