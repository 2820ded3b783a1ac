// The statistics printed at exit and the miss file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/core_fixture.h"
#include "tests/core/fake_interp.h"

// A failed allocation must reach the program's own handling under the
// address sanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Each test gets a miss file named after itself, removed both before and after the test, so a test
// starts without an old list unless it writes one. The tests fill the core's counters and tables
// by hand, then compare the whole text that print_stats or dump_misses produces.
class ExitReport : public core_fixture {
protected:
    std::string path;

    void SetUp() override {
        core_fixture::SetUp();
        fake_interp::clear();
        // No routines, yet not an interpreter-only run: this selects the "% native" form of the
        // exec line.
        dispatch_init(nullptr, 0, 0);
        // A value inherited from the shell would switch on the profile in tests that do not ask
        // for it.
        unsetenv("NG_PROFILE");
        path = testing::TempDir() + "core_misses_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        remove(path.c_str());
    }

    void TearDown() override {
        unsetenv("NG_PROFILE");
        remove(path.c_str());
    }

    static std::string stats_text() {
        testing::internal::CaptureStderr();
        print_stats();
        return testing::internal::GetCapturedStderr();
    }

    // The temporary stream closes at the end of the statement, so the whole text is in the file by
    // the time a test calls dump_misses. It replaces what the file held.
    void write_file(const std::string& text) const {
        std::ofstream(path, std::ios::binary) << text;
    }

    // A file that cannot be opened gives the same empty text as an empty file.
    std::string read_file() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A miss file's text: count even addresses from first, one a line.
    static std::string address_lines(uint32_t first, uint32_t count) {
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            // Even an eight-digit address fits: 8 digits, the newline and the terminator take 10
            // bytes.
            char line[16];
            snprintf(line, sizeof line, "%06X\n", first + 2 * i);
            text += line;
        }
        return text;
    }

    // Runs dump_misses; returns its status and fills `message` with stderr.
    int dump(std::string& message) const {
        testing::internal::CaptureStderr();
        int status = dump_misses(path.c_str());
        message = testing::internal::GetCapturedStderr();
        return status;
    }
};

// An interpreter-only run has no routines to give a native share of; a run
// with routines that ran nothing shows a share of 0.
TEST_F(ExitReport, exec_line_after_an_interpreter_only_run) {
    dispatch_init(nullptr, 0, 1);
    EXPECT_EQ(stats_text(),
              "[exec] native blocks 0, native instructions 0, interpreted instructions 0 "
              "(interpreter only), 0 uncovered entry points\n");
    dispatch_init(nullptr, 0, 0);
    EXPECT_EQ(stats_text(),
              "[exec] native blocks 0, native instructions 0, interpreted instructions 0 "
              "(0.00% native), 0 uncovered entry points\n");
}

TEST_F(ExitReport, exec_line_with_counts_and_verify_totals) {
    stat_native_blocks = 7;
    // 200 native of 200 + 100 instructions in all gives the 66.67% below.
    stat_native_instructions = 200;
    stat_interpreted_instructions = 100;
    uncovered_count = 3;
    verify_enabled = 1;
    stat_verify_blocks = 7;
    stat_verify_mismatches = 2;
    EXPECT_EQ(stats_text(),
              "[verify] 7 blocks checked, 2 mismatches\n"
              "[exec] native blocks 7, native instructions 200, interpreted instructions 100 "
              "(66.67% native), 3 uncovered entry points\n");
}

TEST_F(ExitReport, profile_lists_the_largest_first_and_empties_them) {
    miss_profile[5] = {0x001000, 40};
    miss_profile[2] = {0x002000, 40};  // same count, lower slot: first
    miss_profile[9] = {0xC00402, 900};
    setenv("NG_PROFILE", "", 1);
    std::string text = stats_text();
    char expected[512];
    // The fake disassembler prints "op" and the word at the address, so the expected text takes
    // those words from the bus. The doubled percent sign is for snprintf and comes out as one.
    snprintf(expected, sizeof expected,
             "[profile]        900 interpreted from $C00402  op%04X\n"
             "[profile]         40 interpreted from $002000  op%04X\n"
             "[profile]         40 interpreted from $001000  op%04X\n"
             "[exec] native blocks 0, native instructions 0, interpreted instructions 0 "
             "(0.00%% native), 0 uncovered entry points\n",
             bus_read16(0xC00402), bus_read16(0x2000), bus_read16(0x1000));
    EXPECT_EQ(text, expected);
    // Printing zeroes the slots it lists, so a second report would not repeat them.
    for (const profile_slot& s : miss_profile) EXPECT_EQ(s.instructions, 0u);
}

