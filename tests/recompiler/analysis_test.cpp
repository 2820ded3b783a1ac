// The translator's analysis and output on small in-memory images: where
// entries come from, recursive descent, routine planning and the entry
// table.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "lib/m68k_interp/m68k_cycles.h"
#include "tests/recompiler/analysis_checks.h"
#include "tests/recompiler/contract_programs.h"
#include "tests/recompiler/fixture_image.h"
#include "tools/recompiler/analysis.h"
#include "tools/recompiler/miss_file.h"
#include "tools/recompiler/unit_writer.h"

namespace {

// Drops the decoded instructions and keeps their start addresses, so that a test can compare the
// whole decoded set with an expected one: an instruction too many fails as surely as one too few.
// Extension words have no address of their own in the result.
std::set<uint32_t> addresses_of(const program_analysis& analysis) {
    std::set<uint32_t> out;
    for (const auto& [address, insn] : analysis.insns) out.insert(address);
    return out;
}

// Builds an image where each source of seeds names its own routine, checks first which addresses
// rom_entry_points proposes, then which of them analyse keeps and what it reaches from them.
// 0x2200, 0xC10000 and 0xC11000 are not asked for among the seeds, since they are targets of
// jumps; they have to appear once the jumps are followed.
TEST(TranslatorAnalysis, entries_from_vectors_header_and_system_jump_table) {
    fixture_image t;
    // Vectors are longs at four times their number: 0x04 is vector 1, 0x64 is vector 25 (25 * 4 =
    // 100), and 0x68 past the system ROM's base is vector 26.
    t.put_long(0x04, 0x2000);                // cartridge reset PC
    t.put_long(0x64, 0x2100);                // cartridge level-1 autovector
    t.put_long(0xC00004, 0xC00500);          // system reset PC
    t.put_long(0xC00068, 0xC00600);          // system level-2 autovector
    t.put(0x122, {0x4EF9, 0x0000, 0x2200});  // header: JMP $2200.L
    // Two JMP (xxx).L of six bytes each sit at 0xC00402 and 0xC00408, so the table's next slot
    // would be 0xC0040E, where the last word here falls.
    t.put(0xC00402, {0x4EF9, 0x00C1, 0x0000, 0x4EF9, 0x00C1, 0x1000, 0x4E71});
    // Each target gets an RTS, so that descent ends there at once. This also replaces the NOP at
    // 0xC0040E with an RTS: perfectly good code, which must still be left out of the seeds because
    // the table is recognised by its JMP opcodes, not by whether its words decode.
    for (uint32_t a :
         {0x2000u, 0x2100u, 0x2200u, 0xC00500u, 0xC00600u, 0xC10000u, 0xC11000u, 0xC0040Eu})
        t.put(a, {0x4E75});
    const code_image image = t.view();
    std::vector<uint32_t> seeds;
    for (const entry_seed& seed : rom_entry_points(image)) seeds.push_back(seed.address);
    // The header slots are six bytes apart: 0x122, 0x128, 0x12E, 0x134. Only the first was filled
    // in, yet all four must be seeds, so the seeds alone do not show that a slot holds a jump. The
    // later check of analysis.entries asks only for 0x122.
    for (uint32_t a : {0x2000u, 0x2100u, 0xC00500u, 0xC00600u, 0x122u, 0x128u, 0x12Eu, 0x134u,
                       0xC00402u, 0xC00408u})
        EXPECT_TRUE(contains(seeds, a)) << std::hex << a;
    EXPECT_FALSE(contains(seeds, 0xC0040Eu))
        << "the table ends at the first word that is no JMP (xxx).L";

    const program_analysis analysis = analyse(image, seeds, analysis_options{});
    for (uint32_t a : {0x2000u, 0x2100u, 0x2200u, 0x122u, 0xC00500u, 0xC00600u, 0xC00402u,
                       0xC00408u, 0xC10000u, 0xC11000u})
        EXPECT_TRUE(analysis.entries.count(a)) << std::hex << a;
    // All-ones vectors and header slots name no code space, or hold line-F
    // words that are still translated as exits; nothing lands in RAM.
    for (uint32_t a : analysis.entries)
        EXPECT_FALSE(a >= 0x100000 && a < 0x200000) << std::hex << a;
    expect_plan_invariants(analysis);
}

// BRA.S over data; BEQ.S forward; RTS; data; JSR $3000.L; MOVEQ; BSR.S;
// RTS; data; loop: NOP; DBRA D0,loop; RTS.
void put_descent_program(fixture_image& t) {
    // Branch displacements count from the word after the opcode. BRA.S at 0x2000 goes to 0x2002 +
    // 4 = 0x2006, BEQ.S at 0x2006 to 0x2008 + 4 = 0x200C, BSR.S at 0x2014 to 0x2016 + 8 = 0x201E,
    // and DBRA at 0x2020 to 0x2022 - 4 = 0x201E. Inserting or removing a word shifts these and the
    // addresses that several tests expect.
    t.put(0x2000, {0x6004, 0xFFFF, 0xFFFF, 0x6704, 0x4E75, 0xFFFF, 0x4EB9, 0x0000, 0x3000, 0x7001,
                   0x6108, 0x4E75, 0xFFFF, 0xFFFF, 0xFFFF, 0x4E71, 0x51C8, 0xFFFC, 0x4E75});
    // The JSR's target lies outside the main run, so it is found only by following the call.
    t.put(0x3000, {0x4E75});
}

TEST(TranslatorAnalysis, recursive_descent_never_decodes_data) {
    fixture_image t;
    put_descent_program(t);
    const program_analysis analysis =
        analyse(t.view(), std::vector<uint32_t>{0x2000}, analysis_options{});
    // Equality of the sets is what proves the claim: the all-ones words at 0x2002, 0x200A and
    // 0x2018 lie directly after a BRA or an RTS, so a linear sweep would run into them, while
    // descent goes on only at branch targets, call targets and return addresses.
    EXPECT_EQ(addresses_of(analysis),
              (std::set<uint32_t>{0x2000, 0x2006, 0x2008, 0x200C, 0x2012, 0x2014, 0x2016, 0x201E,
                                  0x2020, 0x2024, 0x3000}));
}

TEST(TranslatorAnalysis, calls_returns_and_loop_targets_become_entries) {
    fixture_image t;
    put_descent_program(t);
    const program_analysis analysis =
        analyse(t.view(), std::vector<uint32_t>{0x2000}, analysis_options{});
    // 0x2012 and 0x2016: return addresses of the JSR and the BSR; 0x3000 and
    // 0x201E: call targets, 0x201E also a loop head. The forward branch
    // target 0x2006 stays inside its routine.
    EXPECT_EQ(analysis.entries, (std::set<uint32_t>{0x2000, 0x2012, 0x2016, 0x201E, 0x3000}));
    expect_plan_invariants(analysis);
}

// Follows addresses from a text file through the seeds into the routine plan. The file's text is
// hexadecimal without a prefix; a line that is no number and an empty line are passed over without
// an error, and leading zeros and blanks are accepted.
TEST(TranslatorAnalysis, miss_file_addresses_become_entries) {
    fixture_image t;
    // MOVEQ, MOVEQ, RTS: execution from 0x2100 falls through into 0x2102, which is what makes the
    // two entries overlap below.
    t.put(0x2100, {0x7001, 0x7002, 0x4E75});
    const std::string path = testing::TempDir() + "translator_misses.txt";
    {
        // The stream lives in its own block so that it is flushed and closed before read_miss_file
        // opens the same path.
        std::ofstream f(path);
        f << "002100\nnot a number\n  2102\n\n";
    }
    std::vector<uint32_t> seeds{0x2000};
    ASSERT_EQ(read_miss_file(path.c_str(), seeds), 0);
    // Addresses are appended in file order after the seeds already there; nothing that the caller
    // put in is lost.
    EXPECT_EQ(seeds, (std::vector<uint32_t>{0x2000, 0x2100, 0x2102}));
    const program_analysis analysis = analyse(t.view(), seeds, analysis_options{});
    EXPECT_TRUE(analysis.entries.count(0x2100));
    EXPECT_TRUE(analysis.entries.count(0x2102));
    // The two entries run into each other: one routine holds both.
    size_t holding = 0;
    // The count matters as much as the comparison inside: with no routine holding 0x2100 the loop
    // would check nothing and pass, and with two the code would have been planned twice.
    for (const routine_plan& plan : analysis.routines) {
        if (contains(plan.code, 0x2100)) {
            EXPECT_EQ(plan.entries, (std::vector<uint32_t>{0x2100, 0x2102}));
            ++holding;
        }
    }
    EXPECT_EQ(holding, 1u);
    std::remove(path.c_str());
}

// A missing file is a normal state, such as before the first run, and returns 0. A path that
// exists but cannot be read as a file returns -1 with a message that begins with "error: ". In
// both cases the seeds must stay as they were.
TEST(TranslatorAnalysis, miss_file_absent_adds_nothing_and_unreadable_is_an_error) {
    std::vector<uint32_t> seeds{0x2000};
    EXPECT_EQ(read_miss_file((testing::TempDir() + "no_such_miss_file.txt").c_str(), seeds), 0);
    EXPECT_EQ(seeds, (std::vector<uint32_t>{0x2000}));
    testing::internal::CaptureStderr();
    const int result = read_miss_file(testing::TempDir().c_str(), seeds);  // a directory
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    // rfind with position 0 can match only at the very start, so this tests a prefix and leaves
    // the rest of the message free.
    EXPECT_EQ(message.rfind("error: ", 0), 0u) << message;
    EXPECT_EQ(seeds, (std::vector<uint32_t>{0x2000}));
}

// Plans the same code under several size limits. A cut turns a place inside a routine into a place
// where another one must be entered, so the limit is checked together with the plan invariants,
// down to the extreme of one instruction per routine.
TEST(TranslatorAnalysis, splitting_keeps_every_entry_and_exit_valid) {
    fixture_image t;
    put_descent_program(t);
    // A long straight run closed by a loop.
    std::vector<uint16_t> words(40, 0x5280);  // ADDQ.L #1,D0
    uint32_t a = 0x4000;
    for (uint16_t w : words) {
        t.put(a, {w});
        a += 2;
    }
    // After 40 words of two bytes, a is 0x4050. The displacement counts from the extension word at
    // 0x4052, so it is 0x4000 - 0x4052 = -0x52, stored as 0xFFAE by the cast. The run is 42
    // instructions with the DBRA and the RTS: every limit here but 2000 has to cut it.
    t.put(a, {0x51C9, uint16_t(0x4000 - (a + 2)), 0x4E75});  // DBRA D1,$4000; RTS
    std::vector<uint32_t> seeds{0x2000, 0x4000};
    for (size_t cap : {1u, 2u, 3u, 7u, 2000u}) {
        SCOPED_TRACE(cap);
        analysis_options options;
        options.max_routine_instructions = cap;
        const program_analysis analysis = analyse(t.view(), seeds, options);
        // The limit counts instructions, not bytes, and holds for each routine on its own.
        for (const routine_plan& plan : analysis.routines) EXPECT_LE(plan.code.size(), cap);
        expect_plan_invariants(analysis);
    }
    // The same on the contract programs.
    const std::vector<uint8_t> p_rom = contract::p_rom_image();
    const std::vector<uint8_t> system_rom = contract::system_rom_image();
    const code_image image = code_image_of(p_rom, system_rom);
    for (size_t cap : {1u, 2u, 2000u}) {
        analysis_options options;
        options.max_routine_instructions = cap;
        expect_plan_invariants(analyse(image, contract::seeds(), options));
    }
}

#ifdef ANALYSIS_FIXTURES
// The assembled fixtures (analysis_fixtures.S) at 0x10000 and 0x4000 of an
// image of all ones, with the vectors of their exception handlers.
fixture_image assembled_fixtures() {
    // TRAP #n uses vector 32 + n, so TRAP #2 is vector 34 at 0x88; line A is vector 10 at 0x28.
    // The case on skipped operand words needs these two, for how far to resume past the trap is
    // known only from its handler. The second block lies at 0x4000 because a word address is
    // sign-extended by MOVEA.W: a table of such words can name 0x4040 but not 0x10040.
    fixture_image t;
    t.load(ANALYSIS_FIXTURES, 0x10000, 0x1A62);
    t.load(ANALYSIS_FIXTURES_LOW, 0x4000, 0x626);
    t.put_long(34 * 4, 0x11980);  // TRAP #2
    t.put_long(10 * 4, 0x119A0);  // line A
    return t;
}

// One expectation per starting address. The flag guessed holds for all of entries alike, while
// source is compared for the first alone, so the order of entries matters: the address whose
// origin is being tested goes first. The not_entries are addresses that an overlong table or a
// wrong resume point would yield.
struct fixture_case {
    const char* name;
    uint32_t start;
    std::vector<uint32_t> entries;  // the first was found the way source says
    std::vector<uint32_t> not_entries;
    entry_source source;
    bool guessed;  // the entries come from guesses, not from certain code
};

TEST(TranslatorAnalysis, each_way_of_reaching_code_yields_its_entries) {
    const fixture_image t = assembled_fixtures();
    // A start whose entries differ in certainty or origin appears twice. From 0x10800, the resume
    // points after TRAP, DIVU and CHK are certain and the one after ILLEGAL is a guess; from
    // 0x11700, a called routine is certain and a passed one is a guess.
    const std::vector<fixture_case> cases = {
        {"LEA, MOVEA #, register copy; (An), (d16,An), tail jump",
         0x10000,
         {0x10040, 0x10054, 0x10060},
         {0x10050},
         entry_source::tracked_register,
         false},
        {"A3 loaded before a loop of calls, a guess past them; A0 lost to the calls",
         0x10100,
         {0x10140},
         {0x10160},
         entry_source::tracked_register,
         true},
        {"PEA before RTS and before a jump",
         0x10200,
         {0x10240, 0x10250},
         {},
         entry_source::tracked_register,
         false},
        {"PEA before a jump through a register",
         0x11300,
         {0x11340},
         {},
         entry_source::tracked_register,
         false},
        {"switch with a bound check: the word after the table is left",
         0x10300,
         {0x10340, 0x10350, 0x10360},
         {0x10342},
         entry_source::jump_table,
         false},
        {"switch on a byte: mask after the check, offsets read into An",
         0x11000,
         {0x11040, 0x11050},
         {0x11042},
         entry_source::jump_table,
         false},
        {"word offsets without a bound stop before the code that follows",
         0x10400,
         {0x1040E, 0x10414},
         {0x1041A},
         entry_source::jump_table,
         true},
        {"long pointers through LEA (a jump table, not only an address) and PC-relative",
         0x10500,
         {0x10560, 0x10540, 0x10550},
         {},
         entry_source::jump_table,
         true},
        {"records of two longs: every routine pointer",
         0x10F00,
         {0x10F40, 0x10F50},
         {},
         entry_source::jump_table,
         true},
        {"table of branches", 0x10600, {0x10608, 0x1060C}, {}, entry_source::jump_table, false},
        {"table of short branches",
         0x11200,
         {0x11206, 0x11208},
         {0x1120A},
         entry_source::jump_table,
         false},
        {"state routine stored, pointer table in ROM; no code is no entry",
         0x10700,
         {0x10740, 0x10750, 0x10760},
         {0x10780},
         entry_source::data_pointer,
         true},
        {"a stored register, a table named by an immediate",
         0x10E00,
         {0x10E40, 0x10E50},
         {},
         entry_source::data_pointer,
         true},
        {"a stored address inside certain code",
         0x11100,
         {0x1110A},
         {},
         entry_source::data_pointer,
         false},
        {"a long straight routine is code, zero-filled ROM is not",
         0x10A00,
         {0x10A40},
         {0x10C00},
         entry_source::data_pointer,
         true},
        {"after TRAP, DIVU, CHK",
         0x10800,
         {0x10802, 0x10806, 0x1080A},
         {},
         entry_source::resume_point,
         false},
        {"after ILLEGAL", 0x10800, {0x1080C}, {}, entry_source::resume_point, true},
        {"past the operand words that TRAP and line A handlers skip",
         0x11900,
         {0x11904, 0x11908},
         {0x11902, 0x11906},
         entry_source::resume_point,
         true},
        {"byte offsets under a mask",
         0x11400,
         {0x11440, 0x11450, 0x11460, 0x11470},
         {0x11442},
         entry_source::jump_table,
         false},
        {"absolute words with MOVEA.W and JMP (An), bound checked in memory",
         0x4000,
         {0x4040, 0x4050},
         {0x4042},
         entry_source::jump_table,
         false},
        {"a return address pushed from absolute words under a mask",
         0x4100,
         {0x4140, 0x4150},
         {0x4142},
         entry_source::jump_table,
         false},
        {"memory changed between the bound check and the load",
         0x4200,
         {0x4240, 0x4250},
         {},
         entry_source::jump_table,
         true},
        {"the compare checks another memory operand than the one loaded",
         0x4400,
         {0x4440, 0x4450},
         {},
         entry_source::jump_table,
         true},
        {"a mask tighter than the compare before it",
         0x4300,
         {0x4340, 0x4350},
         {0x4342},
         entry_source::jump_table,
         false},
        {"a chain of BSR.W entered through a computed jump",
         0x11500,
         {0x1150A},
         {},
         entry_source::jump_table,
         false},
        {"a script of handlers and operands, ended by a stretch of data",
         0x11600,
         {0x11610, 0x11614, 0x11618},
         {0x1161C},
         entry_source::data_pointer,
         true},
        {"a script read at every word; a table that starts with no pointer is none",
         0x4500,
         {0x4510, 0x4520},
         {0x4610},
         entry_source::data_pointer,
         true},
        {"a global offset table: a call through it, a routine passed from it",
         0x11700,
         {0x11740},
         {},
         entry_source::tracked_register,
         false},
        {"a global offset table: a routine passed from it is a guess",
         0x11700,
         {0x11750},
         {},
         entry_source::data_pointer,
         true},
        {"a switch case calls through a register set before the switch",
         0x11A00,
         {0x11A60},
         {},
         entry_source::tracked_register,
         false},
        {"a switch whose table a global offset table names",
         0x11800,
         {0x11840, 0x11850},
         {0x11842},
         entry_source::jump_table,
         false},
    };
    for (const fixture_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is analysed afresh from its single start, so an entry can only come from the
        // code under test and not from a neighbouring fixture.
        const program_analysis analysis =
            analyse(t.view(), std::vector<uint32_t>{c.start}, analysis_options{});
        for (uint32_t a : c.entries) {
            EXPECT_TRUE(analysis.entries.count(a)) << std::hex << a;
            // The flag is tested in both directions: a guess taken for certain fails like certain
            // code taken for a guess. An address that was never found also counts 0 here, which is
            // why its presence in entries is checked separately.
            EXPECT_EQ(analysis.guessed.count(a), c.guessed ? 1u : 0u) << std::hex << a;
        }
        for (uint32_t a : c.not_entries) EXPECT_FALSE(analysis.entries.count(a)) << std::hex << a;
        // The iterator is dereferenced below, so its absence has to end the test at the assertion;
        // the cases after it are then not run.
        auto found = analysis.source_of.find(c.entries.front());
        ASSERT_NE(found, analysis.source_of.end());
        EXPECT_EQ(int(found->second), int(c.source));
        expect_plan_invariants(analysis);
    }
}

// Compares two analyses of one image, one without the routine that stores the misleading addresses
// and one with it. Certain code must come out identical, whatever is guessed around it.
TEST(TranslatorAnalysis, a_guess_over_data_leaves_every_real_routine_unchanged) {
    // 0x10940 holds data that decodes as NOP; BRA into the loop of the real
    // routine at 0x10900, 0x108FC data that runs on into its start; the
    // routine at 0x10910 stores both addresses.
    const fixture_image t = assembled_fixtures();
    const program_analysis without =
        analyse(t.view(), std::vector<uint32_t>{0x10900}, analysis_options{});
    const program_analysis with =
        analyse(t.view(), std::vector<uint32_t>{0x10900, 0x10910}, analysis_options{});
    // Both addresses must really have been taken up as guesses, or the comparisons that follow
    // would hold without testing anything.
    for (uint32_t guess : {0x10940u, 0x108FCu}) {
        EXPECT_TRUE(with.guessed.count(guess)) << std::hex << guess;
        EXPECT_EQ(with.source_of.at(guess), entry_source::data_pointer);
    }
    // Looks for a routine with the same entries and the same code, at whatever index, since
    // additional routines may shift the positions in the list.
    for (const routine_plan& plan : without.routines) {
        bool same = false;
        for (const routine_plan& other : with.routines)
            same = same || (other.entries == plan.entries && other.code == plan.code);
        EXPECT_TRUE(same) << "routine at " << std::hex << plan.entries.front() << " changed";
    }
    // Guessed code goes on in copies of the real code: the real code gains
    // no entries (its loop head is already one, so the copy needs none).
    for (uint32_t entry : with.entries) {
        // Certain entries may coincide with certain code; only a guessed entry must never fall on
        // an instruction that the first analysis decoded.
        if (!with.guessed.count(entry)) continue;
        EXPECT_FALSE(without.insns.count(entry)) << std::hex << entry;
    }
    // 0x10902 belongs to the real routine and 0x10940 to the data, so a guessed routine holding
    // both has its own copy of the real code. An instruction address may therefore occur in more
    // than one routine, and a search by code address alone does not identify one.
    for (const routine_plan& plan : with.routines) {
        if (!with.guessed.count(plan.entries.front())) continue;
        EXPECT_TRUE(contains(plan.code, 0x10902) && contains(plan.code, 0x10940))
            << "guesses run on natively";
    }
    expect_plan_invariants(with);
}
#endif

// A limit of two forces cuts, as the code at 0x2000 has four instructions before any call returns:
// BRA, BEQ, RTS and JSR. The table then has to cover the entries made by cutting as well.
TEST(TranslatorOutput, entry_table_rows_are_sorted_unique_and_complete) {
    fixture_image t;
    put_descent_program(t);
    analysis_options options;
    options.max_routine_instructions = 2;
    const program_analysis analysis = analyse(t.view(), std::vector<uint32_t>{0x2000}, options);
    const std::vector<entry_row> rows = entry_rows(analysis);
    size_t entries = 0;
    for (const routine_plan& plan : analysis.routines) entries += plan.entries.size();
    // The two sizes together show that no entry is missing and that none is held by two routines,
    // as a shared one would be counted twice in the sum.
    EXPECT_EQ(rows.size(), entries);
    EXPECT_EQ(rows.size(), analysis.entries.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            // Strictly less, not less or equal: this gives both the order and the absence of
            // duplicates.
            EXPECT_LT(rows[i - 1].address, rows[i].address);
        }
        // A row's routine is an index into analysis.routines, so rows are valid only with the
        // analysis they were made from, in its order.
        EXPECT_TRUE(contains(analysis.routines.at(rows[i].routine).entries, rows[i].address));
    }
}

