#!/usr/bin/env python3
"""The sound CPU's cost on the test cartridge with other sound programs in
its M1 (ROM file 417-m1.m1), and their sound against another build's.

usage: bench/machine/sound_programs.py BUILD_DIR [--baseline BUILD_DIR]
                   [--frames N] [--wav-frames N] [--only NAME,...]

Each build directory must hold `quillon` and the test cartridge's ROM set
(targets quillon and testcart_roms). For each program the script builds an
M1 variant in a scratch folder beside the other ROM files:
  cartridge   the cartridge's own sound program, as it is
  nops        all zero bytes (NOPs)
  driver-jr   the cartridge's program with its HALT replaced by a jump back
  in-poll     in a,(0); or a; jr z  (answers a command through port 0Ch)
  ram-poll    ld a,(nn); cp 1; jr nz  (the NMI handler sets the flag)
  countdown   a busy 16-bit countdown, a chip write between countdowns
The last three play an SSG tone set by each command (the countdown: by its
count), so that their sound shows when they ran what.
and runs `quillon --headless` under callgrind for --frames frames (default
1200) with an input script pressing the sound buttons, counting only the
frame loop (run_frame). It prints host instructions a frame in all and in
the Z80 area (lib/z80_core, sound/audio.cpp, as bench/machine/machine_bench.py
sorts them) and the Z80's share.

With --baseline, the same runs are made with the other build, and the
figures are printed side by side with after/before ratios. Z80 instructions
a frame are the calls of z80_step_one in the baseline's run (a build whose
catch-up steps one instruction at a time); host instructions per Z80
instruction divide each build's Z80 area by that count. Then every program
also runs --wav-frames frames (default 3000) with --wav and, for the
cartridge, five screenshots, under faketime with a frozen clock, in both
builds: the WAV files and screenshots must be byte-identical.

Prints figures only; it is not a test. Needs valgrind, faketime and the
Z80 cross assembler (tools/ensure_deps.sh).
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine_bench  # noqa: E402

ROOT = machine_bench.ROOT
M1_SIZE = 131072
FIXED_TIME = "2024-03-09 13:05:07"

# Buttons that send sound commands (a-d and p2a-p2d), the tune on and off
# (start), spread over the run.
INPUT_SCRIPT = "".join(f"{40 + 37 * k} {button}\n" for k, button in enumerate(
    ["a", "b", "c", "d", "p2a", "p2b", "p2c", "p2d", "start", "a", "start"] * 8))


def placed(code_at):
    """A 128 KB image of zero bytes with code placed at the given offsets."""
    image = bytearray(M1_SIZE)
    for at, code in code_at.items():
        image[at:at + len(code)] = bytes(code)
    return bytes(image)


# DI; LD SP,FFF0h; IM 1; SSG channel A's tone on at volume 12, the start of
# every hand-made program. Each plays a tone whose pitch follows the
# commands (or its own counter), so its sound shows when it ran what.
START = [0xF3, 0x31, 0xF0, 0xFF, 0xED, 0x56,
         0x3E, 0x07, 0xD3, 0x04, 0x3E, 0x3E, 0xD3, 0x05,  # SSG mixer: tone A only
         0x3E, 0x08, 0xD3, 0x04, 0x3E, 0x0C, 0xD3, 0x05]  # SSG volume A = 12
TONE_FROM_B = [0x3E, 0x00, 0xD3, 0x04, 0x78, 0xD3, 0x05]  # SSG tone A fine = B
# At 0066h: answer the command with bit 7 set, keep it in F803h, set F802h.
NMI_ANSWER = [0xF5, 0xDB, 0x00, 0x32, 0x03, 0xF8,  # PUSH AF; IN A,(0); LD (F803h),A
              0xF6, 0x80, 0xD3, 0x0C,              # OR 80h; OUT (0Ch),A
              0x3E, 0x01, 0x32, 0x02, 0xF8,        # LD A,1; LD (F802h),A
              0xF1, 0xED, 0x45]                    # POP AF; RETN

PROGRAMS = {
    "in-poll": lambda build: placed({0: START + [
        0xDB, 0x00, 0xB7, 0x28, 0xFB,  # L: IN A,(0); OR A; JR Z,L
        0x47] + TONE_FROM_B + [        #    LD B,A; the tone
        0x78, 0xF6, 0x80, 0xD3, 0x0C,  #    LD A,B; OR 80h; OUT (0Ch),A
        0xAF, 0xD3, 0x00,              #    XOR A; OUT (0),A
        0x18, 0xE9,                    #    JR L
    ]}),
    "ram-poll": lambda build: placed({0: START + [
        0xD3, 0x08, 0xFB,                    # NMI on; EI
        0x3A, 0x02, 0xF8, 0xFE, 0x01,        # L: LD A,(F802h); CP 1
        0x20, 0xF9,                          #    JR NZ,L
        0xAF, 0x32, 0x02, 0xF8,              #    XOR A; LD (F802h),A
        0x3A, 0x03, 0xF8, 0x47] + TONE_FROM_B + [  # LD A,(F803h); LD B,A; the tone
        0x18, 0xE8,                          #    JR L
    ], 0x66: NMI_ANSWER}),
    "countdown": lambda build: placed({0: START + [
        0xD3, 0x08,                          # NMI on
        0x21, 0x00, 0x10,                    # L: LD HL,1000h
        0x2B, 0x7C, 0xB5, 0x20, 0xFB,        # D: DEC HL; LD A,H; OR L; JR NZ,D
        0x0C, 0x41] + TONE_FROM_B + [        #    INC C; LD B,C; the tone
        0x18, 0xED,                          #    JR L
    ], 0x66: NMI_ANSWER}),
    "nops": lambda build: bytes(M1_SIZE),
}


def cartridge_m1(build):
    with open(os.path.join(build, "roms", "417-m1.m1"), "rb") as f:
        return f.read()


def driver_without_halt(build):
    """The cartridge's program assembled with `jr main` where it halts."""
    with open(os.path.join(ROOT, "testcart", "z80", "m1.s")) as f:
        source = f.read()
    changed, count = re.subn(r"^(\s+)halt\s*$", r"\1jr      main", source, flags=re.M)
    if count != 1:
        sys.exit("testcart/z80/m1.s: expected one halt")
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "m1.s")
        with open(src, "w") as f:
            f.write(changed)
        gen = os.path.join(build, "testcart", "gen")
        obj, elf, binary = (os.path.join(work, n) for n in ("m1.o", "m1.elf", "m1.bin"))
        for command in (["z80-unknown-coff-as", "-I", gen, "-o", obj, src],
                        ["z80-unknown-coff-ld", "-Ttext", "0", "-o", elf, obj],
                        ["z80-unknown-coff-objcopy", "-O", "binary", elf, binary]):
            subprocess.run(command, check=True)
        with open(binary, "rb") as f:
            image = f.read()
    return image + bytes(M1_SIZE - len(image))


