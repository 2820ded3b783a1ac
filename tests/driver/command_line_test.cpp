/*
 * Runs the option parser on lists of arguments and checks its result code, the settings it fills
 * in and the text it prints to standard error. The tests go through parse, which builds an argv
 * the way main receives it and captures the error output. Most are tables with one row per command
 * line, where text makes unset strings comparable. One test works the other way round: it takes
 * the options out of the usage text and feeds them back to the parser, so the text and the parser
 * cannot drift apart.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/driver/usage_text.h"

namespace {

struct parsed {
    std::vector<std::string> args;  // the settings point into these
    command_line_result result;
    run_settings settings;
    std::string err;
};

parsed parse(const std::vector<std::string>& args) {
    parsed p{};
    p.args = args;
    // The program name goes in before any pointer is taken, because inserting can move the
    // strings. It is also the name that the expected usage text carries.
    p.args.insert(p.args.begin(), "quillon");
    std::vector<char*> argv;
    for (std::string& a : p.args) argv.push_back(a.data());
    // argv ends with a null pointer, as the language guarantees for main; the count passed below
    // leaves it out.
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    p.result = read_command_line(static_cast<int32_t>(p.args.size()), argv.data(), &p.settings);
    p.err = testing::internal::GetCapturedStderr();
    // Returning moves the vector or builds it in place, so the strings stay where the settings
    // point. A copy of a parsed would still point into the strings of its source.
    return p;
}

// Lets a null setting be compared like any other string; building a std::string from a null
// pointer is undefined.
std::string text(const char* s) { return s ? s : "<none>"; }

TEST(CommandLine, DefaultsWithoutArguments) {
    parsed p = parse({});
    ASSERT_EQ(p.result, command_line_ok);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(text(p.settings.rom_path), "roms");
    EXPECT_EQ(text(p.settings.bios_path), "roms");
    EXPECT_EQ(text(p.settings.bios_name), "sp-s2.sp1");
    EXPECT_EQ(p.settings.headless, 0);
    EXPECT_EQ(p.settings.frames, -1);
    EXPECT_EQ(p.settings.scale, 3);
    EXPECT_EQ(p.settings.screenshot_count, 0);
    EXPECT_EQ(p.settings.record_path, nullptr);
    EXPECT_EQ(p.settings.input_path, nullptr);
    EXPECT_EQ(p.settings.miss_file, nullptr);
    EXPECT_EQ(p.settings.wav_path, nullptr);
    EXPECT_EQ(p.settings.interp + p.settings.verify + p.settings.fullscreen + p.settings.mute, 0);
}

// Cases whose outcome is help or a usage error: the usage text goes out, for
// an error after a line that says what was wrong.
TEST(CommandLine, HelpAndUsageErrors) {
    struct row {
        std::vector<std::string> args;
        command_line_result result;
        std::string line;  // before the usage text
    };
    // Arguments are taken from left to right and the first help request or error decides. So
    // "--help --bogus" is help, "--bogus --help" is an error, and a "-h" hides the missing value
    // of a later "--frames".
    const row rows[] = {
        {{"--help"}, command_line_help, ""},
        {{"-h"}, command_line_help, ""},
        {{"--help", "--bogus"}, command_line_help, ""},
        {{"--bogus", "--help"}, command_line_usage_error, "error: unknown argument '--bogus'\n"},
        {{"--headless", "-h", "--frames"}, command_line_help, ""},
        {{"-H"}, command_line_usage_error, "error: unknown argument '-H'\n"},
        {{"-hx"}, command_line_usage_error, "error: unknown argument '-hx'\n"},
        {{"-"}, command_line_usage_error, "error: unknown argument '-'\n"},
        {{"roms"}, command_line_usage_error, "error: unknown argument 'roms'\n"},
        {{"--Headless"}, command_line_usage_error, "error: unknown argument '--Headless'\n"},
        {{"--rom-path"}, command_line_usage_error, "error: --rom-path needs a value\n"},
        {{"--headless", "--frames"}, command_line_usage_error, "error: --frames needs a value\n"},
        {{"--screenshot"}, command_line_usage_error, "error: --screenshot needs a value\n"},
        {{"--screenshot", "10"},
         command_line_usage_error,
         "error: --screenshot '10' is not N:FILE\n"},
        {{"--screenshot", "shot.png"},
         command_line_usage_error,
         "error: --screenshot 'shot.png' is not N:FILE\n"},
        {{"--screenshot", "5:"},
         command_line_usage_error,
         "error: --screenshot '5:' names no file\n"},
        {{"--screenshot", "1:a.png", "--screenshot", ":"},
         command_line_usage_error,
         "error: --screenshot ':' names no file\n"},
        {{"--wav", "a.wav", "--scale"}, command_line_usage_error, "error: --scale needs a value\n"},
    };
    for (const row& r : rows) {
        std::string joined;
        for (const std::string& a : r.args) joined += a + " ";
        SCOPED_TRACE(joined);
        parsed p = parse(r.args);
        EXPECT_EQ(p.result, r.result);
        // The line is empty in the help rows, so there the usage text has to stand alone.
        EXPECT_EQ(p.err, r.line + expected_usage("quillon"));
    }
}

// Under the line with the program name, one line per option: the option and
// its value word from column 3, its help from column 25. Every option listed
// is one the command line takes.
TEST(CommandLine, UsageTextListsTheOptionsInColumns) {
    std::vector<std::string> lines;
    std::istringstream text(usage_format);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // One heading and 15 options; a new option has to raise this number.
    ASSERT_EQ(lines.size(), 16u);
    // getline drops the line ends, so a missing final newline would not show in the lines
    // collected above.
    EXPECT_EQ(std::string(usage_format).back(), '\n');
    EXPECT_EQ(lines[0], "usage: %s [options]");
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE(line);
        // An assertion that ends the test, because the checks below index up to line[24], which is
        // column 25 counted from one.
        ASSERT_GT(line.size(), 24u);
        EXPECT_EQ(line.substr(0, 4), "  --");
        EXPECT_EQ(line[23], ' ');
        EXPECT_NE(line[24], ' ');
        std::istringstream words(line.substr(0, 24));
        std::string option, value_word;
        // Only the first 24 characters are split, so no help text gets in. For an option without a
        // value the second extraction fails and value_word stays empty.
        words >> option >> value_word;
        std::vector<std::string> args{option};
        if (!value_word.empty())
            args.push_back(value_word.find(':') != std::string::npos ? "1:f" : "1");
        // Each option is tried alone with a value that fits its form, "1:f" where the value word
        // has a colon and "1" elsewhere. A line for --help would fail here, as it parses to
        // command_line_help.
        EXPECT_EQ(parse(args).result, command_line_ok);
    }
}

TEST(CommandLine, ValuesAndFlags) {
    struct row {
        std::vector<std::string> args;
        std::string rom, bios_path, bios, input, wav, record, misses;
        int64_t frames;
        int32_t scale;
        int32_t headless;
    };
    const std::string n = "<none>";
    // The BIOS path follows the ROM path unless it is given itself, in either order, and a
    // repeated option keeps its last value. Numbers are read as far as they go: "  -7x" is -7,
    // "2x" is 2 and "many" is 0. 9000000000 does not fit in 32 bits, so it shows that frames keeps
    // 64.
    const row rows[] = {
        {{"--rom-path", "x"}, "x", "x", "sp-s2.sp1", n, n, n, n, -1, 3, 0},
        {{"--bios-path", "y", "--rom-path", "x"}, "x", "y", "sp-s2.sp1", n, n, n, n, -1, 3, 0},
        {{"--rom-path", "x", "--bios-path", "y"}, "x", "y", "sp-s2.sp1", n, n, n, n, -1, 3, 0},
        {{"--rom-path", "x", "--rom-path", "z"}, "z", "z", "sp-s2.sp1", n, n, n, n, -1, 3, 0},
        // A value that starts with a dash is taken as the value.
        {{"--input", "--headless"}, "roms", "roms", "sp-s2.sp1", "--headless", n, n, n, -1, 3, 0},
        {{"--wav", "-", "--headless"}, "roms", "roms", "sp-s2.sp1", n, "-", n, n, -1, 3, 1},
        {{"--bios", "uni.rom", "--record", "out.mp4", "--dump-misses", "m.txt"},
         "roms",
         "roms",
         "uni.rom",
         n,
         n,
         "out.mp4",
         "m.txt",
         -1,
         3,
         0},
        {{"--frames", "0"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, 0, 3, 0},
        {{"--frames", "many"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, 0, 3, 0},
        {{"--frames", "  -7x"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, -7, 3, 0},
        {{"--frames", "+12"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, 12, 3, 0},
        {{"--frames", "12", "--frames", "5"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, 5, 3, 0},
        {{"--frames", "9000000000"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, 9000000000, 3, 0},
        {{"--scale", "2x"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, -1, 2, 0},
        {{"--scale", "-1"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, -1, -1, 0},
        {{"--headless", "--headless"}, "roms", "roms", "sp-s2.sp1", n, n, n, n, -1, 3, 1},
    };
    for (const row& r : rows) {
        std::string joined;
        for (const std::string& a : r.args) joined += a + " ";
        SCOPED_TRACE(joined);
        parsed p = parse(r.args);
        ASSERT_EQ(p.result, command_line_ok);
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(text(p.settings.rom_path), r.rom);
        EXPECT_EQ(text(p.settings.bios_path), r.bios_path);
        EXPECT_EQ(text(p.settings.bios_name), r.bios);
        EXPECT_EQ(text(p.settings.input_path), r.input);
        EXPECT_EQ(text(p.settings.wav_path), r.wav);
        EXPECT_EQ(text(p.settings.record_path), r.record);
        EXPECT_EQ(text(p.settings.miss_file), r.misses);
        EXPECT_EQ(p.settings.frames, r.frames);
        EXPECT_EQ(p.settings.scale, r.scale);
        EXPECT_EQ(p.settings.headless, r.headless);
    }
}

TEST(CommandLine, EveryFlagSetsItsSetting) {
    // --mute appears twice and must still give 1, so a flag is set and not counted.
    parsed p = parse({"--interp", "--verify", "--fullscreen", "--mute", "--headless", "--mute"});
    ASSERT_EQ(p.result, command_line_ok);
    EXPECT_EQ(p.settings.interp, 1);
    EXPECT_EQ(p.settings.verify, 1);
    EXPECT_EQ(p.settings.fullscreen, 1);
    EXPECT_EQ(p.settings.mute, 1);
    EXPECT_EQ(p.settings.headless, 1);
}

TEST(CommandLine, ScreenshotValues) {
    // The value is split at its first colon, so "10:a:b.png" is frame 10 with file "a:b.png", and
    // "7::" leaves the file name ":". The frame is read like the other numbers: "x" gives 0 and "
    // 12abc" gives 12.
    parsed p = parse({"--screenshot", "10:a:b.png", "--screenshot", "x:y.png", "--screenshot",
                      "7::", "--screenshot", "-3:neg.png", "--screenshot", " 12abc:z.png"});
    ASSERT_EQ(p.result, command_line_ok);
    ASSERT_EQ(p.settings.screenshot_count, 5);
    const struct {
        int64_t frame;
        std::string path;
    } expected[] = {{10, "a:b.png"}, {0, "y.png"}, {7, ":"}, {-3, "neg.png"}, {12, "z.png"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.settings.screenshots[i].frame, expected[i].frame) << i;
        EXPECT_EQ(text(p.settings.screenshots[i].path), expected[i].path) << i;
    }
}

TEST(CommandLine, SixtyFourScreenshotsFitTheSixtyFifthDoesNot) {
    std::vector<std::string> args;
    for (int i = 0; i < 64; ++i) {
        args.push_back("--screenshot");
        args.push_back(std::to_string(i) + ":f" + std::to_string(i) + ".png");
    }
    parsed p = parse(args);
    ASSERT_EQ(p.result, command_line_ok);
    EXPECT_EQ(p.settings.screenshot_count, 64);
    // The last slot is checked too, as an off-by-one in the limit would show there first.
    EXPECT_EQ(p.settings.screenshots[63].frame, 63);
    EXPECT_EQ(text(p.settings.screenshots[63].path), "f63.png");

    // parse works on its own copy, so growing args does not disturb the strings p points into. The
    // 65th value is well formed, which leaves the count as the only reason for the error.
    args.push_back("--screenshot");
    args.push_back("64:f64.png");
    p = parse(args);
    EXPECT_EQ(p.result, command_line_usage_error);
    EXPECT_EQ(p.err, "error: more than 64 --screenshot options\n" + expected_usage("quillon"));
}

}  // namespace
