#!/usr/bin/env python3
"""run.sh as a user runs it: from a directory of the user's own, headless,
on the test cartridge and on a copy of its ROM set given with --rom-path.

The script runs in a copy of the sources kept under --work, with build trees
of its own: build/ and build-rom-set/, which every case shares (the ROM set
given with --rom-path and its system files are a configuration of
build-rom-set/). The copy is brought up to date with the sources (times
kept), so that only the first run builds the program from nothing."""
import argparse
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time

RUN_SECONDS = 1800  # the first run builds the program twice
STUCK_SECONDS = 300  # a run that only translates again takes seconds


def fail(message):
    sys.exit(f"FAILED: {message}")


def sync_tree(source, copy, skip):
    """Makes copy hold the files of source, leaving out the top-level entries
    for which skip(name) is true."""
    wanted = set()
    for directory, subdirs, files in os.walk(source):
        relative = os.path.relpath(directory, source)
        if relative == ".":
            subdirs[:] = [d for d in subdirs if not skip(d)]
            files = [f for f in files if not skip(f)]
        os.makedirs(os.path.join(copy, relative), exist_ok=True)
        for name in files:
            path = os.path.normpath(os.path.join(relative, name))
            wanted.add(path)
            mine, theirs = os.path.join(copy, path), os.path.join(source, path)
            a, b = os.stat(theirs), os.stat(mine) if os.path.exists(mine) else None
            if not b or (a.st_size, a.st_mtime_ns) != (b.st_size, b.st_mtime_ns):
                shutil.copy2(theirs, mine)
    for directory, subdirs, files in os.walk(copy):
        relative = os.path.relpath(directory, copy)
        if relative == ".":
            subdirs[:] = [d for d in subdirs if not skip(d)]
            files = [f for f in files if not skip(f)]
        for name in files:
            if os.path.normpath(os.path.join(relative, name)) not in wanted:
                os.remove(os.path.join(directory, name))


class XServer:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.name = ":" + f.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def x_server():
    """An X server of its own for a window run, or None without Xvfb."""
    return XServer() if shutil.which("Xvfb") else None


