#!/usr/bin/env python3
"""Builds a tiny project whose library comes from quillon_translation over a
ROM set, with a stand-in translator that logs the program ROM it read, and
checks when a build translates again: after a file of the set or a miss
file is replaced or rewritten with other contents, whatever its times, and
not after a build with no change, a mere touch, a miss file rewritten with
the same list or a change to a file outside the set; what is not a regular file in
the directory neither blocks nor fails the build. The system files may be kept
in a directory of their own."""
import argparse
import os
import shutil
import signal
import stat
import subprocess
import sys

PROJECT = """\
cmake_minimum_required(VERSION 3.25)
project(rom_set_change LANGUAGES CXX)
set_property(GLOBAL APPEND PROPERTY JOB_POOLS translated_units=1)
add_executable(quillon_translate IMPORTED)
set_target_properties(quillon_translate PROPERTIES IMPORTED_LOCATION ${TRANSLATOR})
include(${QUILLON_SOURCE}/cmake/quillon_translation.cmake)
quillon_translation(translated ROM_DIR "${ROM_DIR}" BIOS_DIR "${BIOS_DIR}" BIOS "${BIOS}"
                    OUTPUT_DIR ${CMAKE_BINARY_DIR}/gen UNITS 1 MISSES ${MISS_FILE})
"""

TRANSLATOR = """\
#!{python}
import sys
args = sys.argv[1:]
def value(option):
    return args[args.index(option) + 1]
roms, out = value("--rom-path"), value("--out")
with open(roms + "/417-p1.p1") as f:
    program = f.read()
with open(value("--bios-path") + "/" + value("--bios")) as f:
    system = f.read()
for name in ("entry_table.cpp", "unit_00.cpp"):
    with open(out + "/" + name, "w") as f:
        f.write("// " + program + "\\n")
with open({log!r}, "a") as f:
    f.write(program + " " + system + "\\n")
"""

OLD = 978307200  # 2001-01-01: older than anything the build wrote
BUILD_SECONDS = 60  # a build that takes longer hangs


def without_override():
    """The prefix that makes root subject to file permissions, so that an
    unreadable file is unreadable; None when that cannot be had."""
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv"):
        return ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"]
    return None


