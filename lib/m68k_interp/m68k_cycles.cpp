/*
 * Gives the base cycle charge of a 68000 instruction from its decoded operation, size and operand
 * modes. One switch picks a fixed time, a per-mode table entry, or an operation time plus the
 * effective-address time. The by-opcode lookup runs the decoder and that switch over all 65536
 * words once, then answers from the stored table. Costs that depend on run-time values, such as
 * shift counts, are left for the executor to add.
 */
#include "lib/m68k_interp/m68k_cycles.h"

#include <array>

#include "lib/m68k_interp/m68k_decode.h"

namespace {

using enum m68k_ea;

// Effective-address calculation time of a word operand, by mode (none, Dn,
// An, (An), (An)+, -(An), (d16,An), (d8,An,Xn), (xxx).W, (xxx).L, (d16,PC),
// (d8,PC,Xn), #imm); a long in memory takes 4 more.
int ea_time(m68k_ea mode, bool long_size) {
    // Indexed by the numeric value of the mode, so the entries must keep the enum's order.
    static constexpr int word_times[] = {0, 0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
    const int t = word_times[int(mode)];
    // Zero doubles as "no memory access", so a long in a register stays free, while a long at
    // (d16,An) takes 8 + 4 = 12.
    return t && long_size ? t + 4 : t;
}

// Times of the forms that have one for each mode, indexed as for ea_time.
using mode_times = std::array<int, 13>;
// A braced list shorter than 13 leaves the remaining modes at 0.
int time_of(const m68k_operand& o, const mode_times& t) { return t[int(o.mode)]; }
constexpr mode_times jmp_times = {0, 0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14};

// Line F words that cost nothing before the exception.
bool line_f_free(uint16_t opcode) {
    unsigned top = opcode >> 8;
    // F518 needs its own test because the other F5 words are charged 4.
    if (opcode == 0xF518 || top <= 0xF4) return true;
    return top == 0xF6 || top == 0xF8 || top == 0xFA || top == 0xFC || top == 0xFE;
}

// The forms that take a data register or memory: register time, or the
// memory time plus the effective-address time.
int reg_or_memory(const m68k_operand& o, int in_register, int in_memory, bool long_size) {
    return o.mode == dreg ? in_register : in_memory + ea_time(o.mode, long_size);
}

}  // namespace

int m68k_base_cycles(const m68k_insn& in) {
    using enum m68k_op;
    const bool is_long = in.size == 4;
    const m68k_operand& s = in.src;
    const m68k_operand& d = in.dst;
    const int imm_extra = s.mode == imm ? 2 : 0;
    switch (in.op) {
    case invalid: return 0;
    case line_f: return line_f_free(in.opcode) ? 0 : 4;
    case line_a:
    case illegal:
    case moveq:
    case swap:
    case ext:
    case trap:
    case trapv:
    case move_usp:
    case nop:
    case stop: return 4;
    case exg:
    case abcd:
    case sbcd: return d.mode == predec ? 18 : 6;
    case link: return 16;
    case unlk: return 12;
    case rts: return 16;
    case rte:
    case rtr:
    case ori_ccr:
    case andi_ccr:
    case eori_ccr:
    case ori_sr:
    case andi_sr:
    case eori_sr: return 20;
    case reset: return 132;
    case bsr: return 18;
    case bra:
    case bcc:
    case dbcc: return 10;
    case movep: return is_long ? 24 : 16;
    case move:
        // A -(An) destination is timed as (An), without the 2 for the decrement: MOVE.W D0,-(A1)
        // is 4 + 0 + 4 = 8.
        return 4 + ea_time(s.mode, is_long) + ea_time(d.mode == predec ? ind : d.mode, is_long);
    case movea: return 4 + ea_time(s.mode, is_long);
    case lea: return time_of(s, {0, 0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12});
    case pea: return time_of(s, {0, 0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20});
    case jmp: return time_of(s, jmp_times);
    case jsr: return 8 + time_of(s, jmp_times);
    case movem:
        // A source mode is present only when loading registers from memory; the store form is
        // timed by its destination.
        if (s.mode != none) return time_of(s, {0, 0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18});
        return time_of(d, {0, 0, 0, 8, 0, 8, 12, 14, 12, 16});
    case chk: return 10 + ea_time(s.mode, false);
    case move_to_ccr:
    case move_to_sr: return 12 + ea_time(s.mode, false);
    case move_from_sr:
    case nbcd: return reg_or_memory(d, 6, 8, false);
    case tas: return reg_or_memory(d, 4, 14, false);
    case tst: return 4 + ea_time(s.mode, is_long);
    case negx:
    case clr:
    case neg:
    case not_: return reg_or_memory(d, is_long ? 6 : 4, is_long ? 12 : 8, is_long);
    case scc: return reg_or_memory(d, in.cond == 0 ? 6 : 4, 8, false);
    case addq:
    case subq:
        // Must come before the general case, which treats only Dn as a register and would charge
        // An the memory time, 8 instead of 4 for a word.
        if (d.mode == areg) return is_long ? 8 : 4;
        return reg_or_memory(d, is_long ? 8 : 4, is_long ? 12 : 8, is_long);
    case cmpi:
        return d.mode == dreg ? (is_long ? 14 : 8) : (is_long ? 12 : 8) + ea_time(d.mode, is_long);
    case andi: return reg_or_memory(d, is_long ? 14 : 8, is_long ? 20 : 12, is_long);
    case ori:
    case subi:
    case addi:
    case eori: return reg_or_memory(d, is_long ? 16 : 8, is_long ? 20 : 12, is_long);
    case btst:
    case bchg:
    case bclr:
    case bset: {
        // Indexes the tables below, so btst, bchg, bclr and bset must stay consecutive and in this
        // order in the enum.
        const int kind = int(in.op) - int(btst);
        static constexpr int dynamic_reg[4] = {6, 8, 10, 8}, static_reg[4] = {10, 12, 14, 12};
        if (s.mode == dreg) return reg_or_memory(d, dynamic_reg[kind], kind == 0 ? 4 : 8, false);
        return reg_or_memory(d, static_reg[kind], kind == 0 ? 8 : 12, false);
    }
    case divu: return 140 + ea_time(s.mode, false);
    case divs: return 158 + ea_time(s.mode, false);
    case mulu:
    case muls: return 38 + ea_time(s.mode, false);
    case cmpa: return 6 + ea_time(s.mode, is_long);
    case adda:
    // Only the long form takes the immediate extra: ADDA.L #n,An is 6 + 8 + 2 = 16, ADDA.W #n,An
    // is 8 + 4 = 12.
    case suba: return is_long ? 6 + ea_time(s.mode, true) + imm_extra : 8 + ea_time(s.mode, false);
    case cmpm: return is_long ? 20 : 12;
    case addx:
    case subx: return d.mode == predec ? (is_long ? 30 : 18) : (is_long ? 8 : 4);
    case eor: return reg_or_memory(d, is_long ? 8 : 4, is_long ? 12 : 8, is_long);
    case cmp: return (is_long ? 6 : 4) + ea_time(s.mode, is_long);
    case add:
    case sub:
    case and_:
    case or_:
        if (d.mode == dreg) return (is_long ? 6 : 4) + ea_time(s.mode, is_long) + imm_extra;
        return (is_long ? 12 : 8) + ea_time(d.mode, is_long);
    case asl:
    case asr:
    case lsl:
    case lsr:
    case roxl:
    case roxr:
    case rol:
    // The memory form gets the word address time whatever the size field says.
    case ror: return d.mode == dreg ? (is_long ? 8 : 6) : 8 + ea_time(d.mode, false);
    }
    return 0;
}

uint8_t m68k_opcode_cycles(uint16_t opcode) {
    // Built on the first call; initialization of a local static is thread-safe, and later calls
    // only index it.
    static const auto table = [] {
        std::array<uint8_t, 0x10000> t{};
        // The counter is wider than 16 bits because a uint16_t would wrap and never end the loop.
        for (uint32_t word = 0; word < 0x10000; ++word) {
            m68k_insn insn;
            m68k_decode_opcode(uint16_t(word), &insn);
            // The charge must fit in 8 bits; the largest is DIVS with an absolute long source, 158
            // + 12 = 170.
            t[word] = uint8_t(m68k_base_cycles(insn));
        }
        return t;
    }();
    return table[opcode];
}
