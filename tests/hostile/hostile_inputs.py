#!/usr/bin/env python3
"""Hostile inputs given to the real program and translator: each must end
with a clear error or a sound run, never a hang, a crash or a sanitizer
report.

usage: hostile_inputs.py QUILLON QUILLON_TRANSLATE ROM_DIR
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

QUILLON = TRANSLATE = ROMS = None


class HostileCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-hostile-")
        self.roms = self.path("roms")
        os.mkdir(self.roms)
        for name in os.listdir(ROMS):
            os.symlink(os.path.join(ROMS, name), os.path.join(self.roms, name))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_tool(self, command, timeout=20, preexec=None):
        return subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, errors="replace", timeout=timeout,
                              preexec_fn=preexec)

    def sparse(self, name, size):
        """ROM file NAME replaced by SIZE bytes that take no disk space."""
        path = os.path.join(self.roms, name)
        os.remove(path)
        with open(path, "wb") as f:
            f.truncate(size)


class ProgramInputs(HostileCase):
    def run_quillon(self, *args, timeout=20, preexec=None):
        return self.run_tool([QUILLON, "--rom-path", self.roms, "--headless", *args], timeout, preexec)

    def test_a_script_of_a_million_lines_is_read_in_linear_time(self):
        # Rows grown one at a time took minutes in the sanitizer build.
        script = self.path("script.txt")
        with open(script, "w") as f:
            f.write("1 a\n" * 1000000)
        result = self.run_quillon("--input", script, "--frames", "2", timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)


    def test_oversize_rom_files_cost_no_more_memory_than_their_use(self):
        # The address sanitizer reserves more address space than the limit.
        with open(QUILLON, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("address space is not limited under the sanitizer")
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, resource.RLIM_INFINITY))
        self.sparse("417-p1.p1", 4 << 30)  # only its first 2 MB are used
        self.sparse("417-v2.v2", 4 << 30)  # the sound chip reaches 16 MB of samples
        # The system ROM's window, the fix tiles, the Z80's banks and the zoom
        # table reach only the start of theirs.
        for name in ("sp-s2.sp1", "sfix.sfix", "sm1.sm1", "000-lo.lo", "417-s1.s1", "417-m1.m1"):
            self.sparse(name, 4 << 30)
        result = self.run_quillon("--frames", "1", preexec=limit)
        self.assertEqual(result.returncode, 0, result.stderr)
        # A sprite pair too large for the image is refused without being read.
        for name in ("417-c3.c3", "417-c4.c4"):
            self.sparse(name, 4 << 30)
        result = self.run_quillon("--frames", "1", preexec=limit)
        self.assertEqual((result.returncode, result.stderr),
                         (1, "error: 417-c3.c3 and 417-c4.c4 do not fit in the sprite image of 16777216 bytes\n"
                             "error: unusable ROM files; see docs/running.md for the expected set\n"))


class ProgramFiles(HostileCase):
    def run_quillon(self, *args, preexec=None):
        return self.run_tool([QUILLON, "--rom-path", self.roms, "--headless", "--frames", "1", *args],
                             preexec=preexec)

    def test_a_miss_file_its_user_may_not_write_is_left_as_it_was(self):
        # Root may write any file, so the run is made as nobody then, in a
        # directory that nobody may write.
        os.chmod(self.dir, 0o755)
        out = self.path("out")
        os.mkdir(out)
        miss = os.path.join(out, "m.txt")
        with open(miss, "w") as f:
            f.write("000100\n")
        os.chmod(miss, 0o444)
        before = os.stat(miss)
        preexec = None
        if os.geteuid() == 0:
            os.chown(out, 65534, 65534)
            preexec = lambda: (os.setgid(65534), os.setuid(65534))
        result = self.run_quillon("--dump-misses", miss, preexec=preexec)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"error: cannot write {miss}\n", result.stderr)
        after = os.stat(miss)
        self.assertEqual((after.st_ino, after.st_uid), (before.st_ino, before.st_uid))
        self.assertEqual(os.listdir(out), ["m.txt"])

    def test_a_miss_file_named_by_a_link_to_nowhere_is_made_at_its_target(self):
        link = self.path("m.txt")
        os.symlink("lists/misses.txt", link)
        os.mkdir(self.path("lists"))
        result = self.run_quillon("--dump-misses", link)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(link))
        self.assertTrue(os.path.isfile(self.path("lists/misses.txt")))

    def test_a_rom_file_that_reads_shorter_than_its_size_is_named(self):
        # Kernel files say they hold a page and give a few bytes.
        short = [p for p in ("/sys/devices/system/cpu/online", "/sys/kernel/profiling")
                 if os.path.exists(p) and os.stat(p).st_size >= 4096]
        if not short:
            self.skipTest("no kernel file that reads shorter than its size")
        for name in ("417-p1.p1", "417-v1.v1"):
            with self.subTest(name):
                rom = os.path.join(self.roms, name)
                saved = os.readlink(rom)
                os.remove(rom)
                os.symlink(short[0], rom)
                result = self.run_quillon()
                os.remove(rom)
                os.symlink(saved, rom)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"error: cannot read {rom}\n", result.stderr)


class TranslatorInputs(HostileCase):
    def translate(self, *args):
        out = self.path("out")
        os.makedirs(out, exist_ok=True)
        return self.run_tool([TRANSLATE, "--rom-path", self.roms, "--out", out, "--units", "1", *args])

    def test_a_miss_file_that_is_not_a_regular_file_is_refused(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        for path in (fifo, "/dev/zero", self.dir):
            with self.subTest(path=path):
                result = self.translate("--misses", path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, f"error: {path} is not a regular file\n")
                self.assertEqual(os.listdir(self.path("out")), [])

    def test_failures_after_loading_the_set_release_it(self):
        # Under the address sanitizer a ROM set kept past the end is a leak.
        cases = {
            "missing output directory": (["--out", self.path("none")],
                                         f"error: cannot write {self.path('none')}/unit_00.cpp\n"),
            "unreadable miss file": (["--misses", self.dir], f"error: {self.dir} is not a regular file\n"),
        }
        for name, (args, err) in cases.items():
            with self.subTest(name):
                result = self.run_tool([TRANSLATE, "--rom-path", self.roms, "--out", self.path("out"), *args])
                self.assertEqual((result.returncode, result.stderr), (1, err))


if __name__ == "__main__":
    QUILLON, TRANSLATE, ROMS = map(os.path.abspath, sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main()
