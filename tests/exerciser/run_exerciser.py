#!/usr/bin/env python3
"""Runs the 68000 instruction exerciser headless and checks its outcome.

    run_exerciser.py --quillon PATH --roms DIR --work DIR verify|interp|timing

verify: the recompiled program under verify replay; every replayed block
        must match ("[verify] N blocks checked, 0 mismatches", N > 0), native
        instructions must have run, and the program must report success.
        Every test instruction of the listing must be in the generated code
        (TRAPV aside, which the translator leaves to the interpreter).
interp: everything interpreted; the program must report success.
timing: the recompiled program and the interpreter each run it; both must
        report success and show the same timing figures, which differ when
        a recompiled instruction is charged other cycles than the
        interpreter's.

The program reports success by a green backdrop (red when one of its own
checks failed, the boot screen's blue when it never got there).
Exit status 0 passes, 1 fails.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rows import read_png  # noqa: E402

FRAMES = 150


def outcome(png):
    """'done', 'failed' or 'unfinished' from the backdrop's colour."""
    r, g, b = read_png(png)[4][4]
    if g > 160 and r < 80 and b < 80:
        return "done"
    if r > 160 and g < 80 and b < 80:
        return "failed"
    return f"unfinished (backdrop {r},{g},{b})"


def run(args, extra, name):
    png = os.path.join(args.work, f"exerciser_{name}.png")
    if os.path.exists(png):
        os.remove(png)
    command = [args.quillon, "--rom-path", args.roms, "--headless", "--frames", str(FRAMES),
               "--screenshot", f"{FRAMES - 1}:{png}"] + extra
    result = subprocess.run(command, capture_output=True, text=True, timeout=500)
    log = os.path.join(args.work, f"exerciser_{name}.log")
    with open(log, "w") as f:
        f.write(result.stderr)
    if result.returncode != 0:
        raise SystemExit(f"FAIL: {' '.join(command)} exited with {result.returncode}; see {log}")
    if not os.path.exists(png):
        raise SystemExit(f"FAIL: no screenshot {png}; see {log}")
    return result.stderr, png, log


def untranslated(work):
    """The test instructions of the listing that no generated routine holds."""
    listed = {}
    with open(os.path.join(work, "exerciser_listing.txt")) as f:
        for line in f:
            m = re.match(r"([0-9A-F]{6})  (.*)", line)
            if m:
                listed[m.group(1)] = m.group(2)
    translated = set()
    for path in glob.glob(os.path.join(work, "recompiled", "unit_*.cpp")):
        with open(path) as f:
            translated.update(re.findall(r"^\s*// ([0-9A-F]{6})  ", f.read(), re.M))
    return [f"{a} {text}" for a, text in listed.items() if a not in translated and text != "TRAPV"]


def compare_timing(args):
    """Native and interpreted runs must end alike, timing figures included."""
    _, native_png, _ = run(args, [], "native")
    _, interp_png, _ = run(args, ["--interp"], "timed_interp")
    failures = []
    for name, png in (("native", native_png), ("interpreted", interp_png)):
        state = outcome(png)
        if state != "done":
            failures.append(f"the {name} run did not report success: {state}")
    native, interp = read_png(native_png), read_png(interp_png)
    rows = [y for y in range(len(native)) if native[y] != interp[y]]
    if rows:
        failures.append(f"the timing figures differ (screen lines {rows[0]}-{rows[-1]}): "
                        f"compare {native_png} with {interp_png}")
    for f in failures:
        print(f"FAIL: {f}")
    if failures:
        return 1
    print("PASS: native and interpreted timing figures agree")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillon", required=True)
    parser.add_argument("--roms", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("mode", choices=["verify", "interp", "timing"])
    args = parser.parse_args()

    if args.mode == "timing":
        return compare_timing(args)
    extra = ["--verify"] if args.mode == "verify" else ["--interp"]
    stderr, png, log = run(args, extra, args.mode)
    failures = []
    state = outcome(png)
    if state != "done":
        failures.append(f"the exerciser did not report success: {state}")
    if args.mode == "verify":
        summary = re.search(r"^\[verify\] (\d+) blocks checked, (\d+) mismatches", stderr, re.M)
        if not summary:
            failures.append("no verify summary")
        else:
            blocks, mismatches = int(summary.group(1)), int(summary.group(2))
            if blocks == 0:
                failures.append("verify checked no blocks")
            if mismatches:
                failures.append(f"{mismatches} verify mismatches")
        execution = re.search(r"^\[exec\] native blocks (\d+), native instructions (\d+)", stderr, re.M)
        if not execution:
            failures.append("no [exec] line")
        elif int(execution.group(2)) == 0:
            failures.append("no native instructions ran")
        missing = untranslated(args.work)
        if missing:
            failures.append(f"{len(missing)} test instructions not translated, the first: "
                            + ", ".join(missing[:5]))
    for line in stderr.splitlines():
        if line.startswith("[verify]") and "blocks checked" in line or line.startswith("[exec]"):
            print(line)
    if failures:
        for f in failures:
            print(f"FAIL: {f}")
        print(f"(full output in {log})")
        return 1
    print(f"PASS: exerciser {args.mode}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
