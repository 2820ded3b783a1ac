#!/usr/bin/env python3
"""Runs the test cartridge with random bit flips in its ROMs and reports
every run that crashes, hangs, trips a sanitizer, fails or counts a
mismatch under --verify.

usage: bitflip.py BUILD_DIR [--rounds N] [--seed S] [--flips K]
                  [--target p|system|m1|sm1|v|s] [--random] [--native] [-j JOBS]

A flip in the P-ROM or the system ROM makes the program's routines stale,
so the stock program interprets everything. With --native each round
translates the flipped set and links a program of its own from the build's
libraries, so the flipped code also runs natively and under --verify. Each
round runs FRAMES frames natively, with --interp and with --verify;
--verify must count no mismatch, and a native run whose picture and sound
differ from the interpreted one's is marked. --random replaces the target's used
blocks with random bytes instead of flipping bits.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from hostile_corpus import run_bounded

SANITIZER_MARKS = ("runtime error:", "AddressSanitizer", "LeakSanitizer")
# The file and, for the CPUs' code, the image regions that hold something.
TARGETS = {"p": "417-p1.p1", "system": "sp-s2.sp1", "m1": "417-m1.m1", "sm1": "sm1.sm1",
           "v": "417-v1.v1", "s": "417-s1.s1"}


def used_offsets(data, block=256):
    """Offsets of the blocks that are not all one byte value."""
    return [o for o in range(0, len(data), block) if len(set(data[o:o + block])) > 1]


def flip(data, rng, flips):
    blocks = used_offsets(data)
    out = bytearray(data)
    where = []
    for _ in range(flips):
        offset = rng.choice(blocks) + rng.randrange(256)
        bit = rng.randrange(8)
        out[offset] ^= 1 << bit
        where.append(f"{offset:06X}.{bit}")
    return bytes(out), where


def randomised(data, rng, _):
    out = bytearray(data)
    for offset in used_offsets(data):
        out[offset:offset + 256] = rng.randbytes(256)
    return bytes(out), ["random"]


class ProgramBuilder:
    """Translates a ROM set and links quillon from the build's libraries."""

    def __init__(self, build):
        self.build = build
        with open(os.path.join(build, "compile_commands.json")) as f:
            unit = next(c for c in json.load(f) if c["file"].endswith("recompiled/unit_00.cpp"))
        args = shlex.split(unit["command"])
        self.compile = [a for a in args if a.startswith(("-I", "-O", "-D", "-W", "-std", "-f", "-g"))]
        self.compiler = args[0]
        with open(os.path.join(build, "build.ninja")) as f:
            ninja = f.read()
        block = ninja[ninja.index("\nbuild quillon:"):]
        block = block[:block.index("\n\n")]
        fields = dict(re.findall(r"^\s+(\w+) = (.*)$", block, re.M))
        libs = [lib for lib in fields["LINK_LIBRARIES"].split() if "libquillon_recompiled" not in lib]
        self.link = shlex.split(fields.get("FLAGS", "")) + shlex.split(fields.get("LINK_FLAGS", ""))
        self.objects = [os.path.join(build, "driver/CMakeFiles/quillon.dir/main.cpp.o"),
                        os.path.join(build, "recompiled/CMakeFiles/quillon_recompiled.dir/image_check.cpp.o")]
        self.libs = [lib if lib.startswith("-") or os.path.isabs(lib) else os.path.join(build, lib) for lib in libs]

    def make(self, roms, work):
        gen = os.path.join(work, "gen")
        os.mkdir(gen)
        subprocess.run([os.path.join(self.build, "quillon_translate"), "--rom-path", roms, "--out", gen,
                        "--units", "4"], check=True, stderr=subprocess.PIPE, timeout=600)
        objects = []
        procs = []
        for name in sorted(os.listdir(gen)):
            if name.endswith(".cpp"):
                obj = os.path.join(gen, name[:-4] + ".o")
                objects.append(obj)
                procs.append(subprocess.Popen([self.compiler, *self.compile, "-c", os.path.join(gen, name),
                                               "-o", obj], stderr=subprocess.PIPE))
        for p in procs:
            _, err = p.communicate()
            if p.returncode != 0:
                raise RuntimeError("generated code does not compile:\n" + err.decode()[:2000])
        program = os.path.join(work, "quillon")
        subprocess.run([self.compiler, *self.link, *self.objects, *objects, *self.libs, "-o", program],
                       check=True, stderr=subprocess.PIPE)
        return program


