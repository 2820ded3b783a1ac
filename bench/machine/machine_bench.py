#!/usr/bin/env python3
"""Whole-machine speed: headless frames per second on the test cartridge,
natively and with --interp side by side, and where the time goes.

usage: bench/machine/machine_bench.py [BUILD_DIR] [--frames N] [--runs R]
                   [--no-profile] [--profiler perf|callgrind] [--top N]
                   [--wav] [--screenshots K]

BUILD_DIR defaults to build-bench (configured as a Release build when new);
the script builds `quillon` and the test cartridge's ROMs in it.

Frames per second: the best of R runs (default 3) of `quillon --headless
--frames N` (default 3000), wall clock, start-up included, one process on
one core (the program is single-threaded). --wav adds a WAV file and
--screenshots K K screenshots spread over the run (in a scratch folder),
to every run. Times real time is against the
board's 59.19 frames a second. Start-up (ROM loading and set-up) is timed
with a run of one frame; "fps after start-up" leaves it out.

Share of time: one more run of each mode under `perf record` (cpu-clock
samples), or with --profiler callgrind or without perf, under callgrind
(instruction counts: steadier on a busy machine, about a minute a mode).
Callgrind counts only the frame loop (run_frame), and prints besides the
shares each area's host instructions per frame and the start-up's host
instructions (a run of one frame, all counted). Each sampled function is
put in the area whose code defines it,
found by listing the symbols of the build's own libraries per object file:
  68000     lib/m68k_interp, recompiled/, core/ (executor, bus, verify)
  renderer  video_io/render, gfx_decode, palette
  Z80       lib/z80_core, sound/audio.cpp (memory map, ports, catch-up)
  YM2610    lib/ym2610, sound/neogeo_ym.cpp (host interface, mix)
  outputs   frontend/ (window, WAV, PNG, ffmpeg pipe)
  other     the rest: video and I/O registers, calendar, driver, C library,
            kernel, and names defined in more than one area.
Code inlined into a function counts for the function it was inlined into.
Prints figures only; it is not a test.
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BOARD_FPS = 12000000 / (768 * 264)
AREAS = ["68000", "renderer", "Z80", "YM2610", "outputs", "other"]

# Library, object-name pattern (None: every object), area.
AREA_OBJECTS = [
    ("lib/m68k_interp/libm68k_interp.a", None, "68000"),
    ("recompiled/libquillon_recompiled.a", None, "68000"),
    ("core/libquillon_core.a", None, "68000"),
    ("video_io/libquillon_video_io.a", r"^(render|gfx_decode|palette)\.", "renderer"),
    ("video_io/libquillon_video_io.a", r"^(video|io|calendar)\.", "other"),
    ("lib/z80_core/libz80_core.a", None, "Z80"),
    ("sound/libquillon_sound.a", r"^audio\.", "Z80"),
    ("lib/ym2610/libym2610.a", None, "YM2610"),
    ("sound/libquillon_sound.a", r"^neogeo_ym\.", "YM2610"),
    ("frontend/libquillon_frontend.a", None, "outputs"),
]


def say(*args):
    print(*args, flush=True)


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", build_dir, "--target", "quillon", "testcart_roms"], check=True,
                   stdout=sys.stderr)


def short_name(symbol):
    """A function's name without its parameters, clone suffixes and
    anonymous namespaces, as perf, nm and callgrind all can show it."""
    s = symbol.strip()
    s = re.sub(r"\s*\[clone [^\]]*\]", "", s)
    s = s.replace("(anonymous namespace)::", "")
    depth = 0
    for i, ch in enumerate(s):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0 and i > 0:
            s = s[:i]
            break
    # Template functions come with their return type first: keep what
    # follows the last space outside template arguments.
    depth = 0
    start = 0
    for i, ch in enumerate(s):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == " " and depth == 0:
            start = i + 1
    return s[start:]


def symbol_areas(build_dir):
    """Function name -> area, from the defined text symbols of each library."""
    found = {}
    for library, pattern, area in AREA_OBJECTS:
        path = os.path.join(build_dir, library)
        if not os.path.exists(path):
            continue
        out = subprocess.run(["nm", "-A", "-C", "--defined-only", path], capture_output=True, text=True).stdout
        for line in out.splitlines():
            # library.a:object.o:address type name
            m = re.match(r"^[^:]*:([^:]*):\S*\s+([tTwW])\s+(.*)$", line)
            if not m:
                continue
            obj, name = m.group(1), m.group(3)
            if pattern and not re.search(pattern, obj):
                continue
            found.setdefault(short_name(name), set()).add(area)
    return {name: next(iter(areas)) if len(areas) == 1 else "other" for name, areas in found.items()}


# Output options added to every run (set by main).
OUTPUTS = {"wav": False, "screenshots": 0, "scratch": None}


def run_args(build_dir, frames, interp):
    args = [os.path.join(build_dir, "quillon"), "--rom-path", os.path.join(build_dir, "roms"), "--headless",
            "--frames", str(frames)]
    scratch = OUTPUTS["scratch"]
    if OUTPUTS["wav"]:
        args += ["--wav", os.path.join(scratch, "run.wav")]
    shots = OUTPUTS["screenshots"]
    for k in range(shots):
        frame = (frames - 1) * (k + 1) // shots
        args += ["--screenshot", f"{frame}:{os.path.join(scratch, f'shot{k}.png')}"]
    return args + (["--interp"] if interp else [])


def time_runs(build_dir, frames, runs, interp):
    best_wall = best_cpu = None
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        result = subprocess.run(run_args(build_dir, frames, interp), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if result.returncode != 0:
            sys.exit(f"quillon failed (status {result.returncode}):\n{result.stderr}")
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best_wall = wall if best_wall is None else min(best_wall, wall)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    return best_wall, best_cpu


def shares_perf(build_dir, frames, interp, areas, scratch):
    data = os.path.join(scratch, "perf.data")
    subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "4000", "-o", data, "--"] +
                   run_args(build_dir, frames, interp), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    out = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "sym",
                          "--percent-limit", "0", "-F", "overhead,sym"],
                         capture_output=True, text=True, check=True).stdout
    totals = dict.fromkeys(AREAS, 0.0)
    functions = []
    for line in out.splitlines():
        m = re.match(r"^\s*([0-9.]+)%\s+\[(.)\]\s+(.*)$", line)
        if not m:
            continue
        share, kind, name = float(m.group(1)), m.group(2), m.group(3)
        area = areas.get(short_name(name), "other") if kind == "." else "other"
        totals[area] += share
        functions.append((share, area, name.strip() if kind == "." else "(kernel)"))
    return totals, functions


def callgrind_total(build_dir, frames, interp, scratch):
    """Host instructions of a whole run, start-up included."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                            run_args(build_dir, frames, interp), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    m = re.search(r"Collected : ([0-9]+)", result.stderr)
    return int(m.group(1)) if m else 0


