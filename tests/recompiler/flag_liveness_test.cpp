// Flag liveness over a routine's code, and the emitted code that follows
// from it: a flag is computed only where some path reads it before it is
// written again, and every flag is live wherever the routine can leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/recompiler/emit_routine.h"
#include "tools/recompiler/flag_liveness.h"

namespace {

constexpr uint32_t origin = 0x1000;

uint16_t fetch(const void* context, uint32_t address) {
    const auto& words = *static_cast<const std::vector<uint16_t>*>(context);
    const size_t i = (address - origin) / 2;
    return i < words.size() ? words[i] : 0x4E71;
}

// One routine, entered at origin, holding every instruction of words.
struct program {
    program_analysis analysis;
    routine_plan plan{{origin}, {}};
    std::vector<std::string> texts;

    explicit program(const std::vector<uint16_t>& words) {
        const uint32_t end = origin + 2 * uint32_t(words.size());
        for (uint32_t address = origin; address < end;) {
            m68k_insn in{};
            m68k_decode(address, fetch, &words, &in);
            analysis.insns[address] = in;
            plan.code.push_back(address);
            char text[64];
            m68k_format(&in, text, sizeof text);
            texts.push_back(text);
            address += in.length;
        }
    }
};

// "XNZVC" for a flag set, in that order.
std::string names(uint8_t set) {
    std::string out;
    const char* letters = "XNZVC";
    const uint8_t bits[] = {flag_bit_x, flag_bit_n, flag_bit_z, flag_bit_v, flag_bit_c};
    for (int i = 0; i < 5; ++i)
        if (set & bits[i]) out.push_back(letters[i]);
    return out;
}

TEST(FlagLiveness, FlagsLiveAfterEachInstruction) {
    const struct {
        const char* what;
        std::vector<uint16_t> words;
        std::vector<const char*> live_after;  // one per instruction
    } cases[] = {
        {"a later write of N Z V C leaves X live; RTS reads every flag",
         {0x7001, 0x7202, 0x4E75},  // MOVEQ #1,D0; MOVEQ #2,D1; RTS
         {"X", "XNZVC", ""}},
        {"a branch reads its condition; both of its ways are followed",
         // CMP.L D0,D1; BEQ.S +4; SMI D2; MOVEQ #0,D4; SVS D3; MOVEQ #1,D3; RTS
         {0xB280, 0x6704, 0x5BC2, 0x7800, 0x59C3, 0x7601, 0x4E75},
         {"XNZV", "XNV", "X", "XV", "X", "XNZVC", ""}},
        {"a branch out of the routine leaves it",
         {0x4A40, 0x6740, 0x7000, 0x4E75},  // TST.W D0; BEQ.S out; MOVEQ #0,D0; RTS
         {"XNZVC", "XNZVC", "XNZVC", ""}},
        {"a backward branch may leave at its deadline test",
         // loop: MOVEQ #0,D1; ADDQ.W #1,D0; BRA.S loop
         {0x7200, 0x5240, 0x60FA},
         {"", "XNZVC", "XNZVC"}},
        {"running on past the routine's last instruction leaves it",
         {0x5280},  // ADDQ.L #1,D0
         {"XNZVC"}},
        {"X outlives N Z V C: ADDX reads X and Z",
         // ADD.L D0,D1; MOVE.L D1,D2; ADDX.L D3,D4; RTS
         {0xD280, 0x2401, 0xD983, 0x4E75},
         {"X", "XZ", "XNZVC", ""}},
        {"ABCD reads X and Z",
         {0x9200, 0xC702, 0x7800, 0x4E75},  // SUB.B D0,D1; ABCD D2,D3; MOVEQ #0,D4; RTS
         {"XZ", "X", "XNZVC", ""}},
        {"a shift by an immediate writes X; by a register it may keep X",
         // ADDQ.W #1,D0; LSL.W #1,D2; ADDQ.W #1,D0; LSL.W D1,D2; RTS
         {0x5240, 0xE34A, 0x5240, 0xE36A, 0x4E75},
         {"", "", "X", "XNZVC", ""}},
        {"a condition reads only its own flags; BTST writes only Z",
         // TST.W D0; BTST #1,D1; SMI D2; MOVEQ #0,D3; RTS
         {0x4A40, 0x0801, 0x0001, 0x5BC2, 0x7600, 0x4E75},
         {"XN", "XN", "X", "XNZVC", ""}},
        {"HI reads C and Z, LT reads N and V",
         // CMP.W D0,D1; BHI.S +2; MOVEQ #0,D2; SLT D3; MOVEQ #0,D3; RTS
         {0xB240, 0x6202, 0x7400, 0x5DC3, 0x7600, 0x4E75},
         {"XNZVC", "XNV", "XNV", "X", "XNZVC", ""}},
        {"a division may raise an exception, MOVE from SR reads SR",
         // MOVEQ #0,D0; DIVU D1,D0; MOVEQ #0,D2; MOVE SR,D1; RTS
         {0x7000, 0x80C1, 0x7400, 0x40C1, 0x4E75},
         {"XNZVC", "X", "XNZVC", "XNZVC", ""}},
        {"MOVE to CCR writes every flag; ANDI to CCR reads them",
         // ADDQ.W #1,D0; MOVE D1,CCR; ADDQ.W #1,D0; ANDI #$1F,CCR; RTS
         {0x5240, 0x44C1, 0x5240, 0x023C, 0x001F, 0x4E75},
         {"", "", "XNZVC", "XNZVC", ""}},
        {"ADDQ to an address register writes no flag",
         // TST.W D0; ADDQ.W #1,A0; BEQ.S +0; RTS
         {0x4A40, 0x5248, 0x6700, 0x0002, 0x4E75},
         {"XNZVC", "XNZVC", "XNZVC", ""}},
    };
    for (const auto& c : cases) {
        const program p(c.words);
        ASSERT_EQ(p.plan.code.size(), c.live_after.size()) << c.what;
        const std::map<uint32_t, uint8_t> live = flags_live_after(p.plan, p.analysis);
        for (size_t i = 0; i < p.plan.code.size(); ++i)
            EXPECT_EQ(names(live.at(p.plan.code[i])), c.live_after[i])
                << c.what << ": after " << p.texts[i];
    }
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Instructions whose flags are all dead compute their results alone; a
// memory operand read for its flags is still read.
TEST(FlagLiveness, DeadFlagsAreNotComputed) {
    const struct {
        const char* what;
        std::vector<uint16_t> words;
        const char* helper;  // the flag helper's call
        size_t calls;        // how often the emitted routine makes it
        const char* also;    // text the routine must hold
    } cases[] = {
        {"ADD.L D0,D1; ADD.L D2,D3; RTS: only the second computes flags",
         {0xD280, 0xD682, 0x4E75},
         "add32(F,",
         1,
         "D[1] + s"},
        {"MOVE.L D0,D1; MOVEQ #0,D2; RTS",
         {0x2200, 0x7400, 0x4E75},
         "set_logic_flags",
         1,
         "D[1] = v"},
        {"TST.W (A0); MOVEQ #0,D2; RTS: the word is still read",
         {0x4A50, 0x7400, 0x4E75},
         "set_logic_flags",
         1,
         "read16("},
        {"CMP.W D0,D1; CMP.W D2,D3; BEQ.S +0; RTS",
         {0xB240, 0xB642, 0x6700, 0x0002, 0x4E75},
         "cmp16(F,",
         1,
         "goto"},
        {"LSR.W #2,D0; ADDQ.W #1,D1; RTS",
         {0xE448, 0x5241, 0x4E75},
         "m68k::lsr",
         0,
         "(D[0] & 0xFFFFu) >> 2"},
        {"CMPA.L D0,A1; MOVEQ #0,D2; RTS: nothing is left of the CMPA",
         {0xB3C0, 0x7400, 0x4E75},
         "const uint32_t s",
         0,
         "D[2] = 0x0u"},
        {"ADD.L D0,D1; ADDX.L D3,D4; RTS: X is read, the ADD keeps its flags",
         {0xD280, 0xD983, 0x4E75},
         "add32(F,",
         1,
         "m68k::addx<32>(F,"},
    };
    for (const auto& c : cases) {
        const program p(c.words);
        code_writer out;
        emit_routine(out, p.plan, p.analysis, [](uint16_t) -> uint8_t { return 4; });
        const std::string& text = out.text();
        EXPECT_EQ(count(text, c.helper), c.calls) << c.what << "\n" << text;
        EXPECT_NE(text.find(c.also), std::string::npos) << c.what << "\n" << text;
    }
}

}  // namespace