// Reads a flat directory into memory, keyed by bare file name, so that two directories compare
// equal when names and bytes agree. The map removes any dependence on the order in which the
// system lists files, and binary mode keeps line ends as written.
std::map<std::string, std::string> read_directory(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files[f.path().filename().string()] = text.str();
    }
    return files;
}

TEST(TranslatorOutput, output_is_deterministic_and_unchanged_files_are_not_rewritten) {
    fixture_image t;
    put_descent_program(t);
    const program_analysis analysis =
        analyse(t.view(), std::vector<uint32_t>{0x2000}, analysis_options{});
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    const std::filesystem::path base = std::filesystem::path(testing::TempDir()) /
                                       ("translator_output_" + std::to_string(getpid()));
    translation_output first, second;
    first.directory = (base / "a").string();
    second.directory = (base / "b").string();
    first.units = second.units = 3;
    std::filesystem::create_directories(first.directory);
    std::filesystem::create_directories(second.directory);
    ASSERT_EQ(write_translation(analysis, first, m68k_opcode_cycles), 0);
    // The analysis is repeated here instead of reused, so that an unstable order in either the
    // analysis or the writer would show as a difference.
    ASSERT_EQ(
        write_translation(analyse(t.view(), std::vector<uint32_t>{0x2000}, analysis_options{}),
                          second, m68k_opcode_cycles),
        0);
    const auto a = read_directory(first.directory);
    EXPECT_EQ(a, read_directory(second.directory));
    EXPECT_EQ(a.size(), 4u);  // three units and the entry table
    // The five rows are the entries of the descent program: 0x2000, 0x2012, 0x2016, 0x201E and
    // 0x3000.
    EXPECT_NE(a.at("entry_table.cpp").find("entry_table_count = 5;"), std::string::npos);

    // The stamp is set back an hour because a rewrite straight after the first could get the same
    // time on a coarse clock and go unnoticed. If the file is left alone, the old time survives
    // the second call.
    const auto stamp = std::filesystem::last_write_time(first.directory + "/unit_00.cpp");
    std::filesystem::last_write_time(first.directory + "/unit_00.cpp",
                                     stamp - std::chrono::hours(1));
    ASSERT_EQ(write_translation(analysis, first, m68k_opcode_cycles), 0);
    EXPECT_EQ(std::filesystem::last_write_time(first.directory + "/unit_00.cpp"),
              stamp - std::chrono::hours(1));

    // An empty translation is a valid table with no rows.
    ASSERT_EQ(write_translation(program_analysis{}, first, m68k_opcode_cycles), 0);
    EXPECT_NE(read_directory(first.directory).at("entry_table.cpp").find("entry_table_count = 0;"),
              std::string::npos);
    std::filesystem::remove_all(base);
}

// The empty analysis leaves the missing directory as the only cause of failure. Callers get -1 and
// a message on the error stream, whose beginning is fixed and whose remainder is not checked.
TEST(TranslatorOutput, failure_to_write_is_reported) {
    translation_output output;
    output.directory = "/nonexistent/translator/out";
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_translation(program_analysis{}, output, m68k_opcode_cycles), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("error: cannot write ", 0), 0u);
}

}  // namespace