def without_override():
    """The prefix that makes root subject to file permissions; None when that
    cannot be had."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"] \
        if shutil.which("setpriv") else None


class Checkout:
    def __init__(self, source, work):
        self.root = os.path.join(work, "source")
        source = os.path.realpath(source)
        work = os.path.realpath(work)
        # Build trees and outputs are the copy's own; a --work inside the
        # sources is not copied into itself.
        inside = os.path.relpath(work, source).split(os.sep)[0]

        def skip(name):
            return name.startswith("build") or name in ("out", ".git", inside)

        sync_tree(source, self.root, skip)
        self.misses = os.path.join(self.root, "recompiled", "misses", "varnock.txt")
        self.out = os.path.join(self.root, "out")

    def environment(self, env=None):
        """The caller's environment, without a display."""
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUILLON_RECORD_MISSES")}
        environment.update(env or {})
        return environment

    def run(self, caller, *args, env=None, prefix=(), timeout=RUN_SECONDS, script="run.sh", stdin=None):
        """Runs run.sh (or another script of the sources) from the directory
        caller; returns status and stderr."""
        result = subprocess.run([*prefix, os.path.join(self.root, script), *args],
                                cwd=caller, env=self.environment(env), stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=timeout)
        return result.returncode, result.stdout

    def run_ok(self, caller, *args, **options):
        status, output = self.run(caller, *args, **options)
        if status != 0:
            fail(f"{options.get('script', 'run.sh')} {' '.join(args)} ended with status "
                 f"{status}\n{output}")
        return output

    def cached(self, name, build="build-rom-set"):
        """The value of a cache entry of a build tree."""
        with open(os.path.join(self.root, build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.rstrip("\n").split("=", 1)[1]
        return None

    def configured_for(self, what, rom_dir, bios_dir="", bios=""):
        """build-rom-set translates the set in rom_dir with the system ROM
        bios in bios_dir ("": the defaults)."""
        found = tuple(self.cached(name) for name in
                      ("QUILLON_ROM_DIR", "QUILLON_BIOS_DIR", "QUILLON_BIOS"))
        if found != (rom_dir, bios_dir, bios):
            fail(f"{what}: build-rom-set translates {found}, expected {(rom_dir, bios_dir, bios)}")

    def configure_stamp(self):
        """What changes whenever the tree is configured: the build file it
        writes anew."""
        status = os.stat(os.path.join(self.root, "build", "build.ninja"))
        return status.st_ino, status.st_mtime_ns


def closing_line(output):
    lines = [l for l in output.splitlines() if l.startswith(("no display:", "headless:"))]
    if not lines:
        fail(f"no closing line\n{output}")
    return lines[-1]


def native_share(output):
    found = re.findall(r"^\[exec\] .*\(([0-9.]+)% native\)", output, re.M)
    if not found:
        fail(f"no [exec] line\n{output}")
    return float(found[-1])


def uncovered(output):
    found = re.findall(r"^\[exec\] native .*, ([0-9]+) uncovered entry points", output, re.M)
    if not found:
        fail(f"no [exec] line\n{output}")
    return int(found[-1])


def check_program_alone(build_dir):
    """The build tree holds the program and none of the tests or benchmarks."""
    if not os.path.exists(os.path.join(build_dir, "quillon")):
        fail(f"{build_dir} holds no quillon")
    extra = []
    for directory, _, files in os.walk(build_dir):
        for name in files:
            path = os.path.join(directory, name)
            if (re.search(r"_(tests|bench)$", name) or name == "quillon_exerciser") \
                    and os.access(path, os.X_OK):
                extra.append(os.path.relpath(path, build_dir))
    if extra:
        fail(f"run.sh built more than the program: {extra[:5]}")


def outputs_of_the_run(checkout, caller, args, expected):
    """The closing line names what this run wrote in out/, and only that."""
    os.makedirs(checkout.out, exist_ok=True)
    for name in ("frame60.png", "frame300.png", "frame599.png", "run.wav"):
        with open(os.path.join(checkout.out, name), "w") as f:
            f.write("left by an earlier run")
    start = time.time()
    line = closing_line(checkout.run_ok(caller, *args))
    named = re.findall(r"[\w.]+\.(?:png|wav)", line)
    if sorted(named) != sorted(expected):
        fail(f"run.sh {' '.join(args)}: closing line names {named}, expected {expected}\n{line}")
    for name in named:
        if os.stat(os.path.join(checkout.out, name)).st_mtime < start - 1:
            fail(f"run.sh {' '.join(args)}: out/{name} was not written by this run")


def session_processes(session):
    """The processes left in a session."""
    left = []
    for name in os.listdir("/proc"):
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[3]) == session and fields[0] != "Z":
            left.append(int(name))
    return left


def signalled_run_ends_with_quillon(checkout, caller, sig):
    last_shot = os.path.join(checkout.out, "frame599.png")
    if os.path.exists(last_shot):
        os.remove(last_shot)
    run = subprocess.Popen([os.path.join(checkout.root, "run.sh"), "--frames", "-1"], cwd=caller,
                           env=checkout.environment(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        # Past its last screenshot, so that a quit leaves nothing unwritten.
        deadline = time.time() + STUCK_SECONDS
        while run.poll() is None and not os.path.exists(last_shot) and time.time() < deadline:
            time.sleep(0.1)
        if run.poll() is not None or not os.path.exists(last_shot):
            fail(f"run.sh --frames -1 did not run on\n{run.communicate()[0]}")
        os.kill(run.pid, sig)
        output = run.communicate(timeout=60)[0]
    except subprocess.TimeoutExpired:
        fail(f"run.sh did not end after {sig.name}: quillon kept running")
    finally:
        left = session_processes(run.pid)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        run.wait()
    if left:
        fail(f"{sig.name}: run.sh ended and left {left} running")
    if sig == signal.SIGHUP:
        if run.returncode != -sig or "no display:" in output:
            fail(f"{sig.name}: status {run.returncode}\n{output}")
    elif run.returncode != 0 or "run.wav" not in closing_line(output):
        fail(f"{sig.name}: status {run.returncode}\n{output}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--roms", required=True, help="the test cartridge's ROM set")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.roms, "417-p1.p1")):
        print(f"skipped: no test cartridge in {args.roms}")
        return 77

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    checkout = Checkout(args.source, work)
    caller = os.path.join(work, "caller")
    shutil.rmtree(caller, ignore_errors=True)
    os.makedirs(caller)

    # The test cartridge: the program alone is built; outputs as asked.
    outputs_of_the_run(checkout, caller, ["--frames", "100"], ["frame60.png", "run.wav"])
    check_program_alone(os.path.join(checkout.root, "build"))
    # The usage text alone leaves the last run's outputs in out/; with
    # nothing changed the tree is not configured again.
    configured = checkout.configure_stamp()
    status, output = checkout.run(caller, "--help", timeout=RUN_SECONDS)
    if status != 0 or not os.path.exists(os.path.join(checkout.out, "frame60.png")):
        fail(f"run.sh --help: status {status}, out/ holds {sorted(os.listdir(checkout.out))}\n{output}")
    if checkout.configure_stamp() != configured:
        fail("a run with nothing changed configured the tree again")
    # --headless where a display is set (one that cannot be reached, say)
    # runs as without one, writing in out/.
    status, output = checkout.run(caller, "--headless", "--frames", "100",
                                  env={"DISPLAY": ":quillon-none"}, timeout=STUCK_SECONDS)
    if status != 0 or not closing_line(output).startswith("headless:") \
            or "frame60.png" not in closing_line(output):
        fail(f"run.sh --headless with a display set: status {status}\n{output}")
    # A run that fails before it writes anything (a mistyped option, a
    # missing script) leaves the last run's outputs in out/ as they were.
    last = {}
    for name in ("frame60.png", "run.wav"):
        with open(os.path.join(checkout.out, name), "rb") as f:
            last[name] = f.read()
    for bad in (["--frame", "100"], ["--frames", "100", "--input", "no-such-script.txt"]):
        status, output = checkout.run(caller, *bad)
        kept = {}
        for name in last:
            if os.path.exists(os.path.join(checkout.out, name)):
                with open(os.path.join(checkout.out, name), "rb") as f:
                    kept[name] = f.read()
        if status == 0 or kept != last:
            fail(f"run.sh {' '.join(bad)}: status {status}, out/ keeps {sorted(kept)} of "
                 f"{sorted(last)}\n{output}")

    # Two runs at once in one tree: the second waits for the first's build
    # (each relinks the program here), and a headless run's outputs stay
    # its own until it ends.
    for _ in range(3):
        os.utime(os.path.join(checkout.root, "driver", "main.cpp"))
        env = checkout.environment({"DISPLAY": ":quillon-none"})
        runs = [subprocess.Popen([os.path.join(checkout.root, "run.sh"), "--help"], cwd=caller, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                for _ in range(2)]
        for run in runs:
            output = run.communicate(timeout=RUN_SECONDS)[0]
            if run.returncode != 0:
                fail(f"two builds at once: status {run.returncode}\n{output}")
    wav, last_shot = (os.path.join(checkout.out, name) for name in ("run.wav", "frame599.png"))
    for path in (wav, last_shot):
        if os.path.exists(path):
            os.remove(path)
    first = subprocess.Popen([os.path.join(checkout.root, "run.sh"), "--frames", "-1"], cwd=caller,
                             env=checkout.environment(), stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        # Past its last screenshot, so that a quit leaves nothing unwritten.
        deadline = time.time() + STUCK_SECONDS
        while first.poll() is None and not os.path.exists(last_shot) and time.time() < deadline:
            time.sleep(0.1)
        status, output = checkout.run(caller, "--frames", "10", timeout=STUCK_SECONDS)
        if status != 1 or "another headless run" not in output.splitlines()[-1]:
            fail(f"a second run beside a headless one: status {status}\n{output}")
        if first.poll() is not None or not all(os.path.exists(p) for p in (wav, last_shot)):
            fail("the first run lost its outputs to the second")
    finally:
        os.killpg(first.pid, signal.SIGINT)  # as Ctrl-C at a terminal
        first_output = first.communicate(timeout=STUCK_SECONDS)[0]
    if first.returncode != 0 or "run.wav" not in closing_line(first_output):
        fail(f"the first run: status {first.returncode}\n{first_output}")

    # A signal sent to run.sh alone, not to its process group, reaches
    # quillon too, and run.sh ends as quillon ends: after a quit signal
    # with its closing line and status 0, killed by SIGHUP without one.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signalled_run_ends_with_quillon(checkout, caller, sig)
    # quillon reads the standard input that run.sh was given.
    script = os.path.join(caller, "buttons.txt")
    with open(script, "w") as f:
        f.write("10-20 start\n")
    with open(script) as stdin:
        checkout.run_ok(caller, "--frames", "30", "--input", "/dev/stdin", stdin=stdin)

    # A ROM set named by a path relative to the caller's directory, and
    # outputs there too.
    shutil.copytree(args.roms, os.path.join(caller, "myroms"))
    with open(os.path.join(caller, "script.txt"), "w") as f:
        f.write("10-20 start\n")
    checkout.run_ok(caller, "--rom-path", "myroms", "--frames", "30", "--wav", "mine.wav",
                    "--screenshot", "20:shot.png", "--input", "script.txt",
                    "--record", "clip.mp4", "--dump-misses", "mine.txt")
    for name in ("mine.wav", "shot.png", "clip.mp4", "mine.txt"):
        if not os.path.isfile(os.path.join(caller, name)):
            fail(f"{name} was not written in the caller's directory")
    checkout.configured_for("run.sh --rom-path myroms", os.path.join(caller, "myroms"))
    check_program_alone(os.path.join(checkout.root, "build-rom-set"))

    # Each run teaches the next build: the entry points the interpreter ran
    # go into the set's miss file, which the next build translates.
    open(checkout.misses, "w").close()
    checkout.run_ok(caller, "--rom-path", "myroms", "--frames", "300",
                    env={"QUILLON_RECORD_MISSES": "0"})
    if os.path.getsize(checkout.misses) != 0:
        fail("a run with QUILLON_RECORD_MISSES=0 recorded entry points")
    first = checkout.run_ok(caller, "--rom-path", "myroms", "--frames", "300")
    with open(checkout.misses) as f:
        recorded = f.read().split()
    if not recorded:
        fail(f"the first run recorded no entry point\n{first}")
    if len(recorded) != uncovered(first):
        fail(f"the miss file holds {recorded} after a run that met {uncovered(first)}\n{first}")
    second = checkout.run_ok(caller, "--rom-path", "myroms", "--frames", "300")
    if "Translating the 68000 code" not in second:
        fail(f"the next build did not translate with the grown miss file\n{second}")
    with open(checkout.misses) as f:
        kept = f.read().split()
    if not set(recorded) <= set(kept):
        fail(f"the miss file lost entries: {recorded} then {kept}")
    if native_share(second) < native_share(first):
        fail(f"native share {native_share(first)}% then {native_share(second)}%\n{second}")
    third = checkout.run_ok(caller, "--rom-path", "myroms", "--frames", "300")
    if "Translating the 68000 code" in third:
        fail(f"a run that found nothing new made the next build translate again\n{third}")

    # So does a game played in a window.
    display = x_server()
    if display is None:
        print("skipped: a window run (no Xvfb)")
    else:
        try:
            output = checkout.run_ok(caller, "--rom-path", "myroms", "--frames", "10", "--mute",
                                     env={"DISPLAY": display.name, "SDL_VIDEODRIVER": "x11"})
        finally:
            display.stop()
        if f"{checkout.misses} now lists" not in output:
            fail(f"a window run recorded nothing\n{output}")

    # Screenshots are asked for only inside the frame count.
    for frames, expected in (([], ["frame60.png", "frame300.png", "frame599.png", "run.wav"]),
                             (["--frames", "300"], ["frame60.png", "run.wav"]),
                             (["--frames", "301"], ["frame60.png", "frame300.png", "run.wav"]),
                             (["--frames", "0"], ["run.wav"])):
        outputs_of_the_run(checkout, caller, ["--rom-path", "myroms", *frames], expected)
    # ... and only while the 64 that quillon takes leave room for them.
    for count, expected in ((62, ["frame60.png", "frame300.png", "run.wav"]), (64, ["run.wav"])):
        shots = [a for n in range(count) for a in ("--screenshot", f"{n}:shot{n}.png")]
        outputs_of_the_run(checkout, caller, ["--frames", "400", *shots], expected)

    # A directory that cannot be entered is refused before anything is
    # configured.
    prefix = without_override()
    if prefix is None:
        print("skipped: an unsearchable ROM directory (root without setpriv)")
    else:
        locked = os.path.join(caller, "locked")
        shutil.copytree(args.roms, locked)
        os.chmod(locked, stat.S_IRUSR | stat.S_IWUSR)
        cache = os.path.join(checkout.root, "build-rom-set", "CMakeCache.txt")
        with open(cache) as f:
            before = f.read()
        status, output = checkout.run(caller, "--rom-path", "locked", "--frames", "1",
                                      prefix=prefix)
        os.chmod(locked, stat.S_IRWXU)
        if status == 0 or "locked" not in output.splitlines()[-1]:
            fail(f"an unsearchable directory: status {status}\n{output}")
        with open(cache) as f:
            if f.read() != before:
                fail("an unsearchable directory: build-rom-set was configured again")

    # The system files in a directory of their own, the system ROM under
    # another name: update_misses.sh and run.sh translate with those that
    # quillon runs (a routine made from other images gives a warning; the
    # sp-s2.sp1 beside them differs from the one named), each from a tree
    # configured otherwise. Directory names are taken as they stand, also
    # with a leading dash, a CDPATH that holds another directory of that
    # name, blanks and ";".
    game, system = "-game [v2];1", "sys [v2];1"
    elsewhere = os.path.join(work, "elsewhere")
    for directory in (os.path.join(caller, game), os.path.join(elsewhere, game)):
        shutil.rmtree(directory, ignore_errors=True)
        shutil.copytree(args.roms, directory)
    shutil.rmtree(os.path.join(caller, system), ignore_errors=True)
    os.makedirs(os.path.join(caller, system))
    for name in ("sp-s2.sp1", "sfix.sfix", "sm1.sm1", "000-lo.lo"):
        os.rename(os.path.join(caller, game, name), os.path.join(caller, system, name))
    os.rename(os.path.join(caller, system, "sp-s2.sp1"), os.path.join(caller, system, "asia.sp1"))
    with open(os.path.join(caller, system, "asia.sp1"), "rb") as f:
        other = bytearray(f.read())
    other[-1] ^= 0xFF
    with open(os.path.join(caller, system, "sp-s2.sp1"), "wb") as f:
        f.write(other)
    apart = ["--rom-path", game, "--bios-path", system, "--bios", "asia.sp1"]
    expected = (os.path.join(caller, game), os.path.join(caller, system), "asia.sp1")
    output = checkout.run_ok(caller, *apart, script="tools/update_misses.sh",
                             env={"FRAMES": "30", "CDPATH": elsewhere})
    checkout.configured_for("update_misses.sh with the system files apart", *expected)
    if "warning:" in output:
        fail(f"update_misses.sh with the system files apart: not built for this set\n{output}")
    # Back to the system files beside the game's ...
    output = checkout.run_ok(caller, "--rom-path", "myroms", "--frames", "5")
    checkout.configured_for("run.sh --rom-path myroms again", os.path.join(caller, "myroms"))
    if "warning:" in output:
        fail(f"run.sh --rom-path myroms again: not built for this set\n{output}")
    # ... and apart again.
    output = checkout.run_ok(caller, *apart, "--frames", "5", env={"CDPATH": elsewhere})
    checkout.configured_for("run.sh with the system files apart", *expected)
    if "warning:" in output or native_share(output) == 0:
        fail(f"run.sh with the system files apart: not built for this set\n{output}")

    # The test cartridge's list is started afresh (here in build/); a pass
    # that fails puts the old one back. System files go with a ROM set only.
    testcart = os.path.join(checkout.root, "recompiled", "misses", "testcart.txt")
    with open(testcart) as f:
        listed = f.read()
    status, output = checkout.run(caller, "--bios-path", system, script="tools/update_misses.sh")
    if status != 2 or "--bios-path and --bios go with --rom-path" not in output:
        fail(f"update_misses.sh --bios-path alone: status {status}\n{output}")
    status, output = checkout.run(caller, os.path.join(checkout.root, "build"), "--",
                                  "--no-such-option", script="tools/update_misses.sh",
                                  env={"FRAMES": "5"})
    if status != 1 or "update_misses: the run failed" not in output:
        fail(f"update_misses.sh with a failing run: status {status}\n{output}")
    with open(testcart) as f:
        if f.read() != listed:
            fail("update_misses.sh left the test cartridge's list changed after a failed pass")

    # A ROM set that the translator refuses fails the build; run.sh ends
    # with a line of its own that points at the build's error lines.
    incomplete = os.path.join(caller, "incomplete")
    shutil.rmtree(incomplete, ignore_errors=True)
    shutil.copytree(args.roms, incomplete)
    os.remove(os.path.join(incomplete, "417-v2.v2"))
    status, output = checkout.run(caller, "--rom-path", "incomplete", "--frames", "1",
                                  timeout=STUCK_SECONDS)
    lines = output.splitlines()
    if status == 0 or not any(l.startswith("error: ") for l in lines) or lines[-1] != \
            "run.sh: building quillon for incomplete failed; the error lines above say why":
        fail(f"run.sh with an incomplete ROM set: status {status}\n{output}")
    print("ok: run.sh")
    return 0


if __name__ == "__main__":
    sys.exit(main())
