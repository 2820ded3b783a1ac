// Instruction handlers, and the decoder that fills the handler and cycle
// tables for all 65536 opcode words.
//
// Handlers are templates over the operand size and the effective-address
// mode, so that each opcode word gets a handler with its addressing fixed.
// The base cycle count is charged by the run loop before the handler runs;
// handlers add only the run-time extras of m68k_cycles.h.
#include <array>
#include <cstddef>
#include <utility>

#include "lib/m68k_interp/interp_internal.h"
#include "lib/m68k_interp/m68k_cycles.h"
#include "lib/m68k_interp/m68k_ops.h"

interp_handler interp_handlers[0x10000];
uint8_t interp_cycle_table[0x10000];

using namespace interp;

namespace {

// Runs a handler, then goes straight on to the next instruction while the
// chain lasts: every handler ends in its own dispatch, which predicts far
// better than one shared dispatch. The run loop bounds the chain (by cycles)
// so that the stack stays small where the compiler does not turn the call
// into a jump.
template <interp_handler F>
void threaded(uint32_t op) {
    F(op);
    if (cpu.cycles < cpu.chain_end) {
        uint32_t next = fetch16();
        cpu.cycles += interp_cycle_table[next];
        interp_handlers[next](next);
    }
}

inline uint32_t reg_lo(uint32_t op) { return op & 7; }
inline uint32_t reg_hi(uint32_t op) { return (op >> 9) & 7; }

// ---- exceptions raised by opcodes

void op_illegal(uint32_t) { interp_exception(4, cpu.pc - 2); }
void op_line_a(uint32_t) { interp_exception(10, cpu.pc - 2); }
void op_line_f(uint32_t) { interp_exception(11, cpu.pc - 2); }
void op_trap(uint32_t op) { interp_exception(32 + (op & 15), cpu.pc); }

void op_trapv(uint32_t) {
    if (cpu.flag_v) interp_exception(7, cpu.pc);
}

// ---- two-operand arithmetic and logic

enum alu_kind { alu_add, alu_sub, alu_and, alu_or, alu_eor, alu_cmp };

template <int Kind, int Bits>
inline uint32_t alu(uint32_t src, uint32_t dst) {
    if constexpr (Kind == alu_add) return m68k::add<Bits>(cpu, src, dst);
    else if constexpr (Kind == alu_sub) return m68k::sub<Bits>(cpu, src, dst);
    else if constexpr (Kind == alu_cmp) {
        m68k::cmp<Bits>(cpu, src, dst);
        return dst;
    } else if constexpr (Kind == alu_and) return m68k::and_<Bits>(cpu, src, dst);
    else if constexpr (Kind == alu_or) return m68k::or_<Bits>(cpu, src, dst);
    else return m68k::eor<Bits>(cpu, src, dst);
}

// <ea>,Dn (CMP included: Dn is not written back)
template <int Kind, int Bits, int M>
struct alu_to_dn {
    static void run(uint32_t op) {
        uint32_t src = read_ea<Bits, M>(reg_lo(op));
        uint32_t n = reg_hi(op);
        uint32_t r = alu<Kind, Bits>(src, dreg(n));
        if constexpr (Kind != alu_cmp) set_dreg<Bits>(n, r);
    }
};

// Dn,<ea>
template <int Kind, int Bits, int M>
struct alu_to_ea {
    static void run(uint32_t op) {
        uint32_t src = dreg(reg_hi(op));
        modify_ea<Bits, M>(reg_lo(op), [src](uint32_t d) { return alu<Kind, Bits>(src, d); });
    }
};

// #imm,<ea>
template <int Kind, int Bits, int M>
struct alu_imm {
    static void run(uint32_t op) {
        uint32_t src = fetch_immediate<Bits>();
        if constexpr (Kind == alu_cmp) {
            uint32_t d = read_ea<Bits, M>(reg_lo(op));
            m68k::cmp<Bits>(cpu, src, d);
        } else {
            modify_ea<Bits, M>(reg_lo(op), [src](uint32_t d) { return alu<Kind, Bits>(src, d); });
        }
    }
};

// ADDQ / SUBQ; to An on all 32 bits without flags.
template <int Kind, int Bits, int M>
struct alu_quick {
    static void run(uint32_t op) {
        uint32_t data = reg_hi(op);
        if (data == 0) data = 8;
        if constexpr (M == ea_an) {
            uint32_t& a = areg(reg_lo(op));
            a = Kind == alu_add ? a + data : a - data;
        } else {
            modify_ea<Bits, M>(reg_lo(op), [data](uint32_t d) { return alu<Kind, Bits>(data, d); });
        }
    }
};

// ADDA / SUBA / CMPA
template <int Kind, int Bits, int M>
struct alu_address {
    static void run(uint32_t op) {
        uint32_t src = read_ea<Bits, M>(reg_lo(op));
        if constexpr (Bits == 16) src = static_cast<uint32_t>(m68k::sign_extend<16>(src));
        uint32_t& a = areg(reg_hi(op));
        if constexpr (Kind == alu_add) a += src;
        else if constexpr (Kind == alu_sub) a -= src;
        else m68k::cmp<32>(cpu, src, a);
    }
};

// ADDX / SUBX
template <int Kind, int Bits>
inline uint32_t alu_extend(uint32_t src, uint32_t dst) {
    if constexpr (Kind == alu_add) return m68k::addx<Bits>(cpu, src, dst);
    else return m68k::subx<Bits>(cpu, src, dst);
}

template <int Kind, int Bits>
void op_extend_reg(uint32_t op) {
    uint32_t x = reg_hi(op);
    set_dreg<Bits>(x, alu_extend<Kind, Bits>(dreg(reg_lo(op)), dreg(x)));
}

template <int Bits>
inline uint32_t predec_address(uint32_t n) {
    uint32_t step = (Bits == 8 && n == 7) ? 2 : Bits / 8;
    areg(n) -= step;
    return areg(n);
}

template <int Kind, int Bits>
void op_extend_mem(uint32_t op) {
    uint32_t src = read<Bits>(predec_address<Bits>(reg_lo(op)));
    uint32_t a = predec_address<Bits>(reg_hi(op));
    uint32_t dst = read<Bits>(a);
    write_at<Bits, ea_predec>(a, alu_extend<Kind, Bits>(src, dst));
}

template <int Bits>
void op_cmpm(uint32_t op) {
    uint32_t y = reg_lo(op), x = reg_hi(op);
    uint32_t sy = (Bits == 8 && y == 7) ? 2 : Bits / 8;
    uint32_t sx = (Bits == 8 && x == 7) ? 2 : Bits / 8;
    uint32_t src = read<Bits>(areg(y));
    areg(y) += sy;
    uint32_t dst = read<Bits>(areg(x));
    areg(x) += sx;
    m68k::cmp<Bits>(cpu, src, dst);
}

// ---- BCD

template <bool Add>
void op_bcd_reg(uint32_t op) {
    uint32_t x = reg_hi(op);
    uint32_t src = dreg(reg_lo(op)) & 0xFF, dst = dreg(x) & 0xFF;
    set_dreg<8>(x, Add ? m68k::abcd(cpu, src, dst) : m68k::sbcd(cpu, src, dst));
}

template <bool Add>
void op_bcd_mem(uint32_t op) {
    uint32_t src = read<8>(predec_address<8>(reg_lo(op)));
    uint32_t a = predec_address<8>(reg_hi(op));
    uint32_t dst = read<8>(a);
    write<8>(a, Add ? m68k::abcd(cpu, src, dst) : m68k::sbcd(cpu, src, dst));
}

template <int Dummy, int M>
struct nbcd_op {
    static void run(uint32_t op) {
        uint32_t n = reg_lo(op);
        uint32_t r;
        if constexpr (M == ea_dn) {
            if (m68k::nbcd(cpu, dreg(n), &r)) set_dreg<8>(n, r);
        } else {
            uint32_t a = ea_address<8, M>(n);
            if (m68k::nbcd(cpu, read<8>(a), &r)) write<8>(a, r);
        }
    }
};

// ---- one-operand instructions

enum unary_kind { un_negx, un_clr, un_neg, un_not, un_tst };

template <int Kind, int Bits, int M>
struct unary {
    static void run(uint32_t op) {
        uint32_t n = reg_lo(op);
        if constexpr (Kind == un_clr) {
            write_ea<Bits, M>(n, m68k::clr(cpu));
        } else if constexpr (Kind == un_tst) {
            m68k::set_logic_flags<Bits>(cpu, read_ea<Bits, M>(n));
        } else {
            modify_ea<Bits, M>(n, [](uint32_t d) {
                if constexpr (Kind == un_negx) return m68k::negx<Bits>(cpu, d);
                else if constexpr (Kind == un_neg) return m68k::neg<Bits>(cpu, d);
                else return m68k::not_<Bits>(cpu, d);
            });
        }
    }
};

template <int Dummy, int M>
struct tas_op {
    static void run(uint32_t op) {
        modify_ea<8, M>(reg_lo(op), [](uint32_t d) { return m68k::tas(cpu, d); });
    }
};

void op_swap(uint32_t op) {
    uint32_t& d = dreg(reg_lo(op));
    d = m68k::swap(cpu, d);
}

void op_ext_w(uint32_t op) {
    uint32_t n = reg_lo(op);
    set_dreg<16>(n, m68k::ext<16>(cpu, dreg(n)));
}

void op_ext_l(uint32_t op) {
    uint32_t& d = dreg(reg_lo(op));
    d = m68k::ext<32>(cpu, d);
}

void op_moveq(uint32_t op) {
    uint32_t v = static_cast<uint32_t>(m68k::sign_extend<8>(op));
    dreg(reg_hi(op)) = v;
    m68k::set_logic_flags<32>(cpu, v);
}

void op_exg_dd(uint32_t op) { std::swap(dreg(reg_hi(op)), dreg(reg_lo(op))); }
void op_exg_aa(uint32_t op) { std::swap(areg(reg_hi(op)), areg(reg_lo(op))); }
void op_exg_da(uint32_t op) { std::swap(dreg(reg_hi(op)), areg(reg_lo(op))); }

// ---- MOVE

template <int Bits, int Src, int Dst>
struct move_op {
    static void run(uint32_t op) {
        uint32_t v = read_ea<Bits, Src>(reg_lo(op));
        write_ea<Bits, Dst>(reg_hi(op), v);
        m68k::set_logic_flags<Bits>(cpu, v);
    }
};

template <int Bits, int M>
struct movea_op {
    static void run(uint32_t op) {
        uint32_t v = read_ea<Bits, M>(reg_lo(op));
        if constexpr (Bits == 16) v = static_cast<uint32_t>(m68k::sign_extend<16>(v));
        areg(reg_hi(op)) = v;
    }
};

// ---- multiply, divide, CHK

template <bool Signed, int M>
struct mul_op {
    static void run(uint32_t op) {
        uint32_t src = read_ea<16, M>(reg_lo(op));
        uint32_t& d = dreg(reg_hi(op));
        if constexpr (Signed) {
            d = m68k::muls(cpu, src, d);
            cpu.cycles += m68k::muls_extra_cycles(src);
        } else {
            d = m68k::mulu(cpu, src, d);
            cpu.cycles += m68k::mulu_extra_cycles(src);
        }
    }
};

template <bool Signed, int M>
struct div_op {
    static void run(uint32_t op) {
        uint32_t src = read_ea<16, M>(reg_lo(op));
        uint32_t* d = &dreg(reg_hi(op));
        bool ok = Signed ? m68k::divs(cpu, src, d) : m68k::divu(cpu, src, d);
        if (!ok) interp_exception(5, cpu.pc);
    }
};

template <int Dummy, int M>
struct chk_op {
    static void run(uint32_t op) {
        uint32_t bound = read_ea<16, M>(reg_lo(op));
        if (m68k::chk(cpu, dreg(reg_hi(op)), bound)) interp_exception(6, cpu.pc);
    }
};

// ---- bit operations

enum bit_kind { bit_tst, bit_chg, bit_clr, bit_set };

template <int Kind>
inline uint32_t bit_apply(uint32_t v, uint32_t bit) {
    if constexpr (Kind == bit_chg) return m68k::bchg(cpu, v, bit);
    else if constexpr (Kind == bit_clr) return m68k::bclr(cpu, v, bit);
    else return m68k::bset(cpu, v, bit);
}

template <int Kind, int M>
inline void bit_op(uint32_t op, uint32_t number) {
    uint32_t n = reg_lo(op);
    if constexpr (M == ea_dn) {
        uint32_t bit = number & 31;
        if constexpr (Kind == bit_tst) m68k::bit_test(cpu, dreg(n), bit);
        else dreg(n) = bit_apply<Kind>(dreg(n), bit);
    } else {
        uint32_t bit = number & 7;
        if constexpr (Kind == bit_tst) m68k::bit_test(cpu, read_ea<8, M>(n), bit);
        else modify_ea<8, M>(n, [bit](uint32_t v) { return bit_apply<Kind>(v, bit); });
    }
}

template <int Kind, int M>
struct bit_imm {
    static void run(uint32_t op) { bit_op<Kind, M>(op, fetch16() & 0xFF); }
};

template <int Kind, int M>
struct bit_reg {
    static void run(uint32_t op) { bit_op<Kind, M>(op, dreg(reg_hi(op))); }
};

// ---- MOVEP

template <int Bits, bool ToMemory>
void op_movep(uint32_t op) {
    uint32_t a = areg(reg_lo(op)) + static_cast<uint32_t>(m68k::sign_extend<16>(fetch16()));
    uint32_t& d = dreg(reg_hi(op));
    constexpr int bytes = Bits / 8;
    if constexpr (ToMemory) {
        for (int i = bytes - 1; i >= 0; --i, a += 2) write<8>(a, d >> (8 * i));
    } else {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i, a += 2) v = (v << 8) | read<8>(a);
        if constexpr (Bits == 16) set_dreg<16>(reg_hi(op), v);
        else d = v;
    }
}

