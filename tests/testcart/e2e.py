#!/usr/bin/env python3
"""End-to-end checks of quillon running the test cartridge, headless.

    e2e.py --quillon PATH --roms DIR --expected DIR [--update] CASE

Cases: banner, screens, interp, audio, input, verify, record, window, nocart,
samples.
Exit status 0 passes, 1 fails, 77 skips (a tool the case needs is missing).
With --update, the cases that compare against expected images write them
instead.
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_rows  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 320, 224
FIXED_TIME = "2024-03-09 13:05:07"  # a Saturday
SAMPLE_RATE = 55555
FRAME_RATE = 59.185606
Z80_CYCLES_PER_FRAME = 67584
Z80_CYCLES_PER_SAMPLE = 72

# Screens of each scene; the game starts about 60 frames after power-on and
# changes scene every 300 frames.
SCREEN_FRAMES = [30, 100, 400, 700, 1000, 1040]

# The calendar's digits on the boot screen and in the game's status panel:
# left out when the host clock is not fixed.
CALENDAR_AREAS = [(152, 128, 288, 136), (64, 208, 280, 216)]


class Failure(Exception):
    pass


# ---- PNG ----

def read_png(path):
    try:
        return png_rows.read_png(path)
    except ValueError as error:
        raise Failure(str(error))


def write_png(path, rows):
    """Compressed RGB PNG, for the expected images kept in the repository."""
    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def masked(rows, areas):
    out = [list(row) for row in rows]
    for x0, y0, x1, y1 in areas:
        for y in range(y0, y1):
            for x in range(x0, x1):
                out[y][x] = (0, 0, 0)
    return out


def first_difference(a, b):
    if len(a) != len(b) or len(a[0]) != len(b[0]):
        return "sizes differ"
    for y, (ra, rb) in enumerate(zip(a, b)):
        for x, (pa, pb) in enumerate(zip(ra, rb)):
            if pa != pb:
                count = sum(1 for r1, r2 in zip(a, b) for p1, p2 in zip(r1, r2) if p1 != p2)
                return f"{count} pixels differ, the first at ({x}, {y}): {pa} instead of {pb}"
    return None


# ---- WAV ----

def read_wav_frames(path):
    """The stereo sample frames of a WAV file, as (left, right) pairs."""
    samples = read_wav_samples(path)
    return list(zip(samples[0::2], samples[1::2]))


def read_wav_left(path):
    return read_wav_samples(path)[0::2]


def read_wav_samples(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        kind, length = struct.unpack("<4sI", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = body
        pos += 8 + length + (length & 1)
    if fmt != (1, 2, SAMPLE_RATE, SAMPLE_RATE * 4, 4, 16):
        raise Failure(f"{path}: expected 16-bit stereo PCM at {SAMPLE_RATE} Hz, found {fmt}")
    count = len(samples) // 4
    return struct.unpack(f"<{count * 2}h", samples[:count * 4])


def wav_sample_frames(path):
    """The number of stereo sample frames a WAV file holds, by its header."""
    with wave.open(path, "rb") as w:
        return w.getnframes()


def power_at(samples, frequency):
    """Strength of one frequency in the samples (Goertzel), per sample."""
    w = 2 * math.pi * frequency / SAMPLE_RATE
    c = 2 * math.cos(w)
    q1 = q2 = 0.0
    for v in samples:
        q1, q2 = c * q1 - q2 + v, q1
    return (q1 * q1 + q2 * q2 - c * q1 * q2) / max(1, len(samples)) ** 2


def band_power(samples, frequency, chunk_seconds=0.25):
    """Strength of a frequency averaged over short stretches: notes that come
    and go add up whatever their phases (a resolution of about 4 Hz)."""
    n = int(chunk_seconds * SAMPLE_RATE)
    powers = [power_at(samples[i:i + n], frequency) for i in range(0, len(samples) - n + 1, n)]
    return sum(powers) / max(1, len(powers))


def window(samples, start_seconds, seconds):
    first = int(start_seconds * SAMPLE_RATE)
    return samples[first:first + int(seconds * SAMPLE_RATE)]


# ---- running quillon ----

class Runner:
    def __init__(self, args, work):
        self.quillon = os.path.abspath(args.quillon)
        self.roms = os.path.abspath(args.roms)
        self.work = work

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, options, frames, screenshots=(), fixed_time=True, headless=True, wrapper=(), timeout=600,
            extra_env=None):
        command = list(wrapper)
        if fixed_time:
            command += ["faketime", "-f", FIXED_TIME]
        command += [self.quillon, "--rom-path", self.roms, "--frames", str(frames)]
        if headless:
            command.append("--headless")
        for frame, name in screenshots:
            command += ["--screenshot", f"{frame}:{self.path(name)}"]
        command += options
        env = dict(os.environ, TZ="UTC", **(extra_env or {}))
        asan = [env["ASAN_OPTIONS"]] if env.get("ASAN_OPTIONS") else []
        if fixed_time:
            # faketime's library is preloaded ahead of the address sanitizer's.
            asan.append("verify_asan_link_order=0")
        if not headless:
            # The X11, D-Bus and GL libraries that SDL loads keep some
            # allocations until exit, which are not ours.
            asan.append("detect_leaks=0")
            env["SDL_AUDIODRIVER"] = "dummy"
        if asan:
            env["ASAN_OPTIONS"] = ":".join(asan)
        result = subprocess.run(command, cwd=self.work, env=env, capture_output=True, text=True, timeout=timeout)
        if result.returncode != 0:
            raise Failure(f"{' '.join(command)} ended with status {result.returncode}:\n{result.stderr}")
        return result.stderr


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed", file=sys.stderr)
        sys.exit(SKIP)


def compare_with_expected(args, runner, name, expected_name, areas=()):
    actual = masked(read_png(runner.path(name)), areas)
    expected_path = os.path.join(args.expected, expected_name)
    if args.update:
        write_png(expected_path, actual)
        print(f"wrote {expected_path}", file=sys.stderr)
        return
    if not os.path.exists(expected_path):
        raise Failure(f"{expected_path} is missing (run with --update to make it)")
    difference = first_difference(actual, masked(read_png(expected_path), areas))
    if difference:
        raise Failure(f"{name} differs from {expected_name}: {difference}")


# ---- cases ----

def case_banner(args, runner):
    stderr = runner.run([], 30, fixed_time=False)
    first = stderr.splitlines()[0] if stderr else ""
    if not first.startswith("[quillon] varnock"):
        raise Failure(f"the first line is not the banner: {first!r}")


def case_screens(args, runner):
    """Each scene at chosen frames, with the host clock fixed."""
    need("faketime")
    shots = [(f, f"frame{f}.png") for f in SCREEN_FRAMES]
    runner.run([], SCREEN_FRAMES[-1] + 1, shots)
    for frame, name in shots:
        compare_with_expected(args, runner, name, f"frame{frame}.png")


def case_interp(args, runner):
    """The interpreter alone draws the same frames and makes the same sound as
    the recompiled code, whatever the size of its budgets: devices see the
    same time in both."""
    need("faketime")
    frames = [100, 700, 1040]
    runs = [("native", [], None), ("interp", ["--interp"], None),
            ("budget7", ["--interp"], {"NG_INTERP_BUDGET": "7"})]
    for name, options, env in runs:
        runner.run(options + ["--wav", runner.path(f"{name}.wav")], frames[-1] + 1,
                   [(f, f"{name}{f}.png") for f in frames], extra_env=env)
    for name, _, _ in runs[1:]:
        for f in frames:
            difference = first_difference(read_png(runner.path(f"native{f}.png")),
                                          read_png(runner.path(f"{name}{f}.png")))
            if difference:
                raise Failure(f"frame {f}: {name} differs from the native run: {difference}")
        native, other = read_wav_frames(runner.path("native.wav")), read_wav_frames(runner.path(f"{name}.wav"))
        if native != other:
            first = next((i for i, (a, b) in enumerate(zip(native, other)) if a != b), min(len(native), len(other)))
            raise Failure(f"{name}.wav differs from native.wav: {len(other)} sample frames against {len(native)}, "
                          f"the first difference at sample frame {first}")


def case_audio(args, runner):
    """The boot chime, then the background tune: not silent, its notes'
    pitches present."""
    runner.run(["--wav", runner.path("tune.wav")], 480, fixed_time=False)
    left = read_wav_left(runner.path("tune.wav"))
    if len(left) < 7 * SAMPLE_RATE:
        raise Failure(f"only {len(left)} samples for 480 frames")
    part = window(left, 2.0, 5.0)
    rms = math.sqrt(sum(v * v for v in part) / len(part))
    if rms < 300:
        raise Failure(f"the tune is nearly silent (RMS {rms:.0f})")
    # The system's boot chime: B5, then E6, on the SSG.
    for start, frequency in ((0.15, 987.77), (0.28, 1318.51)):
        chime = window(left, start, 0.08)
        if power_at(chime, frequency) < 20 * max(power_at(chime, 700), 1.0):
            raise Failure(f"no boot chime at {frequency} Hz {start} s into the run")
    # C5 and A4 sound on FM and ADPCM-B, E5 on FM channel 1 alone, E4 on FM
    # channel 2 alone, C3 on the SSG alone.
    off_pitch = sum(band_power(part, f) for f in (300, 470, 600, 1000)) / 4
    for name, frequency in (("C5", 523.25), ("A4", 440.0), ("E5", 659.26), ("E4", 329.63), ("C3", 130.81)):
        p = band_power(part, frequency)
        if p < 20 * off_pitch:
            raise Failure(f"{name} ({frequency} Hz) is missing from the tune: {p:.1f} against {off_pitch:.1f}")


INPUT_SCRIPT = """\
# stop the tune, then change scene, hold buttons, insert coins, play sounds
100 start
150 right
200-203 a+b+p2c
260 coin
272 coin2
284 coin
290 service+test
300 c        # 1 kHz beep (ADPCM-A)
340 d        # the ADPCM-B instrument, 440 Hz
400 p2a      # FM blip, 880 Hz
440 p2b      # SSG blip, 1 kHz
"""


def case_input(args, runner):
    need("faketime")
    with open(runner.path("script.txt"), "w") as f:
        f.write(INPUT_SCRIPT)
    shots = [(170, "input170.png"), (202, "input202.png"), (293, "input293.png"), (330, "input330.png")]
    runner.run(["--input", runner.path("script.txt"), "--wav", runner.path("input.wav")], 480, shots)
    for frame, name in shots:
        compare_with_expected(args, runner, name, name)
    if args.update:
        return
    left = read_wav_left(runner.path("input.wav"))
    seconds = lambda frame: frame / FRAME_RATE
    before = window(left, seconds(290), 0.1)
    beep = window(left, seconds(302), 0.1)
    if power_at(beep, 1000) < 50 * max(power_at(before, 1000), 1.0):
        raise Failure("button C gave no 1 kHz beep")
    # Each sound against the same stretch of time just before its button.
    for frame, frequency, source in ((340, 440, "D: the ADPCM-B note"), (400, 880, "player 2 A: the FM blip"),
                                     (440, 1000, "player 2 B: the SSG blip")):
        during = power_at(window(left, seconds(frame + 2), 0.15), frequency)
        before = power_at(window(left, seconds(frame - 12), 0.15), frequency)
        if during < 50 * max(before, 1.0):
            raise Failure(f"button {source} missing: {frequency} Hz at {during:.1f} against {before:.1f} before")


def case_verify(args, runner):
    """3000 frames under verify replay: no mismatch, and the last frame as
    expected (a watchdog reset would restart the frame count and show a
    boot count of 2)."""
    need("faketime")
    stderr = runner.run(["--verify"], 3000, [(2999, "frame2999.png")])
    lines = [l for l in stderr.splitlines() if l.startswith("[verify]") and "blocks checked" in l]
    if not lines:
        raise Failure(f"no verify summary in:\n{stderr}")
    if not lines[-1].endswith(" 0 mismatches"):
        raise Failure(lines[-1])
    compare_with_expected(args, runner, "frame2999.png", "frame2999.png")


def case_record(args, runner):
    """The recorded video decodes, doubled in size, and shows the frames."""
    need("ffmpeg", "ffprobe")
    video = runner.path("run.mp4")
    runner.run(["--record", video], 120, [(100, "frame100.png")], fixed_time=False)
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", video],
                           capture_output=True, text=True, timeout=120)
    if probe.returncode != 0:
        raise Failure(f"ffprobe cannot read the video: {probe.stderr}")
    codec, width, height, frames = probe.stdout.strip().split(",")[:4]
    if codec != "h264" or (int(width), int(height)) != (2 * WIDTH, 2 * HEIGHT) or int(frames) < 110:
        raise Failure(f"video is {codec} {width}x{height} with {frames} frames")
    # Frame 100 of the video against the screenshot of frame 100: the
    # encoder is lossy, so only the mean difference is held small.
    grab = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-vf",
                           f"select=eq(n\\,100),scale={WIDTH}:{HEIGHT}:flags=neighbor", "-frames:v", "1",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, timeout=120)
    if grab.returncode != 0 or len(grab.stdout) != WIDTH * HEIGHT * 3:
        raise Failure(f"cannot take frame 100 from the video: {grab.stderr.decode(errors='replace')}")
    shot = read_png(runner.path("frame100.png"))
    total = 0
    for y in range(HEIGHT):
        for x in range(WIDTH):
            i = (y * WIDTH + x) * 3
            total += sum(abs(grab.stdout[i + k] - shot[y][x][k]) for k in range(3))
    mean = total / (WIDTH * HEIGHT * 3)
    if mean > 12:
        raise Failure(f"frame 100 of the video differs from the screenshot by {mean:.1f} on average")


def case_window(args, runner):
    """In a window under Xvfb the pictures are those of a headless run."""
    need("xvfb-run")
    runner.run(["--mute"], 90, [(89, "window.png")], fixed_time=False, headless=False,
               wrapper=["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"])
    runner.run([], 90, [(89, "headless.png")], fixed_time=False)
    difference = first_difference(masked(read_png(runner.path("window.png")), CALENDAR_AREAS),
                                  masked(read_png(runner.path("headless.png")), CALENDAR_AREAS))
    if difference:
        raise Failure(f"the window's frame 89 differs from the headless one: {difference}")


def case_nocart(args, runner):
    """A program ROM without the cartridge mark: the system ROM says so and
    keeps running (no watchdog reset: the boot count stays 1)."""
    need("faketime")
    roms = runner.path("roms")
    os.mkdir(roms)
    for name in os.listdir(runner.roms):
        if name != "417-p1.p1":
            os.symlink(os.path.join(runner.roms, name), os.path.join(roms, name))
    with open(os.path.join(roms, "417-p1.p1"), "wb") as f:
        f.write(bytes(0x200000))
    runner.roms = roms
    runner.run([], 300, [(299, "nocart299.png")])
    compare_with_expected(args, runner, "nocart299.png", "nocart299.png")


def program_rom(code):
    """A program ROM file whose 68000 image has the cartridge mark at 0x100
    and `code` at the entry, 0x122: the image's megabytes exchanged and its
    byte pairs swapped, as the loader expects the file."""
    image = bytearray(b"\xff" * 0x200000)
    image[0x100:0x108] = b"NEO-GEO\x00"
    image[0x122:0x122 + len(code)] = code
    image = image[0x100000:] + image[:0x100000]
    image[0::2], image[1::2] = image[1::2], image[0::2]
    return bytes(image)


def case_samples(args, runner):
    """A run of N frames writes N x 67584 / 72 sample frames (within one for
    the fraction) whatever sound resets happen: the hand-over to the
    cartridge near frame 51 switches sound ROMs, and a cartridge that never
    kicks the watchdog is reset. Native and interpreted runs write the same
    file."""
    need("faketime")

    def check_count(name, frames):
        count = wav_sample_frames(runner.path(name))
        exact = frames * Z80_CYCLES_PER_FRAME / Z80_CYCLES_PER_SAMPLE
        if abs(count - exact) >= 1:
            raise Failure(f"{name}: {count} sample frames for {frames} frames, not {exact:.2f}")

    for frames in (50, 52, 600):
        runner.run(["--wav", runner.path(f"run{frames}.wav")], frames)
        check_count(f"run{frames}.wav", frames)
    runner.run(["--interp", "--wav", runner.path("interp600.wav")], 600)
    with open(runner.path("run600.wav"), "rb") as a, open(runner.path("interp600.wav"), "rb") as b:
        if a.read() != b.read():
            raise Failure("interp600.wav differs from run600.wav")

    # The cartridge selects the system sound ROM again and spins: the
    # watchdog resets the machine with that ROM selected, so no ROM switch
    # comes with the reset.
    roms = runner.path("watchdog_roms")
    os.mkdir(roms)
    for name in os.listdir(runner.roms):
        if name != "417-p1.p1":
            os.symlink(os.path.join(runner.roms, name), os.path.join(roms, name))
    with open(os.path.join(roms, "417-p1.p1"), "wb") as f:
        f.write(program_rom(bytes.fromhex("13C0 003A 000B 60FE")))  # move.b d0,$3A000B.l; bra.s *
    runner.roms = roms
    frames = 75
    stderr = runner.run(["--wav", runner.path("watchdog.wav")], frames, extra_env={"NG_AUDIO_TRACE": "1"})
    lines = stderr.splitlines()
    chimes = [line for line in lines if line.startswith("[audio] cmd 02 ")]
    selects = [line.split()[2] for line in lines if line.startswith("[audio] select ")]
    if len(chimes) != 2 or selects != ["cart", "BIOS"]:
        raise Failure(f"expected a watchdog reset with no sound ROM switch:\n{stderr}")
    check_count("watchdog.wav", frames)


CASES = {
    "banner": case_banner,
    "screens": case_screens,
    "interp": case_interp,
    "audio": case_audio,
    "input": case_input,
    "verify": case_verify,
    "record": case_record,
    "window": case_window,
    "nocart": case_nocart,
    "samples": case_samples,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillon", required=True)
    parser.add_argument("--roms", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix=f"testcart_{args.case}_")
    try:
        CASES[args.case](args, Runner(args, work))
    except Failure as failure:
        print(f"FAILED {args.case}: {failure}", file=sys.stderr)
        print(f"files kept in {work}", file=sys.stderr)
        return 1
    except subprocess.TimeoutExpired as timeout:
        print(f"FAILED {args.case}: timed out: {timeout}", file=sys.stderr)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
