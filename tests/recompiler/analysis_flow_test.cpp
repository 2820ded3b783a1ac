// Control flow through data: threads of code addresses, data after calls,
// code addresses handed over in registers and return labels kept in
// registers (the programs of analysis_fixtures_flow.S).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "tests/recompiler/analysis_checks.h"
#include "tests/recompiler/fixture_image.h"
#include "tools/recompiler/analysis.h"
#include "tools/recompiler/call_return.h"

namespace {

// Callees run from a call at 0x3000 (return address 0x3004).
struct return_case {
    const char* name;
    std::vector<uint16_t> callee;  // at 0x4000
    call_return::kind_t kind;
    std::vector<uint32_t> resumes;
    std::vector<uint16_t> after_call = {0x6869, 0x0000};  // at 0x3004: "hi" and its zero
};

TEST(TranslatorCallReturn, callees_that_read_their_return_address) {
    const fixture_image t;
    // A byte after the call says whether an operand word follows it: the
    // callee skips the byte's word, and the operand word when the byte is
    // above 3 (signed) or has bit 0 set.
    // MOVEA.L (SP),A0; ADDQ.L #2,(SP); CMPI.B #3,(A0); BLE.S +2; ADDQ.L #2,(SP); RTS
    const std::vector<uint16_t> signed_byte_above_3 = {0x2057, 0x5497, 0x0C10, 0x0003,
                                                       0x6F02, 0x5497, 0x4E75};
    // MOVEA.L (SP),A0; ADDQ.L #2,(SP); BTST #0,(A0); BEQ.S +2; ADDQ.L #2,(SP); RTS
    const std::vector<uint16_t> bit_0_set = {0x2057, 0x5497, 0x0810, 0x0000,
                                             0x6702, 0x5497, 0x4E75};
    const std::vector<return_case> cases = {
        {"a plain routine", {0x7001, 0x4E75}, call_return::plain, {}},
        {"saves registers, reads an argument above the return address",
         {0x48E7, 0x3000, 0x202F, 0x000C, 0x4CDF, 0x000C, 0x4E75},  // MOVEM; MOVE.L 12(SP); MOVEM
         call_return::plain,
         {}},
        {"ADDQ.L #4,(SP)", {0x5897, 0x4E75}, call_return::past_data, {0x3008}},
        {"ADDQ.W #2,(SP) on the low word",
         {0x546F, 0x0002, 0x4E75},  // ADDQ.W #2,2(SP); RTS
         call_return::past_data,
         {0x3006}},
        {"pops it, skips text, returns by JMP",
         // MOVEA.L (SP)+,A0; TST.B (A0)+; BNE.S -4; MOVE.L A0,D0; ADDQ.L #1,D0;
         // ANDI.W #$FFFE,D0; MOVEA.L D0,A0; JMP (A0)
         {0x205F, 0x4A18, 0x66FC, 0x2008, 0x5280, 0x0240, 0xFFFE, 0x2040, 0x4ED0},
         call_return::past_data,
         {0x3008}},
        {"pushes the moved address back before RTS",
         // MOVEA.L (SP)+,A1; ADDQ.L #2,A1; MOVE.L A1,-(SP); RTS
         {0x225F, 0x5489, 0x2F09, 0x4E75},
         call_return::past_data,
         {0x3006}},
        {"pops it, calls a helper of its own, jumps past a word",
         {0x225F, 0x6104, 0x4EE9, 0x0002, 0x4E75},  // MOVEA.L (SP)+,A1; BSR.S; JMP 2(A1); RTS
         call_return::past_data,
         {0x3006}},
        {"jumps on to a routine that skips a long",
         {0x4EF9, 0x0000, 0x4008, 0xFFFF, 0x5897, 0x4E75},  // JMP $4008.L; ADDQ.L #4,(SP); RTS
         call_return::past_data,
         {0x3008}},
        {"skips the next word only when D1 is not zero",
         {0x4A41, 0x6702, 0x5497, 0x4E75},  // TST.W D1; BEQ.S +2; ADDQ.L #2,(SP); RTS
         call_return::past_data,
         {0x3004, 0x3006}},
        {"keeps it as the pointer of a thread",
         // MOVE.L A5,-(A6); MOVEA.L (SP)+,A5; MOVEA.L (A5)+,A0; JMP (A0)
         {0x2D0D, 0x2A5F, 0x205D, 0x4ED0},
         call_return::thread,
         {}},
        {"a count word, then that many words, summed in a DBRA loop that leaves no flags known",
         // MOVEA.L (SP),A0; MOVE.W (A0)+,D0; SUBQ.W #1,D0; loop: MOVE.W (A0)+,D1;
         // EXT.L D1; DBRA D0,loop; MOVE.L A0,(SP); RTS
         {0x2057, 0x3018, 0x5340, 0x3218, 0x48C1, 0x51C8, 0xFFFA, 0x2E88, 0x4E75},
         call_return::past_data,
         {0x300A},
         {0x0002, 0x1111, 0x2222, 0x4E75}},
        {"skips text whose last character has its top bit set",
         // MOVEA.L (SP)+,A0; TST.B (A0)+; BPL.S -4; MOVE.L A0,D0; ADDQ.L #1,D0;
         // ANDI.W #$FFFE,D0; MOVEA.L D0,A0; JMP (A0)
         {0x205F, 0x4A18, 0x6AFC, 0x2008, 0x5280, 0x0240, 0xFFFE, 0x2040, 0x4ED0},
         call_return::past_data,
         {0x3008},
         {0x6869, 0x21BF, 0x4E75}},  // "hi!?" with the top bit of '?' set
        {"a count word, then that many words, skipped in a SUBQ and BNE loop",
         // MOVEA.L (SP),A0; MOVE.W (A0)+,D0; loop: ADDQ.L #2,A0; SUBQ.W #1,D0;
         // BNE.S loop; MOVE.L A0,(SP); RTS
         {0x2057, 0x3018, 0x5488, 0x5340, 0x66FA, 0x2E88, 0x4E75},
         call_return::past_data,
         {0x300A},
         {0x0002, 0x1111, 0x2222, 0x4E75}},
        {"skips an operand word when the byte after the call is above 3",
         signed_byte_above_3,
         call_return::past_data,
         {0x3008},
         {0x0500, 0x1234, 0x4E75}},
        {"skips none when the byte is 3",
         signed_byte_above_3,
         call_return::past_data,
         {0x3006},
         {0x0300, 0x4E75}},
        {"skips none when the byte is negative",
         signed_byte_above_3,
         call_return::past_data,
         {0x3006},
         {0x8500, 0x4E75}},
        {"skips an operand word when bit 0 of the byte after the call is set",
         bit_0_set,
         call_return::past_data,
         {0x3008},
         {0x0100, 0x1234, 0x4E75}},
        {"skips none when bit 0 is clear",
         bit_0_set,
         call_return::past_data,
         {0x3006},
         {0x0000, 0x4E75}},
        {"keeps it as the pointer of a thread and walks on by RTS",
         // MOVEA.L (SP)+,A5; MOVE.L (A5)+,-(SP); RTS
         {0x2A5F, 0x2F1D, 0x4E75},
         call_return::thread,
         {}},
        {"reads it and leaves through a jump of unknown target",
         {0x205F, 0x4ED1},  // MOVEA.L (SP)+,A0; JMP (A1)
         call_return::unknown,
         {}},
    };
    for (const return_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_image image = t;
        uint32_t address = 0x3004;
        for (uint16_t w : c.after_call) {
            image.put(address, {w});
            address += 2;
        }
        address = 0x4000;
        for (uint16_t w : c.callee) {
            image.put(address, {w});
            address += 2;
        }
        const code_image view = image.view();
        call_return_finder finder(view);
        const call_return r = finder.after_call(0x4000, 0x3004);
        EXPECT_EQ(int(r.kind), int(c.kind));
        EXPECT_EQ(r.resumes, c.resumes);
    }
}

#ifdef ANALYSIS_FLOW_FIXTURES
fixture_image flow_fixtures() {
    fixture_image t;
    t.load(ANALYSIS_FLOW_FIXTURES, 0x20000, 0x852);
    t.load(ANALYSIS_FLOW_FIXTURES_LOW, 0x6000, 0x112);
    return t;
}

struct flow_case {
    const char* name;
    uint32_t start;
    std::vector<uint32_t> entries;      // the first was found the way source says
    std::vector<uint32_t> guessed;      // entries of guessed code
    std::vector<uint32_t> not_entries;  // neither entries nor decoded at all
    entry_source source;
};

TEST(TranslatorAnalysis, flow_through_data_yields_its_entries) {
    const fixture_image t = flow_fixtures();
    const std::vector<flow_case> cases = {
        {"direct threading: threads after calls of the entry routine, nested",
         0x20000,
         {0x20040, 0x20020},
         {0x20020, 0x20040, 0x20050, 0x20060, 0x20080, 0x200A0},
         {0x20084, 0x20088, 0x200A4, 0x200A8, 0x200AC},
         entry_source::data_pointer},
        {"indirect threading through code fields",
         0x20100,
         {0x20120},
         {0x20120, 0x20144, 0x20164},
         {0x20140, 0x20160, 0x20180, 0x20184, 0x201A0},
         entry_source::data_pointer},
        {"text, operand words and a long after calls",
         0x20200,
         {0x20208, 0x20210, 0x2021A, 0x20240, 0x20260, 0x20280},
         {},
         {0x20204, 0x20206, 0x2020C, 0x2020E, 0x20216, 0x20218},
         entry_source::constant_target},
        {"a word skipped only sometimes",
         0x20300,
         {0x20302},
         {0x20304},
         {},
         entry_source::constant_target},
        {"code addresses handed back or kept in registers",
         0x20400,
         {0x20440, 0x20450, 0x20460},
         {0x20440, 0x20450, 0x20460},
         {0x20480},
         entry_source::data_pointer},
        {"return labels kept in registers across jumps; one the register tracker cannot tell",
         0x20500,
         {0x2050A, 0x20514, 0x20520, 0x205A0},
         {0x205A0},
         {},
         entry_source::tracked_register},
        {"text that a helper of the callee skips",
         0x20600,
         {0x2060A},
         {},
         {0x20604, 0x20606, 0x20608},
         entry_source::constant_target},
        {"return labels from two callers, loaded into the register jumped through",
         0x20700,
         {0x20712, 0x2070C},
         {0x20712},
         {0x20740},
         entry_source::data_pointer},
        {"word cells, a literal, a branch inside the thread, EXIT before other code, a colon word",
         0x6000,
         {0x6040, 0x6020, 0x6024, 0x6030, 0x6050, 0x60A0, 0x6070, 0x60B0},
         {0x6040, 0x6020, 0x6024, 0x6030, 0x6050, 0x60A0, 0x6070, 0x60B0},
         {0x6060, 0x6088, 0x608C, 0x60A4, 0x60A6},
         entry_source::data_pointer},
        {"text after calls through a register that holds the callee",
         0x20800,
         {0x2080E, 0x20816, 0x20818, 0x20840},
         {0x20816, 0x20818},
         {0x2080A, 0x2080C, 0x20812, 0x20814},
         entry_source::constant_target},
        {"MOVEA.W # of a code address", 0x6100, {0x6110}, {0x6110}, {}, entry_source::data_pointer},
    };
    for (const flow_case& c : cases) {
        SCOPED_TRACE(c.name);
        const program_analysis analysis =
            analyse(t.view(), std::vector<uint32_t>{c.start}, analysis_options{});
        for (uint32_t a : c.entries) {
            EXPECT_TRUE(analysis.entries.count(a)) << std::hex << a;
            EXPECT_EQ(analysis.guessed.count(a), contains(c.guessed, a) ? 1u : 0u) << std::hex << a;
        }
        for (uint32_t a : c.guessed) EXPECT_TRUE(analysis.guessed.count(a)) << std::hex << a;
        for (uint32_t a : c.not_entries) {
            EXPECT_FALSE(analysis.entries.count(a)) << std::hex << a;
            EXPECT_FALSE(analysis.insns.count(a)) << "decoded " << std::hex << a;
        }
        auto found = analysis.source_of.find(c.entries.front());
        ASSERT_NE(found, analysis.source_of.end());
        EXPECT_EQ(int(found->second), int(c.source));
        expect_plan_invariants(analysis);
    }
}
#endif

}  // namespace