// ---- MOVEM

template <int Bits, int M>
struct movem_to_memory {
    static void run(uint32_t op) {
        uint32_t mask = fetch16();
        cpu.cycles += m68k::movem_register_cycles(mask, Bits == 32);
        uint32_t n = reg_lo(op);
        if constexpr (M == ea_predec || M == ea_predec7) {
            // Bit 0 selects A7, bit 15 D0; descending addresses.
            uint32_t a = areg(n);
            for (int i = 0; i < 16; ++i) {
                if (!(mask & (1u << i))) continue;
                uint32_t v = cpu.r[15 - i];
                if constexpr (Bits == 16) {
                    a -= 2;
                    write<16>(a, v);
                } else {
                    a -= 2;
                    write<16>(a, v & 0xFFFF);
                    a -= 2;
                    write<16>(a, v >> 16);
                }
            }
            areg(n) = a;
        } else {
            uint32_t a = ea_address<Bits, M>(n);
            for (int i = 0; i < 16; ++i) {
                if (!(mask & (1u << i))) continue;
                write<Bits>(a, cpu.r[i]);
                a += Bits / 8;
            }
        }
    }
};

template <int Bits, int M>
struct movem_to_registers {
    static void run(uint32_t op) {
        uint32_t mask = fetch16();
        cpu.cycles += m68k::movem_register_cycles(mask, Bits == 32);
        uint32_t n = reg_lo(op);
        uint32_t a = (M == ea_postinc || M == ea_postinc7) ? areg(n) : ea_address<Bits, M>(n);
        for (int i = 0; i < 16; ++i) {
            if (!(mask & (1u << i))) continue;
            uint32_t v = is_pc_relative(M) ? read_pcrel<Bits>(a) : read<Bits>(a);
            if constexpr (Bits == 16) v = static_cast<uint32_t>(m68k::sign_extend<16>(v));
            cpu.r[i] = v;
            a += Bits / 8;
        }
        if constexpr (M == ea_postinc || M == ea_postinc7) areg(n) = a;
    }
};

