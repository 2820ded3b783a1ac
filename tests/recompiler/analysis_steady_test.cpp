// The translator's analysis from round to round and from place to place:
// entries found once stay found when more is known, and code moved by a
// few bytes is found the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "tests/recompiler/fixture_image.h"
#include "tools/recompiler/analysis.h"

namespace {

fixture_image steady_image() {
    fixture_image t;
    t.load(ANALYSIS_STEADY_FIXTURES, 0x30000, 0x10106);
    t.p_rom[0x4000] = 0x70;  // MOVEQ #0,D0; RTS
    t.p_rom[0x4002] = 0x4E;
    t.p_rom[0x4003] = 0x75;
    return t;
}

TEST(TranslatorSteadiness, addresses_found_by_running_lose_no_entry_found_before) {
    const fixture_image t = steady_image();
    const std::vector<entry_seed> own = {{0x30000, entry_source::header}};
    std::vector<entry_seed> with_misses = own;
    with_misses.push_back({0x30040, entry_source::miss_file});
    const program_analysis before = analyse(t.view(), own, analysis_options{});
    const program_analysis after = analyse(t.view(), with_misses, analysis_options{});
    // The table's routines are found before, as guesses; the call made known
    // decodes the table after it as code. Every entry found before is kept,
    for (uint32_t routine : {0x300C0u, 0x300D0u}) EXPECT_TRUE(before.entries.count(routine));
    EXPECT_TRUE(after.entries.count(0x30040));
    for (uint32_t entry : before.entries)
        EXPECT_TRUE(after.entries.count(entry)) << std::hex << entry;
    // and guesses stay guesses, apart from certain code.
    for (uint32_t routine : {0x300C0u, 0x300D0u}) EXPECT_TRUE(after.guessed.count(routine));
}

TEST(TranslatorSteadiness, a_routine_moved_by_two_bytes_is_found_the_same_way) {
    const fixture_image t = steady_image();
    const std::vector<std::pair<uint32_t, uint32_t>> programs = {{0x30400, 0x40000},
                                                                 {0x30440, 0x40102}};
    for (const auto& [program, routine] : programs) {
        const program_analysis analysis = analyse(
            t.view(), std::vector<entry_seed>{{program, entry_source::header}}, analysis_options{});
        EXPECT_EQ(analysis.entries, (std::set<uint32_t>{program, routine})) << std::hex << program;
    }
}

}  // namespace
