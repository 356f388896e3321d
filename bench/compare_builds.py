#!/usr/bin/env python3
"""Two builds' benchmark binaries, run turn about, so both see the same noise:

    python3 bench/compare_builds.py BASE_BENCH NEW_BENCH FILTER ROUNDS COUNTER[,COUNTER...]

For example, today's main against an older commit built in another tree:

    python3 bench/compare_builds.py ../old/build/bench/quorvane_bench \\
        build/bench/quorvane_bench '^BM_DoorWriteBesidePlainCopy' 10 ratio_median

Each round runs both binaries with --benchmark_filter=FILTER (the order swaps
every round) and reads each named counter from its output. Prints each
counter's min / median / max per build and the new/base ratio of the medians.
"""

import re
import statistics
import subprocess
import sys


def counters_of(binary, selection, names):
    output = subprocess.run([binary, "--benchmark_filter=" + selection],
                            capture_output=True, text=True, check=True).stdout
    found = {}
    for name in names:
        match = re.search(r"\b" + re.escape(name) + r"=([0-9.]+)(k?)", output)
        if match:
            found[name] = float(match.group(1)) * (1000 if match.group(2) else 1)
    return found


def spread(values):
    return "min %.4g / median %.4g / max %.4g (%d runs)" % (
        min(values), statistics.median(values), max(values), len(values))


def main():
    if len(sys.argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    base, new, selection, rounds, names = sys.argv[1:6]
    names = names.split(",")
    builds = {"base": base, "new": new}
    seen = {build: {name: [] for name in names} for build in builds}
    for round_number in range(int(rounds)):
        order = ("base", "new") if round_number % 2 == 0 else ("new", "base")
        for build in order:
            for name, value in counters_of(builds[build], selection, names).items():
                seen[build][name].append(value)
    for name in names:
        base_values, new_values = seen["base"][name], seen["new"][name]
        if not base_values or not new_values:
            print("%-20s not in the benchmarks' output" % name)
            continue
        print("%-20s base: %s" % (name, spread(base_values)))
        print("%-20s new:  %s   new/base median %.3f" % (
            "", spread(new_values), statistics.median(new_values) / statistics.median(base_values)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