// ---- address instructions, jumps, calls

template <int Dummy, int M>
struct lea_op {
    static void run(uint32_t op) { areg(reg_hi(op)) = ea_address<32, M>(reg_lo(op)); }
};

template <int Dummy, int M>
struct pea_op {
    static void run(uint32_t op) { push32(ea_address<32, M>(reg_lo(op))); }
};

template <int Dummy, int M>
struct jmp_op {
    static void run(uint32_t op) { cpu.pc = ea_address<32, M>(reg_lo(op)); }
};

template <int Dummy, int M>
struct jsr_op {
    static void run(uint32_t op) {
        uint32_t target = ea_address<32, M>(reg_lo(op));
        push32(cpu.pc);
        cpu.pc = target;
    }
};

void op_rts(uint32_t) { cpu.pc = pop32(); }

void op_rtr(uint32_t) {
    uint32_t ccr = pop16();
    cpu.pc = pop32();
    m68k::set_ccr(cpu, ccr);
}

void op_rte(uint32_t) {
    uint32_t sr = pop16();
    cpu.pc = pop32();
    interp_set_sr(sr);
    interp_check_irq();
}

void op_link(uint32_t op) {
    uint32_t n = reg_lo(op);
    int32_t disp = m68k::sign_extend<16>(fetch16());
    push32(areg(n));
    areg(n) = cpu.r[15];
    cpu.r[15] += static_cast<uint32_t>(disp);
}

void op_unlk(uint32_t op) {
    uint32_t n = reg_lo(op);
    cpu.r[15] = areg(n);
    areg(n) = pop32();
}

template <int Cond>
void op_bcc_short(uint32_t op) {
    if (m68k::condition_true(cpu, Cond)) cpu.pc += static_cast<uint32_t>(m68k::sign_extend<8>(op));
    else cpu.cycles += m68k::branch_cycles_adjust(false, false);
}

template <int Cond>
void op_bcc_word(uint32_t) {
    uint32_t base = cpu.pc;
    uint32_t disp = fetch16();
    if (m68k::condition_true(cpu, Cond)) cpu.pc = base + static_cast<uint32_t>(m68k::sign_extend<16>(disp));
    else cpu.cycles += m68k::branch_cycles_adjust(false, true);
}

void op_bsr_short(uint32_t op) {
    push32(cpu.pc);
    cpu.pc += static_cast<uint32_t>(m68k::sign_extend<8>(op));
}

void op_bsr_word(uint32_t) {
    uint32_t base = cpu.pc;
    uint32_t disp = fetch16();
    push32(cpu.pc);
    cpu.pc = base + static_cast<uint32_t>(m68k::sign_extend<16>(disp));
}

template <int Cond>
void op_dbcc(uint32_t op) {
    uint32_t base = cpu.pc;
    uint32_t disp = fetch16();
    if (m68k::condition_true(cpu, Cond)) {
        cpu.cycles += m68k::dbcc_cycles_adjust(true, false);
        return;
    }
    if (!m68k::decrement_counter(dreg(reg_lo(op)))) cpu.cycles += m68k::dbcc_cycles_adjust(false, true);
    else cpu.pc = base + static_cast<uint32_t>(m68k::sign_extend<16>(disp));
}

template <int Cond, int M>
struct scc_op {
    static void run(uint32_t op) {
        bool t = m68k::condition_true(cpu, Cond);
        if constexpr (M == ea_dn) {
            if (Cond >= 2 && t) cpu.cycles += m68k::scc_true_extra_cycles;
        }
        write_ea<8, M>(reg_lo(op), t ? 0xFF : 0);
    }
};

// ---- status register

template <int Dummy, int M>
struct move_from_sr {
    static void run(uint32_t op) { write_ea<16, M>(reg_lo(op), m68k::compose_sr(cpu)); }
};

