// The program as users start it: exit statuses and messages, with ROM sets
// built in temporary directories. Nothing ever goes to standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/driver/rom_fixture.h"
#include "tests/driver/usage_text.h"

namespace {

// The full path doubles as argv[0] in run_program, and expected_usage takes the same string, so
// the usage text is compared for exactly the path the program was started by.
const std::string program = QUILLON_PROGRAM;

// Puts dir in place of each '@', so a table row can name a directory that does not exist until its
// test runs: "@/none.txt" becomes dir + "/none.txt". The search restarts from the front after each
// replacement, so dir must not contain '@' itself, or the loop would never end.
std::string fill(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
    return text;
}

// Each row expects the usage text on standard error, even for --help, which still ends with status
// 0. The two rows mixing --help with --bogus pin down that arguments are taken left to right and
// that the first one to decide the outcome wins.
TEST(Program, UsageTextAndStatuses) {
    std::vector<std::string> many;
    // 65 options, numbered 0 to 64, are one more than the 64 the program accepts.
    for (int i = 0; i < 65; ++i)
        many.insert(many.end(), {"--screenshot", std::to_string(i) + ":s.png"});
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line;  // before the usage text
    } rows[] = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"--help", "--bogus"}, 0, ""},
        {{"--bogus", "--help"}, 2, "error: unknown argument '--bogus'\n"},
        {{"-H"}, 2, "error: unknown argument '-H'\n"},
        {{"-hh"}, 2, "error: unknown argument '-hh'\n"},
        {{"--rom-path"}, 2, "error: --rom-path needs a value\n"},
        {{"--frames"}, 2, "error: --frames needs a value\n"},
        {{"--frames", "--help"},
         2,
         ""},  // --help is the value of --frames; then the frame count is 0 ...
        {{"--screenshot", "10"}, 2, "error: --screenshot '10' is not N:FILE\n"},
        {{"--screenshot", "5:"}, 2, "error: --screenshot '5:' names no file\n"},
        {many, 2, "error: more than 64 --screenshot options\n"},
    };
    // The directory stays empty for all rows, so a run that gets past its arguments finds no
    // "roms" directory to load from.
    temp_dir cwd;
    for (const auto& r : rows) {
        // The arguments are joined only to label failures. The label is cut at 80 characters
        // because the last row has 130 arguments.
        std::string joined;
        for (const std::string& a : r.args) joined += a + " ";
        SCOPED_TRACE(joined.substr(0, 80));
        program_result result = run_program(program, r.args, cwd.path);
        // Picks out the row where --help is swallowed as a value. The row with "--frames" alone
        // has one argument, so it still goes through the usage checks below.
        if (r.args.size() == 2 && r.args[0] == "--frames") {
            // ... and the run goes on to the ROM set, which is missing here.
            EXPECT_EQ(result.status, 1);
            continue;
        }
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, r.line + expected_usage(program));
    }
}

// Lines of an empty ROM directory, in loading order.
std::string cannot_open_all(const std::string& dir) {
    // The list stops short of the two V-ROMs: with these files missing, the expected output ends
    // without naming them. The order matters, since the result is compared with the whole of
    // standard error.
    std::string out;
    for (const char* name :
         {"417-p1.p1", "sp-s2.sp1", "sfix.sfix", "sm1.sm1", "000-lo.lo", "417-c1.c1", "417-c2.c2",
          "417-c3.c3", "417-c4.c4", "417-s1.s1", "417-m1.m1"})
        out += "error: cannot open " + dir + "/" + name + "\n";
    return out;
}

// Closing lines of a failed load. The first is expected when a file could not be opened or is not
// a regular file, even if another file is also the wrong size; the second when the game files are
// present but their sizes do not fit. Faults in the V-ROMs, the script or the minimum sizes of the
// other images end with neither.
const std::string missing = "error: missing ROM files; see docs/running.md for the expected set\n";
const std::string unusable = "error: unusable ROM files; see docs/running.md for the expected set\n";

