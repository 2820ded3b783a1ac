// The translator's analysis next to zero-filled and erased ROM, filler
// words and data: what it decodes there, and which entries it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/recompiler/analysis.h"

namespace {

// The assembled programs (analysis_fixtures_fill.S) at 0x20000 of erased
// ROM, with ILLEGAL and line F handlers that return past the word.
struct fill_image {
    std::vector<uint8_t> p_rom = std::vector<uint8_t>(0x100000, 0xFF);
    std::vector<uint8_t> system_rom = std::vector<uint8_t>(0x20000, 0xFF);

    fill_image() {
        std::ifstream in(ANALYSIS_FILL_FIXTURES, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The programs must reach through the handler at offset 0x1F00. A fixture that cannot be
        // opened gives no bytes and fails here too.
        EXPECT_GE(bytes.size(), 0x1F04u);
        std::copy(bytes.begin(), bytes.end(), p_rom.begin() + 0x20000);
        // Vectors 4 and 11 sit at 0x10 and 0x2C. Both point to 0x21F00, which is offset 0x1F00 of
        // the programs loaded at 0x20000.
        for (uint32_t vector : {4u, 11u}) put_long(vector * 4, 0x21F00);
    }
    void put_long(uint32_t address, uint32_t value) {
        // Stores the high byte first, as the 68000 reads it: 0x21F00 becomes 00 02 1F 00.
        for (int i = 0; i < 4; ++i) p_rom[address + uint32_t(i)] = uint8_t(value >> (24 - 8 * i));
    }
    // The image holds pointers into the two vectors, so it must not outlive this object.
    code_image view() const {
        code_image image;
        image.p_rom = p_rom.data();
        image.p_rom_size = p_rom.size();
        image.system_rom = system_rom.data();
        return image;
    }
};

// How many instructions were decoded in [from, to): at least min, at most max.
struct decoded_range {
    uint32_t from, to;
    size_t min, max;
};

struct fill_case {
    const char* name;
    std::vector<uint32_t> seeds;
    std::vector<uint32_t> certain;  // entries of certain code
    std::vector<uint32_t> guessed;  // entries of guessed code
    std::vector<uint32_t> not_entries;
    std::vector<decoded_range> ranges;
};

TEST(TranslatorFill, decoding_stops_at_fill_filler_and_data) {
    const fill_image t;
    // Equal bounds in a range demand an exact count: {0x20040, 0x20080, 0, 0} means nothing was
    // decoded there. The last case leaves room, with 1 to 63 instructions, because it only checks
    // that a guess stops somewhere within the run.
    const std::vector<fill_case> cases = {
        {"a guess that calls an odd address, one that branches to such a call, one into zero fill",
         {0x20000},
         {0x20000},
         {0x20080, 0x200C0},
         {0x20040},
         {{0x20040, 0x20080, 0, 0}, {0x20080, 0x200C0, 2, 2}, {0x200C0, 0x20400, 2, 2}}},
        {"data after a call, which the callee skips, is not decoded; a call into zero fill",
         {0x20400},
         {0x20400, 0x2040E, 0x20440, 0x20600},
         {},
         {0x2040A, 0x20504},
         {{0x2040A, 0x2040E, 0, 0}, {0x20500, 0x20800, 1, 1}}},
        {"line F calls returned past; the last one before erased ROM",
         {0x20800, 0x20840, 0x20880},
         {0x20800, 0x20840, 0x20860, 0x20880, 0x208C0},
         {0x20804, 0x20806},
         {0x20864, 0x208C2, 0x208C6},
         {{0x20800, 0x2080C, 5, 5}, {0x20864, 0x20880, 0, 0}, {0x208C2, 0x100000, 0, 0}}},
        {"ILLEGAL before code and before a run of ILLEGAL filler",
         {0x20C00},
         {0x20C00, 0x20C40, 0x20C80},
         {0x20C42},
         {0x20C82, 0x20C84, 0x20E10},
         {{0x20C40, 0x20C48, 3, 3}, {0x20C82, 0x20E18, 0, 0}}},
        {"long runs of one instruction: certain code whole, guessed code up to a bound",
         {0x21000},
         {0x21000, 0x21040},
         {0x21200, 0x21300},
         {},
         {{0x21040, 0x21200, 101, 101}, {0x21200, 0x21300, 81, 81}, {0x21340, 0x21600, 1, 63}}},
    };
    for (const fill_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is analysed from its own seeds alone, so code found by one cannot hide a miss
        // in another.
        const program_analysis analysis = analyse(t.view(), c.seeds, analysis_options{});
        for (uint32_t a : c.certain) {
            EXPECT_TRUE(analysis.entries.count(a)) << std::hex << a;
            // Being an entry is not enough for certain code, as guessed entries can be in that set
            // too.
            EXPECT_FALSE(analysis.guessed.count(a)) << std::hex << a;
        }
        for (uint32_t a : c.guessed) EXPECT_TRUE(analysis.guessed.count(a)) << std::hex << a;
        for (uint32_t a : c.not_entries) EXPECT_FALSE(analysis.entries.count(a)) << std::hex << a;
        for (const decoded_range& r : c.ranges) {
            // insns is ordered by address, so the distance between the two bounds counts the
            // instructions that start in the range. One that starts before from and reaches into
            // it is not counted, and one at to is left out.
            const size_t decoded = size_t(std::distance(analysis.insns.lower_bound(r.from),
                                                        analysis.insns.lower_bound(r.to)));
            EXPECT_GE(decoded, r.min) << std::hex << r.from << "-" << r.to;
            EXPECT_LE(decoded, r.max) << std::hex << r.from << "-" << r.to;
        }
        // Every entry lies in a routine.
        for (uint32_t entry : analysis.entries) {
            // Looks in the entry lists and not in the code, so an entry that merely lies inside
            // some routine's body does not pass.
            const bool held = std::any_of(
                analysis.routines.begin(), analysis.routines.end(), [&](const routine_plan& p) {
                    return std::find(p.entries.begin(), p.entries.end(), entry) != p.entries.end();
                });
            EXPECT_TRUE(held) << std::hex << entry;
        }
    }
}

}  // namespace