def shares_callgrind(build_dir, frames, interp, areas, scratch):
    out_file = os.path.join(scratch, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                    "--toggle-collect=run_frame*"] +
                   run_args(build_dir, frames, interp), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    out = subprocess.run(["callgrind_annotate", "--threshold=100", "--auto=no", "--inclusive=no", out_file],
                         capture_output=True, text=True).stdout
    # The per-function table follows its "file:function" header line.
    lines = out.splitlines()
    header = next((k for k, line in enumerate(lines) if line.rstrip().endswith("file:function")), len(lines))
    counts = dict.fromkeys(AREAS, 0)
    functions = []
    for line in lines[header + 1:]:
        if not line.strip():
            break
        m = re.match(r"^\s*([0-9,]+)\s+(?:\([ 0-9.]+%\)\s+)?[^:]*:(.*?)(\s+\[[^\]]*\])?$", line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        area = areas.get(short_name(m.group(2)), "other")
        count = int(m.group(1).replace(",", ""))
        counts[area] += count
        functions.append((count, area, m.group(2).strip()))
    total = sum(counts.values()) or 1
    functions = [(100.0 * c / total, area, name) for c, area, name in functions]
    return {a: 100.0 * c / total for a, c in counts.items()}, functions, counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--frames", type=int, default=3000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-profile", action="store_true", help="frames per second only")
    parser.add_argument("--profiler", choices=["perf", "callgrind"], default="perf",
                        help="how shares are measured (callgrind when perf is missing)")
    parser.add_argument("--top", type=int, default=0, metavar="N", help="also list the N busiest functions")
    parser.add_argument("--wav", action="store_true", help="every run also writes a WAV file")
    parser.add_argument("--screenshots", type=int, default=0, metavar="K",
                        help="every run also writes K screenshots")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as outputs:
        OUTPUTS.update(wav=args.wav, screenshots=args.screenshots, scratch=outputs)
        measure(args)


