// 68000 cycle charges that depend on run-time values.
//
// The base charge of every opcode word is m68k_opcode_cycles(opcode); it
// includes the effective-address time. The other functions here give what is
// added to it.
//
// Added by the interpreter and by generated code alike:
//   shift_count_cycles       shifts and rotates: 2 per count step (register
//                            forms: the count register AND 63)
//   branch_cycles_adjust     Bcc: base is the taken time (10)
//   dbcc_cycles_adjust       DBcc: base is the taken time (10)
//   movem_register_cycles    MOVEM: 4 (word) or 8 (long) per register
//   exception_cycles         exception processing (TRAP, TRAPV, CHK, zero
//                            divide, illegal, line A, line F)
//   interrupt_cycles         autovectored interrupt entry (by the executor
//                            for native code)
//
// Added by the interpreter only; generated code charges the base alone:
//   mulu_extra_cycles, muls_extra_cycles   per bit of the source
//   scc_true_extra_cycles                  a conditional Scc that is true on
//                                          a data register (ST Dn already
//                                          has 6 as its base)
#pragma once

#include <cstdint>

// Base cycle charge of an opcode word, from its decoded operation, size and
// operand modes: the 68000 user's manual's instruction times with the
// effective-address time included, except for these forms:
//   ADD, SUB, AND, OR <ea>,Dn and ADDA.L, SUBA.L with a register source: 4
//     (.B/.W) or 6 (.L) plus nothing: no extra 2 for .L register direct;
//   the same forms with an immediate source: 2 more than 4 / 6 + EA time
//     (ADD.W #n,Dn 10, ADD.L #n,Dn 16);
//   ADDQ.W and SUBQ.W to An: 4;
//   TAS on memory: 14 + EA time;
//   Bcc and DBcc: the taken time (10), adjusted at run time;
//   MULU and MULS: 38 + EA time; MOVEM: the base of its mode; shifts by a
//     count: 6 (.B/.W) or 8 (.L); their per-item times are added at run time;
//   ILLEGAL, line A and most line F words: 4; line F words with a top byte
//     of F0-F4, F6, F8, FA, FC, FE, the word F518, and words that are no
//     instruction: 0 (exception processing adds 34 to all of them).
uint8_t m68k_opcode_cycles(uint16_t opcode);
// The same from an opcode word already decoded.
struct m68k_insn;
int m68k_base_cycles(const m68k_insn& insn);

namespace m68k {

constexpr int32_t exception_cycles = 34;
constexpr int32_t interrupt_cycles = 44;
constexpr int32_t scc_true_extra_cycles = 2;

inline int32_t shift_count_cycles(uint32_t count) { return static_cast<int32_t>(2 * (count & 63)); }

// Taken: 0 (10 cycles); not taken: 8 with an 8-bit displacement, 12 with a
// 16-bit one.
inline int32_t branch_cycles_adjust(bool taken, bool word_displacement) {
    if (taken) return 0;
    return word_displacement ? 2 : -2;
}

// Taken (condition false, counter not expired): 0 (10 cycles); condition
// true: 12; counter expired: 14.
inline int32_t dbcc_cycles_adjust(bool condition_true, bool expired) {
    if (condition_true) return 2;
    return expired ? 4 : 0;
}

inline int32_t movem_register_cycles(uint32_t register_mask, bool long_size) {
    return __builtin_popcount(register_mask & 0xFFFF) * (long_size ? 8 : 4);
}

// 2 per set bit of the 16-bit source.
inline int32_t mulu_extra_cycles(uint32_t source) {
    return 2 * __builtin_popcount(source & 0xFFFF);
}

// 2 per 01 or 10 pair in the source with a 0 appended below bit 0.
inline int32_t muls_extra_cycles(uint32_t source) {
    uint32_t s17 = (source & 0xFFFF) << 1;
    return 2 * __builtin_popcount((s17 ^ (s17 >> 1)) & 0xFFFF);
}

}  // namespace m68k