// Without options the files are looked up in "roms" under the working directory. --rom-path alone
// moves all of them, while --bios-path takes only the system files elsewhere and --bios renames
// the system ROM, as the third row shows with x and y.
TEST(Program, EmptyDirectoriesAndDefaultPaths) {
    temp_dir cwd;
    // This directory exists but holds nothing, whereas "roms", "x" and "y" do not exist at all;
    // both cases must give the same messages.
    mkdir(cwd.file("empty").c_str(), 0755);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{}, cannot_open_all("roms") + missing},
        {{"--rom-path", cwd.file("empty")}, cannot_open_all(cwd.file("empty")) + missing},
        {{"--rom-path", "x", "--bios-path", "y", "--bios", "uni.rom"},
         "error: cannot open x/417-p1.p1\n"
         "error: cannot open y/uni.rom\n"
         "error: cannot open y/sfix.sfix\n"
         "error: cannot open y/sm1.sm1\n"
         "error: cannot open y/000-lo.lo\n"
         "error: cannot open x/417-c1.c1\n"
         "error: cannot open x/417-c2.c2\n"
         "error: cannot open x/417-c3.c3\n"
         "error: cannot open x/417-c4.c4\n"
         "error: cannot open x/417-s1.s1\n"
         "error: cannot open x/417-m1.m1\n" +
             missing},
    };
    // No row passes --headless or a frame count, because each run is expected to end while
    // loading.
    for (const auto& r : rows) {
        program_result result = run_program(program, r.args, cwd.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, r.err);
    }
}

