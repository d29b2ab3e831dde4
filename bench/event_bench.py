#!/usr/bin/env python3
"""Event latency through the package: a system event line written to Qiro's standard input until
the script's listener has logged it on standard output, one event at a time, for a "url" event
(`openurl`) and a remote notification (`push`). Beside it, the baseline: the same line through
`cat`, the pipes and a process hop alone. Reports medians and p90s; asserts nothing on a time."""

import argparse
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

    def read_line(self, timeout=30):
        deadline = time.monotonic() + timeout
        sel = selectors.DefaultSelector()
        sel.register(self.p.stdout, selectors.EVENT_READ)
        while b"\n" not in self.buffer:
            if not sel.select(max(0, deadline - time.monotonic())):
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
        self.p.stdin.close()
        self.p.wait(timeout=30)


def summary(samples):
    samples = sorted(samples)
    return statistics.median(samples), samples[int(0.9 * (len(samples) - 1))]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--qiro", required=True)
    parser.add_argument("--runs", type=int, default=500)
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
        figures = {"openurl -> script listener": [], "push -> script listener": [],
                   "line through cat (baseline)": []}
        for i in range(args.runs):
            figures["openurl -> script listener"].append(qiro.round_trip(f"openurl qiro://bench/{i}"))
            figures["push -> script listener"].append(
                qiro.round_trip('push {"aps":{"content-available":1},"n":%d}' % i))
            figures["line through cat (baseline)"].append(cat.round_trip(f"openurl qiro://bench/{i}"))
        qiro.close()
        cat.close()
    base = summary(figures["line through cat (baseline)"])[0]
    print(f"event latency: {args.runs} events each, one at a time; load average "
          + " / ".join(f"{x:.2f}" for x in os.getloadavg()))
    print(f"{'figure':32} {'median ms':>10} {'p90 ms':>8} {'x baseline':>11}")
    for name, samples in figures.items():
        med, p90 = summary(samples)
        print(f"{name:32} {med:10.3f} {p90:8.3f} {med / base:11.2f}")


if __name__ == "__main__":
    main()
