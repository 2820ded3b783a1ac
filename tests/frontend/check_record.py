#!/usr/bin/env python3
"""--record through the real ffmpeg, read back with ffprobe and ffmpeg; the
exact arguments and frame bytes through a stand-in encoder; and runs whose
encoder is missing or dies early.

usage: check_record.py HARNESS
"""
import json
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

HARNESS = None
FRAME_BYTES = 320 * 224 * 4
# The harness's pictures: red (i * 40) & 255, green by column, blue by row.


def picture_bgra(i):
    red = (i * 40) & 0xFF
    row_blue = [y * 255 // 223 for y in range(224)]
    col_green = [x * 255 // 319 for x in range(320)]
    out = bytearray()
    for y in range(224):
        b = row_blue[y]
        for x in range(320):
            out += bytes((b, col_green[x], red, 0xFF))
    return bytes(out)


STAND_IN = """#!{python}
# Stands in for the encoder: keeps its arguments and everything it reads.
import sys
with open({args!r}, "w") as f:
    f.write("\\0".join(sys.argv[1:]))
with open({data!r}, "wb") as f:
    f.write(sys.stdin.buffer.read())
"""


class Recording(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-record-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def fake_path(self, script):
        """A search path whose ffmpeg is the given shell or Python text."""
        bindir = os.path.join(self.dir, "bin")
        os.makedirs(bindir, exist_ok=True)
        exe = os.path.join(bindir, "ffmpeg")
        with open(exe, "w") as f:
            f.write(script)
        os.chmod(exe, stat.S_IRWXU)
        return bindir + os.pathsep + "/usr/bin:/bin"

    def run_harness(self, *args, path=None, cwd=None):
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        if path is not None:
            env["PATH"] = path
        return subprocess.run([HARNESS, *args], env=env, cwd=cwd, stderr=subprocess.PIPE,
                              timeout=120)

    def test_real_encoder_writes_h264_at_640x448_one_frame_per_frame(self):
        if not (shutil.which("ffmpeg") and shutil.which("ffprobe")):
            self.skipTest("ffmpeg is not installed")
        # Blanks and shell syntax in the path: the encoder must get it as is.
        out_dir = os.path.join(self.dir, "out dir")
        os.makedirs(out_dir)
        target = os.path.join(out_dir, "clip one ;$(touch injected) 'q' & x.mp4")
        frames = 30
        result = self.run_harness("--headless", "--frames", str(frames), "--record", target, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(out_dir), [os.path.basename(target)])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "injected")))

        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames", "-of", "json", target],
            check=True, stdout=subprocess.PIPE)
        stream = json.loads(probe.stdout)["streams"][0]
        self.assertEqual(stream["codec_name"], "h264")
        self.assertEqual((stream["width"], stream["height"]), (640, 448))
        self.assertEqual(int(stream["nb_read_frames"]), frames)

        # Frame i carries picture i: its red level, decoded, within the loss.
        decoded = subprocess.run(
            ["ffmpeg", "-v", "error", "-i", target, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            check=True, stdout=subprocess.PIPE).stdout
        size = 640 * 448 * 3
        self.assertEqual(len(decoded), frames * size)
        for i in range(frames):
            frame = decoded[i * size:(i + 1) * size]
            red = sum(frame[0::3]) / (640 * 448)
            self.assertAlmostEqual(red, (i * 40) & 0xFF, delta=6, msg=f"frame {i}")

    def test_arguments_and_frame_bytes_are_exact(self):
        args_file = os.path.join(self.dir, "args")
        data_file = os.path.join(self.dir, "data")
        bindir = self.fake_path(STAND_IN.format(python=sys.executable, args=args_file, data=data_file))
        target = os.path.join(self.dir, "a b  c", "$HOME *.mp4")
        frames = 4
        result = self.run_harness("--headless", "--frames", str(frames), "--record", target, path=bindir)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(args_file) as f:
            args = f.read().split("\0")
        self.assertEqual(args, [
            "-loglevel", "error", "-xerror", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "320x224",
            "-r", "59.185606", "-i", "-", "-vf", "scale=640:448:flags=neighbor", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", "-crf", "18", target])
        with open(data_file, "rb") as f:
            data = f.read()
        # No picture with the first call; pictures 0 to 3 after it.
        self.assertEqual(len(data), frames * FRAME_BYTES)
        for i in range(frames):
            self.assertEqual(data[i * FRAME_BYTES:(i + 1) * FRAME_BYTES], picture_bgra(i), f"frame {i}")

    def test_window_run_sends_the_same_frames(self):
        data_file = os.path.join(self.dir, "data")
        bindir = self.fake_path(STAND_IN.format(python=sys.executable, args=os.devnull, data=data_file))
        result = self.run_harness("--frames", "3", "--record", "x.mp4", path=bindir, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.path.getsize(data_file), 3 * FRAME_BYTES)

    def test_missing_encoder_is_reported(self):
        empty = os.path.join(self.dir, "empty")
        os.makedirs(empty)
        result = self.run_harness("--headless", "--frames", "3", "--record", "x.mp4", path=empty)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "error: cannot start ffmpeg for --record\n")

    def test_an_encoder_that_dies_is_reported_after_the_run(self):
        cases = {
            "fails at once": ("#!/bin/sh\nexit 3\n", "stopped taking frames and exited with status 3"),
            "reads one frame then exits": (f"#!/bin/sh\nhead -c {FRAME_BYTES} >/dev/null\nexit 0\n",
                                           "stopped taking frames and exited with status 0"),
            "reads everything, then fails": ("#!/bin/sh\ncat >/dev/null\nexit 1\n", "exited with status 1"),
            "reads everything, then is killed": ("#!/bin/sh\ncat >/dev/null\nkill -9 $$\n",
                                                 "was killed by signal 9"),
        }
        for name, (script, how) in cases.items():
            with self.subTest(name):
                bindir = self.fake_path(script)
                result = self.run_harness("--headless", "--frames", "50", "--record", "x.mp4", path=bindir,
                                          cwd=self.dir)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.endswith(b"[harness] 50 frames\nerror: ffmpeg " + how.encode() + b"\n"),
                                result.stderr)

    def test_a_path_that_begins_with_a_dash_is_a_file_name(self):
        args_file = os.path.join(self.dir, "args")
        bindir = self.fake_path(STAND_IN.format(python=sys.executable, args=args_file, data=os.devnull))
        for target, argument in (("-x.mp4", "file:-x.mp4"), ("-", "file:-"), ("a-b.mp4", "a-b.mp4")):
            with self.subTest(target):
                result = self.run_harness("--headless", "--frames", "2", "--record", target, path=bindir,
                                          cwd=self.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(args_file) as f:
                    self.assertEqual(f.read().split("\0")[-1], argument)


if __name__ == "__main__":
    HARNESS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