template <int Dummy, int M>
struct move_to_ccr {
    static void run(uint32_t op) { m68k::set_ccr(cpu, read_ea<16, M>(reg_lo(op))); }
};

template <int Dummy, int M>
struct move_to_sr {
    static void run(uint32_t op) {
        interp_set_sr(read_ea<16, M>(reg_lo(op)));
        interp_check_irq();
    }
};

template <int Kind>
inline uint32_t logic(uint32_t a, uint32_t b) {
    return Kind == alu_and ? (a & b) : Kind == alu_or ? (a | b) : (a ^ b);
}

template <int Kind>
void op_logic_ccr(uint32_t) {
    uint32_t imm = fetch16();
    m68k::set_ccr(cpu, logic<Kind>(m68k::compose_ccr(cpu), imm));
}

template <int Kind>
void op_logic_sr(uint32_t) {
    uint32_t imm = fetch16();
    interp_set_sr(logic<Kind>(m68k::compose_sr(cpu), imm));
    interp_check_irq();
}

void op_stop(uint32_t) {
    uint32_t imm = fetch16();
    interp_set_sr(imm);
    cpu.stopped = 1;
    interp_check_irq();
    if (cpu.stopped) interp_end_slice();
}

void op_move_to_usp(uint32_t op) {
    uint32_t v = areg(reg_lo(op));
    if (cpu.flag_s) cpu.other_sp = v;
    else cpu.r[15] = v;
}

void op_move_from_usp(uint32_t op) {
    areg(reg_lo(op)) = cpu.flag_s ? cpu.other_sp : cpu.r[15];
}

void op_nop(uint32_t) {}

// ---- shifts and rotates

enum shift_kind { sh_as, sh_ls, sh_rox, sh_ro };

template <int Kind, bool Left, int Bits>
inline uint32_t shift(uint32_t v, uint32_t count) {
    if constexpr (Kind == sh_as) return Left ? m68k::asl<Bits>(cpu, v, count) : m68k::asr<Bits>(cpu, v, count);
    else if constexpr (Kind == sh_ls) return Left ? m68k::lsl<Bits>(cpu, v, count) : m68k::lsr<Bits>(cpu, v, count);
    else if constexpr (Kind == sh_rox) return Left ? m68k::roxl<Bits>(cpu, v, count) : m68k::roxr<Bits>(cpu, v, count);
    else return Left ? m68k::rol<Bits>(cpu, v, count) : m68k::ror<Bits>(cpu, v, count);
}

template <int Kind, bool Left, int Bits, bool RegisterCount>
void op_shift_reg(uint32_t op) {
    uint32_t count;
    if constexpr (RegisterCount) {
        count = dreg(reg_hi(op)) & 63;
    } else {
        count = reg_hi(op);
        if (count == 0) count = 8;
    }
    cpu.cycles += m68k::shift_count_cycles(count);
    uint32_t n = reg_lo(op);
    set_dreg<Bits>(n, shift<Kind, Left, Bits>(dreg(n), count));
}

template <int Kind, bool Left, int M>
struct shift_mem {
    static void run(uint32_t op) {
        modify_ea<16, M>(reg_lo(op), [](uint32_t v) { return shift<Kind, Left, 16>(v, 1); });
    }
};

// ======== the decoder
//
// Base cycle counts are the 68000 user's manual's instruction times with the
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

// Effective-address mode number of the mode and register fields, or -1.
int ea_of(uint32_t mode, uint32_t reg) {
    switch (mode) {
    case 0: return ea_dn;
    case 1: return ea_an;
    case 2: return ea_ind;
    case 3: return reg == 7 ? ea_postinc7 : ea_postinc;
    case 4: return reg == 7 ? ea_predec7 : ea_predec;
    case 5: return ea_disp;
    case 6: return ea_index;
    default:
        switch (reg) {
        case 0: return ea_absw;
        case 1: return ea_absl;
        case 2: return ea_pcdisp;
        case 3: return ea_pcindex;
        case 4: return ea_imm;
        default: return -1;
        }
    }
}

int ea_low(uint32_t op) { return ea_of((op >> 3) & 7, op & 7); }

bool is_memory(int m) { return m >= ea_ind; }
bool is_data(int m) { return m >= 0 && m != ea_an; }
bool is_alterable(int m) { return m >= 0 && m != ea_imm && !is_pc_relative(m); }
bool is_data_alterable(int m) { return is_data(m) && is_alterable(m); }
bool is_memory_alterable(int m) { return is_memory(m) && is_alterable(m); }
bool is_control(int m) {
    return m == ea_ind || m == ea_disp || m == ea_index || m == ea_absw || m == ea_absl ||
           m == ea_pcdisp || m == ea_pcindex;
}
bool is_control_alterable(int m) { return is_control(m) && is_alterable(m); }

// Effective-address calculation time.
int ea_time(int m, bool long_size) {
    static constexpr int word_times[ea_mode_count] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4, 4, 6};
    static constexpr int long_times[ea_mode_count] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8, 8, 10};
    return long_size ? long_times[m] : word_times[m];
}

// Tables of handler instances indexed by mode.
template <template <int, int> class Op, int P, std::size_t... M>
constexpr std::array<interp_handler, ea_mode_count> mode_table(std::index_sequence<M...>) {
    return {&threaded<&Op<P, static_cast<int>(M)>::run>...};
}

template <template <int, int> class Op, int P>
interp_handler by_mode(int m) {
    static constexpr auto table = mode_table<Op, P>(std::make_index_sequence<ea_mode_count>{});
    return table[m];
}

// Size field 0/1/2 to a handler of that width.
template <template <int, int> class Op8, template <int, int> class Op16, template <int, int> class Op32>
interp_handler by_size_mode(uint32_t size, int m) {
    if (size == 0) return by_mode<Op8, 0>(m);
    if (size == 1) return by_mode<Op16, 0>(m);
    return by_mode<Op32, 0>(m);
}

// Adapters that fix every parameter but the mode (the first parameter is
// unused by by_mode's callers above).
#define QUILLON_SIZED(name, tmpl, ...)                          \
    template <int Unused, int M> using name##_8 = tmpl<__VA_ARGS__, 8, M>;   \
    template <int Unused, int M> using name##_16 = tmpl<__VA_ARGS__, 16, M>; \
    template <int Unused, int M> using name##_32 = tmpl<__VA_ARGS__, 32, M>;

