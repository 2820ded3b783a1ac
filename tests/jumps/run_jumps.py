#!/usr/bin/env python3
"""Runs the jump cartridge natively, natively under --verify, in the
interpreter alone and in the interpreter with a small budget: every run ends
normally and shows the same frames.

    run_jumps.py --quillon PATH --roms DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_rows  # noqa: E402

FRAMES = [90, 200]  # the boot screen hands over to the cartridge at about 60
# Fix rows of the sum, the frame count and the line counter; the picture
# starts at fix row 2.
TEXT_ROWS = [10, 12, 14]
WHITE = (255, 255, 255)


def run(quillon, roms, work, name, options, env=None):
    command = [quillon, "--rom-path", roms, "--headless", "--frames", str(FRAMES[-1] + 1)] + options
    for frame in FRAMES:
        command += ["--screenshot", f"{frame}:{os.path.join(work, f'{name}{frame}.png')}"]
    result = subprocess.run(command, capture_output=True, text=True, timeout=120,
                            env=dict(os.environ, **(env or {})))
    if result.returncode != 0:
        raise SystemExit(f"FAILED: {name}: {' '.join(command)} ended with status {result.returncode}:\n"
                         f"{result.stderr}")
    return result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillon", required=True)
    parser.add_argument("--roms", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="jumps_")
    native = run(args.quillon, args.roms, work, "native", [])
    if "interpreted instructions 0 " in native or "native instructions 0," in native:
        sys.exit(f"FAILED: the native run did not mix native and interpreted code:\n{native}")
    verify = run(args.quillon, args.roms, work, "verify", ["--verify"])
    if " 0 mismatches" not in verify:
        sys.exit(f"FAILED: verify found mismatches:\n{verify}")
    run(args.quillon, args.roms, work, "interp", ["--interp"])
    run(args.quillon, args.roms, work, "budget", ["--interp"], {"NG_INTERP_BUDGET": "7"})
    for frame in FRAMES:
        rows = png_rows.read_png(os.path.join(work, f"native{frame}.png"))
        for text_row in TEXT_ROWS:
            top = 8 * (text_row - 2)
            if WHITE not in (p for y in range(top, top + 8) for p in rows[y]):
                sys.exit(f"FAILED: frame {frame} of the native run shows nothing on text row {text_row}")
        for name in ("verify", "interp", "budget"):
            if png_rows.read_png(os.path.join(work, f"{name}{frame}.png")) != rows:
                sys.exit(f"FAILED: frame {frame} of the {name} run differs from the native run; "
                         f"files kept in {work}")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
