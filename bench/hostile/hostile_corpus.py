#!/usr/bin/env python3
"""Runs quillon and its translator on a corpus of hostile inputs and reports
every run that crashes, hangs, trips a sanitizer, reports a failure as
success or fails without saying why.

usage: hostile_corpus.py BUILD_DIR [-k PATTERN] [-j JOBS] [--keep]

BUILD_DIR holds quillon, quillon_translate and roms/ (the test cartridge).
Run it on the Release and on the Sanitize build. Prints one line per case
and a summary; the exit status is 1 when any case is a fault.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

ROM_FILES = ["417-p1.p1", "417-c1.c1", "417-c2.c2", "417-c3.c3", "417-c4.c4", "417-s1.s1",
             "417-m1.m1", "417-v1.v1", "417-v2.v2", "sp-s2.sp1", "sfix.sfix", "sm1.sm1", "000-lo.lo"]
SHORT_FILE = "/sys/devices/system/cpu/online"
SANITIZER_MARKS = ("runtime error:", "AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer")


class Case:
    """One run: a name, how to spoil a fresh copy of the ROM set, the
    arguments ("@" stands for the case directory), the environment, and
    the statuses that are sound for it."""

    def __init__(self, name, args, spoil=None, env=None, statuses=(0, 1), tool="quillon",
                 timeout=60, message=None):
        self.name, self.args, self.spoil, self.env = name, args, spoil, env or {}
        self.statuses, self.tool, self.timeout, self.message = statuses, tool, timeout, message


# ---- making files

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def replace(name, make):
    """A spoiler that puts make(original bytes) in place of ROM file NAME."""
    def spoil(d):
        write(os.path.join(d, name), make(read(os.path.join(d, name))))
    return spoil


def swapped(data):
    out = bytearray(data)
    out[0::2], out[1::2] = data[1::2], data[0::2]
    return bytes(out)


def with_words(image, offset, words, swap):
    """IMAGE with 68000 words at OFFSET (image order, big-endian), stored in
    the file's byte order."""
    data = bytearray(swapped(image) if swap else image)
    for i, w in enumerate(words):
        data[offset + 2 * i:offset + 2 * i + 2] = w.to_bytes(2, "big")
    return bytes(swapped(data) if swap else data)


def p_rom_words(image_offset, words):
    """Words at an offset of the P-ROM image; the file's megabytes are
    swapped, its bytes paired."""
    def make(data):
        file_offset = image_offset + 0x100000 if image_offset < 0x100000 else image_offset - 0x100000
        return with_words(data, file_offset, words, True)
    return replace("417-p1.p1", make)


def system_words(offset, words):
    return replace("sp-s2.sp1", lambda data: with_words(data, offset, words, True))


def long_words(value):
    return [value >> 16 & 0xFFFF, value & 0xFFFF]


def sparse(name, size):
    """ROM file NAME replaced by SIZE bytes that take no disk space."""
    def spoil(d):
        path = os.path.join(d, name)
        os.remove(path)
        with open(path, "wb") as f:
            f.truncate(size)
    return spoil


def remove(name):
    return lambda d: os.remove(os.path.join(d, name))


def special(name, make):
    def spoil(d):
        path = os.path.join(d, name)
        os.remove(path)
        make(path)
    return spoil


def unreadable(name):
    def spoil(d):
        path = os.path.join(d, name)
        shutil.copyfile(os.path.realpath(path), path + ".tmp")
        os.replace(path + ".tmp", path)
        os.chmod(path, 0)
    return spoil


def text_file(name, text):
    return lambda d: write(os.path.join(d, name), text)


def seq(*spoils):
    def spoil(d):
        for s in spoils:
            s(d)
    return spoil


# ---- the corpus

