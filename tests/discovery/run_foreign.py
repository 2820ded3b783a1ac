#!/usr/bin/env python3
"""Runs a foreign cartridge natively and in the interpreter and compares.

    run_foreign.py --quillon PATH --roms DIR --work DIR [--all-native]

The program was translated with no miss file, so it runs whatever the
translator found natively and the rest in the interpreter. Under --verify
every replayed block must match ("[verify] N blocks checked, 0
mismatches", N > 0); the screens of a plain native run at a few frames
after the hand-over must equal, pixel for pixel, those of an --interp run,
and must change between the first and the last (the game is running).
With --all-native no code may be left to the interpreter: the translator
found every entry point by itself.
Exit status 0 passes, 1 fails.
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rows import read_png  # noqa: E402

FRAMES = 1500
SHOTS = (300, 700, 1100, FRAMES - 1)


def run(args, name, extra):
    shots = {n: os.path.join(args.work, f"foreign_{name}_{n}.png") for n in SHOTS}
    for path in shots.values():
        if os.path.exists(path):
            os.remove(path)
    command = [args.quillon, "--rom-path", args.roms, "--headless", "--frames", str(FRAMES)] + extra
    for n, path in shots.items():
        command += ["--screenshot", f"{n}:{path}"]
    result = subprocess.run(command, capture_output=True, text=True, timeout=250)
    log = os.path.join(args.work, f"foreign_{name}.log")
    with open(log, "w") as f:
        f.write(result.stderr)
    if result.returncode != 0:
        sys.exit(f"FAIL: {' '.join(command)} exited with {result.returncode}; see {log}")
    return result.stderr, {n: read_png(path) for n, path in shots.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillon", required=True)
    parser.add_argument("--roms", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--all-native", action="store_true")
    args = parser.parse_args()

    log, _ = run(args, "verify", ["--verify"])
    verify = re.search(r"^\[verify\] (\d+) blocks checked, (\d+) mismatches", log, re.M)
    if not verify or int(verify.group(1)) == 0 or int(verify.group(2)) != 0:
        sys.exit("FAIL: verify: " + (verify.group(0) if verify else "no [verify] line"))
    native = re.search(r"^\[exec\] native blocks \d+, native instructions (\d+), "
                       r"interpreted instructions (\d+).*, (\d+) uncovered entry points", log, re.M)
    if not native or int(native.group(1)) == 0:
        sys.exit("FAIL: no native instructions ran: " + (native.group(0) if native else "no [exec] line"))
    if args.all_native and (int(native.group(2)) or int(native.group(3))):
        sys.exit("FAIL: code was left to the interpreter: " + native.group(0))

    _, native_shots = run(args, "native", [])
    _, interp_shots = run(args, "interp", ["--interp"])
    for n in SHOTS:
        if native_shots[n] != interp_shots[n]:
            sys.exit(f"FAIL: frame {n} differs between the native and the --interp run")
    if native_shots[SHOTS[0]] == native_shots[SHOTS[-1]]:
        sys.exit(f"FAIL: frames {SHOTS[0]} and {SHOTS[-1]} are the same picture: the game is not running")
    print(f"ok: {verify.group(0)}; {len(SHOTS)} screens equal to --interp")


if __name__ == "__main__":
    main()
