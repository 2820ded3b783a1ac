#!/usr/bin/env python3
"""Builds a tiny project whose library comes from quillon_translation over a
ROM set, with a stand-in translator that logs the program ROM it read, and
checks when a build translates again: after a file of the set is replaced or
rewritten, whatever its modification time, and not after a build with no
change or a mere touch."""
import argparse
import os
import shutil
import subprocess
import sys

PROJECT = """\
cmake_minimum_required(VERSION 3.25)
project(rom_set_change LANGUAGES CXX)
set_property(GLOBAL APPEND PROPERTY JOB_POOLS translated_units=1)
add_executable(quillon_translate IMPORTED)
set_target_properties(quillon_translate PROPERTIES IMPORTED_LOCATION ${TRANSLATOR})
include(${QUILLON_SOURCE}/cmake/quillon_translation.cmake)
quillon_translation(translated ROM_DIR ${ROM_DIR} OUTPUT_DIR ${CMAKE_BINARY_DIR}/gen UNITS 1)
"""

TRANSLATOR = """\
#!{python}
import sys
args = sys.argv[1:]
roms, out = args[args.index("--rom-path") + 1], args[args.index("--out") + 1]
with open(roms + "/417-p1.p1") as f:
    program = f.read()
with open(roms + "/sp-s2.sp1") as f:
    system = f.read()
for name in ("entry_table.cpp", "unit_00.cpp"):
    with open(out + "/" + name, "w") as f:
        f.write("// " + program + "\\n")
with open({log!r}, "a") as f:
    f.write(program + " " + system + "\\n")
"""

OLD = 978307200  # 2001-01-01: older than anything the build wrote


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    project, roms, build = (os.path.join(work, d) for d in ("project", "roms", "build"))
    for d in (os.path.join(project, "recompiled"), roms):
        os.makedirs(d)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write(PROJECT)
    # quillon_translation adds the project's recompiled/image_check.cpp.
    open(os.path.join(project, "recompiled", "image_check.cpp"), "w").close()
    log = os.path.join(work, "translations.log")
    translator = os.path.join(work, "translate.py")
    with open(translator, "w") as f:
        f.write(TRANSLATOR.format(python=sys.executable, log=log))
    os.chmod(translator, 0o755)

    def write_rom(name, text, mtime=None):
        path = os.path.join(roms, name)
        with open(path, "w") as f:
            f.write(text)
        if mtime is not None:
            os.utime(path, (mtime, mtime))

    def translations():
        if not os.path.exists(log):
            return []
        with open(log) as f:
            return f.read().split("\n")[:-1]

    def build_and_expect(step, expected):
        result = subprocess.run([args.cmake, "--build", build], capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"{step}: the build failed\n{result.stdout}{result.stderr}")
        if translations() != expected:
            sys.exit(f"{step}: translations {translations()}, expected {expected}")

    write_rom("417-p1.p1", "first")
    write_rom("sp-s2.sp1", "bios")
    configure = subprocess.run(
        [args.cmake, "-S", project, "-B", build, "-G", args.generator,
         f"-DQUILLON_SOURCE={args.source}", f"-DROM_DIR={roms}", f"-DTRANSLATOR={translator}"],
        capture_output=True, text=True)
    if configure.returncode != 0:
        sys.exit(f"configure failed\n{configure.stdout}{configure.stderr}")

    build_and_expect("first build", ["first bios"])
    build_and_expect("build with no change", ["first bios"])
    os.utime(os.path.join(roms, "417-p1.p1"))
    build_and_expect("touched, same contents", ["first bios"])

    # A program ROM replaced by a file of the same size, older than the
    # translation.
    replacement = os.path.join(work, "replacement.p1")
    with open(replacement, "w") as f:
        f.write("later")
    os.utime(replacement, (OLD, OLD))
    os.replace(replacement, os.path.join(roms, "417-p1.p1"))
    build_and_expect("program ROM replaced by an older file", ["first bios", "later bios"])

    # The system ROM rewritten in place, same size, its time set back.
    write_rom("sp-s2.sp1", "BIOS", mtime=OLD)
    build_and_expect("system ROM rewritten", ["first bios", "later bios", "later BIOS"])
    print("ok: the translation follows the ROM set's contents")


if __name__ == "__main__":
    main()