// Each row damages a complete set in one way and compares the whole of standard error, so an extra
// message, a lost one or a changed order fails the row too. The frame count is 0, so a fault must
// be reported during set-up.
TEST(Program, FaultyRomSets) {
    const struct {
        const char* name;
        // Called after the complete set has been written, so it only has to remove or overwrite
        // what the row is about.
        std::function<void(const temp_dir&)> spoil;
        std::vector<std::string> extra_args;
        std::string err;  // "@" stands for the directory
    } rows[] = {
        {"short P-ROM",
         [](const temp_dir& d) { d.write("417-p1.p1", fixture_bytes("p", 0x100000)); },
         {},
         "error: 417-p1.p1 is smaller than the layout expects\n" + unusable},
        {"64 KB system ROM",
         [](const temp_dir& d) { d.write("sp-s2.sp1", fixture_bytes("s", 0x10000)); },
         {},
         "error: sp-s2.sp1 is not a 128 KB system ROM\n"},
        {"system ROM named by --bios missing",
         [](const temp_dir&) {},
         {"--bios", "other.sp1"},
         "error: cannot open @/other.sp1\n" + missing},
        {"one C-ROM half missing",
         [](const temp_dir& d) { d.remove("417-c2.c2"); },
         {},
         "error: cannot open @/417-c2.c2\n" + missing},
        {"sprite files of both pairs missing",
         [](const temp_dir& d) {
             // 417-c2.c2 stays in place, so it must not be reported although its partner is gone.
             for (const char* name : {"417-c1.c1", "417-c3.c3", "417-c4.c4"}) d.remove(name);
         },
         {},
         "error: cannot open @/417-c1.c1\n"
         "error: cannot open @/417-c3.c3\n"
         "error: cannot open @/417-c4.c4\n" +
             missing},
        {"first pair of different sizes, a file of the second missing",
         [](const temp_dir& d) {
             // 0x80 is 128 bytes against the 256 of the untouched half. The size fault must not
             // stop the loader from looking at the second pair, and the missing file then decides
             // the closing line.
             d.write("417-c2.c2", fixture_bytes("c", 0x80));
             d.remove("417-c4.c4");
         },
         {},
         "error: 417-c1.c1 and 417-c2.c2 differ in size (256 and 128 bytes)\n"
         "error: cannot open @/417-c4.c4\n" +
             missing},
        {"C-ROM pair of different sizes",
         [](const temp_dir& d) { d.write("417-c4.c4", fixture_bytes("c", 0x80)); },
         {},
         "error: 417-c3.c3 and 417-c4.c4 differ in size (256 and 128 bytes)\n" + unusable},
        {"empty C-ROM",
         [](const temp_dir& d) { d.write("417-c1.c1", {}); },
         {},
         "error: 417-c1.c1 and 417-c2.c2 differ in size (0 and 256 bytes)\n" + unusable},
        {"second V-ROM missing",
         [](const temp_dir& d) { d.remove("417-v2.v2"); },
         {},
         "error: cannot open @/417-v2.v2\n"},
        {"both V-ROMs missing",
         [](const temp_dir& d) {
             // A missing V-ROM fails the run as well, but its messages come without a closing
             // line. Both files are named, so the first failure does not hide the second.
             d.remove("417-v1.v1");
             d.remove("417-v2.v2");
         },
         {},
         "error: cannot open @/417-v1.v1\nerror: cannot open @/417-v2.v2\n"},
        {"short system fix ROM",
         [](const temp_dir& d) { d.write("sfix.sfix", fixture_bytes("f", 1000)); },
         {},
         "error: sfix.sfix holds 1000 bytes; it must hold at least 131072 bytes (128 KB)\n"},
        {"short sound ROM, zoom table and M1",
         [](const temp_dir& d) {
             // 0x1FFFF is 131071, one byte below the minimum, which checks the limit exactly; the
             // empty M1 does the same for a minimum of 1 byte. All three are reported in a single
             // run.
             d.write("sm1.sm1", fixture_bytes("m", 0x1FFFF));
             d.write("000-lo.lo", fixture_bytes("l", 0x8000));
             d.write("417-m1.m1", {});
         },
         {},
         "error: sm1.sm1 holds 131071 bytes; it must hold at least 131072 bytes (128 KB)\n"
         "error: 000-lo.lo holds 32768 bytes; it must hold at least 65536 bytes (64 KB)\n"
         "error: 417-m1.m1 holds 0 bytes; it must hold at least 1 byte\n"},
        {"a directory in place of a file",
         [](const temp_dir& d) {
             // The regular file has to go first, since mkdir fails on a name that is taken.
             d.remove("sfix.sfix");
             mkdir(d.file("sfix.sfix").c_str(), 0755);
         },
         {},
         "error: @/sfix.sfix is not a regular file\n" + missing},
        {"a pipe in place of a file",
         [](const temp_dir& d) {
             // Opening a pipe for reading normally blocks until a writer appears, and there is
             // none here. A program that opened it that way before checking the file type would
             // hang, and run_program has no timeout.
             d.remove("417-s1.s1");
             mkfifo(d.file("417-s1.s1").c_str(), 0644);
         },
         {},
         "error: @/417-s1.s1 is not a regular file\n" + missing},
        {"input script missing",
         [](const temp_dir&) {},
         {"--input", "@/none.txt"},
         "error: cannot open @/none.txt\n"},
        {"input script named like an option",
         [](const temp_dir&) {},
         {"--input", "--mute"},
         "error: cannot open --mute\n"},
        {"unknown button",
         [](const temp_dir& d) { d.write_text("s.txt", "# go\n10 coin+Start\n"); },
         {"--input", "s.txt"},
         "s.txt:2: unknown button 'Start'\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Declared inside the loop so that every row starts from a fresh set, untouched by the
        // damage of the row before.
        temp_dir dir;
        write_rom_set(dir);
        r.spoil(dir);
        std::vector<std::string> args{"--rom-path", dir.path, "--headless", "--frames", "0"};
        for (const std::string& a : r.extra_args) args.push_back(fill(a, dir.path));
        // The set's directory is also the working directory, which is how the plain name "s.txt"
        // in the last row is found.
        program_result result = run_program(program, args, dir.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, fill(r.err, dir.path));
    }
}

// Splits text at its newlines and drops them. Only finished lines count: "a\nb" gives just "a",
// and text without a newline gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// "[quillon] varnock: N recompiled entry points", maybe ", interpreter only".
bool is_banner(const std::string& line) {
    // A search backwards from position 0 can only match at the very start, so the comparison below
    // is a prefix test.
    const std::string head = "[quillon] varnock: ", tail = " recompiled entry points";
    if (line.rfind(head, 0) != 0) return false;
    // Steps over the number, which must have at least one digit: "12 recompiled entry points"
    // passes after the head, " recompiled entry points" does not. What remains must equal one of
    // the two endings exactly, so trailing text is refused.
    size_t digits = head.size();
    while (digits < line.size() && isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits == head.size()) return false;
    std::string rest = line.substr(digits);
    return rest == tail || rest == tail + ", interpreter only";
}

TEST(Program, CompleteSetRunsAndShutsDown) {
    temp_dir dir;
    write_rom_set(dir);
    // A frame count that is no number reads as 0: set-up and shutdown only,
    // and the screenshot asked for is missing.
    for (const char* frames : {"0", "none", "1"}) {
        // All three runs get the same arguments apart from the frame count, so the screenshot of
        // frame 0 tells them apart.
        SCOPED_TRACE(frames);
        program_result result = run_program(program,
                                            {"--rom-path", dir.path, "--headless", "--frames",
                                             frames, "--screenshot", "0:shot.png"},
                                            dir.path);
        // Only a count of 1 lets frame 0 run. Otherwise the missing screenshot alone turns the
        // exit status into 1, although set-up and shutdown went well.
        const bool shot = std::string(frames) == "1";
        EXPECT_EQ(result.status, shot ? 0 : 1);
        EXPECT_EQ(result.out, "");
        std::vector<std::string> lines = lines_of(result.err);
        ASSERT_FALSE(lines.empty());
        // The fixture's images are not the ones the program's routines were
        // translated from: the program says so and interprets everything.
        const std::string other_images =
            "warning: the recompiled routines were made from other ROM images; "
            "everything runs in the interpreter";
        // The warning is optional here, but when it appears the banner must agree with it. Erasing
        // it leaves the banner as the first line for the check that follows, in both cases.
        if (lines[0] == other_images) {
            lines.erase(lines.begin());
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines[0].find(", interpreter only"), std::string::npos) << lines[0];
        }
        EXPECT_TRUE(is_banner(lines[0])) << lines[0];
        EXPECT_EQ(result.err.find("[quillon] frame 0 -> shot.png\n") != std::string::npos, shot);
        EXPECT_EQ(result.err.find("error: shot.png not written: frame 0 never ran\n") !=
                      std::string::npos,
                  !shot);
    }
}