PROGRAMS = {"cartridge": cartridge_m1, "driver-jr": driver_without_halt, **PROGRAMS}
ORDER = ["cartridge", "nops", "driver-jr", "in-poll", "ram-poll", "countdown"]


def rom_folder(build, name, scratch):
    """The build's ROM set with the program's M1, in a folder of its own."""
    folder = os.path.join(scratch, os.path.basename(os.path.normpath(build)) + "-" + name)
    os.makedirs(folder, exist_ok=True)
    roms = os.path.join(build, "roms")
    for entry in os.listdir(roms):
        if entry != "417-m1.m1" and not os.path.exists(os.path.join(folder, entry)):
            os.symlink(os.path.join(roms, entry), os.path.join(folder, entry))
    with open(os.path.join(folder, "417-m1.m1"), "wb") as f:
        f.write(PROGRAMS[name](build))
    return folder


def command(build, roms, frames, scratch, extra=()):
    return [os.path.join(build, "quillon"), "--rom-path", roms, "--headless", "--frames", str(frames),
            "--input", os.path.join(scratch, "input.txt")] + list(extra)


def step_calls(out_file):
    """Calls of z80_step_one in a callgrind output file."""
    names = {}
    current = None
    total = 0
    with open(out_file) as f:
        for line in f:
            m = re.match(r"^c?fn=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(2):
                    names[m.group(1)] = m.group(2)
                if line.startswith("cfn="):
                    current = names.get(m.group(1), "")
                continue
            if line.startswith("calls=") and current is not None:
                if current.startswith("z80_step_one"):
                    total += int(line.split("=")[1].split()[0])
                current = None
    return total


def measure(build, name, frames, scratch, areas):
    roms = rom_folder(build, name, scratch)
    out_file = os.path.join(scratch, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                    "--toggle-collect=run_frame*"] + command(build, roms, frames, scratch),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    out = subprocess.run(["callgrind_annotate", "--threshold=100", "--auto=no", "--inclusive=no", out_file],
                         capture_output=True, text=True).stdout
    lines = out.splitlines()
    header = next((k for k, line in enumerate(lines) if line.rstrip().endswith("file:function")), len(lines))
    total = z80 = 0
    for line in lines[header + 1:]:
        if not line.strip():
            break
        m = re.match(r"^\s*([0-9,]+)\s+(?:\([ 0-9.]+%\)\s+)?[^:]*:(.*?)(\s+\[[^\]]*\])?$", line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        count = int(m.group(1).replace(",", ""))
        total += count
        if areas.get(machine_bench.short_name(m.group(2)), "other") == "Z80":
            z80 += count
    return {"total": total / frames, "z80": z80 / frames, "steps": step_calls(out_file) / frames}


def outputs(build, name, frames, scratch):
    """SHA-256 of the WAV file and the screenshots of a frozen-clock run."""
    roms = rom_folder(build, name, scratch)
    tag = os.path.basename(os.path.normpath(build)) + "-" + name
    wav = os.path.join(scratch, tag + ".wav")
    shots = [(frames * (k + 1) // 6, os.path.join(scratch, f"{tag}-{k}.png")) for k in range(5)]
    extra = ["--wav", wav]
    if name == "cartridge":
        for frame, path in shots:
            extra += ["--screenshot", f"{frame}:{path}"]
    subprocess.run(["faketime", "-f", FIXED_TIME] + command(build, roms, frames, scratch, extra),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, TZ="UTC"))
    files = [wav] + ([p for _, p in shots] if name == "cartridge" else [])
    digests = []
    for path in files:
        with open(path, "rb") as f:
            digests.append(hashlib.sha256(f.read()).hexdigest())
    return digests, os.path.getsize(wav)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--baseline", metavar="BUILD_DIR")
    parser.add_argument("--frames", type=int, default=1200)
    parser.add_argument("--wav-frames", type=int, default=3000)
    parser.add_argument("--only", default=",".join(ORDER))
    args = parser.parse_args()
    for tool in ("valgrind", "callgrind_annotate", "faketime", "z80-unknown-coff-as"):
        if not shutil.which(tool):
            sys.exit(f"needs {tool}")
    builds = [os.path.abspath(args.build_dir)]
    if args.baseline:
        builds.insert(0, os.path.abspath(args.baseline))
    names = [n for n in args.only.split(",") if n]
    for n in names:
        if n not in PROGRAMS:
            sys.exit(f"no program {n}; there are {', '.join(ORDER)}")

    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "input.txt"), "w") as f:
            f.write(INPUT_SCRIPT)
        figures = {}
        for name in names:
            figures[name] = [measure(b, name, args.frames, scratch, machine_bench.symbol_areas(b)) for b in builds]
        print(f"callgrind, frame loop, {args.frames} frames, host instructions a frame (thousands)")
        if len(builds) == 1:
            print(f"{'program':12}{'total':>10}{'Z80':>10}{'Z80 share':>11}")
            for name in names:
                f = figures[name][0]
                print(f"{name:12}{f['total'] / 1e3:10.1f}{f['z80'] / 1e3:10.1f}{100 * f['z80'] / f['total']:10.0f}%")
            return
        print(f"{'program':12}{'Z80 insns':>10}{'total before':>14}{'after':>10}{'ratio':>8}"
              f"{'Z80 before':>12}{'after':>10}{'host/Z80 insn':>15}{'Z80 share':>14}")
        for name in names:
            before, after = figures[name]
            steps = before["steps"] or 1
            print(f"{name:12}{before['steps']:10.0f}{before['total'] / 1e3:14.1f}{after['total'] / 1e3:10.1f}"
                  f"{100 * after['total'] / before['total']:7.0f}%"
                  f"{before['z80'] / 1e3:12.1f}{after['z80'] / 1e3:10.1f}"
                  f"{before['z80'] / steps:8.1f}{after['z80'] / steps:7.1f}"
                  f"{100 * before['z80'] / before['total']:7.0f}%{100 * after['z80'] / after['total']:6.0f}%")
        print(f"outputs of {args.wav_frames} frames under a frozen clock (WAV; screenshots for the cartridge)")
        for name in names:
            (b_digests, size), (a_digests, _) = (outputs(b, name, args.wav_frames, scratch) for b in builds)
            same = "identical" if b_digests == a_digests else "DIFFERENT"
            print(f"  {name:12}{same} ({len(b_digests)} files, WAV {size} bytes, {b_digests[0][:12]})")


if __name__ == "__main__":
    main()