TEST_F(ExitReport, profile_lists_at_most_20) {
    // Slots 100 to 129 get counts equal to their own index, at addresses $1000 to $103A. The 20
    // largest are therefore counts 129 down to 110, and slot 109 is the first left out.
    for (uint32_t i = 0; i < 30; ++i) miss_profile[100 + i] = {0x1000 + 2 * i, 100 + i};
    setenv("NG_PROFILE", "1", 1);
    std::string text = stats_text();
    size_t lines = 0;
    for (size_t at = text.find("[profile]"); at != std::string::npos;
         at = text.find("[profile]", at + 1))
        ++lines;
    EXPECT_EQ(lines, 20u);
    // Position 0 means the report opens with the largest count: i = 29 gives 0x1000 + 58 = $103A.
    EXPECT_EQ(text.find("[profile]        129 interpreted from $00103A"), 0u);
    EXPECT_EQ(miss_profile[100 + 9].instructions, 109u);  // the 21st largest stays
    EXPECT_EQ(miss_profile[100 + 10].instructions, 0u);
}

TEST_F(ExitReport, miss_file_is_merged_sorted_and_cleaned) {
    // Leading spaces, lower case and a 0x prefix are accepted, while blank lines, comments and
    // words without a hex number are dropped. Values wider than 24 bits stay, -1 wraps to
    // FFFFFFFF, and odd addresses are kept. That makes six old entries, and 000400 is the one
    // gained.
    write_file("00A000\n  c00400\n0x200100\n\n# comment\n1234567\n-1\n00A001\nzz\n");
    uncovered_entries[0] = 0x00A000;  // already listed: written once, not new
    uncovered_entries[1] = 0x000400;
    uncovered_count = 2;
    std::string message;
    EXPECT_EQ(dump(message), 0);
    EXPECT_EQ(read_file(), "000400\n00A000\n00A001\n200100\nC00400\n1234567\nFFFFFFFF\n");
    EXPECT_EQ(message, "[exec] 1 new entry points; " + path + " now lists 7\n");
}

// A stored 0 must not be confused with a line that holds no number, nor with an unused slot. The
// cases put it in the old file, in the run's records, in both, and in a run without an old file.
TEST_F(ExitReport, address_zero_is_an_entry_like_any_other) {
    struct zero_case {
        const char* old_file;  // null: no file yet
        bool recorded;         // 000000 recorded in this run
        const char* written;
        int lines;
        int added;
    } cases[] = {
        {"000000\n00A000\n", false, "000000\n00A000\n", 2, 0},
        {"00A000\n000000\n", true, "000000\n00A000\n", 2, 0},
        {"00A000\n", true, "000000\n00A000\n", 2, 1},
        {nullptr, true, "000000\n", 1, 1},
    };
    for (const zero_case& c : cases) {
        // The previous case left its merged list here, which would otherwise count as this case's
        // old file.
        remove(path.c_str());
        if (c.old_file) write_file(c.old_file);
        // The slot holds 0 in each case; only uncovered_count decides whether it was recorded.
        uncovered_entries[0] = 0;
        uncovered_count = c.recorded ? 1 : 0;
        std::string message;
        EXPECT_EQ(dump(message), 0);
        EXPECT_EQ(read_file(), c.written);
        EXPECT_EQ(message, "[exec] " + std::to_string(c.added) + " new entry points; " + path +
                               " now lists " + std::to_string(c.lines) + "\n");
    }
}

TEST_F(ExitReport, long_lines_are_read_in_pieces) {
    // The first piece ends after 63 characters, 60 spaces and "123". The "4" left over is then
    // read as a line of its own, and sorting puts it first.
    write_file(std::string(60, ' ') + "1234\n");
    std::string message;
    EXPECT_EQ(dump(message), 0);
    EXPECT_EQ(read_file(), "000004\n000123\n");
}

TEST_F(ExitReport, first_run_creates_an_empty_file) {
    std::string message;
    EXPECT_EQ(dump(message), 0);
    EXPECT_EQ(read_file(), "");
    EXPECT_EQ(message, "[exec] 0 new entry points; " + path + " now lists 0\n");
}

// Only the addresses the list did not hold count as new, however the old
// file wrote them and however often.
TEST_F(ExitReport, new_entry_points_are_the_ones_the_list_gains) {
    // The old list has to lose its duplicates before the gain is counted. In the second row it has
    // two lines but one address, and the merged list has three, so the gain is 3 - 1 = 2, not 3 -
    // 2 = 1.
    const struct {
        const char* old_file;
        std::vector<uint32_t> recorded;
        int added;
        int lines;
    } rows[] = {
        {"001000\n001000\n002000\n", {0x1000, 0x2000}, 0, 2},
        {"001000\n001000\n", {0x1000, 0x3000, 0x4000}, 2, 3},
        {"0x1000\n  1000\n", {0x1000}, 0, 1},
        {"", {0x5000, 0x6000}, 2, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.old_file);
        write_file(r.old_file);
        uncovered_count = 0;
        for (uint32_t address : r.recorded) uncovered_entries[uncovered_count++] = address;
        std::string message;
        EXPECT_EQ(dump(message), 0);
        EXPECT_EQ(message, "[exec] " + std::to_string(r.added) + " new entry points; " + path +
                               " now lists " + std::to_string(r.lines) + "\n");
    }
}

