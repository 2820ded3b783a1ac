/*
 * Checks how script files become rows of first frame, last frame and buttons, and how
 * input_script_apply ORs the rows covering a frame into an input state. Scripts are written to a
 * temporary directory and read by input_script_read, then the tests look at the status, the text
 * on stderr and the global table input_script with its count. Fixed cases pin the odd line forms,
 * and two randomized tests compare against independent models: sscanf for reading, a plain scan of
 * the rows for applying. The table outlives a test, so tests that fill it clear it at the end.
 */
#include "driver/input_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/driver/rom_fixture.h"

namespace {

using buttons =
    std::array<uint8_t, 10>;  // p1 p2 start1 start2 select1 select2 coin1 coin2 service test

// An expected row. Both ends are inclusive, and first may lie above last: such a row is kept in
// the table but covers no frame.
struct row {
    int64_t first, last;
    buttons pressed;
};

// Flattens the state so that one comparison covers all ten buttons and a button pressed by mistake
// shows too. It relies on input_state being no larger than ten bytes, in the order listed at
// buttons.
buttons bytes_of(const input_state& state) {
    buttons out;
    memcpy(out.data(), &state, sizeof state);
    return out;
}

// One script with its expected outcome. The rows are compared only when status is 0.
struct script_case {
    const char* name;
    std::string text;
    int status;
    std::string err;  // "@" stands for the script's path
    std::vector<row> rows;
};

const buttons none{};
// Player 1's a button: bit 0x10 of the first byte, with the other nine bytes zero.
const buttons p1_a{0x10};

// Puts the real path in place of the first "@", since the temporary directory is known only at run
// time. Text without one comes back unchanged.
std::string with_path(std::string text, const std::string& path) {
    size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, path);
    return text;
}

TEST(InputScript, Lines) {
    const script_case cases[] = {
        {"range without a word", "100-200\n", 1, "@:1: unknown button '-200'\n", {}},
        {"blank before the dash", "100 - 200 a\n", 1, "@:1: unknown button '-'\n", {}},
        {"blank after the dash", "10- 20 a\n", 0, "", {{10, 20, p1_a}}},
        {"word right after the range", "10-20a\n", 0, "", {{10, 20, p1_a}}},
        {"single frame covers six", "5 start\n", 0, "", {{5, 10, {0, 0, 1}}}},
        {"leading blanks and a tab", "  7\tup\n", 0, "", {{7, 12, {0x01}}}},
        {"names are case-sensitive", "0 A\n", 1, "@:1: unknown button 'A'\n", {}},
        {"a++b", "0 a++b\n", 0, "", {{0, 5, {0x30}}}},
        {"lone plus presses nothing", "3 +\n", 0, "", {{3, 8, none}}},
        {"leading and trailing plus", "3 +c+\n", 0, "", {{3, 8, {0x40}}}},
        {"start+coin", "0-1 start+coin\n", 0, "", {{0, 1, {0, 0, 1, 0, 0, 0, 1}}}},
        {"every kind",
         "0-0 d+p2a+p2right+start2+select+coin2+service+test\n",
         0,
         "",
         {{0, 0, {0x80, 0x18, 0, 1, 1, 0, 0, 1, 1, 1}}}},
        {"comment after the word", "0 a # b c\n", 0, "", {{0, 5, p1_a}}},
        {"comment glued to the word", "0 a#b\n", 0, "", {{0, 5, p1_a}}},
        {"second word ignored", "0 a b\n", 0, "", {{0, 5, p1_a}}},
        {"comment line and junk skipped", "# 5 a\n\nabc\n-\n12\n", 0, "", {}},
        {"line count includes skipped lines", "# c\n\n1 x\n", 1, "@:3: unknown button 'x'\n", {}},
        {"long line counted as two",
         "0 a" + std::string(300, ' ') + "\n1 bogus\n",
         1,
         "@:3: unknown button 'bogus'\n",
         {}},
        {"word cut at 199 characters", "0 " + std::string(230, '+') + "b\n", 0, "", {{0, 5, none}}},
        {"ranges that never apply",
         "20-10 a\n-5--1 b\n",
         0,
         "",
         {{20, 10, p1_a}, {-5, -1, {0x20}}}},
        {"last line without newline", "4-4 left", 0, "", {{4, 4, {0x04}}}},
        {"empty file", "", 0, "", {}},
        {"rows kept in file order", "9 b\n1-2 a\n", 0, "", {{9, 14, {0x20}}, {1, 2, p1_a}}},
    };
    temp_dir dir;
    for (const script_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("script.txt");
        dir.write_text("script.txt", c.text);
        testing::internal::CaptureStderr();
        int status = input_script_read(path.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err, with_path(c.err, path));
        if (c.status != 0) continue;
        // Must stop the test on a mismatch, as the loop below indexes the table by the expected
        // size.
        ASSERT_EQ(input_script_count, static_cast<int32_t>(c.rows.size()));
        for (size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(input_script[r].first_frame, c.rows[r].first) << r;
            EXPECT_EQ(input_script[r].last_frame, c.rows[r].last) << r;
            EXPECT_EQ(bytes_of(input_script[r].buttons), c.rows[r].pressed) << r;
        }
    }
    input_script_clear();
}