def measure(args):
    build_dir = os.path.abspath(args.build_dir)
    build(build_dir)

    modes = [("native", False), ("--interp", True)]
    extras = (["--wav"] if args.wav else []) + ([f"{args.screenshots} screenshots"] if args.screenshots else [])
    say(f"quillon, test cartridge, headless, {args.frames} frames, best of {args.runs} runs" +
        "".join(f", {e}" for e in extras))
    say(f"{'':24}{'native':>12}{'--interp':>12}")
    timings = [time_runs(build_dir, args.frames, args.runs, interp) for _, interp in modes]
    startups = [time_runs(build_dir, 1, args.runs, interp) for _, interp in modes]
    say(f"{'frames per second':24}" + "".join(f"{args.frames / wall:12.0f}" for wall, _ in timings))
    say(f"{'  by CPU time':24}" + "".join(f"{args.frames / cpu:12.0f}" for _, cpu in timings))
    say(f"{'times real time':24}" + "".join(f"{args.frames / wall / BOARD_FPS:12.1f}" for wall, _ in timings))
    say(f"{'seconds (wall / CPU)':24}" + "".join(f"{f'{wall:.2f}/{cpu:.2f}':>12}" for wall, cpu in timings))
    say(f"{'start-up, 1 frame (s)':24}" + "".join(f"{wall:12.2f}" for wall, _ in startups))
    say(f"{'fps after start-up':24}" +
        "".join(f"{(args.frames - 1) / max(wall - first, 1e-9):12.0f}" for (wall, _), (first, _) in zip(timings, startups)))
    if args.no_profile:
        return

    areas = symbol_areas(build_dir)
    with tempfile.TemporaryDirectory() as scratch:
        use_perf = shutil.which("perf") and args.profiler != "callgrind"
        counts = None
        if use_perf:
            method = "perf cpu-clock samples"
            shares = [shares_perf(build_dir, args.frames, interp, areas, scratch) for _, interp in modes]
        elif shutil.which("valgrind") and shutil.which("callgrind_annotate"):
            method = "callgrind instruction counts, frame loop"
            measured = [shares_callgrind(build_dir, args.frames, interp, areas, scratch) for _, interp in modes]
            shares = [(totals, functions) for totals, functions, _ in measured]
            counts = [c for _, _, c in measured]
            startup = [callgrind_total(build_dir, 1, interp, scratch) for _, interp in modes]
        else:
            say("share of time: needs perf (linux-perf) or valgrind")
            return
    say(f"share of time ({method})")
    for area in AREAS:
        say(f"  {area:22}" + "".join(f"{totals[area]:11.1f}%" for totals, _ in shares))
    if counts:
        say("host instructions per frame (callgrind, thousands)")
        for area in AREAS + ["total"]:
            values = [sum(c.values()) if area == "total" else c[area] for c in counts]
            say(f"  {area:22}" + "".join(f"{v / args.frames / 1000:12.1f}" for v in values))
        say(f"{'start-up, 1 frame (M)':24}" + "".join(f"{v / 1e6:12.1f}" for v in startup))
    if args.top:
        for (mode, _), (_, functions) in zip(modes, shares):
            # One line a function, however many source files its code came from.
            merged = {}
            for share, area, name in functions:
                key = (area, short_name(name))
                merged[key] = merged.get(key, 0.0) + share
            say(f"busiest functions, {mode}")
            for (area, name), share in sorted(merged.items(), key=lambda item: -item[1])[:args.top]:
                say(f"  {share:5.1f}%  {area:9} {name[:90]}")


if __name__ == "__main__":
    main()
