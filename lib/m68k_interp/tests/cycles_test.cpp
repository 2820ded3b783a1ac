// Base cycle counts of opcode words, and the run-time extras the
// interpreter adds.
#include <gtest/gtest.h>

#include "lib/m68k_interp/m68k_cycles.h"

namespace {

// One row of the table: only opcode goes into the function under test, while form is the label
// printed when the count differs from cycles.
struct base_case {
    const char* form;
    uint16_t opcode;
    int cycles;
};

// Each count comes from the opcode word alone. Where the time also depends on a shift count, a
// register list, an operand's bits or a branch outcome, the row holds just the fixed part, and the
// helpers tested in run_time_extras supply the rest. LSL.W #3,D0, for example, is the base 6 plus
// 2 for each of 3 places, 12 in all.
TEST(M68kCycles, base_counts) {
    // A count of 0 marks words that the table gives no charge, such as 0x7100, MOVEQ with bit 8
    // set. ILLEGAL is different: it is charged 4 like TRAP, and exception time is not part of
    // these figures.
    const base_case cases[] = {
        {"MOVEQ #1,D0", 0x7001, 4},
        {"NOT.B D0", 0x4600, 4},
        {"NEG.W D0", 0x4440, 4},
        {"TST.L D0", 0x4A80, 4},
        {"CLR.W D0", 0x4240, 4},
        {"SWAP D0", 0x4840, 4},
        {"EXT.W D0", 0x4880, 4},
        {"EXT.L D0", 0x48C0, 4},
        {"CLR.L D0", 0x4280, 6},
        {"NEG.L D0", 0x4480, 6},
        {"NOT.L D0", 0x4680, 6},
        {"NEGX.L D0", 0x4080, 6},
        {"ADD.B D0,D1", 0xD200, 4},
        {"SUB.W D0,D1", 0x9240, 4},
        {"ADD.L D0,D1", 0xD280, 6},
        {"SUB.L D0,D1", 0x9280, 6},
        {"AND.L D0,D1", 0xC280, 6},
        {"OR.L D0,D1", 0x8280, 6},
        {"ADDA.L D0,A1", 0xD3C0, 6},
        {"ADDQ.W #1,A0", 0x5248, 4},
        {"ADDQ.L #1,D0", 0x5280, 8},
        {"ADDQ.L #1,A0", 0x5288, 8},
        {"ADDI.W #n,D0", 0x0640, 8},
        {"ADD.W #n,D0", 0xD07C, 10},
        {"CMP.W #n,D0", 0xB07C, 8},
        {"CMP.L #n,D0", 0xB0BC, 14},
        {"EXG D0,D1", 0xC141, 6},
        {"OR.B D0,(d16,A0)", 0x8128, 16},
        {"TST.B (d16,A0)", 0x4A28, 12},
        {"MULU.W D0,D1", 0xC2C0, 38},
        {"MULS.W D0,D1", 0xC3C0, 38},
        {"MULS.W #n,D1", 0xC3FC, 42},
        {"DIVU.W D0,D1", 0x82C0, 140},
        {"DIVU.W #n,D1", 0x82FC, 144},
        {"DIVS.W D0,D1", 0x83C0, 158},
        {"BTST #n,D0", 0x0800, 10},
        {"BTST D1,D0", 0x0300, 6},
        {"BSET #n,D0", 0x08C0, 12},
        {"BCHG #n,D0", 0x0840, 12},
        {"BCLR #n,D0", 0x0880, 14},
        {"BCLR D1,(d8,A0,Xn)", 0x03B0, 18},
        {"ST D0", 0x50C0, 6},
        {"SF D0", 0x51C0, 4},
        {"SEQ D0", 0x57C0, 4},
        {"SNE (d16,A0)", 0x56E8, 16},
        {"TAS (d16,A0)", 0x4AE8, 22},
        {"LSL.W #n,D0 (base)", 0xE348, 6},
        {"ASR.L #n,D0 (base)", 0xE080, 8},
        {"ROXR.B D1,D0 (base)", 0xE230, 6},
        {"LSL.W (A0)", 0xE3D0, 12},
        {"ADDX.W D1,D0", 0xD141, 4},
        {"ADDX.L D1,D0", 0xD181, 8},
        {"SUBX.B -(A1),-(A0)", 0x9109, 18},
        {"SUBX.L -(A1),-(A0)", 0x9189, 30},
        {"ABCD D1,D0", 0xC101, 6},
        {"SBCD -(A1),-(A0)", 0x8109, 18},
        {"NBCD D0", 0x4800, 6},
        {"NBCD (A0)", 0x4810, 12},
        {"MOVE.W D0,D1", 0x3200, 4},
        {"MOVE.B D0,(xxx).L", 0x13C0, 16},
        {"MOVE.W #imm,(A0)+", 0x30FC, 12},
        {"MOVE.W (d16,A0),-(A1)", 0x3328, 16},
        {"MOVE.L (d16,A0),-(A1)", 0x2328, 24},
        {"MOVE.L (A0)+,(d16,A1)", 0x2358, 24},
        {"MOVE.L (d16,A0),(xxx).L", 0x23E8, 32},
        {"MOVE.L (d8,PC,Xn),(xxx).L", 0x23FB, 34},
        {"MOVE.L D0,-(A7)", 0x2F00, 12},
        {"MOVEA.W #imm,A0", 0x307C, 8},
        {"MOVEA.L #imm,A0", 0x207C, 12},
        {"MOVEA.L -(A1),A0", 0x2061, 14},
        {"MOVEA.L (d8,PC,Xn),A0", 0x207B, 18},
        {"LEA (A0),A1", 0x43D0, 4},
        {"LEA (d16,A0),A1", 0x43E8, 8},
        {"LEA (d8,A0,Xn),A1", 0x43F0, 12},
        {"LEA (xxx).W,A1", 0x43F8, 8},
        {"LEA (xxx).L,A1", 0x43F9, 12},
        {"LEA (d16,PC),A1", 0x43FA, 8},
        {"LEA (d8,PC,Xn),A1", 0x43FB, 12},
        {"PEA (A0)", 0x4850, 12},
        {"PEA (d16,A0)", 0x4868, 16},
        {"PEA (d8,A0,Xn)", 0x4870, 20},
        {"PEA (xxx).W", 0x4878, 16},
        {"PEA (xxx).L", 0x4879, 20},
        {"PEA (d16,PC)", 0x487A, 16},
        {"PEA (d8,PC,Xn)", 0x487B, 20},
        {"JMP (A0)", 0x4ED0, 8},
        {"JMP (d16,A0)", 0x4EE8, 10},
        {"JMP (d8,A0,Xn)", 0x4EF0, 14},
        {"JMP (xxx).W", 0x4EF8, 10},
        {"JMP (xxx).L", 0x4EF9, 12},
        {"JMP (d16,PC)", 0x4EFA, 10},
        {"JMP (d8,PC,Xn)", 0x4EFB, 14},
        {"JSR (A0)", 0x4E90, 16},
        {"JSR (d16,A0)", 0x4EA8, 18},
        {"JSR (d8,A0,Xn)", 0x4EB0, 22},
        {"JSR (xxx).W", 0x4EB8, 18},
        {"JSR (xxx).L", 0x4EB9, 20},
        {"JSR (d16,PC)", 0x4EBA, 18},
        {"JSR (d8,PC,Xn)", 0x4EBB, 22},
        {"MOVEM.L regs,(A0)", 0x48D0, 8},
        {"MOVEM.L regs,-(A7)", 0x48E7, 8},
        {"MOVEM.W regs,(d16,A0)", 0x48A8, 12},
        {"MOVEM.L regs,(d8,A0,Xn)", 0x48F0, 14},
        {"MOVEM.W regs,(xxx).W", 0x48B8, 12},
        {"MOVEM.L regs,(xxx).L", 0x48F9, 16},
        {"MOVEM.W (A0),regs", 0x4C90, 12},
        {"MOVEM.L (A7)+,regs", 0x4CDF, 12},
        {"MOVEM.L (d16,A0),regs", 0x4CE8, 16},
        {"MOVEM.L (d8,A0,Xn),regs", 0x4CF0, 18},
        {"MOVEM.W (xxx).W,regs", 0x4CB8, 16},
        {"MOVEM.L (xxx).L,regs", 0x4CF9, 20},
        {"MOVEM.L (d16,PC),regs", 0x4CFA, 16},
        {"MOVEM.L (d8,PC,Xn),regs", 0x4CFB, 18},
        {"MOVEP.W D0,(d16,A0)", 0x0188, 16},
        {"MOVEP.L (d16,A0),D0", 0x0148, 24},
        {"LINK A6,#d", 0x4E56, 16},
        {"UNLK A6", 0x4E5E, 12},
        {"BRA.S", 0x6002, 10},
        {"BEQ.W (taken time)", 0x6700, 10},
        {"BSR.S", 0x6102, 18},
        {"BSR.W", 0x6100, 18},
        {"DBRA (taken time)", 0x51C8, 10},
        {"RTS", 0x4E75, 16},
        {"RTE", 0x4E73, 20},
        {"RTR", 0x4E77, 20},
        {"STOP #imm", 0x4E72, 4},
        {"TRAP #15", 0x4E4F, 4},
        {"TRAPV", 0x4E76, 4},
        {"NOP", 0x4E71, 4},
        {"RESET", 0x4E70, 132},
        {"ILLEGAL", 0x4AFC, 4},
        {"no instruction (MOVEQ with bit 8)", 0x7100, 0},
        {"no instruction (CHK.L)", 0x4100, 0},
        {"no instruction (RTD)", 0x4E74, 0},
        {"line A", 0xA123, 4},
        {"line F F000", 0xF000, 0},
        {"line F F4xx", 0xF4AB, 0},
        {"line F F518", 0xF518, 0},
        {"line F F519", 0xF519, 4},
        {"line F F5xx", 0xF500, 4},
        {"line F F7xx", 0xF700, 4},
        {"line F FExx", 0xFE00, 0},
        {"line F FF00", 0xFF00, 4},
        {"MOVE D0,SR", 0x46C0, 12},
        {"MOVE (A0),SR", 0x46D0, 16},
        {"MOVE (A7)+,SR", 0x46DF, 16},
        {"MOVE #imm,SR", 0x46FC, 16},
        {"MOVE D0,CCR", 0x44C0, 12},
        {"MOVE #imm,CCR", 0x44FC, 16},
        {"ANDI #imm,SR", 0x027C, 20},
        {"ORI #imm,CCR", 0x003C, 20},
        {"EORI #imm,SR", 0x0A7C, 20},
        {"MOVE SR,D0", 0x40C0, 6},
        {"MOVE SR,-(A7)", 0x40E7, 14},
        {"MOVE USP,A0", 0x4E68, 4},
        {"MOVE A0,USP", 0x4E60, 4},
        {"CHK.W D2,D6", 0x4D82, 10},
        {"CHK.W (d16,A0),D0", 0x41A8, 18},
        {"CMPM.W (A0)+,(A1)+", 0xB348, 12},
        {"CMPM.L (A0)+,(A1)+", 0xB388, 20},
        {"ORI.B #n,(A7)+", 0x001F, 16},
        {"ORI.B #n,-(A7)", 0x0027, 18},
        {"ADDQ.L #1,(d16,A0)", 0x52A8, 24},
        {"CMPA.W D0,A0", 0xB0C0, 6},
        {"ADDA.W D0,A0", 0xD0C0, 8},
    };
    // EXPECT rather than ASSERT lets one run list every row that differs.
    for (const auto& c : cases) EXPECT_EQ(m68k_opcode_cycles(c.opcode), c.cycles) << c.form;
}

// These results are added to the base count of the opcode word, so each expected value makes sense
// only together with the matching row of base_counts.
TEST(M68kCycles, run_time_extras) {
    // Only the low six bits of the count matter, as in shift_by, so 64 acts as 0 and costs
    // nothing. Each place costs 2 cycles: 17 gives 34.
    EXPECT_EQ(m68k::shift_count_cycles(64), 0);
    EXPECT_EQ(m68k::shift_count_cycles(17), 34);
    // The arguments are whether the branch is taken and whether it has a word displacement. The
    // base of 10 is the taken time, so a branch not taken comes to 10 - 2 = 8 in the short form
    // and 10 + 2 = 12 in the word form.
    EXPECT_EQ(m68k::branch_cycles_adjust(true, false), 0);
    EXPECT_EQ(m68k::branch_cycles_adjust(false, false), -2);
    EXPECT_EQ(m68k::branch_cycles_adjust(false, true), 2);
    // The base is again 10, the time of a jump back. A true condition ends the loop at 10 + 2 = 12
    // cycles, and a counter that runs out ends it at 10 + 4 = 14.
    EXPECT_EQ(m68k::dbcc_cycles_adjust(true, false), 2);
    EXPECT_EQ(m68k::dbcc_cycles_adjust(false, true), 4);
    EXPECT_EQ(m68k::dbcc_cycles_adjust(false, false), 0);
    // The charge is per set bit of the register mask, 8 cycles for a long and 4 for a word: 12
    // registers give 96, 4 registers give 16. Which register a bit stands for has no effect.
    EXPECT_EQ(m68k::movem_register_cycles(0x0FFF, true), 96);
    EXPECT_EQ(m68k::movem_register_cycles(0x00F0, false), 16);
    // MULU costs 2 cycles for each 1 bit of the source, so 0xFFFF adds 16 * 2 = 32 to the base of
    // 38, 70 in all.
    EXPECT_EQ(m68k::mulu_extra_cycles(0xFFFF), 32);
    EXPECT_EQ(m68k::mulu_extra_cycles(0), 0);
    // MULS counts places where neighbouring bits differ, not 1 bits, once a 0 is appended below
    // bit 0. The alternating 0x5555 has 16 such places, the maximum, while 0xFFFF has just one
    // although all its bits are set.
    EXPECT_EQ(m68k::muls_extra_cycles(0x5555), 32);  // 0101...0 with the appended 0
    EXPECT_EQ(m68k::muls_extra_cycles(0xFFFF), 2);   // one 10 pair at the bottom
    EXPECT_EQ(m68k::muls_extra_cycles(0), 0);
}

// Sweeps all 65536 words, including those without an instruction, whose 0 also passes as even.
// ASSERT stops at the first odd count, so a broad mistake doesn't print thousands of failures.
TEST(M68kCycles, every_opcode_has_an_even_count) {
    // op is wider than an opcode word because a uint16_t would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (uint32_t op = 0; op < 0x10000; ++op)
        ASSERT_EQ(m68k_opcode_cycles(static_cast<uint16_t>(op)) % 2, 0) << std::hex << op;
}

// FNV-1a over the base charges of the 4096 opcode words of each line: a wrong
// charge for any form shows in its line.
TEST(M68kOpcodeCycles, DigestOfEachOpcodeLine) {
    // Indexed by the top four bits of the opcode word. Entries 9 and 13 are equal because SUB and
    // ADD, with their address and extend forms, are charged alike; it is not a copying slip.
    const uint32_t expected[16] = {
        0x00BBF72F, 0xEF762F49, 0xA4EA1009, 0xAC9994C9, 0x856350D1, 0x6BCC4625,
        0x6C3795C5, 0xA1A1FDC5, 0xFF768B45, 0xC5DDCB05, 0xCFD41DC5, 0x3E873B45,
        0xAD994745, 0xC5DDCB05, 0xE643E945, 0xA1CB5401,
    };
    for (uint32_t line = 0; line < 16; ++line) {
        // The digest starts afresh for each line, so a changed charge disturbs one entry and
        // leaves the other 15 valid. The unsigned product wraps modulo 2 to the 32nd, which the
        // hash relies on.
        uint32_t digest = 2166136261u;
        // The order of the words is part of the digest, so two charges that change places are
        // normally noticed too, which a plain sum would miss.
        for (uint32_t low = 0; low < 0x1000; ++low)
            digest = (digest ^ m68k_opcode_cycles(uint16_t(line << 12 | low))) * 16777619u;
        // The message prints the computed digest in hex, the form used in the table. It names only
        // the line; the single opcode has to be found by other means, such as the rows of
        // base_counts.
        EXPECT_EQ(digest, expected[line]) << "line " << std::hex << line << ": 0x" << digest;
    }
}

}  // namespace