TEST(InputScript, MissingFile) {
    temp_dir dir;
    std::string path = dir.file("absent.txt");
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_script_read(path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot open " + path + "\n");
    EXPECT_EQ(input_script_count, 0);
}

// A directory, a FIFO without a writer and an endless device are refused
// without being read or waited on.
TEST(InputScript, NonRegularFilesAreRefused) {
    temp_dir dir;
    // Opening a FIFO for reading normally waits for a writer, so a reader that does not check the
    // file type first would hang here, not fail.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    for (std::string path : {dir.path, dir.file("fifo"), std::string("/dev/zero")}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(input_script_read(path.c_str()), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "error: " + path + " is not a regular file\n");
        EXPECT_EQ(input_script_count, 0);
    }
}

TEST(InputScript, HugeFrameNumberDoesNotWrap) {
    temp_dir dir;
    // One below INT64_MAX. Adding five for the single-frame form would overflow, so the end must
    // stop at INT64_MAX.
    dir.write_text("s.txt", "9223372036854775806 a\n");
    ASSERT_EQ(input_script_read(dir.file("s.txt").c_str()), 0);
    ASSERT_EQ(input_script_count, 1);
    EXPECT_EQ(input_script[0].last_frame, INT64_MAX);
    input_script_clear();
}

// Random lines of numbers, signs, dashes and blanks before words made of
// button names are read as the C library's sscanf reads them with the two
// line forms (numbers kept short, so that sscanf is defined on them).
TEST(InputScript, LineFormsReadAsScanfReadsThem) {
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 rng(20261217);
    // The dash is listed twice to make ranges and negative numbers more frequent. The sizeof below
    // is reduced by one to leave out the closing null character.
    const char prefix_chars[] = "0123456789-- \t+";
    const char* const words[] = {"a", "b", "a+b", "+", "++a", ""};
    std::string text;
    struct expected_row {
        long first, last;
        uint8_t p1;
    };
    std::vector<expected_row> expected;
    for (int i = 0; i < 4000; ++i) {
        std::string line;
        int digits_in_run = 0;
        for (int n = rng() % 12; n > 0; --n) {
            char c = prefix_chars[rng() % (sizeof prefix_chars - 1)];
            digits_in_run = (c >= '0' && c <= '9') ? digits_in_run + 1 : 0;
            if (digits_in_run > 12) continue;
            line += c;
        }
        // About a third of the lines get no extra blank here, so that words also follow directly
        // on a number or dash.
        if (rng() % 3 != 0) line += ' ';
        line += words[rng() % 6];

        long first = 0, last = 0;
        char word[200];
        // The range form has to be tried first: the single form would also match "1-2 a", with 1
        // as the frame and "-2" as the word.
        if (sscanf(line.c_str(), "%ld-%ld %199s", &first, &last, word) != 3) {
            if (sscanf(line.c_str(), "%ld %199s", &first, word) != 2) {
                text += line + "\n";  // skipped by both
                continue;
            }
            last = first + 5;
        }
        // A word such as "-2" would make the reader report an unknown button and give up the whole
        // file, so lines like this are left out of the text.
        if (strspn(word, "ab+") != strlen(word)) continue;  // no button name
        text += line + "\n";
        uint8_t p1 = 0;
        for (const char* c = word; *c; ++c) p1 |= *c == 'a' ? 0x10 : *c == 'b' ? 0x20 : 0;
        expected.push_back({first, last, p1});
    }
    // Both forms are well represented among the rows.
    size_t ranges = 0;
    // A range that happens to span exactly first + 5 is counted with the single frames, which does
    // not matter for these rough lower bounds.
    for (const expected_row& r : expected) ranges += r.last != r.first + 5;
    EXPECT_GT(ranges, 200u);
    EXPECT_GT(expected.size() - ranges, 200u);

    temp_dir dir;
    dir.write_text("s.txt", text);
    ASSERT_EQ(input_script_read(dir.file("s.txt").c_str()), 0);
    ASSERT_EQ(input_script_count, static_cast<int32_t>(expected.size()));
    for (size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(input_script[r].first_frame, expected[r].first) << r;
        ASSERT_EQ(input_script[r].last_frame, expected[r].last) << r;
        ASSERT_EQ(input_script[r].buttons.p1, expected[r].p1) << r;
    }
    input_script_clear();
}

// Frame numbers beyond the 64-bit range read as the nearest end of it.
TEST(InputScript, OutOfRangeNumbersSaturate) {
    temp_dir dir;
    dir.write_text("s.txt",
                   "99999999999999999999-5 a\n"
                   "-99999999999999999999 b\n"
                   "3-99999999999999999999 c\n");
    ASSERT_EQ(input_script_read(dir.file("s.txt").c_str()), 0);
    ASSERT_EQ(input_script_count, 3);
    EXPECT_EQ(input_script[0].first_frame, INT64_MAX);
    // The number after the dash is still read as 5 once the first one is held at INT64_MAX. The
    // row then ends before it begins and covers nothing.
    EXPECT_EQ(input_script[0].last_frame, 5);
    EXPECT_EQ(input_script[1].first_frame, INT64_MIN);
    EXPECT_EQ(input_script[1].last_frame, INT64_MIN + 5);
    EXPECT_EQ(input_script[2].first_frame, 3);
    EXPECT_EQ(input_script[2].last_frame, INT64_MAX);
    input_script_clear();
}