QUILLON_SIZED(add_dn, alu_to_dn, alu_add)
QUILLON_SIZED(sub_dn, alu_to_dn, alu_sub)
QUILLON_SIZED(and_dn, alu_to_dn, alu_and)
QUILLON_SIZED(or_dn, alu_to_dn, alu_or)
QUILLON_SIZED(cmp_dn, alu_to_dn, alu_cmp)
QUILLON_SIZED(add_ea, alu_to_ea, alu_add)
QUILLON_SIZED(sub_ea, alu_to_ea, alu_sub)
QUILLON_SIZED(and_ea, alu_to_ea, alu_and)
QUILLON_SIZED(or_ea, alu_to_ea, alu_or)
QUILLON_SIZED(eor_ea, alu_to_ea, alu_eor)
QUILLON_SIZED(addi, alu_imm, alu_add)
QUILLON_SIZED(subi, alu_imm, alu_sub)
QUILLON_SIZED(andi, alu_imm, alu_and)
QUILLON_SIZED(ori, alu_imm, alu_or)
QUILLON_SIZED(eori, alu_imm, alu_eor)
QUILLON_SIZED(cmpi, alu_imm, alu_cmp)
QUILLON_SIZED(addq, alu_quick, alu_add)
QUILLON_SIZED(subq, alu_quick, alu_sub)
QUILLON_SIZED(adda, alu_address, alu_add)
QUILLON_SIZED(suba, alu_address, alu_sub)
QUILLON_SIZED(cmpa, alu_address, alu_cmp)
QUILLON_SIZED(negx, unary, un_negx)
QUILLON_SIZED(clr, unary, un_clr)
QUILLON_SIZED(neg, unary, un_neg)
QUILLON_SIZED(not, unary, un_not)
QUILLON_SIZED(tst, unary, un_tst)
#undef QUILLON_SIZED

#define QUILLON_BY_SIZE(name, size, m) by_size_mode<name##_8, name##_16, name##_32>(size, m)

template <int Unused, int M> using movea_16 = movea_op<16, M>;
template <int Unused, int M> using movea_32 = movea_op<32, M>;
template <int Unused, int M> using movem_mem_16 = movem_to_memory<16, M>;
template <int Unused, int M> using movem_mem_32 = movem_to_memory<32, M>;
template <int Unused, int M> using movem_reg_16 = movem_to_registers<16, M>;
template <int Unused, int M> using movem_reg_32 = movem_to_registers<32, M>;
template <int Unused, int M> using mulu_t = mul_op<false, M>;
template <int Unused, int M> using muls_t = mul_op<true, M>;
template <int Unused, int M> using divu_t = div_op<false, M>;
template <int Unused, int M> using divs_t = div_op<true, M>;
template <int Kind, int M> using bit_imm_t = bit_imm<Kind, M>;
template <int Kind, int M> using bit_reg_t = bit_reg<Kind, M>;
template <int Cond, int M> using scc_t = scc_op<Cond, M>;

template <int Kind, bool Left>
struct shift_mem_of {
    template <int Unused, int M> using type = shift_mem<Kind, Left, M>;
};

// MOVE: a table over source modes for each destination mode.
template <int Bits, int Dst, std::size_t... S>
constexpr std::array<interp_handler, ea_mode_count> move_sources(std::index_sequence<S...>) {
    return {&threaded<&move_op<Bits, static_cast<int>(S), Dst>::run>...};
}

template <int Bits, std::size_t... D>
constexpr std::array<std::array<interp_handler, ea_mode_count>, ea_mode_count> move_table(
    std::index_sequence<D...>) {
    return {move_sources<Bits, static_cast<int>(D)>(std::make_index_sequence<ea_mode_count>{})...};
}

template <int Bits>
interp_handler move_handler(int src, int dst) {
    static constexpr auto table = move_table<Bits>(std::make_index_sequence<ea_mode_count>{});
    return table[dst][src];
}

template <template <int> class Op, std::size_t... C>
constexpr std::array<interp_handler, 16> cond_table(std::index_sequence<C...>) {
    return {&threaded<&Op<static_cast<int>(C)>::run>...};
}

template <int C> struct bcc_short_t { static void run(uint32_t op) { op_bcc_short<C>(op); } };
template <int C> struct bcc_word_t { static void run(uint32_t op) { op_bcc_word<C>(op); } };
template <int C> struct dbcc_t { static void run(uint32_t op) { op_dbcc<C>(op); } };

template <template <int> class Op>
interp_handler by_condition(uint32_t cc) {
    static constexpr auto table = cond_table<Op>(std::make_index_sequence<16>{});
    return table[cc];
}

template <std::size_t... C>
constexpr std::array<std::array<interp_handler, ea_mode_count>, 16> scc_table(std::index_sequence<C...>) {
    return {mode_table<scc_t, static_cast<int>(C)>(std::make_index_sequence<ea_mode_count>{})...};
}

interp_handler scc_handler(uint32_t cc, int m) {
    static constexpr auto table = scc_table(std::make_index_sequence<16>{});
    return table[cc][m];
}

struct decoded {
    interp_handler fn;
    int cycles;
};

constexpr decoded invalid{threaded<op_illegal>, 0};

// Immediate-source extra of the ADD/SUB/AND/OR-to-register forms.
int immediate_extra(int m) { return m == ea_imm ? 2 : 0; }

