#!/usr/bin/env python3
"""The window on a real X server (Xvfb on a display of its own choosing,
no window manager): it opens at the scaled size, runs frames, reads keys
pressed with xdotool, and ends with status 0 on Escape; F11 takes a
fullscreen start to the scaled window; without a display the run ends
with status 1 and SDL's reason. With the program and the test
cartridge: a server without GLX and a scale whose window SDL refuses.

usage: check_window.py HARNESS [QUILLON ROM_DIR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HARNESS = None
QUILLON = None
ROMS = None
TITLE = "quillon window check"


class XServer:
    """Xvfb picking a free display number itself (-displayfd)."""

    def __init__(self, *options):
        self.options = options

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
             *self.options],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def x_env(display):
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
    env.pop("WAYLAND_DISPLAY", None)
    # Under the address sanitizer: the X11, D-Bus and GL libraries that SDL
    # loads keep some allocations until exit, which are not ours.
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    return env


class Window(unittest.TestCase):
    def xdotool(self, *args, timeout=20):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, stdout=subprocess.PIPE,
                              text=True, timeout=timeout).stdout

    def wait_for_log(self, log_path, pattern, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(log_path) as f:
                text = f.read()
            if re.search(pattern, text, re.M):
                return text
            time.sleep(0.05)
        self.fail(f"no line matching {pattern!r} in:\n{text}")

    def check_picture_on_screen(self, display, left, top):
        """The window shows the picture doubled: green rises by column and
        blue by row in the harness's pictures (red changes every frame). A
        loaded machine may not have presented the whole picture yet, so the
        screen is grabbed again for a few seconds before it counts as wrong."""
        ffmpeg = shutil.which("ffmpeg")
        if not ffmpeg:
            return
        deadline = time.monotonic() + 5
        while True:
            grab = subprocess.run(
                [ffmpeg, "-v", "error", "-f", "x11grab", "-video_size", "640x448", "-i", f"{display}+{left},{top}",
                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                env=self.env, check=True, stdout=subprocess.PIPE, timeout=20).stdout
            self.assertEqual(len(grab), 640 * 448 * 3)
            wrong = []
            for px, py in [(0, 0), (319, 223), (100, 50), (250, 200), (7, 160)]:
                for sx, sy in [(2 * px, 2 * py), (2 * px + 1, 2 * py + 1)]:
                    at = (sy * 640 + sx) * 3
                    green, blue = grab[at + 1], grab[at + 2]
                    expected = (px * 255 // 319, py * 255 // 223)
                    if (green, blue) != expected:
                        wrong.append(f"screen pixel {sx},{sy}: {(green, blue)} != {expected}")
            if not wrong:
                return
            if time.monotonic() > deadline:
                self.fail("; ".join(wrong))
            time.sleep(0.2)

    def test_no_display_is_an_error(self):
        env = dict(os.environ, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        result = subprocess.run([HARNESS, "--frames", "3"], env=env, stderr=subprocess.PIPE, text=True,
                                timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"^error: SDL_Init: .+\n$")

    def test_window_runs_reads_keys_and_quits_on_escape(self):
        if not (shutil.which("Xvfb") and shutil.which("xdotool")):
            self.skipTest("Xvfb or xdotool is not installed")
        with XServer() as x, tempfile.TemporaryDirectory(prefix="quillon-window-") as tmp:
            self.env = x_env(x.display)
            log_path = os.path.join(tmp, "stderr")
            with open(log_path, "w") as log:
                proc = subprocess.Popen([HARNESS, "--scale", "2", "--title", TITLE, "--log-inputs"],
                                        env=self.env, stderr=log)
            try:
                window = self.xdotool("search", "--sync", "--name", TITLE).split()[0]
                geometry = self.xdotool("getwindowgeometry", window)
                self.assertIn("Geometry: 640x448", geometry)
                left, top = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
                self.xdotool("windowfocus", "--sync", window)

                # Held keys show up in the record: Z is button A, 5 a coin.
                self.xdotool("keydown", "z", "5")
                self.wait_for_log(log_path, r"^\[harness\] inputs \d+: 10 00 00 00 00 00 01 00 00 00$")
                self.xdotool("keyup", "z", "5")

                self.check_picture_on_screen(x.display, left, top)

                self.xdotool("key", "Escape")
                status = proc.wait(timeout=20)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            with open(log_path) as f:
                text = f.read()
            self.assertEqual(status, 0, text)
            frames = int(re.search(r"^\[harness\] (\d+) frames$", text, re.M).group(1))
            self.assertGreater(frames, 0)

    def test_f11_leaves_fullscreen_for_the_scaled_window(self):
        """Without a window manager nothing makes the window cover the
        screen; it opens at the scaled size, and after F11 the picture fills
        it exactly."""
        if not (shutil.which("Xvfb") and shutil.which("xdotool")):
            self.skipTest("Xvfb or xdotool is not installed")
        with XServer() as x:
            self.env = x_env(x.display)
            proc = subprocess.Popen([HARNESS, "--scale", "2", "--fullscreen", "--title", TITLE], env=self.env,
                                    stderr=subprocess.PIPE, text=True)
            try:
                window = self.xdotool("search", "--sync", "--name", TITLE).split()[0]
                self.assertIn("Geometry: 640x448", self.xdotool("getwindowgeometry", window))
                self.xdotool("windowfocus", "--sync", window)
                self.xdotool("key", "F11")
                geometry = self.xdotool("getwindowgeometry", window)
                self.assertIn("Geometry: 640x448", geometry)
                left, top = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
                self.check_picture_on_screen(x.display, left, top)
                self.xdotool("key", "Escape")
                _, err = proc.communicate(timeout=20)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.assertEqual(proc.returncode, 0, err)


class ProgramWindow(unittest.TestCase):
    """The program on the test cartridge, whose picture is lit from its
    first frames on (a dark backdrop with text and sprites)."""

    def setUp(self):
        if QUILLON is None:
            self.skipTest("no program and ROM set given")
        if not (shutil.which("Xvfb") and shutil.which("xdotool") and shutil.which("ffmpeg")):
            self.skipTest("Xvfb, xdotool or ffmpeg is not installed")
        self.tmp = tempfile.TemporaryDirectory(prefix="quillon-window-")
        self.addCleanup(self.tmp.cleanup)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, stdout=subprocess.PIPE,
                              text=True, timeout=20).stdout

    def run_quillon(self, *args):
        return subprocess.run([QUILLON, "--rom-path", ROMS, *args], cwd=self.tmp.name, env=self.env,
                              stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)

    def start_quillon(self, *args):
        """Starts a window run that ends on Escape; returns it and its window."""
        self.log_path = os.path.join(self.tmp.name, "stderr")
        with open(self.log_path, "w") as log:
            proc = subprocess.Popen([QUILLON, "--rom-path", ROMS, *args], cwd=self.tmp.name, env=self.env,
                                    stdin=subprocess.DEVNULL, stderr=log)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        window = self.xdotool("search", "--sync", "--name", "Varnock").split()[0]
        self.xdotool("windowfocus", "--sync", window)
        return proc, window

    def end_with_escape(self, proc):
        self.xdotool("key", "Escape")
        status = proc.wait(timeout=30)
        with open(self.log_path) as f:
            text = f.read()
        self.assertEqual(status, 0, text)
        self.assertNotIn("error:", text)

    def geometry(self, window):
        text = self.xdotool("getwindowgeometry", window)
        left, top = map(int, re.search(r"Position: (\d+),(\d+)", text).groups())
        width, height = map(int, re.search(r"Geometry: (\d+)x(\d+)", text).groups())
        return left, top, width, height

    def lit_share(self, window):
        """The share of the window's pixels that are not black, once the
        picture has come (a few seconds at most)."""
        left, top, width, height = self.geometry(window)
        deadline = time.monotonic() + 5
        while True:
            grab = subprocess.run(
                ["ffmpeg", "-v", "error", "-f", "x11grab", "-video_size", f"{width}x{height}",
                 "-i", f"{self.env['DISPLAY']}+{left},{top}", "-frames:v", "1", "-f", "rawvideo",
                 "-pix_fmt", "gray", "-"],
                env=self.env, check=True, stdout=subprocess.PIPE, timeout=20).stdout
            self.assertEqual(len(grab), width * height)
            share = (len(grab) - grab.count(0)) / len(grab)
            if share > 0.9 or time.monotonic() > deadline:
                return share
            time.sleep(0.2)

    def test_a_server_without_glx_shows_the_picture(self):
        with XServer("-extension", "GLX") as x:
            self.env = x_env(x.display)
            proc, window = self.start_quillon("--scale", "1")
            self.assertEqual(self.geometry(window)[2:], (320, 224))
            self.assertGreater(self.lit_share(window), 0.9)
            self.end_with_escape(proc)

    def test_a_window_sdl_refuses_ends_the_run_before_it_starts(self):
        with XServer() as x:
            self.env = x_env(x.display)
            for args, size in [(["--scale", "52"], "16640x11648"),
                               (["--scale", "64", "--fullscreen"], "20480x14336"),
                               (["--scale", "1000"], "20480x14336")]:
                with self.subTest(args=args):
                    result = self.run_quillon("--frames", "3", *args)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertRegex(result.stderr,
                                     rf"^error: cannot create a {size} window for {' '.join(args[:2])}: .+\n$")


if __name__ == "__main__":
    HARNESS = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 2 and not sys.argv[1].startswith("-"):
        QUILLON = os.path.abspath(sys.argv.pop(1))
        ROMS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