TEST(InputScript, OverlappingRowsAddUp) {
    temp_dir dir;
    // The second row covers 5 to 10, so frame 8 gets a, b, p2up and coin together (0x10 | 0x20 =
    // 0x30), frame 10 only b, and frame 11 nothing.
    dir.write_text("s.txt", "0-9 a\n5 b\n8-8 p2up+coin\n20-10 c\n-5--1 d\n");
    ASSERT_EQ(input_script_read(dir.file("s.txt").c_str()), 0);
    const struct {
        int64_t frame;
        buttons expected;
    } frames[] = {
        {0, p1_a},    {4, p1_a},  {5, {0x30}}, {8, {0x30, 0x01, 0, 0, 0, 0, 1}},
        {10, {0x20}}, {11, none}, {15, none},  // inside neither 20-10 nor -5--1
        {20, none},
    };
    for (const auto& f : frames) {
        input_state state{};
        input_script_apply(f.frame, &state);
        EXPECT_EQ(bytes_of(state), f.expected) << "frame " << f.frame;
    }
    // What the window gave stays: the script only adds.
    input_state state{};
    state.p1 = 0x01;
    state.test = 1;
    input_script_apply(4, &state);
    EXPECT_EQ(bytes_of(state), (buttons{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    input_script_clear();
}

// Random scripts applied to frames in rising order with gaps and repeats,
// then in any order: every frame gets the OR of the rows that cover it, as a
// scan of all rows gives it.
TEST(InputScript, AnyFrameOrderGivesTheCoveringRows) {
    std::mt19937 rng(20261218);
    const char* const names[] = {"up", "a", "d", "p2left", "start", "coin2", "test", "select"};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        const int rows = 1 + int(rng() % 60);
        for (int r = 0; r < rows; ++r) {
            const long first = long(rng() % 120) - 10;
            // The end lies between first - 5 and first + 34, which mixes rows that cover nothing
            // with long overlapping ones.
            const long last = first + long(rng() % 40) - 5;  // sometimes below first
            text += (rng() % 4 == 0 ? std::to_string(first)
                                    : std::to_string(first) + "-" + std::to_string(last)) +
                    " " + names[rng() % 8] + "+" + names[rng() % 8] + "\n";
        }
        temp_dir dir;
        dir.write_text("s.txt", text);
        ASSERT_EQ(input_script_read(dir.file("s.txt").c_str()), 0);

        std::vector<int64_t> frames;
        // Steps of 0, 1 or 2 give repeated, adjacent and skipped frames in rising order. The 200
        // frames added after them jump back and forth, and the two extremes lie outside every row.
        for (int64_t f = -12; f < 160; f += int64_t(rng() % 3)) frames.push_back(f);
        for (int i = 0; i < 200; ++i) frames.push_back(int64_t(rng() % 180) - 15);
        frames.push_back(INT64_MIN);
        frames.push_back(INT64_MAX);
        for (int64_t frame : frames) {
            input_state scanned{};
            auto* out = reinterpret_cast<uint8_t*>(&scanned);
            // The model works on the rows as they were read, so a difference below points to
            // input_script_apply and not to the reading of the text.
            for (int32_t r = 0; r < input_script_count; ++r) {
                if (frame < input_script[r].first_frame || frame > input_script[r].last_frame)
                    continue;
                const auto* in = reinterpret_cast<const uint8_t*>(&input_script[r].buttons);
                for (size_t b = 0; b < sizeof(input_state); ++b) out[b] |= in[b];
            }
            input_state swept{};
            input_script_apply(frame, &swept);
            ASSERT_EQ(bytes_of(swept), bytes_of(scanned)) << "frame " << frame;
        }
    }

    // A script read or cleared in the middle of the frames replaces the old
    // rows from the next frame on.
    temp_dir dir;
    dir.write_text("a.txt", "0-100 a\n");
    dir.write_text("b.txt", "0-100 b\n");
    ASSERT_EQ(input_script_read(dir.file("a.txt").c_str()), 0);
    input_state state{};
    input_script_apply(10, &state);
    EXPECT_EQ(bytes_of(state), p1_a);
    ASSERT_EQ(input_script_read(dir.file("b.txt").c_str()), 0);
    // Apply only adds buttons, so the state is emptied before each call. Otherwise the a from
    // frame 10 would look like a row left over from the old script.
    state = {};
    input_script_apply(20, &state);
    EXPECT_EQ(bytes_of(state), (buttons{0x20}));
    input_script_clear();
    state = {};
    input_script_apply(30, &state);
    EXPECT_EQ(bytes_of(state), none);
}

}  // namespace