// The later frame is asked for first on the command line. Messages are expected in the order the
// frames run, and within frame 0 in the order of the options.
TEST(Program, ScreenshotMessages) {
    temp_dir dir;
    write_rom_set(dir);
    program_result result =
        run_program(program,
                    {"--rom-path", dir.path, "--headless", "--frames", "2", "--screenshot",
                     "1:" + dir.file("one.png"), "--screenshot", "0:" + dir.file("no/such.png"),
                     "--screenshot", "0:" + dir.file("zero.png")},
                    dir.path);
    // The run goes on past the failed screenshot, and ends with status 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::vector<std::string> lines = lines_of(result.err);
    // Keeps only screenshot results and errors, so the banner and the other lines of a normal run
    // do not disturb the comparison.
    std::vector<std::string> shots;
    for (const std::string& line : lines)
        if (line.rfind("[quillon] frame", 0) == 0 || line.rfind("error:", 0) == 0)
            shots.push_back(line);
    EXPECT_EQ(shots, (std::vector<std::string>{"error: cannot write " + dir.file("no/such.png"),
                                               "[quillon] frame 0 -> " + dir.file("zero.png"),
                                               "[quillon] frame 1 -> " + dir.file("one.png")}));
    // The messages alone would not prove that the files exist, so both are looked up on disk.
    struct stat info;
    EXPECT_EQ(stat(dir.file("zero.png").c_str(), &info), 0);
    EXPECT_EQ(stat(dir.file("one.png").c_str(), &info), 0);
}

