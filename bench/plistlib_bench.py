#!/usr/bin/env python3
"""Times Python's plistlib.loads on the benchmark inputs, for comparison with bench_plist."""
import os
import plistlib
import timeit

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")

for name in ("info.bplist", "info.xml"):
    with open(os.path.join(DATA, name), "rb") as f:
        data = f.read()
    timer = timeit.Timer(lambda: plistlib.loads(data))
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=5, number=number)) / number
    print(f"plistlib.loads {name:12} {len(data):6} bytes {best * 1e6:10.2f} us per parse")