TEST_F(ExitReport, many_entries_grow_the_list) {
    // Recorded in falling order, so the merge has to sort them. The last is 0x0F0000 - 2 * 4999 =
    // 0ED8F2, which becomes the first line; the file's last is 0x200000 + 2 * 5999 = 202EDE. The
    // two ranges do not overlap, so all 11000 addresses stay.
    for (uint32_t i = 0; i < 5000; ++i) uncovered_entries[i] = 0x0F0000 - 2 * i;
    uncovered_count = 5000;
    write_file(address_lines(0x200000, 6000));
    std::string message;
    EXPECT_EQ(dump(message), 0);
    EXPECT_EQ(message, "[exec] 5000 new entry points; " + path + " now lists 11000\n");
    std::string text = read_file();
    // A line is seven characters, six digits and the newline.
    EXPECT_EQ(text.substr(0, 7), "0ED8F2\n");
    EXPECT_EQ(text.substr(text.size() - 7), "202EDE\n");
}

TEST_F(ExitReport, unwritable_miss_file_gives_minus_one_and_says_so) {
    std::string dir = testing::TempDir();
    uncovered_entries[0] = 0x1000;
    uncovered_count = 1;
    // Each row fails at a different point: the path is a directory, the old file is merely absent
    // but the new one cannot be created, or the old file cannot be opened for a reason other than
    // being absent.
    const struct {
        std::string path;
        std::string message;
    } rows[] = {
        {dir, "error: " + dir + " is not a regular file\n"},
        {dir + "no_such_dir/misses.txt", "error: cannot write " + dir + "no_such_dir/misses.txt\n"},
        // It may exist, but it cannot be opened to be read: it is left alone.
        {path + "/misses.txt", "error: cannot read " + path + "/misses.txt\n"},
    };
    // Makes path a regular file, so that opening something below it in the last row fails with
    // "not a directory" rather than "no such file".
    write_file("001000\n");
    for (const auto& r : rows) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(dump_misses(r.path.c_str()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    }
}

// A write that fails part way (here past the file-size limit, as on a full
// disk) leaves the old list whole and no temporary file beside it.
TEST_F(ExitReport, failed_write_keeps_the_old_list) {
    std::string dir_template = testing::TempDir() + "core_misses_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own buffer. A
    // private directory lets the test account for each file in it.
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    const std::string own_dir = dir_template;
    path = own_dir + "/misses.txt";
    // 200 lines of 7 bytes are 1400 bytes, so the merged list is well past the 512-byte limit set
    // below. The old file has to be written before that limit applies.
    const std::string old = address_lines(0x200000, 200);
    write_file(old);
    uncovered_entries[0] = 0x1000;
    uncovered_count = 1;

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // instead.
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards without
    // privileges.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    int status = dump(message);
    // Limit and handler go back before the checks, so neither a failure message nor an early
    // return from an ASSERT is left under the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(status, -1);
    EXPECT_EQ(message, "error: cannot write " + path + "\n");
    EXPECT_EQ(read_file(), old);
    DIR* dir = opendir(own_dir.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        EXPECT_TRUE(name == "." || name == ".." || name == "misses.txt") << name;
    }
    closedir(dir);
    // rmdir removes only an empty directory, so the list goes first.
    remove(path.c_str());
    rmdir(own_dir.c_str());
}

using ExitReportDeathTest = ExitReport;

// The suite name ends in DeathTest, which GoogleTest runs ahead of the other suites. Each
// EXPECT_EXIT statement runs in a child process, so the exit does not end the test, and the parent
// can look at the file the child left.
TEST_F(ExitReportDeathTest, a_miss_list_that_cannot_be_allocated_ends_the_run) {
    write_file("001000\n");
    uncovered_count = uint64_t{1} << 48;  // a petabyte of addresses
    // (the sanitizer may print its own warning line before ours)
    EXPECT_EXIT(dump_misses(path.c_str()), testing::ExitedWithCode(1), "error: out of memory\n$");
    uncovered_count = UINT64_MAX;  // its size does not even fit
    EXPECT_EXIT(dump_misses(path.c_str()), testing::ExitedWithCode(1), "error: out of memory\n$");
    uncovered_count = 0;
    EXPECT_EQ(read_file(), "001000\n");  // the old file is left as it was
}

// The last two cases catch the usual shortcuts: a signed compare would put 0x80000000 before 1,
// and the difference 0 - 0xFFFFFFFF wraps to 1, which has the wrong sign.
TEST(CompareAddress, unsigned_order) {
    struct order_case {
        uint32_t a, b;
        int expected;
    } cases[] = {
        {1, 2, -1}, {2, 1, 1}, {7, 7, 0}, {0x80000000, 1, 1}, {0, 0xFFFFFFFF, -1},
    };
    for (const order_case& c : cases)
        EXPECT_EQ(compare_address(&c.a, &c.b), c.expected) << c.a << " " << c.b;
}

}  // namespace