decoded decode_line0(uint32_t op) {
    uint32_t size = (op >> 6) & 3;
    int m = ea_low(op);
    if (op & 0x100) {
        uint32_t kind = (op >> 6) & 3;
        if (((op >> 3) & 7) == 1) {  // MOVEP
            static constexpr interp_handler movep[4] = {threaded<op_movep<16, false>>, threaded<op_movep<32, false>>,
                                                        threaded<op_movep<16, true>>, threaded<op_movep<32, true>>};
            return {movep[kind], (kind & 1) ? 24 : 16};
        }
        if (m < 0) return invalid;
        if (kind == bit_tst ? !is_data(m) : !is_data_alterable(m)) return invalid;
        static constexpr int reg_times[4] = {6, 8, 10, 8};
        int cycles = m == ea_dn ? reg_times[kind] : (kind == bit_tst ? 4 : 8) + ea_time(m, false);
        interp_handler fn = kind == bit_tst ? by_mode<bit_reg_t, bit_tst>(m)
                            : kind == bit_chg ? by_mode<bit_reg_t, bit_chg>(m)
                            : kind == bit_clr ? by_mode<bit_reg_t, bit_clr>(m)
                                              : by_mode<bit_reg_t, bit_set>(m);
        return {fn, cycles};
    }
    uint32_t which = (op >> 9) & 7;
    if (which == 4) {  // static bit operations
        uint32_t kind = size;
        if (m < 0 || m == ea_imm) return invalid;
        if (kind == bit_tst ? !is_data(m) : !is_data_alterable(m)) return invalid;
        static constexpr int reg_times[4] = {10, 12, 14, 12};
        int cycles = m == ea_dn ? reg_times[kind] : (kind == bit_tst ? 8 : 12) + ea_time(m, false);
        interp_handler fn = kind == bit_tst ? by_mode<bit_imm_t, bit_tst>(m)
                            : kind == bit_chg ? by_mode<bit_imm_t, bit_chg>(m)
                            : kind == bit_clr ? by_mode<bit_imm_t, bit_clr>(m)
                                              : by_mode<bit_imm_t, bit_set>(m);
        return {fn, cycles};
    }
    if (which == 7) return invalid;
    // ORI ANDI SUBI ADDI - EORI CMPI
    if (op == 0x003C) return {threaded<op_logic_ccr<alu_or>>, 20};
    if (op == 0x007C) return {threaded<op_logic_sr<alu_or>>, 20};
    if (op == 0x023C) return {threaded<op_logic_ccr<alu_and>>, 20};
    if (op == 0x027C) return {threaded<op_logic_sr<alu_and>>, 20};
    if (op == 0x0A3C) return {threaded<op_logic_ccr<alu_eor>>, 20};
    if (op == 0x0A7C) return {threaded<op_logic_sr<alu_eor>>, 20};
    if (size == 3 || !is_data_alterable(m)) return invalid;
    bool is_long = size == 2;
    int cycles;
    if (which == 6) {  // CMPI
        cycles = m == ea_dn ? (is_long ? 14 : 8) : (is_long ? 12 : 8) + ea_time(m, is_long);
    } else if (m == ea_dn) {
        cycles = is_long ? (which == 1 ? 14 : 16) : 8;
    } else {
        cycles = (is_long ? 20 : 12) + ea_time(m, is_long);
    }
    interp_handler fn;
    switch (which) {
    case 0: fn = QUILLON_BY_SIZE(ori, size, m); break;
    case 1: fn = QUILLON_BY_SIZE(andi, size, m); break;
    case 2: fn = QUILLON_BY_SIZE(subi, size, m); break;
    case 3: fn = QUILLON_BY_SIZE(addi, size, m); break;
    case 5: fn = QUILLON_BY_SIZE(eori, size, m); break;
    default: fn = QUILLON_BY_SIZE(cmpi, size, m); break;
    }
    return {fn, cycles};
}

decoded decode_move(uint32_t op) {
    uint32_t line = op >> 12;
    int bits = line == 1 ? 8 : line == 3 ? 16 : 32;
    bool is_long = bits == 32;
    int src = ea_low(op);
    int dst = ea_of((op >> 6) & 7, (op >> 9) & 7);
    if (src < 0 || dst < 0) return invalid;
    if (bits == 8 && src == ea_an) return invalid;
    if (dst == ea_an) {
        if (bits == 8) return invalid;
        interp_handler fn = bits == 16 ? by_mode<movea_16, 0>(src) : by_mode<movea_32, 0>(src);
        return {fn, 4 + ea_time(src, is_long)};
    }
    if (!is_data_alterable(dst)) return invalid;
    int dst_time = ea_time(dst == ea_predec || dst == ea_predec7 ? ea_ind : dst, is_long);
    int cycles = 4 + ea_time(src, is_long) + dst_time;
    interp_handler fn = bits == 8 ? move_handler<8>(src, dst)
                        : bits == 16 ? move_handler<16>(src, dst)
                                     : move_handler<32>(src, dst);
    return {fn, cycles};
}

decoded decode_line4(uint32_t op) {
    int m = ea_low(op);
    uint32_t size = (op >> 6) & 3;
    bool is_long = size == 2;

    if (op & 0x100) {
        uint32_t kind = (op >> 6) & 3;
        if (kind == 2) {  // CHK.W
            if (!is_data(m)) return invalid;
            return {by_mode<chk_op, 0>(m), 10 + ea_time(m, false)};
        }
        if (kind == 3) {  // LEA
            if (!is_control(m)) return invalid;
            static constexpr int lea_times[ea_mode_count] = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0, 0, 0};
            return {by_mode<lea_op, 0>(m), lea_times[m]};
        }
        return invalid;
    }

    switch ((op >> 8) & 0xF) {
    case 0x0:  // NEGX, MOVE from SR
        if (!is_data_alterable(m)) return invalid;
        if (size == 3) return {by_mode<move_from_sr, 0>(m), m == ea_dn ? 6 : 8 + ea_time(m, false)};
        return {QUILLON_BY_SIZE(negx, size, m), m == ea_dn ? (is_long ? 6 : 4) : (is_long ? 12 : 8) + ea_time(m, is_long)};
    case 0x2:  // CLR
        if (size == 3 || !is_data_alterable(m)) return invalid;
        return {QUILLON_BY_SIZE(clr, size, m), m == ea_dn ? (is_long ? 6 : 4) : (is_long ? 12 : 8) + ea_time(m, is_long)};
    case 0x4:  // NEG, MOVE to CCR
        if (size == 3) {
            if (!is_data(m)) return invalid;
            return {by_mode<move_to_ccr, 0>(m), 12 + ea_time(m, false)};
        }
        if (!is_data_alterable(m)) return invalid;
        return {QUILLON_BY_SIZE(neg, size, m), m == ea_dn ? (is_long ? 6 : 4) : (is_long ? 12 : 8) + ea_time(m, is_long)};
    case 0x6:  // NOT, MOVE to SR
        if (size == 3) {
            if (!is_data(m)) return invalid;
            return {by_mode<move_to_sr, 0>(m), 12 + ea_time(m, false)};
        }
        if (!is_data_alterable(m)) return invalid;
        return {QUILLON_BY_SIZE(not, size, m), m == ea_dn ? (is_long ? 6 : 4) : (is_long ? 12 : 8) + ea_time(m, is_long)};
    case 0x8:
        switch (size) {
        case 0:  // NBCD
            if (!is_data_alterable(m)) return invalid;
            return {by_mode<nbcd_op, 0>(m), m == ea_dn ? 6 : 8 + ea_time(m, false)};
        case 1:  // SWAP, PEA
            if (m == ea_dn) return {threaded<op_swap>, 4};
            if (!is_control(m)) return invalid;
            {
                static constexpr int pea_times[ea_mode_count] = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20, 0, 0, 0};
                return {by_mode<pea_op, 0>(m), pea_times[m]};
            }
        default:  // EXT, MOVEM registers to memory
            if (m == ea_dn) return {size == 2 ? threaded<op_ext_w> : threaded<op_ext_l>, 4};
            if (!(is_control_alterable(m) || m == ea_predec || m == ea_predec7)) return invalid;
            {
                static constexpr int times[ea_mode_count] = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0, 0, 8};
                interp_handler fn = size == 2 ? by_mode<movem_mem_16, 0>(m) : by_mode<movem_mem_32, 0>(m);
                return {fn, times[m]};
            }
        }
    case 0xA:  // TST, TAS, ILLEGAL
        if (op == 0x4AFC) return {threaded<op_illegal>, 4};
        if (size == 3) {
            if (!is_data_alterable(m)) return invalid;
            return {by_mode<tas_op, 0>(m), m == ea_dn ? 4 : 14 + ea_time(m, false)};
        }
        if (!is_data_alterable(m)) return invalid;
        return {QUILLON_BY_SIZE(tst, size, m), 4 + ea_time(m, is_long)};
    case 0xC:  // MOVEM memory to registers
        if (size < 2) return invalid;
        if (!(is_control(m) || m == ea_postinc || m == ea_postinc7)) return invalid;
        {
            static constexpr int times[ea_mode_count] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18, 0, 12, 0};
            interp_handler fn = size == 2 ? by_mode<movem_reg_16, 0>(m) : by_mode<movem_reg_32, 0>(m);
            return {fn, times[m]};
        }
    case 0xE:
        if (size == 1) {
            uint32_t low = op & 0x3F;
            if (low < 0x10) return {threaded<op_trap>, 4};
            if (low < 0x18) return {threaded<op_link>, 16};
            if (low < 0x20) return {threaded<op_unlk>, 12};
            if (low < 0x28) return {threaded<op_move_to_usp>, 4};
            if (low < 0x30) return {threaded<op_move_from_usp>, 4};
            switch (low) {
            case 0x30: return {threaded<op_nop>, 132};  // RESET: its time only
            case 0x31: return {threaded<op_nop>, 4};
            case 0x32: return {threaded<op_stop>, 4};
            case 0x33: return {threaded<op_rte>, 20};
            case 0x35: return {threaded<op_rts>, 16};
            case 0x36: return {threaded<op_trapv>, 4};
            case 0x37: return {threaded<op_rtr>, 20};
            default: return invalid;
            }
        }
        if (size >= 2) {
            if (!is_control(m)) return invalid;
            static constexpr int jmp_times[ea_mode_count] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0, 0, 0};
            if (size == 2) return {by_mode<jsr_op, 0>(m), jmp_times[m] + 8};
            return {by_mode<jmp_op, 0>(m), jmp_times[m]};
        }
        return invalid;
    default: return invalid;
    }
}

