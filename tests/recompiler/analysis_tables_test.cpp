// The translator's analysis of code reached through tables of offsets,
// records, stubs of one size and initialised data copied to work RAM, on
// the assembled fixtures of analysis_fixtures_tables.S.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/recompiler/analysis_checks.h"
#include "tests/recompiler/fixture_image.h"
#include "tools/recompiler/analysis.h"

#ifdef ANALYSIS_TABLE_FIXTURES
namespace {

constexpr uint32_t fixtures_at = 0x20000;

// The fixtures at 0x20000 of a program ROM of all ones.
fixture_image table_fixtures() {
    fixture_image t;
    t.load(ANALYSIS_TABLE_FIXTURES, fixtures_at, 0x1664);
    return t;
}

struct table_case {
    const char* name;
    uint32_t start;
    std::vector<uint32_t> entries;
    std::vector<uint32_t> not_entries;
    entry_source source;
    bool guessed;  // the entries come from guesses, not from certain code
};

TEST(TranslatorTables, each_table_shape_yields_its_entries_and_no_more) {
    const fixture_image t = table_fixtures();
    const code_image image = t.view();
    const std::vector<table_case> cases = {
        {"long offsets added to a base after the read, bound checked",
         0x20000,
         {0x20040, 0x20050, 0x20060},
         {0x20042},
         entry_source::jump_table,
         false},
        {"word offsets read by MOVEA.W, base added; the table stops before its code",
         0x20100,
         {0x2011A, 0x20120},
         {0x2012A},
         entry_source::jump_table,
         true},
        {"a base that a long offset is added to, under a mask",
         0x20200,
         {0x20240, 0x20250},
         {0x20242},
         entry_source::jump_table,
         false},
        {"handlers in records of 24 bytes, MULU, pushed and returned to",
         0x20300,
         {0x203A0, 0x203B0, 0x203C0},
         {0x203A2},
         entry_source::jump_table,
         false},
        {"handlers in records of 12 bytes, the index scaled by a copy and additions",
         0x20400,
         {0x20460, 0x20470, 0x20480},
         {},
         entry_source::jump_table,
         true},
        {"stubs of four bytes, bound checked; the one after the bound is left",
         0x20500,
         {0x20510, 0x20514, 0x20518},
         {0x2051C},
         entry_source::jump_table,
         false},
        {"stubs of sixteen bytes without a bound stop before longer code",
         0x20600,
         {0x20620, 0x20630, 0x20640},
         {0x20650},
         entry_source::jump_table,
         true},
        {"stubs of twelve bytes, MULU, added to the base, under a mask",
         0x20700,
         {0x20720, 0x2072C},
         {0x20738},
         entry_source::jump_table,
         false},
        {"initialised data copied by a counted loop entered at its DBRA, to its end",
         0x20800,
         {0x208B0, 0x208C0},
         {0x208D0},
         entry_source::data_pointer,
         true},
        {"initialised data copied to the start of work RAM until a compare with its end",
         0x20900,
         {0x209A0, 0x209B0},
         {0x209C0},
         entry_source::data_pointer,
         true},
        {"a copy of unknown length reads what work RAM holds from its destination",
         0x20A00,
         {0x20B80},
         {0x20B90},
         entry_source::data_pointer,
         true},
        {"a counted copy entered by running on into the loop",
         0x20C00,
         {0x20C80},
         {0x20C90},
         entry_source::data_pointer,
         true},
        {"long offsets that index the jump from the base, under a mask",
         0x20E00,
         {0x20E1C, 0x20E20},
         {0x20E1E},
         entry_source::jump_table,
         false},
        {"word offsets extended to a long in a data register, base added there",
         0x20F00,
         {0x20F60, 0x20F70},
         {},
         entry_source::jump_table,
         true},
        {"records of eight bytes selected by LEA of the index, bound checked",
         0x20F00,
         {0x20F80, 0x20F90},
         {0x20F82},
         entry_source::jump_table,
         false},
        {"the sum of an index and another value is no multiple of the index",
         0x20D00,
         {0x20D0E, 0x20D16, 0x20D1E, 0x20D26},
         {},
         entry_source::jump_table,
         true},
        {"an op byte compared where an index register reads it, loaded after",
         0x21100,
         {0x21140, 0x21150, 0x21160},
         {0x21142},
         entry_source::jump_table,
         false},
        {"an op byte compared in a register, the offset read through an address made of it",
         0x21300,
         {0x21340, 0x21350, 0x21360},
         {0x21342},
         entry_source::jump_table,
         false},
        {"the limit in an address register, CMPA.L",
         0x21400,
         {0x21440, 0x21450, 0x21460},
         {0x21442},
         entry_source::jump_table,
         false},
        {"records of six bytes at a table address added by ADDI.L, kept in the frame",
         0x21500,
         {0x21540, 0x21550, 0x21560},
         {},
         entry_source::data_pointer,
         true},
        {"a switch table's address in a data register, the index in an address register",
         0x21600,
         {0x21640, 0x21650, 0x21660},
         {},
         entry_source::jump_table,
         true},
        {"an op byte compared through another index register than it is loaded",
         0x21200,
         {0x21240, 0x21250, 0x21260},
         {},
         entry_source::jump_table,
         true},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        const program_analysis analysis =
            analyse(image, std::vector<uint32_t>{c.start}, analysis_options{});
        for (uint32_t a : c.entries) {
            EXPECT_TRUE(analysis.entries.count(a)) << std::hex << a;
            EXPECT_EQ(analysis.guessed.count(a), c.guessed ? 1u : 0u) << std::hex << a;
            auto found = analysis.source_of.find(a);
            if (found != analysis.source_of.end()) {
                EXPECT_EQ(int(found->second), int(c.source)) << std::hex << a;
            }
        }
        for (uint32_t a : c.not_entries) EXPECT_FALSE(analysis.entries.count(a)) << std::hex << a;
        // Every entry lies in a routine that holds it.
        for (uint32_t entry : analysis.entries) {
            bool held = false;
            for (const routine_plan& plan : analysis.routines)
                held = held || std::binary_search(plan.entries.begin(), plan.entries.end(), entry);
            EXPECT_TRUE(held) << std::hex << entry;
        }
    }
    // The loop head that the cases of a bounded table branch back to is an
    // entry: a routine's deadline test leaves there.
    EXPECT_TRUE(analyse(image, std::vector<uint32_t>{0x21100}, analysis_options{})
                    .entries.count(0x2110C));
    // Cases of a table read without a bound that branch back to a loop
    // head that certain code reaches only by running on: the guessed copy
    // of the loop is entered there, for the cases' deadline tests leave
    // there; the certain routine is not.
    // With an address found by running, the guessed entries of the first
    // pass are guesses again: the loop head must not become certain.
    const std::vector<entry_seed> found_by_running = {{0x21200, entry_source::vector},
                                                      {0x21100, entry_source::miss_file}};
    for (const std::vector<entry_seed>& seeds :
         {std::vector<entry_seed>{{0x21200, entry_source::vector}}, found_by_running}) {
        const program_analysis guessed_cases = analyse(image, seeds, analysis_options{});
        EXPECT_TRUE(guessed_cases.guessed.count(0x2120C));
        bool in_copy = false;
        for (const routine_plan& plan : guessed_cases.routines) {
            if (!std::binary_search(plan.entries.begin(), plan.entries.end(), 0x2120Cu)) continue;
            in_copy = std::binary_search(plan.code.begin(), plan.code.end(), 0x21240u) &&
                      guessed_cases.guessed.count(plan.entries.front());
        }
        EXPECT_TRUE(in_copy) << "with " << seeds.size() << " seeds";
        expect_plan_invariants(guessed_cases);
    }
    // A copy to backup RAM names no code.
    const program_analysis past_ram =
        analyse(image, std::vector<uint32_t>{0x21000}, analysis_options{});
    EXPECT_FALSE(past_ram.entries.count(0x21080));
}

}  // namespace
#endif
