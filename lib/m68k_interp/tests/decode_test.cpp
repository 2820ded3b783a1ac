// Decoding and text of 68000 instructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/m68k_interp/m68k_decode.h"

namespace {

// Hand-assembled opcode words go through the decoder, and the tests check the structured fields,
// the printed text, the length and the validity predicate. decode_at wraps a word list in a words
// object, whose fetch callback serves the decoder's reads by offset from the base address; text_of
// then renders the decoded instruction. A read outside the list yields zero, so a list that is too
// short decodes with zero extension words instead of failing. The last test sweeps the whole
// 16-bit opcode space and checks bounds rather than exact results.
struct words {
    uint32_t base;
    std::vector<uint16_t> data;
    static uint16_t fetch(const void* context, uint32_t address) {
        auto* w = static_cast<const words*>(context);
        size_t i = (address - w->base) / 2;
        return i < w->data.size() ? w->data[i] : 0;
    }
};

// The context handed to the decoder is the local w, valid only for the duration of the call; the
// result goes back by value. The address matters as well as the words, because branch targets and
// PC-relative operands are computed from it.
m68k_insn decode_at(uint32_t address, std::vector<uint16_t> data) {
    words w{address, std::move(data)};
    m68k_insn insn;
    m68k_decode(address, words::fetch, &w, &insn);
    return insn;
}

// The string is built from the buffer up to its terminating NUL before the local array goes out of
// scope.
std::string text_of(const m68k_insn& insn) {
    char buffer[128];
    m68k_format(&insn, buffer, sizeof buffer);
    return buffer;
}

// The length is in bytes and counts the opcode word, so an instruction with no extension words has
// length 2.
struct text_case {
    std::vector<uint16_t> data;
    const char* text;
    int length;
};

TEST(M68kDecode, TextAndLengthOfEachInstructionForm) {
    // Targets are printed as absolute addresses, counted from the word after the opcode: at
    // 0x1000, 0x66F8 has displacement -8, giving 0x1002 - 8 = 0xFFA. The MOVEM mask is read in
    // reverse for -(An): 0xF0C0 has D0 at bit 15 and A0 at bit 7, while the same registers for
    // (A7)+ are 0x030F with D0 at bit 0.
    const text_case cases[] = {
        {{0x13FC, 0x0001, 0x0010, 0xFE8C}, "MOVE.B #$1,$10FE8C", 8},
        {{0x4A39, 0x0010, 0xFE8C}, "TST.B $10FE8C", 6},
        {{0x66F8}, "BNE.S $000FFA", 2},
        {{0x6100, 0x0020}, "BSR.W $001022", 4},
        {{0x61FF}, "BSR.S $001001", 2},
        {{0x51CE, 0xFFF0}, "DBRA D6,$000FF2", 4},
        {{0x57C8, 0xFFFE}, "DBEQ D0,$001000", 4},
        {{0x4E75}, "RTS", 2},
        {{0x4E73}, "RTE", 2},
        {{0x4E77}, "RTR", 2},
        {{0x4E76}, "TRAPV", 2},
        {{0x4E70}, "RESET", 2},
        {{0x4E71}, "NOP", 2},
        {{0x4E4F}, "TRAP #15", 2},
        {{0x4E72, 0x2000}, "STOP #$2000", 4},
        {{0x48E7, 0xF0C0}, "MOVEM.L D0-D3/A0-A1,-(A7)", 4},
        {{0x4CDF, 0x030F}, "MOVEM.L (A7)+,D0-D3/A0-A1", 4},
        {{0x4C90, 0x00F0}, "MOVEM.W (A0),D4-D7", 4},
        {{0x48F9, 0x0001, 0x0010, 0x0000}, "MOVEM.L D0,$100000", 8},
        {{0x0188, 0x0010}, "MOVEP.W D0,($10,A0)", 4},
        {{0x0349, 0x6100}, "MOVEP.L ($6100,A1),D1", 4},
        {{0x4E56, 0xFFEC}, "LINK A6,#-$14", 4},
        {{0x4E5E}, "UNLK A6", 2},
        {{0x4E6F}, "MOVE USP,A7", 2},
        {{0x4E60}, "MOVE A0,USP", 2},
        {{0x40C0}, "MOVE SR,D0", 2},
        {{0x44FC, 0x001F}, "MOVE #$1F,CCR", 4},
        {{0x46FC, 0x2700}, "MOVE #$2700,SR", 4},
        {{0x003C, 0x0004}, "ORI #$4,CCR", 4},
        {{0x027C, 0xF8FF}, "ANDI #$F8FF,SR", 4},
        {{0x0A7C, 0x0001}, "EORI #$1,SR", 4},
        {{0x0C40, 0x1234}, "CMPI.W #$1234,D0", 4},
        {{0x0680, 0x1234, 0x5678}, "ADDI.L #$12345678,D0", 6},
        {{0x0838, 0x0003, 0x8000}, "BTST.B #$3,$8000.W", 6},
        {{0x0100}, "BTST.L D0,D0", 2},
        {{0x013C, 0x00AA}, "BTST.B D0,#$AA", 4},
        {{0x41FA, 0xFFFE}, "LEA ($001000,PC),A0", 4},
        {{0x303B, 0x0004}, "MOVE.W ($001006,PC,D0.W),D0", 4},
        {{0x1431, 0x3800}, "MOVE.B ($0,A1,D3.L),D2", 4},
        {{0x2C6E, 0xFFFC}, "MOVEA.L (-$4,A6),A6", 4},
        {{0x4EF9, 0x00C1, 0x1002}, "JMP $C11002", 6},
        {{0x4E90}, "JSR (A0)", 2},
        {{0x4EFB, 0x4002}, "JMP ($001004,PC,D4.W)", 4},
        {{0x4878, 0x1234}, "PEA $1234.W", 4},
        {{0x7CFF}, "MOVEQ #-1,D6", 2},
        {{0x5F8F}, "SUBQ.L #7,A7", 2},
        {{0x5048}, "ADDQ.W #8,A0", 2},
        {{0xE2A0}, "ASR.L D1,D0", 2},
        {{0xE548}, "LSL.W #2,D0", 2},
        {{0xE1D0}, "ASL.W (A0)", 2},
        {{0xE010}, "ROXR.B #8,D0", 2},
        {{0xE7BA}, "ROL.L D3,D2", 2},
        {{0xC141}, "EXG D0,D1", 2},
        {{0xC348}, "EXG A1,A0", 2},
        {{0xC389}, "EXG D1,A1", 2},
        {{0x8300}, "SBCD D0,D1", 2},
        {{0xC308}, "ABCD -(A0),-(A1)", 2},
        {{0x4800}, "NBCD D0", 2},
        {{0xD109}, "ADDX.B -(A1),-(A0)", 2},
        {{0x9380}, "SUBX.L D0,D1", 2},
        {{0xB308}, "CMPM.B (A0)+,(A1)+", 2},
        {{0xB541}, "EOR.W D2,D1", 2},
        {{0x80FC, 0x0007}, "DIVU.W #$7,D0", 4},
        {{0xC1C1}, "MULS.W D1,D0", 2},
        {{0x4181}, "CHK.W D1,D0", 2},
        {{0x4AFC}, "ILLEGAL", 2},
        {{0x4AD0}, "TAS (A0)", 2},
        {{0x50C0}, "ST D0", 2},
        {{0x56E8, 0x0010}, "SNE ($10,A0)", 4},
        {{0x4880}, "EXT.W D0", 2},
        {{0x48C1}, "EXT.L D1", 2},
        {{0x4840}, "SWAP D0", 2},
        {{0xA000}, "LINEA $A000", 2},
        {{0xF518}, "LINEF $F518", 2},
        {{0x4E7A}, "DC.W $4E7A", 2},
    };
    for (const auto& c : cases) {
        // The expected texts depend on this address; with another one the branch, DBcc and
        // PC-relative rows would no longer match.
        m68k_insn insn = decode_at(0x1000, c.data);
        EXPECT_EQ(text_of(insn), c.text) << std::hex << c.data[0];
        EXPECT_EQ(insn.length, c.length) << c.text;
    }
}

// Opcode words that other members of the family accept but the plain 68000
// does not, and a few that look odd but are valid.
TEST(M68kDecode, ValidityFollowsThePlain68000) {
    // Only the opcode word is passed to the predicate, so validity cannot depend on extension
    // words. Pairs of rows mark the limits: BTST with a PC-relative operand is valid, while CMPI
    // and TST with one are not.
    struct {
        uint16_t opcode;
        bool valid;
        const char* what;
    } cases[] = {
        {0x4E74, false, "RTD"},
        {0x4E7A, false, "MOVEC"},
        {0x42C0, false, "MOVE from CCR"},
        {0x49C0, false, "EXTB.L"},
        {0x4100, false, "CHK.L"},
        {0x0E10, false, "MOVES"},
        {0x4848, false, "BKPT"},
        {0xE8C0, false, "BFTST"},
        {0x4C00, false, "MULL"},
        {0x8140, false, "PACK"},
        {0x0CBA, false, "CMPI with a PC-relative operand"},
        {0x4ABA, false, "TST with a PC-relative operand"},
        {0x4A48, false, "TST.W An"},
        {0x1048, false, "MOVE.B An,D0"},
        {0x1240, false, "MOVEA.B"},
        {0x5008, false, "ADDQ.B to An"},
        {0x083C, false, "BTST #n,#imm"},
        {0x4EC0, false, "JMP Dn"},
        {0x4ED8, false, "JMP (An)+"},
        {0x4CA0, false, "MOVEM -(An) to registers"},
        {0x48D8, false, "MOVEM registers to (An)+"},
        {0x7100, false, "MOVEQ with bit 8 set"},
        {0x00BC, false, "ORI.L to an immediate"},
        {0x003D, false, "mode 7.5"},
        {0x4AFC, true, "ILLEGAL itself decodes as an instruction"},
        {0x0C3A, false, "CMPI.B (d16,PC)"},
        {0x013A, true, "BTST Dn,(d16,PC)"},
        {0x083A, true, "BTST #n,(d16,PC)"},
        {0x3E7C, true, "MOVEA.W #imm,A7"},
        {0x61FF, true, "BSR.S with displacement -1"},
        {0x4E58, true, "UNLK A0"},
        {0xB148, true, "CMPM.W"},
    };
    for (const auto& c : cases) EXPECT_EQ(m68k_opcode_valid(c.opcode), c.valid) << c.what;
}

TEST(M68kDecode, OperandsForTheTranslator) {
    // Displacement -2 counts from 0xC13B5E, so the loop branches to itself at 0xC13B5C. Condition
    // 1 is the "false" condition, which makes this DBcc a plain counting loop.
    m68k_insn insn = decode_at(0xC13B5C, {0x51CE, 0xFFFE});
    EXPECT_EQ(insn.op, m68k_op::dbcc);
    EXPECT_EQ(insn.cond, 1);
    EXPECT_EQ(insn.dst.reg, 6);
    EXPECT_EQ(insn.target, 0xC13B5Cu);

    // The source's extension words come before the destination's: 0x1234 is the immediate, and
    // 0x7004 is the index word naming D7 as a word index with displacement 4.
    insn = decode_at(0x2000, {0x31BC, 0x1234, 0x7004});  // MOVE.W #$1234,(4,A0,D7.W)
    EXPECT_EQ(insn.op, m68k_op::move);
    EXPECT_EQ(insn.size, 2);
    EXPECT_EQ(insn.src.mode, m68k_ea::imm);
    EXPECT_EQ(insn.src.value, 0x1234u);
    EXPECT_EQ(insn.dst.mode, m68k_ea::index);
    EXPECT_EQ(insn.dst.index_reg, 7);
    EXPECT_EQ(insn.dst.index_long, 0);
    EXPECT_EQ(insn.dst.disp, 4);

    // The decoder keeps the full 32-bit sign extension of a short absolute address; it does not
    // cut it down to the 24-bit bus.
    insn = decode_at(0x2000, {0x3038, 0x8000});  // MOVE.W $8000.W,D0
    EXPECT_EQ(insn.src.value, 0xFFFF8000u);

    // For (An)+ bit 0 stands for D0, so 0x7FFF names every register but A7. The memory operand is
    // the source in this direction.
    insn = decode_at(0x2000, {0x4CDF, 0x7FFF});
    EXPECT_EQ(insn.reg_mask, 0x7FFF);
    EXPECT_EQ(insn.src.mode, m68k_ea::postinc);

    // The word immediate is widened to 0xFF and precedes the two address words: 2 + 2 + 4 = 8
    // bytes.
    insn = decode_at(0x2000, {0x0079, 0x00FF, 0x00C0, 0x0000});  // ORI.W #$FF,$C00000
    EXPECT_EQ(insn.op, m68k_op::ori);
    EXPECT_EQ(insn.src.value, 0xFFu);
    EXPECT_EQ(insn.dst.value, 0xC00000u);
    EXPECT_EQ(insn.length, 8);

    // Operations on bytes alone carry their size.
    for (uint16_t word : {0x50C0, 0x4AD0, 0x4800})  // ST D0, TAS (A0), NBCD D0
        EXPECT_EQ(decode_at(0x2000, {word}).size, 1) << std::hex << word;
}

// Every opcode word decodes; lengths stay within the 68000's 2 to 10 bytes,
// and the text never overflows its buffer.
TEST(M68kDecode, EveryOpcodeWordDecodes) {
    int valid = 0;
    for (uint32_t op = 0; op < 0x10000; ++op) {
        // Four extension words are enough for the longest form, 10 bytes. As a displacement 0x8001
        // is negative, and as a long immediate it gives 0x80018001, so operands print wide.
        m68k_insn insn = decode_at(0x100, {uint16_t(op), 0x8001, 0x8001, 0x8001, 0x8001});
        ASSERT_GE(insn.length, 2);
        ASSERT_LE(insn.length, 10);
        // The returned count must stay below 24, even where a long immediate and an absolute
        // address make a long line.
        char small[24];
        int n = m68k_format(&insn, small, sizeof small);
        ASSERT_LT(n, int(sizeof small));
        valid += m68k_opcode_valid(uint16_t(op));
    }
    // This is a floor, not an exact count: it fails if the predicate starts to reject whole groups
    // of opcodes, but not for a single changed word.
    EXPECT_GT(valid, 40000);
}

}  // namespace