decoded decode_line5(uint32_t op) {
    uint32_t size = (op >> 6) & 3;
    int m = ea_low(op);
    if (size == 3) {
        uint32_t cc = (op >> 8) & 15;
        if (m == ea_an) return {by_condition<dbcc_t>(cc), 10};
        if (!is_data_alterable(m)) return invalid;
        int cycles = m == ea_dn ? (cc == 0 ? 6 : 4) : 8 + ea_time(m, false);
        return {scc_handler(cc, m), cycles};
    }
    if (!is_alterable(m)) return invalid;
    if (m == ea_an && size == 0) return invalid;
    bool is_long = size == 2;
    int cycles;
    if (m == ea_dn) cycles = is_long ? 8 : 4;
    else if (m == ea_an) cycles = is_long ? 8 : 4;
    else cycles = (is_long ? 12 : 8) + ea_time(m, is_long);
    bool add = !(op & 0x100);
    return {add ? QUILLON_BY_SIZE(addq, size, m) : QUILLON_BY_SIZE(subq, size, m), cycles};
}

decoded decode_line6(uint32_t op) {
    uint32_t cc = (op >> 8) & 15;
    bool word = (op & 0xFF) == 0;
    if (cc == 1) return {word ? threaded<op_bsr_word> : threaded<op_bsr_short>, 18};
    return {word ? by_condition<bcc_word_t>(cc) : by_condition<bcc_short_t>(cc), 10};
}