def rom_set_cases():
    rng = random.Random(1)
    cases = []
    for name in ROM_FILES:
        cases += [
            Case(f"missing {name}", [], remove(name), statuses=(1,)),
            Case(f"empty {name}", [], replace(name, lambda d: b"")),
            Case(f"half {name}", [], replace(name, lambda d: d[:len(d) // 2])),
            Case(f"odd-sized {name}", [], replace(name, lambda d: d[:-1])),
            Case(f"one byte more {name}", [], replace(name, lambda d: d + b"\x01")),
            Case(f"doubled {name}", [], replace(name, lambda d: d + d)),
            Case(f"random {name}", [], replace(name, lambda d, r=rng: r.randbytes(len(d)))),
            Case(f"all 0xFF {name}", [], replace(name, lambda d: b"\xff" * len(d))),
            Case(f"directory {name}", [], special(name, os.mkdir), statuses=(1,)),
            Case(f"FIFO {name}", [], special(name, os.mkfifo), statuses=(1,)),
            Case(f"symlink loop {name}", [], special(name, lambda p: os.symlink(p, p)), statuses=(1,)),
            Case(f"dangling symlink {name}", [], special(name, lambda p: os.symlink(p + ".none", p)),
                 statuses=(1,)),
            Case(f"/dev/zero {name}", [], special(name, lambda p: os.symlink("/dev/zero", p)),
                 statuses=(1,)),
        ]
        if os.geteuid() != 0:
            cases.append(Case(f"unreadable {name}", [], unreadable(name), statuses=(1,)))
        # A kernel file says it holds a page and gives a few bytes.
        if os.path.exists(SHORT_FILE):
            cases.append(Case(f"short-reading {name}", [], special(name, lambda p: os.symlink(SHORT_FILE, p)),
                              statuses=(1,)))
    cases += [
        Case("P-ROM of 64 MB", [], replace("417-p1.p1", lambda d: d * 32)),
        Case("P-ROM of 4 GB", [], sparse("417-p1.p1", 4 << 30)),
        Case("sprite pair of 4 GB", [], seq(sparse("417-c1.c1", 4 << 30), sparse("417-c2.c2", 4 << 30)),
             statuses=(1,)),
        Case("sample ROM of 4 GB", [], sparse("417-v1.v1", 4 << 30)),
        Case("P-ROM of 2 MB + 1", [], replace("417-p1.p1", lambda d: d + b"\0")),
        Case("sprite ROMs of odd sizes", [],
             seq(*[replace(f"417-c{i}.c{i}", lambda d: d[:12345]) for i in (1, 2, 3, 4)])),
        Case("sprite ROMs of 9 MB each", [],
             seq(*[replace(f"417-c{i}.c{i}", lambda d: d + d[:0x500000]) for i in (1, 2)]), statuses=(1,)),
        Case("first sprite pair empty", [],
             seq(*[replace(f"417-c{i}.c{i}", lambda d: b"") for i in (1, 2)])),
        Case("sample ROMs of one byte", [],
             seq(*[replace(f"417-v{i}.v{i}", lambda d: b"\x80") for i in (1, 2)])),
        Case("sample ROMs empty", [], seq(*[replace(f"417-v{i}.v{i}", lambda d: b"") for i in (1, 2)])),
        Case("sample ROMs of 40 MB", [], seq(*[replace(f"417-v{i}.v{i}", lambda d: d * 40) for i in (1, 2)])),
        Case("M1 of one byte", [], replace("417-m1.m1", lambda d: d[:1])),
        Case("M1 of 3 bytes", [], replace("417-m1.m1", lambda d: d[:3])),
        Case("M1 of 4 MB", [], replace("417-m1.m1", lambda d: d * 32)),
        Case("S-ROM of one byte", [], replace("417-s1.s1", lambda d: d[:1])),
        Case("S-ROM of 1 MB + 3", [], replace("417-s1.s1", lambda d: d * 8 + b"abc")),
        Case("system ROM of 128 KB - 1", [], replace("sp-s2.sp1", lambda d: d[:-1]), statuses=(1,)),
        Case("system ROM of 512 KB", [], replace("sp-s2.sp1", lambda d: d * 4)),
        Case("zoom table of 64 KB - 1", [], replace("000-lo.lo", lambda d: d[:-1]), statuses=(1,)),
        Case("zoom table all 0xFF", [], replace("000-lo.lo", lambda d: b"\xff" * len(d))),
        Case("--bios-path elsewhere, empty", ["--bios-path", "@/none"], statuses=(1,)),
        Case("--bios a directory", ["--bios", "."], statuses=(1,)),
        Case("--bios empty", ["--bios", ""], statuses=(1,)),
        Case("--bios with ..", ["--bios", "../" + "x" * 2000], statuses=(1,)),
        Case("--rom-path a file", ["--rom-path", "@/417-p1.p1"], statuses=(1,)),
        Case("--rom-path of 5000 characters", ["--rom-path", "@/" + "a/" * 2500], statuses=(1,)),
    ]
    # Vectors and code that go astray: the system ROM starts the machine.
    for what, words in [
        ("reset PC odd", long_words(0xC00101)),
        ("reset PC unmapped", long_words(0x800000)),
        ("reset PC in work RAM", long_words(0x100000)),
        ("reset PC in video registers", long_words(0x3C0000)),
        ("reset PC at the top", long_words(0xFFFFFE)),
        ("reset PC beyond 24 bits", long_words(0xFFC00100)),
        ("reset PC zero", long_words(0)),
    ]:
        cases.append(Case(what, [], system_words(4, words)))
    for what, sp in [("stack pointer odd", 0x10F301), ("stack pointer zero", 0),
                     ("stack pointer in ROM", 0xC00000), ("stack pointer unmapped", 0x900000),
                     ("stack pointer all ones", 0xFFFFFFFF)]:
        cases.append(Case(what, [], system_words(0, long_words(sp))))
    all_vectors_odd = [w for _ in range(64) for w in long_words(0x00C00001)]
    cases += [
        Case("every system vector odd", [], system_words(0, all_vectors_odd)),
        Case("every system vector unmapped", [], system_words(0, [w for _ in range(64) for w in long_words(0x7FFFFE)])),
        Case("game vectors odd", [], p_rom_words(0, all_vectors_odd)),
        Case("game vectors into the header", [], p_rom_words(0, [w for _ in range(64) for w in long_words(0x100)])),
    ]
    return cases


def program_cases():
    """Code of our own at the system ROM's reset address (0xC00100 as the
    test cartridge's system ROM has it is not assumed: the reset vector is
    pointed at 0xC10000)."""
    def at_reset(words):
        return seq(system_words(0, long_words(0x10F300) + long_words(0xC10000)), system_words(0x10000, words))
    programs = {
        "jump into unmapped memory": [0x4EF9, 0x0080, 0x0000],  # JMP $800000
        "jump to an odd address": [0x4EF9, 0x00C1, 0x0001],
        "read a long at an odd address": [0x2039, 0x00C1, 0x0001, 0x60FE],  # MOVE.L $C10001,D0; BRA *
        "write to ROM in a loop": [0x33FC, 0x1234, 0x00C0, 0x0000, 0x60F6],
        "illegal instruction": [0x4AFC],
        "line-A and line-F": [0xA000, 0xF000],
        "divide by zero": [0x7000, 0x80C0, 0x60FC],
        "stack pointer odd then a call": [0x2E7C, 0x0010, 0xF301, 0x4EB9, 0x00C1, 0x0000],
        "MOVEM all registers down and up": [0x48E7, 0xFFFF, 0x4CDF, 0xFFFF, 0x60F6],
        "MOVEM over unmapped memory": [0x207C, 0x0080, 0x0000, 0x4CD8, 0xFFFF, 0x48D0, 0xFFFF, 0x60F2],
        "STOP with every interrupt masked": [0x4E72, 0x2700],
        "STOP then nothing": [0x4E72, 0x2000, 0x60FA],
        "RTE with a garbage frame": [0x2E7C, 0x00C0, 0x0000, 0x4E73],
        "RESET then TRAP": [0x4E70, 0x4E40, 0x60FA],
        "busy loop without watchdog": [0x60FE],
        "jump to the bank window": [0x4EF9, 0x0020, 0x0000],
        "bank register garbage": [0x13FC, 0x00FF, 0x002F, 0xFFF1, 0x4EF9, 0x0020, 0x0000],
        "write every video register": [0x41F9, 0x003C, 0x0000, 0x303C, 0xFFFF, 0x30C0, 0x30C0,
                                       0x30C0, 0x30C0, 0x30C0, 0x30C0, 0x30C0, 0x30C0, 0x60EE],
        "raster timer of zero, reload each line": [0x41F9, 0x003C, 0x0006, 0x30BC, 0x00F0, 0x4278,
                                                   0x0000, 0x4E72, 0x2000, 0x60F0],
        "sound command storm": [0x13FC, 0x0001, 0x0032, 0x0000, 0x60F6],
        "write to every I/O latch": [0x41F9, 0x003A, 0x0000, 0x7000, 0x10C0, 0x5240, 0xB07C,
                                     0x0020, 0x66F6, 0x60EC],
        "TAS and CHK on garbage": [0x4AD0, 0x4180, 0x60FA],
        "self-modifying write to RAM and jump": [0x23FC, 0x60FE, 0x4E71, 0x0010, 0x0000,
                                                 0x4EF9, 0x0010, 0x0000],
    }
    return [Case(f"program: {what}", ["--frames", "120"], at_reset(words)) for what, words in programs.items()]


def command_line_cases():
    frames = ["--frames", "3"]
    rows = [
        (["--frames", "99999999999999999999999"], 0, 2),  # saturates: with a limit of frames below
        (["--frames", "-99999999999999999999"], 0, 2),
        (["--frames", ""], 0, None), (["--frames", "0x10"], 0, None), (["--frames", " 2"], 0, None),
        (["--frames", "2abc"], 0, None), (["--frames", "-0"], 0, None),
        (["--scale", "0"] + frames, 0, None), (["--scale", "99999999999"] + frames, 0, None),
        (["--scale", "-5"] + frames, 0, None), (["--scale", "2147483648"] + frames, 0, None),
        (["--screenshot", ":"] + frames, 2, "usage"),
        (["--screenshot", "0:"] + frames, 2, "usage"),
        (["--screenshot", "-1:@/a.png"] + frames, 1, None),  # a frame that never runs
        (["--screenshot", "99999999999999999999:@/a.png"] + frames, 1, None),
        (["--screenshot", "1:@/none/a.png"] + frames, 1, None),
        (["--screenshot", "1:@"] + frames, 1, None),
        (["--screenshot", "1:/dev/full"] + frames, 1, None),
        (["--screenshot", "1:@/a.png", "--screenshot", "1:@/a.png"] + frames, 0, None),
        (["--screenshot", "1:" + "@/" + "x" * 5000] + frames, 1, None),
        (["--wav", "@"] + frames, 1, None), (["--wav", "/dev/full"] + frames, 1, None),
        (["--wav", "@/none/run.wav"] + frames, 1, None), (["--wav", ""] + frames, 1, None),
        (["--wav", "/dev/null"] + frames, 0, None),
        (["--dump-misses", ""] + frames, 1, None), (["--dump-misses", "@"] + frames, 1, None),
        (["--dump-misses", "/dev/full"] + frames, 1, None),
        (["--dump-misses", "@/none/m.txt"] + frames, 1, None),
        (["--input", ""] + frames, 1, None), (["--input", "/dev/null"] + frames, 1, None),
        (["--input", "/proc/self/status"] + frames, (0, 1), None),
        (["--interp", "--verify"] + frames, 0, None),
        (["--verify", "--verify", "--headless"] + frames, 0, None),
        (["--rom-path", "@", "--rom-path", "@"] + frames, 0, None),
        (["--frames"], 2, "usage"), (["--screenshot", "x"], 2, "usage"), (["-"], 2, "usage"),
        (["--"], 2, "usage"), ([""], 2, "usage"), (["--frames=3"], 2, "usage"),
    ]
    cases = []
    for args, status, extra in rows:
        statuses = status if isinstance(status, tuple) else (status,)
        cases.append(Case("command line " + " ".join(a[:40] or "''" for a in args), args,
                          statuses=statuses, timeout=60 if extra != 2 else 30))
    # Saturated frame counts run forever: those two are given a short timeout
    # and counted as sound when they are still running.
    for c in cases[:2]:
        c.timeout, c.statuses = 8, ("timeout",)
    return cases


def input_cases():
    rng = random.Random(2)
    scripts = {
        "garbage": "".join(chr(rng.randrange(32, 127)) for _ in range(5000)),
        "binary": rng.randbytes(20000),
        "NUL bytes": b"10\0coin\n\0\0\0\n20 start\0junk\n",
        "CRLF": "10 coin\r\n20-30 start\r\n",
        "huge numbers": "99999999999999999999999-99999999999999999999999 coin\n"
                        "-99999999999999999999999 start\n9223372036854775807 a\n",
        "negative frames": "-10--1 coin\n-5 start\n",
        "very long line": "1 " + "a+" * 100000 + "\n",
        "very long word": "1 " + "a" * 100000 + "\n",
        "a million lines": "1 a\n" * 1000000,
        "only plus signs": "1 +++\n",
        "no final newline": "1 coin",
        "lone number": "5\n",
        "range without word": "100-200\n",
    }
    cases = []
    for name, text in scripts.items():
        cases.append(Case(f"input script: {name}", ["--input", "@/script.txt", "--frames", "20"],
                          text_file("script.txt", text), timeout=120))
    return cases


def miss_cases():
    rng = random.Random(3)
    files = {
        "garbage lines": "hello\n#x\n\n  \nzz\n-\n+\n0x\n",
        "huge addresses": "FFFFFFFFFFFFFFFFFFFF\n-1\n100000000\nFFFFFF\n",
        "duplicates": "C00400\n" * 1000,
        "CRLF": "C00400\r\n000100\r\n",
        "no final newline": "C00400",
        "binary": rng.randbytes(50000),
        "NUL bytes": b"C00\0400\n\0\0\n",
        "long line": "1" * 100000 + "\n",
        "many entries": "".join(f"{a:06X}\n" for a in range(0, 0x200000, 2)),
    }
    cases = []
    for name, text in files.items():
        cases.append(Case(f"miss file (program): {name}", ["--dump-misses", "@/m.txt", "--frames", "10"],
                          text_file("m.txt", text), timeout=120))
        cases.append(Case(f"miss file (translator): {name}",
                          ["--rom-path", "@", "--out", "@/out", "--misses", "@/m.txt", "--units", "2"],
                          text_file("m.txt", text), tool="quillon_translate", timeout=600))
    for name, make in [("read-only", lambda p: (write(p, "000100\n"), os.chmod(p, 0o444))),
                       ("link to nowhere", lambda p: os.symlink("m2.txt", p))]:
        cases.append(Case(f"miss file (program): {name}", ["--dump-misses", "@/m.txt", "--frames", "10"],
                          lambda d, make=make: make(os.path.join(d, "m.txt")), timeout=120))
    for name, make in [("FIFO", os.mkfifo), ("directory", os.mkdir),
                       ("symlink loop", lambda p: os.symlink(p, p)), ("/dev/zero", lambda p: os.symlink("/dev/zero", p))]:
        cases.append(Case(f"miss file (translator): {name}",
                          ["--rom-path", "@", "--out", "@/out", "--misses", "@/m.txt"],
                          lambda d, make=make: make(os.path.join(d, "m.txt")), tool="quillon_translate",
                          statuses=(1,), timeout=60))
    return cases


def environment_cases():
    frames = ["--frames", "20"]
    values = ["", "0", "-1", "1", "100001", "99999999999999999999", "12abc", " 5", "\t", "x" * 10000]
    cases = [Case(f"NG_INTERP_BUDGET={v[:20]!r}", ["--interp"] + frames, env={"NG_INTERP_BUDGET": v})
             for v in values]
    cases += [Case(f"NG_PROFILE={v[:20]!r}", ["--interp"] + frames, env={"NG_PROFILE": v}) for v in ("", "1")]
    cases += [Case(f"NG_AUDIO_TRACE={v[:20]!r}", frames, env={"NG_AUDIO_TRACE": v}) for v in ("", "0")]
    for v in ("dummy", "offscreen", "nonsense", ""):
        cases.append(Case(f"SDL_VIDEODRIVER={v!r} with a window", frames, env={"SDL_VIDEODRIVER": v},
                          statuses=(0, 1)))
    for v in ("nonsense", "", "disk"):
        cases.append(Case(f"SDL_AUDIODRIVER={v!r} with a window", frames,
                          env={"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": v, "SDL_DISKAUDIOFILE": "/dev/full"},
                          statuses=(0, 1)))
    for scale in ("0", "65", "2147483647", "-2147483648"):
        cases.append(Case(f"window with --scale {scale}", frames + ["--scale", scale],
                          env={"SDL_VIDEODRIVER": "dummy"}))
    for c in cases:
        if c.name.startswith("SDL") or c.name.startswith("window"):
            c.args = ["!window"] + c.args
    return cases


def translator_cases():
    rng = random.Random(4)
    out = ["--rom-path", "@", "--out", "@/out", "--units", "2"]
    t = dict(tool="quillon_translate", timeout=900)
    seeded = out + ["--misses", "@/m.txt"]

    def at(address, words):
        # Code at a P-ROM address that a miss file names.
        return seq(p_rom_words(address, words), text_file("m.txt", f"{address:06X}\n"))

    def table_into(target):
        # JMP (d8,PC,D0.W) followed by a table of offsets to TARGET.
        return [0x4EFB, 0x0002] + [target & 0xFFFF] * 64
    cases = [
        Case("translator: random P-ROM", out, replace("417-p1.p1", lambda d: rng.randbytes(len(d))), **t),
        Case("translator: all 0xFF P-ROM", out, replace("417-p1.p1", lambda d: b"\xff" * len(d)), **t),
        Case("translator: all zero P-ROM", out, replace("417-p1.p1", lambda d: b"\0" * len(d)), **t),
        Case("translator: random system ROM", out, replace("sp-s2.sp1", lambda d: rng.randbytes(len(d))), **t),
        Case("translator: all 0xFF system ROM", out, replace("sp-s2.sp1", lambda d: b"\xff" * len(d)), **t),
        Case("translator: game vectors odd and beyond", out,
             p_rom_words(0, [w for i in range(64) for w in long_words(0x00FFFFFF - i)]), **t),
        Case("translator: jump table into the header", seeded, at(0x1000, table_into(0x0000)), **t),
        Case("translator: jump table beyond the image", seeded, at(0x1000, table_into(0x7FFE)), **t),
        Case("translator: code running off the end", seeded,
             seq(p_rom_words(0xFFFF0, [0x4E71] * 8), text_file("m.txt", "0FFFF0\n")), **t),
        Case("translator: MOVEM with all registers", seeded,
             at(0x1000, [0x48E7, 0xFFFF, 0x4CDF, 0xFFFF, 0x4E75]), **t),
        Case("translator: self-referencing table", seeded,
             at(0x1000, [0x4EFB, 0x0002, 0xFFFC, 0xFFFC, 0xFFFE, 0x0000]), **t),
        Case("translator: entries at odd, unmapped and huge addresses", seeded,
             text_file("m.txt", "1001\nFFFFFFFF\n800000\n-2\n0\n7E\n"), **t),
        Case("translator: --units 0", out[:4] + ["--units", "0"], statuses=(2,), **t),
        Case("translator: --units huge", out[:4] + ["--units", "99999999999"], statuses=(2,), **t),
        Case("translator: --out a file", ["--rom-path", "@", "--out", "@/417-p1.p1"], statuses=(1,), **t),
        Case("translator: --out /dev/full", ["--rom-path", "@", "--out", "/dev/full"], statuses=(1,), **t),
        Case("translator: missing --out dir", ["--rom-path", "@", "--out", "@/none"], statuses=(1,), **t),
        Case("translator: missing ROM dir", ["--rom-path", "@/none", "--out", "@/out"], statuses=(1,), **t),
        Case("translator: empty ROM dir file", ["--rom-path", "@", "--out", "@/out"],
             replace("417-p1.p1", lambda d: b""), statuses=(1,), **t),
    ]
    return cases


# ---- running

def fill(args, d):
    return [a.replace("@", d) for a in args]


def run_bounded(command, env, timeout, cwd=None):
    """(status or "timeout", standard output, standard error as text); a
    run still going after TIMEOUT seconds is killed with its children."""
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        status = "timeout"
    return status, out, err.decode(errors="replace")


def run_case(case, build, roms, keep):
    d = tempfile.mkdtemp(prefix="quillon-hostile-")
    try:
        for name in ROM_FILES:
            os.symlink(os.path.join(roms, name), os.path.join(d, name))
        os.mkdir(os.path.join(d, "out"))
        if case.spoil:
            case.spoil(d)
        args = fill(case.args, d)
        window = args[:1] == ["!window"]
        if window:
            args = args[1:]
        command = [os.path.join(build, case.tool)]
        if case.tool == "quillon":
            if "--rom-path" not in args:
                command += ["--rom-path", d]
            if not window:
                command.append("--headless")
            if "--frames" not in args:
                command += ["--frames", "30"]
        command += args
        env = {**os.environ, "SDL_AUDIODRIVER": "dummy", **case.env}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0" if window else asan
        return judge(case, *run_bounded(command, env, case.timeout, cwd=d))
    finally:
        if not keep:
            for root, dirs, files in os.walk(d):
                for n in dirs + files:
                    p = os.path.join(root, n)
                    if not os.path.islink(p):
                        try:
                            os.chmod(p, stat.S_IRWXU)
                        except OSError:
                            pass
            shutil.rmtree(d, ignore_errors=True)


def judge(case, status, out, err):
    faults = []
    if status not in case.statuses:
        faults.append(f"status {status}, expected {' or '.join(map(str, case.statuses))}")
    if isinstance(status, int) and status < 0:
        faults.append(f"killed by signal {-status}")
    for mark in SANITIZER_MARKS:
        if mark in err:
            faults.append(f"sanitizer: {mark}")
    if out:
        faults.append("wrote to standard output")
    # Lines of the libraries SDL loads are not ours.
    ours = "\n".join(line for line in err.splitlines()
                     if "XDG_RUNTIME_DIR" not in line and not line.startswith("ALSA lib"))
    if status == 0 and "error:" in ours:
        faults.append("status 0 after an error line")
    if status == 1 and "error" not in err and ": unknown button" not in err and "fatal:" not in err:
        faults.append("status 1 without an error line")
    if status == 2 and "usage:" not in err:
        faults.append("status 2 without the usage text")
    tail = err.strip().splitlines()[-3:] if err.strip() else []
    return case.name, status, faults, tail


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("-k", dest="pattern", default="")
    parser.add_argument("-j", dest="jobs", type=int, default=4)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("-v", dest="verbose", action="store_true")
    opts = parser.parse_args()
    build = os.path.abspath(opts.build)
    roms = os.path.join(build, "roms")
    cases = (rom_set_cases() + program_cases() + command_line_cases() + input_cases() + miss_cases()
             + environment_cases() + translator_cases())
    cases = [c for c in cases if opts.pattern in c.name]
    faults = 0
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        for name, status, problems, tail in pool.map(lambda c: run_case(c, build, roms, opts.keep), cases):
            verdict = "FAULT" if problems else "ok"
            faults += bool(problems)
            if problems or opts.verbose:
                print(f"{verdict:5} {status!s:>7}  {name}: {'; '.join(problems)}")
                for line in tail:
                    print(f"        | {line[:200]}")
            sys.stdout.flush()
    print(f"{len(cases)} cases, {faults} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
