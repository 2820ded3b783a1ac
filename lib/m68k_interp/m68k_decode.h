// Structured decoding of 68000 instructions: the opcode word and its
// extension words turned into an operation, a size and operands.
//
// Used by the disassembler and by the ahead-of-time translator, so that both
// agree on which opcode words are instructions and what their operands are.
#pragma once

#include <cstdint>

// clang-format off
enum class m68k_op : uint8_t {
    invalid,  // no 68000 instruction: illegal-instruction exception
    line_a,   // 1010 xxxx: line-A exception
    line_f,   // 1111 xxxx: line-F exception

    // data movement
    move, movea, moveq, movem, movep, lea, pea, link, unlk, exg, swap,
    move_from_sr, move_to_sr, move_to_ccr, move_usp,
    // arithmetic and logic
    add, adda, addi, addq, addx,
    sub, suba, subi, subq, subx,
    cmp, cmpa, cmpi, cmpm,
    neg, negx, clr, not_, tst, ext,
    and_, andi, or_, ori, eor, eori,
    andi_ccr, ori_ccr, eori_ccr, andi_sr, ori_sr, eori_sr,
    mulu, muls, divu, divs,
    abcd, sbcd, nbcd,
    // bits
    btst, bchg, bclr, bset, tas, scc,
    // shifts and rotates
    asl, asr, lsl, lsr, roxl, roxr, rol, ror,
    // control
    bra, bsr, bcc, dbcc, jmp, jsr, rts, rte, rtr, trap, trapv, chk,
    illegal, nop, reset, stop,
};
// clang-format on

enum class m68k_ea : uint8_t {
    none,
    dreg,      // Dn
    areg,      // An
    ind,       // (An)
    postinc,   // (An)+
    predec,    // -(An)
    disp,      // (d16,An)
    index,     // (d8,An,Xn)
    abs_w,     // (xxx).W
    abs_l,     // (xxx).L
    pc_disp,   // (d16,PC)
    pc_index,  // (d8,PC,Xn)
    imm,       // #imm
};

struct m68k_operand {
    m68k_ea mode;
    uint8_t reg;         // register number for register modes
    uint8_t index_reg;   // (d8,An,Xn), (d8,PC,Xn): 0-7 D0-D7, 8-15 A0-A7
    uint8_t index_long;  // 1: Xn.L, 0: Xn.W
    int32_t disp;        // d16 or d8, sign-extended
    uint32_t value;      // abs_w (sign-extended), abs_l: the address;
                         // pc_disp: the address; pc_index: PC + d8;
                         // imm: the immediate (byte and word zero-extended)
};

struct m68k_insn {
    uint32_t address;
    uint16_t opcode;
    m68k_op op;
    uint8_t size;       // operation size in bytes: 1, 2, 4, or 0 where none
    uint8_t length;     // instruction length in bytes, 2 to 10
    uint8_t cond;       // Bcc, DBcc, Scc: condition code 0-15
    uint16_t reg_mask;  // MOVEM: the mask word as encoded
    uint32_t target;    // BRA, BSR, Bcc, DBcc: the branch target
    m68k_operand src;   // source operand (or the only operand of a unary op)
    m68k_operand dst;   // destination operand
};

// Reads one instruction-stream word; decoding only reads through context.
using m68k_fetch16 = uint16_t (*)(const void* context, uint32_t address);

// Decodes the instruction at address. Always succeeds: opcode words that are
// no 68000 instruction decode as invalid, line_a or line_f with length 2.
void m68k_decode(uint32_t address, m68k_fetch16 fetch, const void* context, m68k_insn* out);
// Decodes an opcode word at address 0 with extension words of zero: enough
// for its operation, size and operand modes.
void m68k_decode_opcode(uint16_t opcode, m68k_insn* out);

// True when the opcode word is a 68000 instruction (not invalid/line A/F).
bool m68k_opcode_valid(uint16_t opcode);

// Condition test names, indexed by condition code: "T", "F", "HI", ...
extern const char* const m68k_condition_names[16];

// One line of Motorola-syntax assembly for a decoded instruction.
// Returns the number of characters written (the buffer holds size bytes).
int m68k_format(const m68k_insn* insn, char* buffer, int size);