// Lines 8, 9, B, C, D: the <ea>,Dn and Dn,<ea> arithmetic and logic families.
decoded decode_arith(uint32_t op) {
    uint32_t line = op >> 12;
    uint32_t opmode = (op >> 6) & 7;
    uint32_t size = opmode & 3;
    bool is_long = size == 2;
    int m = ea_low(op);
    uint32_t rm = (op >> 3) & 7;

    if (size == 3) {  // word/long forms of line 8 (DIVU/DIVS), C (MULU/MULS), 9/D/B (address)
        bool long_form = opmode == 7;
        if (m < 0) return invalid;
        switch (line) {
        case 0x8:
            if (!is_data(m)) return invalid;
            return {long_form ? by_mode<divs_t, 0>(m) : by_mode<divu_t, 0>(m),
                    (long_form ? 158 : 140) + ea_time(m, false)};
        case 0xC:
            if (!is_data(m)) return invalid;
            return {long_form ? by_mode<muls_t, 0>(m) : by_mode<mulu_t, 0>(m), 38 + ea_time(m, false)};
        case 0xB: {
            interp_handler fn = long_form ? by_mode<cmpa_32, 0>(m) : by_mode<cmpa_16, 0>(m);
            return {fn, 6 + ea_time(m, long_form)};
        }
        default: {
            bool add = line == 0xD;
            interp_handler fn = long_form ? (add ? by_mode<adda_32, 0>(m) : by_mode<suba_32, 0>(m))
                                          : (add ? by_mode<adda_16, 0>(m) : by_mode<suba_16, 0>(m));
            int cycles = long_form ? 6 + ea_time(m, true) + immediate_extra(m) : 8 + ea_time(m, false);
            return {fn, cycles};
        }
        }
    }

    if (!(opmode & 4)) {  // <ea>,Dn
        if (m < 0) return invalid;
        if (m == ea_an && (size == 0 || line == 0x8 || line == 0xC)) return invalid;
        int cycles = (is_long ? 6 : 4) + ea_time(m, is_long);
        interp_handler fn;
        switch (line) {
        case 0x8: fn = QUILLON_BY_SIZE(or_dn, size, m); cycles += immediate_extra(m); break;
        case 0x9: fn = QUILLON_BY_SIZE(sub_dn, size, m); cycles += immediate_extra(m); break;
        case 0xB: fn = QUILLON_BY_SIZE(cmp_dn, size, m); break;
        case 0xC: fn = QUILLON_BY_SIZE(and_dn, size, m); cycles += immediate_extra(m); break;
        default: fn = QUILLON_BY_SIZE(add_dn, size, m); cycles += immediate_extra(m); break;
        }
        return {fn, cycles};
    }

    // Dn,<ea> and the register-pair forms
    if (line == 0xB) {  // EOR, CMPM
        if (rm == 1) {
            static constexpr interp_handler cmpm[3] = {threaded<op_cmpm<8>>, threaded<op_cmpm<16>>, threaded<op_cmpm<32>>};
            return {cmpm[size], is_long ? 20 : 12};
        }
        if (!is_data_alterable(m)) return invalid;
        int cycles = m == ea_dn ? (is_long ? 8 : 4) : (is_long ? 12 : 8) + ea_time(m, is_long);
        return {QUILLON_BY_SIZE(eor_ea, size, m), cycles};
    }
    if (rm <= 1) {
        bool memory = rm == 1;
        switch (line) {
        case 0x8:
        case 0xC:
            if (size == 0) {
                bool add = line == 0xC;
                interp_handler fn = memory ? (add ? threaded<op_bcd_mem<true>> : threaded<op_bcd_mem<false>>)
                                           : (add ? threaded<op_bcd_reg<true>> : threaded<op_bcd_reg<false>>);
                return {fn, memory ? 18 : 6};
            }
            if (line == 0xC) {
                uint32_t form = (op >> 3) & 0x3F;
                if (form == 0x28) return {threaded<op_exg_dd>, 6};
                if (form == 0x29) return {threaded<op_exg_aa>, 6};
                if (form == 0x31) return {threaded<op_exg_da>, 6};
            }
            return invalid;
        default: {  // ADDX, SUBX
            bool add = line == 0xD;
            static constexpr interp_handler addx_reg[3] = {threaded<op_extend_reg<alu_add, 8>>, threaded<op_extend_reg<alu_add, 16>>, threaded<op_extend_reg<alu_add, 32>>};
            static constexpr interp_handler subx_reg[3] = {threaded<op_extend_reg<alu_sub, 8>>, threaded<op_extend_reg<alu_sub, 16>>, threaded<op_extend_reg<alu_sub, 32>>};
            static constexpr interp_handler addx_mem[3] = {threaded<op_extend_mem<alu_add, 8>>, threaded<op_extend_mem<alu_add, 16>>, threaded<op_extend_mem<alu_add, 32>>};
            static constexpr interp_handler subx_mem[3] = {threaded<op_extend_mem<alu_sub, 8>>, threaded<op_extend_mem<alu_sub, 16>>, threaded<op_extend_mem<alu_sub, 32>>};
            interp_handler fn = memory ? (add ? addx_mem : subx_mem)[size] : (add ? addx_reg : subx_reg)[size];
            int cycles = memory ? (is_long ? 30 : 18) : (is_long ? 8 : 4);
            return {fn, cycles};
        }
        }
    }
    if (!is_memory_alterable(m)) return invalid;
    int cycles = (is_long ? 12 : 8) + ea_time(m, is_long);
    interp_handler fn;
    switch (line) {
    case 0x8: fn = QUILLON_BY_SIZE(or_ea, size, m); break;
    case 0x9: fn = QUILLON_BY_SIZE(sub_ea, size, m); break;
    case 0xC: fn = QUILLON_BY_SIZE(and_ea, size, m); break;
    default: fn = QUILLON_BY_SIZE(add_ea, size, m); break;
    }
    return {fn, cycles};
}

template <int Kind, bool Left>
interp_handler shift_register_handler(uint32_t size, bool reg_count) {
    static constexpr interp_handler table[2][3] = {
        {threaded<op_shift_reg<Kind, Left, 8, false>>, threaded<op_shift_reg<Kind, Left, 16, false>>, threaded<op_shift_reg<Kind, Left, 32, false>>},
        {threaded<op_shift_reg<Kind, Left, 8, true>>, threaded<op_shift_reg<Kind, Left, 16, true>>, threaded<op_shift_reg<Kind, Left, 32, true>>},
    };
    return table[reg_count][size];
}

template <int Kind>
interp_handler shift_handler(bool left, uint32_t size, bool reg_count) {
    return left ? shift_register_handler<Kind, true>(size, reg_count)
                : shift_register_handler<Kind, false>(size, reg_count);
}

template <int Kind>
interp_handler shift_memory_handler(bool left, int m) {
    return left ? by_mode<shift_mem_of<Kind, true>::template type, 0>(m)
                : by_mode<shift_mem_of<Kind, false>::template type, 0>(m);
}

decoded decode_lineE(uint32_t op) {
    uint32_t size = (op >> 6) & 3;
    bool left = op & 0x100;
    if (size == 3) {
        if (op & 0x800) return invalid;
        int m = ea_low(op);
        if (!is_memory_alterable(m)) return invalid;
        uint32_t kind = (op >> 9) & 3;
        interp_handler fn = kind == sh_as ? shift_memory_handler<sh_as>(left, m)
                            : kind == sh_ls ? shift_memory_handler<sh_ls>(left, m)
                            : kind == sh_rox ? shift_memory_handler<sh_rox>(left, m)
                                             : shift_memory_handler<sh_ro>(left, m);
        return {fn, 8 + ea_time(m, false)};
    }
    uint32_t kind = (op >> 3) & 3;
    bool reg_count = op & 0x20;
    interp_handler fn = kind == sh_as ? shift_handler<sh_as>(left, size, reg_count)
                        : kind == sh_ls ? shift_handler<sh_ls>(left, size, reg_count)
                        : kind == sh_rox ? shift_handler<sh_rox>(left, size, reg_count)
                                         : shift_handler<sh_ro>(left, size, reg_count);
    return {fn, size == 2 ? 8 : 6};
}

// Line F words that cost nothing before the exception.
bool line_f_free(uint32_t op) {
    uint32_t top = op >> 8;
    if (op == 0xF518) return true;
    if (top <= 0xF4) return true;
    return top == 0xF6 || top == 0xF8 || top == 0xFA || top == 0xFC || top == 0xFE;
}

decoded decode(uint32_t op) {
    switch (op >> 12) {
    case 0x0: return decode_line0(op);
    case 0x1:
    case 0x2:
    case 0x3: return decode_move(op);
    case 0x4: return decode_line4(op);
    case 0x5: return decode_line5(op);
    case 0x6: return decode_line6(op);
    case 0x7:
        if (op & 0x100) return invalid;
        return {threaded<op_moveq>, 4};
    case 0xA: return {threaded<op_line_a>, 4};
    case 0xE: return decode_lineE(op);
    case 0xF: return {threaded<op_line_f>, line_f_free(op) ? 0 : 4};
    default: return decode_arith(op);
    }
}

}  // namespace

void interp_build_tables() {
    for (uint32_t op = 0; op < 0x10000; ++op) {
        decoded d = decode(op);
        interp_handlers[op] = d.fn;
        interp_cycle_table[op] = static_cast<uint8_t>(d.cycles);
    }
}