def run(program, roms, work, tag, extra, frames, timeout):
    shots = os.path.join(work, f"{tag}.png")
    wav = os.path.join(work, f"{tag}.wav")
    command = [program, "--rom-path", roms, "--headless", "--frames", str(frames),
               "--screenshot", f"{frames - 1}:{shots}", "--wav", wav, *extra]
    if shutil.which("faketime"):
        command = ["faketime", "-f", "@2026-01-02 03:04:05 x0", *command]
    env = dict(os.environ)
    if shutil.which("faketime"):
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
    status, _, err = run_bounded(command, env, timeout)
    digest = hashlib.md5()
    for path in (shots, wav):
        if os.path.exists(path):
            with open(path, "rb") as f:
                digest.update(f.read())
    return status, err, digest.hexdigest()


def one_round(args, builder, index):
    rng = random.Random(args.seed * 1000003 + index)
    work = tempfile.mkdtemp(prefix="quillon-bitflip-")
    try:
        roms = os.path.join(work, "roms")
        os.mkdir(roms)
        source = os.path.join(args.build, "roms")
        for name in os.listdir(source):
            os.symlink(os.path.join(source, name), os.path.join(roms, name))
        name = TARGETS[args.target]
        with open(os.path.join(source, name), "rb") as f:
            data, where = (randomised if args.random else flip)(f.read(), rng, args.flips)
        os.remove(os.path.join(roms, name))
        with open(os.path.join(roms, name), "wb") as f:
            f.write(data)
        label = f"round {index}: {name} {' '.join(where)}"
        program = os.path.join(args.build, "quillon")
        if builder:
            try:
                program = builder.make(roms, work)
            except (subprocess.CalledProcessError, RuntimeError) as e:
                detail = e.stderr.decode()[-500:] if isinstance(e, subprocess.CalledProcessError) else str(e)
                return label, [f"translation failed: {detail}"]
        faults = []
        results = {}
        for tag, extra in (("native", []), ("interp", ["--interp"]), ("verify", ["--verify"])):
            status, err, digest = run(program, roms, work, tag, extra, args.frames, args.timeout)
            results[tag] = digest
            m = re.search(r"native instructions (\d+), interpreted instructions (\d+)", err)
            if builder and tag == "native" and m:
                label += f" ({m.group(1)} native, {m.group(2)} interpreted)"
            if builder and tag == "native" and "interpreter only" in err:
                faults.append("native: the program made for the flipped set did not run its routines")
            if status != 0:
                faults.append(f"{tag}: status {status}: {err.strip().splitlines()[-1:] if err.strip() else ''}")
            for mark in SANITIZER_MARKS:
                if mark in err:
                    line = next(l for l in err.splitlines() if mark in l)
                    faults.append(f"{tag}: {line.strip()[:300]}")
            if "fatal:" in err:
                faults.append(f"{tag}: {next(l for l in err.splitlines() if 'fatal:' in l)}")
            m = re.search(r"\[verify\] \d+ blocks checked, (\d+) mismatches", err)
            if tag == "verify" and m and m.group(1) != "0":
                first = err[err.find("[verify] MISMATCH"):][:600]
                faults.append(f"verify: {m.group(1)} mismatches\n{first}")
        # Native code ends a slice at a loop head, the interpreter after any
        # instruction: a watchdog reset (code that hangs) then lands some
        # cycles apart, and the runs drift. Such a difference is noted, not
        # counted; one without a reset is a fault to look at.
        if results["native"] != results["interp"] and not any(f.startswith(("native", "interp")) for f in faults):
            label += " [native and interpreted runs differ]"
        return label, faults
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--flips", type=int, default=1)
    parser.add_argument("--target", choices=sorted(TARGETS), default="p")
    parser.add_argument("--random", action="store_true")
    parser.add_argument("--native", action="store_true")
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("-j", dest="jobs", type=int, default=3)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    builder = ProgramBuilder(args.build) if args.native else None
    faulty = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for label, faults in pool.map(lambda i: one_round(args, builder, i), range(args.rounds)):
            faulty += bool(faults)
            print(("FAULT " if faults else "ok    ") + label)
            for f in faults:
                print("        " + f.replace("\n", "\n        "))
            sys.stdout.flush()
    print(f"{args.rounds} rounds, {faulty} with faults")
    return 1 if faulty else 0


if __name__ == "__main__":
    sys.exit(main())