class RomSet:
    """A ROM directory, a tiny project translating it and its builds. The
    system files are in the directory bios_dir_name, or in the ROM directory
    when it is None; the system ROM is named bios, or sp-s2.sp1 when it is
    empty."""

    def __init__(self, args, work, rom_dir_name, bios_dir_name=None, bios=""):
        self.cmake = args.cmake
        self.project, self.roms, self.build = (
            os.path.join(work, d) for d in ("project", rom_dir_name, "build"))
        self.bios_dir = os.path.join(work, bios_dir_name) if bios_dir_name else self.roms
        self.bios = bios or "sp-s2.sp1"
        for d in {os.path.join(self.project, "recompiled"), self.roms, self.bios_dir}:
            os.makedirs(d)
        with open(os.path.join(self.project, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        # quillon_translation adds the project's recompiled/image_check.cpp.
        open(os.path.join(self.project, "recompiled", "image_check.cpp"), "w").close()
        self.log = os.path.join(work, "translations.log")
        translator = os.path.join(work, "translate.py")
        with open(translator, "w") as f:
            f.write(TRANSLATOR.format(python=sys.executable, log=self.log))
        os.chmod(translator, 0o755)
        self.write("417-p1.p1", "first")
        self.write_system(self.bios, "bios")
        self.write("417-s1.s1", "fix")
        self.misses = os.path.join(work, "misses.txt")
        with open(self.misses, "w") as f:
            f.write("000400\n")
        configure = subprocess.run(
            [args.cmake, "-S", self.project, "-B", self.build, "-G", args.generator,
             f"-DQUILLON_SOURCE={args.source}", f"-DROM_DIR={self.roms}",
             f"-DBIOS_DIR={self.bios_dir if bios_dir_name else ''}", f"-DBIOS={bios}",
             f"-DTRANSLATOR={translator}", f"-DMISS_FILE={self.misses}"],
            capture_output=True, text=True)
        if configure.returncode != 0:
            sys.exit(f"configure failed\n{configure.stdout}{configure.stderr}")

    def path(self, name):
        return os.path.join(self.roms, name)

    def write(self, name, text, mtime_ns=None):
        with open(self.path(name), "w") as f:
            f.write(text)
        if mtime_ns is not None:
            os.utime(self.path(name), ns=(mtime_ns, mtime_ns))

    def write_system(self, name, text):
        with open(os.path.join(self.bios_dir, name), "w") as f:
            f.write(text)

    def replace(self, name, text, mtime_ns):
        """Puts a new file (a new inode) with the given time in name's place."""
        staged = self.path(name + ".new")
        with open(staged, "w") as f:
            f.write(text)
        os.utime(staged, ns=(mtime_ns, mtime_ns))
        os.replace(staged, self.path(name))

    def release_readers(self):
        """Lets a process left waiting to read one of the FIFOs go on (ninja
        runs its commands in process groups of their own)."""
        for name in os.listdir(self.roms):
            if stat.S_ISFIFO(os.lstat(self.path(name)).st_mode):
                try:
                    os.close(os.open(self.path(name), os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass

    def translations(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().split("\n")[:-1]

    def build_and_expect(self, step, expected, prefix=()):
        # A session of its own, so that a build stuck on a file is killed whole.
        build = subprocess.Popen([*prefix, self.cmake, "--build", self.build],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, start_new_session=True)
        try:
            output, _ = build.communicate(timeout=BUILD_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(build.pid, signal.SIGKILL)
            build.communicate()
            self.release_readers()
            sys.exit(f"{step}: the build did not end within {BUILD_SECONDS} s")
        if build.returncode != 0:
            sys.exit(f"{step}: the build failed\n{output}")
        if self.translations() != expected:
            sys.exit(f"{step}: translations {self.translations()}, expected {expected}")


def follows_contents(args, work, rom_dir_name):
    """The translation follows the contents of the set's files, however they
    are replaced, in a ROM directory of the given name."""
    rom_set = RomSet(args, work, rom_dir_name)
    done = ["first bios"]
    rom_set.build_and_expect("first build", done)
    rom_set.build_and_expect("build with no change", done)
    os.utime(rom_set.path("417-p1.p1"))
    rom_set.build_and_expect("touched, same contents", done)

    # A program ROM replaced by a file of the same size, older than the
    # translation.
    rom_set.replace("417-p1.p1", "later", OLD * 10**9)
    done.append("later bios")
    rom_set.build_and_expect("program ROM replaced by an older file", done)

    # The system ROM rewritten in place, same size, its time set back.
    rom_set.write("sp-s2.sp1", "BIOS", mtime_ns=OLD * 10**9)
    done.append("later BIOS")
    rom_set.build_and_expect("system ROM rewritten", done)

    # Same size and the very same time, to the nanosecond: once as a new
    # file renamed over the old one, once rewritten in place.
    time_ns = os.stat(rom_set.path("417-p1.p1")).st_mtime_ns
    rom_set.replace("417-p1.p1", "third", time_ns)
    done.append("third BIOS")
    rom_set.build_and_expect("replaced, time kept", done)
    rom_set.write("417-p1.p1", "fifth", mtime_ns=time_ns)
    done.append("fifth BIOS")
    rom_set.build_and_expect("rewritten in place, time kept", done)

    # A miss file rewritten with the same list, as every run that records
    # into it does, leaves the translation as it is; a grown one does not.
    with open(rom_set.misses, "w") as f:
        f.write("000400\n")
    rom_set.build_and_expect("miss file rewritten, same list", done)
    with open(rom_set.misses, "w") as f:
        f.write("000400\n000500\n")
    done.append("fifth BIOS")
    rom_set.build_and_expect("miss file grown", done)
    return rom_set


def other_files(args, work):
    """Only the set's own files count, and what is not a regular file in the
    directory neither blocks nor fails the build."""
    rom_set = RomSet(args, work, "roms")
    done = ["first bios"]
    rom_set.build_and_expect("first build", done)

    os.mkfifo(rom_set.path("stray"))
    os.symlink("nowhere", rom_set.path("dangling"))
    with open(rom_set.path("notes.txt"), "w") as f:
        f.write("not a ROM")
    rom_set.build_and_expect("stray FIFO, dangling link and text file", done)
    with open(rom_set.path("notes.txt"), "w") as f:
        f.write("another text")
    rom_set.build_and_expect("a file outside the set changed", done)
    # The descriptor's other texts (its include line, the game's title) are
    # not file names of the set.
    with open(rom_set.path("Varnock"), "w") as f:
        f.write("the title, not a ROM")
    rom_set.build_and_expect("a file named like the game's title", done)

    # A file of the set that is a FIFO or a dangling link is not read; the
    # translator runs again when it changes and says what is wrong with it.
    os.remove(rom_set.path("417-s1.s1"))
    os.mkfifo(rom_set.path("417-s1.s1"))
    done.append("first bios")
    rom_set.build_and_expect("a set file became a FIFO", done)
    os.remove(rom_set.path("417-s1.s1"))
    os.symlink("nowhere", rom_set.path("417-s1.s1"))
    done.append("first bios")
    rom_set.build_and_expect("a set file became a dangling link", done)
    os.remove(rom_set.path("417-s1.s1"))
    rom_set.write("417-s1.s1", "fix")
    done.append("first bios")
    rom_set.build_and_expect("the set file is back", done)

    # A set file may be a link to the file kept elsewhere.
    kept = os.path.join(work, "kept.p1")
    with open(kept, "w") as f:
        f.write("first")
    os.remove(rom_set.path("417-p1.p1"))
    os.symlink(kept, rom_set.path("417-p1.p1"))
    rom_set.build_and_expect("the program ROM became a link", done)
    with open(kept, "w") as f:
        f.write("other")
    done.append("other bios")
    rom_set.build_and_expect("the linked file changed", done)

    prefix = without_override()
    if prefix is None:
        print("skipped: unreadable files (running as root without setpriv)")
        return
    with open(rom_set.path("secret"), "w") as f:
        f.write("x")
    os.chmod(rom_set.path("secret"), 0)
    rom_set.build_and_expect("stray unreadable file", done, prefix)
    rom_set.write("417-s1.s1", "FIX")
    os.chmod(rom_set.path("417-s1.s1"), 0)
    done.append("other bios")
    rom_set.build_and_expect("an unreadable set file", done, prefix)
    os.chmod(rom_set.path("417-s1.s1"), 0o644)
    done.append("other bios")
    rom_set.build_and_expect("the set file readable again", done, prefix)


def system_files_apart(args, work):
    """The system files in a directory of their own, the system ROM under
    another name: those are the set's system files, not the ones beside the
    game's."""
    rom_set = RomSet(args, work, "game", "sys [v2];1", "asia;1.sp1")
    rom_set.write("sp-s2.sp1", "ignored")
    done = ["first bios"]
    rom_set.build_and_expect("first build", done)
    rom_set.write("sp-s2.sp1", "still ignored")
    rom_set.write("sfix.sfix", "ignored too")
    rom_set.build_and_expect("system files beside the game's changed", done)
    rom_set.write_system("asia;1.sp1", "BIOS")
    done.append("first BIOS")
    rom_set.build_and_expect("the system ROM changed", done)
    rom_set.write_system("sfix.sfix", "system fix")
    done.append("first BIOS")
    rom_set.build_and_expect("another system file changed", done)
    rom_set.write("417-p1.p1", "later")
    done.append("later BIOS")
    rom_set.build_and_expect("the program ROM changed", done)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    # Directory names are taken as they stand, never as patterns or lists.
    for index, name in enumerate(["roms", "varnock [v2]", "roms*", "var;nock"]):
        follows_contents(args, os.path.join(work, f"contents{index}"), name)
    other_files(args, os.path.join(work, "other"))
    system_files_apart(args, os.path.join(work, "apart"))
    print("ok: the translation follows the ROM set's contents")


if __name__ == "__main__":
    main()
