#!/usr/bin/env python3
"""WAV files from the front end, read back by Python's wave module and by
their raw header bytes, after runs of the harness that drives the front end
like the frame loop does.

usage: check_wav.py HARNESS
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

HARNESS = None
DUMMY_SDL = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


def expected_samples(frames):
    """The harness's samples for a run of that many frames, as WAV bytes."""
    count = sum(939 if i % 2 == 0 else 938 for i in range(frames))
    out = bytearray()
    for k in range(count):
        left = (k * 97) & 0xFFFF
        out += struct.pack("<HH", left, left ^ 0xFFFF)
    return bytes(out)


def header_sizes(path):
    with open(path, "rb") as f:
        head = f.read(44)
    return struct.unpack("<I", head[4:8])[0], struct.unpack("<I", head[40:44])[0]


class WavFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-wav-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_harness(self, *args, env_extra=None):
        env = dict(os.environ, **(env_extra or {}))
        return subprocess.run([HARNESS, *args], env=env, stderr=subprocess.PIPE, text=True, timeout=60)

    def read(self, path):
        with wave.open(path, "rb") as w:
            params = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype())
            return params, w.getnframes(), w.readframes(w.getnframes())

    def test_no_frames_leave_a_bare_header(self):
        path = os.path.join(self.dir, "empty.wav")
        result = self.run_harness("--headless", "--frames", "0", "--wav", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.path.getsize(path), 44)
        self.assertEqual(header_sizes(path), (36, 0))
        params, nframes, _ = self.read(path)
        self.assertEqual(params, (2, 2, 55555, "NONE"))
        self.assertEqual(nframes, 0)

    def test_a_run_holds_every_sample_whatever_the_window_does(self):
        frames = 10
        want = expected_samples(frames)
        runs = {
            "headless": ["--headless"],
            "headless muted": ["--headless", "--mute"],
            "window muted": ["--mute"],
            "window with sound": [],
        }
        for name, args in runs.items():
            with self.subTest(name):
                path = os.path.join(self.dir, name.replace(" ", "_") + ".wav")
                result = self.run_harness(*args, "--frames", str(frames), "--wav", path, env_extra=DUMMY_SDL)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(header_sizes(path), (36 + len(want), len(want)))
                params, nframes, data = self.read(path)
                self.assertEqual(params, (2, 2, 55555, "NONE"))
                self.assertEqual(nframes, 5 * 939 + 5 * 938)
                self.assertEqual(data, want)

    def test_a_killed_run_leaves_a_header_that_counts_its_data(self):
        path = os.path.join(self.dir, "killed.wav")
        # A paced window run (dummy video) so the file grows at the frame rate.
        proc = subprocess.Popen([HARNESS, "--mute", "--frames", "-1", "--wav", path],
                                env=dict(os.environ, **DUMMY_SDL), stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                if os.path.exists(path) and os.path.getsize(path) > 44 + 20000:
                    break
                time.sleep(0.02)
        finally:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
        size = os.path.getsize(path)
        self.assertGreater(size, 44 + 20000)
        with open(path, "rb") as f:
            data = f.read()[44:]
        # The sizes are rewritten after every frame's samples: at most the
        # frame being written when the kill came is left out.
        riff, counted = header_sizes(path)
        self.assertEqual(riff, counted + 36)
        self.assertLessEqual(counted, len(data))
        self.assertLessEqual(len(data) - counted, 939 * 4)
        self.assertEqual(data, expected_samples(len(data) // 3752 + 2)[:len(data)])

    def test_an_uncreatable_file_ends_the_run(self):
        path = os.path.join(self.dir, "missing", "run.wav")
        result = self.run_harness("--headless", "--frames", "3", "--wav", path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"error: cannot write {path}\n", result.stderr)
        self.assertFalse(os.path.exists(path))


if __name__ == "__main__":
    HARNESS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
