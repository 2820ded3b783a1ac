#!/usr/bin/env python3
"""How runs of the real program on the test cartridge end: outputs that
cannot be written, quit signals, a closed standard error, inputs that are
not regular files, an encoder that fails or stops reading, and no display.

usage: check_run_end.py QUILLON ROM_DIR
"""
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

QUILLON = None
ROMS = None
BYTES_PER_FRAME_MAX = 939 * 4  # the most sound one frame gives


def wav_sizes(path):
    """(RIFF size, data size from the header, data bytes in the file)."""
    with open(path, "rb") as f:
        data = f.read()
    riff, counted = struct.unpack("<I", data[4:8])[0], struct.unpack("<I", data[40:44])[0]
    return riff, counted, len(data) - 44


def limit_file_size(size):
    """A file-size limit for the child, as a full disk would stop it."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.RLIM_INFINITY))


class RunEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-run-end-")
        self.env = dict(os.environ, SDL_AUDIODRIVER="dummy")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def command(self, *args, headless=True):
        return [QUILLON, "--rom-path", ROMS, *(["--headless"] if headless else []), *args]

    def run_quillon(self, *args, headless=True, preexec=None, timeout=60):
        return subprocess.run(self.command(*args, headless=headless), cwd=self.dir, env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, preexec_fn=preexec, timeout=timeout)

    def start_quillon(self, *args, headless=True, **popen):
        popen.setdefault("stderr", subprocess.PIPE)
        proc = subprocess.Popen(self.command(*args, headless=headless), cwd=self.dir, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, text=True, **popen)
        self.addCleanup(self.end, proc)
        return proc

    @staticmethod
    def end(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        if proc.stderr:
            proc.stderr.close()

    def wait_for_size(self, path, size, proc, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and proc.poll() is None:
            if os.path.exists(path) and os.path.getsize(path) > size:
                return
            time.sleep(0.02)
        self.fail(f"{path} did not grow past {size} bytes")

    def without_leak_check(self):
        """Under the address sanitizer: the libraries that SDL loads for a
        window keep some allocations until exit, which are not ours."""
        asan = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"

    def fake_ffmpeg(self, script):
        bindir = self.path("bin")
        os.makedirs(bindir, exist_ok=True)
        exe = os.path.join(bindir, "ffmpeg")
        with open(exe, "w") as f:
            f.write(script)
        os.chmod(exe, stat.S_IRWXU)
        self.env["PATH"] = bindir + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")

    # ---- failed writes

    def test_outputs_on_a_full_device_fail_the_run(self):
        cases = {
            "screenshot": (["--screenshot", "3:/dev/full"], True),
            "WAV file": (["--wav", "/dev/full"], False),  # its header fails at once
        }
        for name, (args, runs) in cases.items():
            with self.subTest(name):
                result = self.run_quillon("--frames", "10", *args)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("error: cannot write /dev/full\n", result.stderr)
                self.assertNotIn("-> /dev/full", result.stderr)
                self.assertEqual("[exec] native blocks" in result.stderr, runs, result.stderr)

    def test_a_wav_file_that_fills_the_disk_keeps_what_its_header_counts(self):
        wav = self.path("run.wav")
        result = self.run_quillon("--frames", "60", "--wav", wav, preexec=limit_file_size(100000))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.count(f"error: cannot write {wav}\n"), 1, result.stderr)
        self.assertIn("[exec] native blocks", result.stderr)  # the run went on to its end
        riff, counted, held = wav_sizes(wav)
        self.assertEqual((riff, counted), (counted + 36, held))
        self.assertGreater(held, 0)

    def test_a_screenshot_that_fills_the_disk_leaves_no_broken_file(self):
        shot = self.path("shot.png")
        result = self.run_quillon("--frames", "10", "--screenshot", "3:" + shot,
                                  preexec=limit_file_size(100000))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.count(f"error: cannot write {shot}\n"), 1, result.stderr)
        self.assertIn("[exec] native blocks", result.stderr)
        self.assertFalse(os.path.exists(shot))

    def test_a_wav_file_into_a_pipe_keeps_its_first_header(self):
        # A pipe cannot take a rewritten header: the stream stays as sent.
        fifo = self.path("wav.fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        result = self.run_quillon("--frames", "30", "--wav", fifo)
        data = reader.communicate(timeout=30)[0]
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(struct.unpack("<II", data[4:8] + data[40:44]), (36, 0))
        self.assertGreater(len(data), 44 + 29 * 3700)

    def test_a_miss_file_that_cannot_be_written_keeps_the_old_list(self):
        misses = self.path("misses.txt")
        old = "".join(f"{0x200000 + 2 * i:06X}\n" for i in range(300))
        with open(misses, "w") as f:
            f.write(old)
        result = self.run_quillon("--frames", "5", "--dump-misses", misses, preexec=limit_file_size(1000))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"error: cannot write {misses}\n", result.stderr)
        with open(misses) as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(os.listdir(self.dir), ["misses.txt"])

    # ---- inputs that are not regular files

    def test_inputs_that_are_not_regular_files_are_refused_at_once(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        for option in ("--input", "--dump-misses"):
            for path in (fifo, "/dev/zero", "/dev/urandom", self.dir):
                with self.subTest(option=option, path=path):
                    result = self.run_quillon(option, path, "--frames", "1", timeout=20)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr, f"error: {path} is not a regular file\n")

    # ---- outputs that name a file of the run

    def files_under(self, top):
        """Every file under top with its contents (a link: its target's
        name), so that a run can be seen to have changed or made none."""
        files = {}
        for directory, _, names in os.walk(top):
            for name in names:
                path = os.path.join(directory, name)
                if os.path.islink(path):
                    files[path] = "-> " + os.readlink(path)
                else:
                    with open(path, "rb") as f:
                        files[path] = f.read()
        return files

    def lay_out_run_files(self):
        """A ROM set of the run's own, system files under another name, links
        to them, an input script and a miss file; (ROM dir, system dir,
        script, miss file)."""
        roms, bios = self.path("roms"), self.path("bios")
        shutil.copytree(ROMS, roms)
        os.mkdir(bios)
        for name in ("sfix.sfix", "sm1.sm1", "000-lo.lo"):
            shutil.copy(os.path.join(ROMS, name), bios)
        shutil.copy(os.path.join(ROMS, "sp-s2.sp1"), os.path.join(bios, "own.sp1"))
        os.link(os.path.join(roms, "417-s1.s1"), self.path("hard.wav"))
        os.symlink(os.path.join(roms, "417-m1.m1"), self.path("soft.wav"))
        os.symlink("made.wav", self.path("dangling.wav"))
        os.symlink(self.dir, self.path("here"))
        script, misses = self.path("script.txt"), self.path("m.txt")
        with open(script, "w") as f:
            f.write("10-20 start\n")
        with open(misses, "w") as f:
            f.write("ABCDE0\n")
        return roms, bios, script, misses

    def clear_run_files(self):
        for name in os.listdir(self.dir):
            path = self.path(name)
            if name != "bin":
                shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)

    def test_outputs_that_name_an_input_or_each_other_are_refused(self):
        roms, bios, script, misses = self.lay_out_run_files()
        # An encoder that would overwrite its output with what it is sent.
        self.fake_ffmpeg('#!/bin/sh\nfor a; do last=$a; done\ncat >"$last"\n')

        def rom(name):
            return os.path.join(roms, name)

        bios_options = ["--bios-path", bios, "--bios", "own.sp1"]
        cases = [
            # (arguments, the output refused, what it clashes with)
            (["--wav", rom("417-p1.p1")], f"--wav {rom('417-p1.p1')}", f"the ROM file {rom('417-p1.p1')}"),
            ([*bios_options, "--screenshot", f"3:{bios}/own.sp1"], f"--screenshot 3:{bios}/own.sp1",
             f"the ROM file {bios}/own.sp1"),
            ([*bios_options, "--wav", f"{bios}/sm1.sm1"], f"--wav {bios}/sm1.sm1", f"the ROM file {bios}/sm1.sm1"),
            (["--record", rom("417-v2.v2")], f"--record {rom('417-v2.v2')}", f"the ROM file {rom('417-v2.v2')}"),
            (["--dump-misses", rom("417-c4.c4")], f"--dump-misses {rom('417-c4.c4')}",
             f"the ROM file {rom('417-c4.c4')}"),
            (["--wav", "hard.wav"], "--wav hard.wav", f"the ROM file {rom('417-s1.s1')}"),
            (["--wav", "soft.wav"], "--wav soft.wav", f"the ROM file {rom('417-m1.m1')}"),
            (["--wav", "roms/../roms/417-c1.c1"], "--wav roms/../roms/417-c1.c1", f"the ROM file {rom('417-c1.c1')}"),
            (["--input", script, "--wav", script], f"--wav {script}", f"the input script {script}"),
            (["--input", script, "--dump-misses", "here/script.txt"], "--dump-misses here/script.txt",
             f"the input script {script}"),
            (["--wav", "x.wav", "--screenshot", "3:x.wav"], "--screenshot 3:x.wav", "--wav x.wav"),
            (["--wav", misses, "--dump-misses", misses], f"--dump-misses {misses}", f"--wav {misses}"),
            (["--screenshot", "3:new.png", "--dump-misses", "here/new.png"], "--dump-misses here/new.png",
             "--screenshot 3:new.png"),
            (["--wav", "here/v.mp4", "--record", "v.mp4"], "--wav here/v.mp4", "--record v.mp4"),
            (["--wav", "dangling.wav", "--screenshot", "7:made.wav"], "--screenshot 7:made.wav",
             "--wav dangling.wav"),
        ]
        for args, output, other in cases:
            with self.subTest(args=args):
                # Each case starts from the same files, whatever an earlier one did.
                self.clear_run_files()
                self.lay_out_run_files()
                before = self.files_under(self.dir)
                result = self.run_quillon("--rom-path", roms, "--frames", "10", *args, timeout=20)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, f"error: {output} and {other} are the same file\n")
                self.assertEqual(self.files_under(self.dir), before)

    def test_outputs_of_their_own_are_written(self):
        # A later screenshot into the file of an earlier one replaces it, as
        # the frames come; a device takes any number of outputs; the miss
        # file is read and then replaced.
        misses = self.path("m.txt")
        with open(misses, "w") as f:
            f.write("ABCDE0\n")
        result = self.run_quillon("--frames", "8", "--screenshot", "3:a.png", "--screenshot", "6:a.png",
                                  "--screenshot", "6:b.png", "--wav", "/dev/null", "--screenshot", "2:/dev/null",
                                  "--dump-misses", misses)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("[quillon] frame 2 -> /dev/null\n", result.stderr)
        with open(self.path("a.png"), "rb") as a, open(self.path("b.png"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        with open(misses) as f:
            self.assertIn("ABCDE0", f.read().split())

    # ---- quit signals

    def test_quit_signals_end_the_run_with_its_shutdown(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                wav, misses = self.path(f"{sig.name}.wav"), self.path(f"{sig.name}.txt")
                proc = self.start_quillon("--wav", wav, "--dump-misses", misses)
                self.wait_for_size(wav, 200000, proc)
                proc.send_signal(sig)
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 0, err)
                self.assertIn("[exec] native blocks", err)
                self.assertRegex(err, r"\[exec\] \d+ new entry points; .* now lists \d+\n")
                riff, counted, held = wav_sizes(wav)
                self.assertEqual((riff, counted), (held + 36, held))

    def test_quit_signals_end_writes_into_a_pipe_nobody_reads(self):
        # The reader holds the pipe open and never reads, so the write waits
        # for good unless the signal ends it.
        cases = {
            "WAV file": lambda fifo: ["--wav", fifo],
            "screenshot": lambda fifo: ["--screenshot", "3:" + fifo],
        }
        for name, args in cases.items():
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(name, signal=sig.name):
                    fifo = self.path(f"{name} {sig.name}.fifo")
                    os.mkfifo(fifo)
                    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                    self.addCleanup(os.close, reader)
                    proc = self.start_quillon(*args(fifo))
                    time.sleep(1)
                    self.assertIsNone(proc.poll())
                    proc.send_signal(sig)
                    _, err = proc.communicate(timeout=30)
                    self.assertEqual(proc.returncode, 1, err)
                    self.assertIn("[exec] native blocks", err)  # the shutdown ran
                    self.assertEqual(err.count(f"error: cannot write {fifo}\n"), 1, err)

    def test_a_quit_signal_ends_the_wait_for_a_pipe_reader(self):
        fifo = self.path("wav.fifo")
        os.mkfifo(fifo)
        proc = self.start_quillon("--wav", fifo)
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1, err)
        self.assertTrue(err.endswith(f"error: cannot write {fifo}\n"), err)

    def test_a_slow_wav_reader_gets_whole_frames_after_a_quit_signal(self):
        fifo = self.path("wav.fifo")
        os.mkfifo(fifo)
        count = self.path("count")
        reader = subprocess.Popen([sys.executable, "-c",
                                   "import sys, time\nn = 0\n"
                                   f"with open({fifo!r}, 'rb') as f:\n"
                                   "    while chunk := f.read(4096):\n"
                                   "        n += len(chunk)\n        time.sleep(0.01)\n"
                                   f"open({count!r}, 'w').write(str(n))\n"])
        self.addCleanup(self.end, reader)
        proc = self.start_quillon("--wav", fifo)
        time.sleep(1)
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        self.assertNotIn("error:", err)
        reader.wait(timeout=30)
        with open(count) as f:
            received = int(f.read())
        self.assertGreater(received, 44 + 3700)
        self.assertEqual((received - 44) % 4, 0)

    def test_a_killed_run_leaves_a_wav_header_that_counts_its_data(self):
        wav = self.path("killed.wav")
        proc = self.start_quillon("--wav", wav, stderr=subprocess.DEVNULL)
        self.wait_for_size(wav, 300000, proc)
        proc.kill()
        proc.wait()
        riff, counted, held = wav_sizes(wav)
        self.assertEqual(riff, counted + 36)
        self.assertLessEqual(counted, held)
        self.assertLessEqual(held - counted, BYTES_PER_FRAME_MAX)

    def test_a_closed_standard_error_does_not_end_the_run(self):
        # Read the first line, then close the pipe, as "2>&1 | head -1" does.
        wav = self.path("piped.wav")
        proc = self.start_quillon("--frames", "100", "--wav", wav, "--screenshot", "50:" + self.path("a.png"))
        proc.stderr.readline()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=30), 0)
        riff, counted, held = wav_sizes(wav)
        self.assertEqual((riff, counted), (held + 36, held))
        self.assertGreater(held, 90 * 3700)

        # Standard error closed outright: the WAV file does not take its number.
        wav = self.path("closed.wav")
        proc = subprocess.run(self.command("--frames", "100", "--wav", wav), cwd=self.dir, env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              preexec_fn=lambda: os.close(2), timeout=30)
        self.assertEqual(proc.returncode, 0)
        riff, counted, held = wav_sizes(wav)
        self.assertEqual((riff, counted), (held + 36, held))

    # ---- the encoder

    def test_an_encoder_that_fails_fails_the_run(self):
        self.fake_ffmpeg("#!/bin/sh\nexit 1\n")
        result = self.run_quillon("--frames", "20", "--record", self.path("x.mp4"))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.endswith("error: ffmpeg stopped taking frames and exited with status 1\n"),
                        result.stderr)

    def test_the_real_encoder_with_a_path_in_a_missing_directory(self):
        if not shutil.which("ffmpeg"):
            self.skipTest("ffmpeg is not installed")
        result = self.run_quillon("--frames", "20", "--record", self.path("no/such/dir/x.mp4"))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, r"\nerror: ffmpeg .*(exited with status [1-9]\d*|signal \d+)\n$")

    def test_the_real_encoder_on_a_full_disk_fails_the_run(self):
        # The encoder learns of the full disk only when it writes the file's
        # index at the end.
        if not shutil.which("ffmpeg"):
            self.skipTest("ffmpeg is not installed")
        result = self.run_quillon("--frames", "120", "--record", self.path("x.mp4"),
                                  preexec=limit_file_size(20000))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("[exec] native blocks", result.stderr)
        self.assertRegex(result.stderr, r"\nerror: ffmpeg exited with status [1-9]\d*\n$")

    def test_a_run_killed_outright_leaves_a_video_of_its_whole_frames(self):
        # The encoder starts reading only after the run is killed, when the
        # full pipe ends part way through a frame.
        ffmpeg = shutil.which("ffmpeg")
        if not (ffmpeg and shutil.which("ffprobe")):
            self.skipTest("ffmpeg or ffprobe is not installed")
        self.fake_ffmpeg(f"#!/bin/sh\nsleep 1\nexec {ffmpeg} \"$@\"\n")
        video = self.path("x.mp4")
        proc = self.start_quillon("--record", video, "--wav", self.path("x.wav"))
        self.wait_for_size(self.path("x.wav"), 44 + 3700, proc)
        time.sleep(0.3)
        proc.kill()
        # The encoder keeps the standard error until it has finished.
        _, err = proc.communicate(timeout=60)
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(probe.returncode, 0, err + probe.stderr)
        self.assertGreater(int(probe.stdout), 0)

    def test_runs_that_end_together_keep_each_others_misses(self):
        # The test holds the directory while the run ends, as a run merging
        # into the same file would, and puts its own list there first.
        import fcntl
        misses = self.path("m.txt")
        directory = os.open(self.dir, os.O_RDONLY)
        fcntl.flock(directory, fcntl.LOCK_EX)
        try:
            proc = self.start_quillon("--frames", "200", "--dump-misses", misses)
            deadline = time.monotonic() + 30
            err = ""
            while "[exec] native blocks" not in err and time.monotonic() < deadline:
                err += proc.stderr.readline()
            time.sleep(0.5)
            with open(misses + ".other", "w") as f:
                f.write("ABCDE0\n")
            os.rename(misses + ".other", misses)
        finally:
            os.close(directory)
        err += proc.communicate(timeout=30)[1]
        self.assertEqual(proc.returncode, 0, err)
        with open(misses) as f:
            listed = f.read().split()
        self.assertIn("ABCDE0", listed, err)
        self.assertGreater(len(listed), 1, err)

    def test_a_record_path_with_a_leading_dash_is_a_file(self):
        self.fake_ffmpeg(f"#!/bin/sh\nfor a; do last=$a; done\nprintf %s \"$last\" >{self.path('arg')}\n"
                         "cat >/dev/null\n")
        result = self.run_quillon("--frames", "3", "--record", "-x.mp4")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("arg")) as f:
            self.assertEqual(f.read(), "file:-x.mp4")

    def test_an_encoder_that_stops_reading_does_not_trap_the_run(self):
        # It never reads and never exits: SIGINT still ends the run.
        self.fake_ffmpeg("#!/bin/sh\nexec sleep 60\n")
        proc = self.start_quillon("--record", self.path("x.mp4"), "--wav", self.path("x.wav"))
        # The pipe holds a few frames; then the write waits on the encoder.
        self.wait_for_size(self.path("x.wav"), 44 + 3700, proc)
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn("[exec] native blocks", err)
        self.assertTrue(err.endswith("error: ffmpeg stopped taking frames and was killed by signal 9\n"), err)

    def test_a_slow_encoder_gets_whole_frames_after_a_quit_signal(self):
        # It reads slower than the run makes frames, so the pipe is full
        # when the signal comes; the frame being written still reaches it.
        self.fake_ffmpeg(f"#!{sys.executable}\nimport sys, time\nn = 0\n"
                         "while chunk := sys.stdin.buffer.read(65536):\n"
                         "    n += len(chunk)\n    time.sleep(0.01)\n"
                         f"open({self.path('count')!r}, 'w').write(str(n))\n")
        proc = self.start_quillon("--record", self.path("x.mp4"), "--wav", self.path("x.wav"))
        self.wait_for_size(self.path("x.wav"), 44 + 30 * 3700, proc)
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        self.assertNotIn("error:", err)
        with open(self.path("count")) as f:
            count = int(f.read())
        self.assertEqual(count % (320 * 224 * 4), 0)
        self.assertGreater(count, 0)

    def on_x_server(self):
        """Starts Xvfb on a display of its own choosing for the window runs
        of this test; it ends with the test."""
        if not (shutil.which("Xvfb") and shutil.which("xdotool")):
            self.skipTest("Xvfb or xdotool is not installed")
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = ":" + f.readline().strip()
        self.addCleanup(lambda: (xvfb.terminate(), xvfb.wait(timeout=10)))
        self.env.update(DISPLAY=display, SDL_VIDEODRIVER="x11")
        self.without_leak_check()

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20, stdout=subprocess.PIPE,
                              text=True).stdout

    def test_escape_ends_a_window_run_whose_encoder_stopped_reading(self):
        self.on_x_server()
        self.fake_ffmpeg("#!/bin/sh\nexec sleep 60\n")
        proc = self.start_quillon("--record", self.path("x.mp4"), "--wav", self.path("x.wav"), headless=False)
        window = self.xdotool("search", "--sync", "--name", "Varnock").split()[0]
        # The pipe holds a few frames; then the write waits on the encoder.
        self.wait_for_size(self.path("x.wav"), 44 + 3700, proc)
        time.sleep(0.5)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "Escape")
        _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1, err)
        self.assertTrue(err.endswith("error: ffmpeg stopped taking frames and was killed by signal 9\n"), err)

    def test_quit_signals_end_a_window_run_with_its_shutdown(self):
        self.on_x_server()
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                wav = self.path(f"{sig.name}.wav")
                proc = self.start_quillon("--mute", "--wav", wav, headless=False)
                self.wait_for_size(wav, 44 + 10 * 3700, proc)
                proc.send_signal(sig)
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 0, err)
                self.assertIn("[exec] native blocks", err)
                riff, counted, held = wav_sizes(wav)
                self.assertEqual((riff, counted), (held + 36, held))

    # ---- no display

    def test_no_display_is_an_error_unless_a_driver_was_chosen(self):
        # Without XDG_RUNTIME_DIR the Wayland client library, tried by SDL
        # when nothing else works, has its own complaint to make.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"):
            self.env.pop(name, None)
        self.without_leak_check()
        # No display named: the line alone. One that nobody serves: the line
        # first, then what the libraries said while SDL looked for a display.
        for display in (None, ":65432"):
            with self.subTest(display=display):
                if display:
                    self.env["DISPLAY"] = display
                result = self.run_quillon("--frames", "3", headless=False, timeout=20)
                self.assertEqual(result.returncode, 1, result.stderr)
                line = "error: no display; run with --headless\n"
                if display:
                    self.assertTrue(result.stderr.startswith(line), result.stderr)
                    self.assertNotIn("[quillon] varnock", result.stderr)
                else:
                    self.assertEqual(result.stderr, line)

        self.env.pop("DISPLAY")
        self.env["SDL_VIDEODRIVER"] = "offscreen"
        result = self.run_quillon("--frames", "3", headless=False, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    QUILLON = os.path.abspath(sys.argv.pop(1))
    ROMS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