// A ROM set and outputs deep in directories whose names hold blanks: every
// path is taken whole, whatever its length.
TEST(Program, LongPathsWithBlanks) {
    // Owns the whole tree, including the ROM set moved into it below, and deletes it at the end.
    temp_dir top;
    std::string deep = top.path;
    for (int level = 0; level < 5; ++level) {
        // Each level adds a slash, 120 letters, a blank and 120 more: 242 characters, or 1210
        // after five levels. A single name of 241 characters stays within the usual limit of 255.
        deep += "/" + std::string(120, char('a' + level)) + " " + std::string(120, 'z');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_GT(deep.size(), 1200u);
    {
        // The set is written under a short path and then renamed into the deep one. When this
        // object is destroyed its directory is already gone, which its destructor tolerates.
        temp_dir set;
        write_rom_set(set);
        ASSERT_EQ(rename(set.path.c_str(), (deep + "/r o m s").c_str()), 0);
    }
    const std::string roms = deep + "/r o m s", wav = deep + "/a b.wav", shot = deep + "/s s.png",
                      misses = deep + "/m m.txt";
    program_result result = run_program(program,
                                        {"--rom-path", roms, "--headless", "--frames", "1", "--wav",
                                         wav, "--screenshot", "0:" + shot, "--dump-misses", misses},
                                        top.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("error:"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[quillon] frame 0 -> " + shot + "\n"), std::string::npos);
    std::vector<std::string> written{shot};
#ifdef QUILLON_REAL_FRONTEND
    written.insert(written.end(), {wav, misses});  // the stand-in only pretends to write these
#endif
    for (const std::string& path : written) {
        struct stat info;
        // Only the last part of the path is printed, as the rest is over 1200 characters long.
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path.substr(path.rfind('/'));
    }
}

#ifdef QUILLON_REAL_FRONTEND
// Sets an environment variable for the programs started while it lives.
struct scoped_env {
    std::string name;
    // Empty when the variable was not set before, so that the destructor removes it again instead
    // of leaving it set to an empty string.
    std::optional<std::string> old;
    scoped_env(const std::string& n, const std::string& value) : name(n) {
        // The value is copied before setenv runs, since the pointer from getenv may no longer be
        // valid afterwards.
        if (const char* v = getenv(n.c_str())) old = v;
        setenv(n.c_str(), value.c_str(), 1);
    }
    ~scoped_env() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// When the window or the WAV file cannot be opened after --record has started
// the encoder, the program still ends the encoder's input and waits for it:
// no encoder outlives the run. The stand-in encoder reads its input to the
// end, takes a moment, then leaves a mark.
TEST(Program, FailedSetUpWaitsForTheEncoder) {
    temp_dir dir;
    write_rom_set(dir);
    temp_dir bin;
    // "$0" is the path the script was started by, so the mark lands beside it as ffmpeg.done. The
    // pause of half a second makes a program that does not wait return before the mark exists.
    bin.write_text("ffmpeg", "#!/bin/sh\ncat >/dev/null\nsleep 0.5\necho finished >\"$0.done\"\n");
    chmod(bin.file("ffmpeg").c_str(), 0755);
    const char* path = getenv("PATH");
    scoped_env search_path("PATH", bin.path + ":" + (path ? path : "/usr/bin:/bin"));

    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* video_driver;  // null: leave the variable as it is
    } rows[] = {
        {"WAV file cannot be created",
         {"--headless", "--wav", dir.file("no/such/dir.wav")},
         nullptr},
        {"no window", {}, "no-such-video-driver"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears the mark of the previous row, which would otherwise let this one pass without any
        // waiting.
        bin.remove("ffmpeg.done");
        // Filled only for a row that names a driver, and destroyed at the end of the iteration, so
        // the setting does not leak into the next row.
        std::optional<scoped_env> video;
        if (r.video_driver) video.emplace("SDL_VIDEODRIVER", r.video_driver);
        std::vector<std::string> args{"--rom-path", dir.path,   "--frames",
                                      "2",          "--record", dir.file("out.mp4")};
        args.insert(args.end(), r.args.begin(), r.args.end());
        program_result result = run_program(program, args, dir.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // The banner must not appear, which shows that the run failed during set-up and not later.
        EXPECT_EQ(result.err.find("[quillon] varnock:"), std::string::npos) << result.err;
        struct stat info;
        // Checked as soon as the program has ended: the mark can only be there if the program
        // outlasted the encoder.
        EXPECT_EQ(stat(bin.file("ffmpeg.done").c_str(), &info), 0)
            << "the encoder was not waited for";
    }
}
#endif

}  // namespace

#ifdef QUILLON_TESTCART_ROMS
// The routines compiled into the program were translated from the test
// cartridge. With other images they would run the wrong code, so the program
// says so and interprets everything; with the right images it runs them.
TEST(Program, RoutinesRunOnlyOnTheImagesTheyWereMadeFrom) {
    const std::string roms = QUILLON_TESTCART_ROMS;
    program_result same =
        run_program(program, {"--rom-path", roms, "--headless", "--frames", "2"}, roms);
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err.find("warning:"), std::string::npos) << same.err;
    EXPECT_EQ(same.err.find(", interpreter only"), std::string::npos) << same.err;

    // The fixture's set has the right names and sizes but other contents, so it loads and yet does
    // not match the routines.
    temp_dir other;
    write_rom_set(other);
    program_result changed =
        run_program(program, {"--rom-path", other.path, "--headless", "--frames", "2"}, other.path);
    EXPECT_EQ(changed.status, 0);
    // The match at position 0 requires the warning to be the first output, with the banner
    // directly after it.
    EXPECT_EQ(changed.err.rfind("warning: the recompiled routines were made from other ROM images; "
                                "everything runs in the interpreter\n[quillon] varnock: ",
                                0),
              0u)
        << changed.err;
    EXPECT_NE(changed.err.find("recompiled entry points, interpreter only\n"), std::string::npos)
        << changed.err;

    // The statistics give a native share only where routines could run.
    program_result interp =
        run_program(program, {"--rom-path", roms, "--headless", "--frames", "2", "--interp"}, roms);
    EXPECT_EQ(interp.status, 0);
    // The two runs reach the interpreter by different ways, one through foreign images and one
    // through --interp, and must report it alike.
    for (const program_result* run : {&changed, &interp}) {
        EXPECT_NE(run->err.find(" (interpreter only), "), std::string::npos) << run->err;
        EXPECT_EQ(run->err.find("% native)"), std::string::npos) << run->err;
    }
    EXPECT_NE(same.err.find("% native), "), std::string::npos) << same.err;
}
#endif
