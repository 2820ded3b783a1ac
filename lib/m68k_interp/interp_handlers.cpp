// Instruction handlers, and the handler table of all 65536 opcode words,
// chosen from each word's structured decode.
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
#include "lib/m68k_interp/m68k_decode.h"
#include "lib/m68k_interp/m68k_ops.h"

// Carries out 68000 instructions one opcode word at a time. interp_build_tables decodes each of
// the 65536 words once and stores a handler and a base cycle count for it, so it has to run before
// the first instruction is dispatched. At run time a handler receives just the opcode word: it
// takes register numbers out of it, fetches extension words at cpu.pc and keeps its other state in
// the shared cpu. Each table entry is wrapped in threaded, which calls the next instruction's
// handler itself, so control returns to the caller when cpu.cycles reaches cpu.chain_end.
interp_handler interp_handlers[0x10000];
// Indexed by opcode word like interp_handlers. An entry is one byte, so a base count has to stay
// below 256. Time that depends on register contents, branch outcomes or a register list can't be
// stored here and is added by the handlers.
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
    // F has to leave cpu.pc at the next instruction, with its own extension words consumed,
    // because the fetch below takes whatever is there as an opcode.
    F(op);
    // Tested after F, so extra cycles that F added count at once. With cycles at 96 and chain_end
    // at 100 one more instruction still runs, whatever it costs, so a chain can end past the limit
    // by part of an instruction.
    if (cpu.cycles < cpu.chain_end) {
        uint32_t next = fetch16();
        // Charged before the call, so a handler sees cycles that already include its own base
        // time.
        cpu.cycles += interp_cycle_table[next];
        interp_handlers[next](next);
    }
}

// The two register fields of an opcode word: bits 0-2 and bits 9-11. ADD.W D0,D1 is 0xD240, so
// reg_lo gives 0 (the source) and reg_hi gives 1 (the destination).
inline uint32_t reg_lo(uint32_t op) { return op & 7; }
inline uint32_t reg_hi(uint32_t op) { return (op >> 9) & 7; }

// ---- exceptions raised by opcodes

void op_illegal(uint32_t) { interp_exception(4, cpu.pc - 2); }
// cpu.pc is already past the opcode word when a handler runs, so pc - 2 is the address of the
// instruction itself. An emulator trap in the guest can then look at the word that caused it.
void op_line_a(uint32_t) { interp_exception(10, cpu.pc - 2); }
void op_line_f(uint32_t) { interp_exception(11, cpu.pc - 2); }
// TRAP #n uses vectors 32 to 47, so TRAP #3 raises vector 35. It passes cpu.pc unchanged, so a
// return from the exception goes on after the TRAP instead of repeating it.
void op_trap(uint32_t op) { interp_exception(32 + (op & 15), cpu.pc); }

void op_trapv(uint32_t) {
    // Vector 7 is raised only with V set; otherwise the instruction has no effect beyond its base
    // time.
    if (cpu.flag_v) interp_exception(7, cpu.pc);
}

// ---- two-operand arithmetic and logic

enum alu_kind { alu_add, alu_sub, alu_and, alu_or, alu_eor, alu_cmp };

// Operand order matters for SUB and CMP, which compute dst - src. CMP hands back dst unchanged, so
// its callers can share code with the others and skip the write. A kind that no branch names ends
// up as EOR.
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
        // The source is read before Dn, since reading it may consume extension words or step an
        // address register. set_dreg<Bits> is used for the result because a byte or word operation
        // must keep the upper bits of Dn.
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
        // modify_ea reads, applies the function and writes through one address. A read_ea followed
        // by a write_ea would fetch the extension words twice and step (An)+ or -(An) twice.
        modify_ea<Bits, M>(reg_lo(op), [src](uint32_t d) { return alu<Kind, Bits>(src, d); });
    }
};

// #imm,<ea>
template <int Kind, int Bits, int M>
struct alu_imm {
    static void run(uint32_t op) {
        // The immediate must be fetched before the operand is touched, as its words come first in
        // the instruction stream. ADDI.W #5,(d16,A0) is the opcode, then 0005, then the
        // displacement.
        uint32_t src = fetch_immediate<Bits>();
        // CMPI only reads its operand, so it must not go through modify_ea, which would write the
        // value back to memory.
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
        // The three-bit field holds 1 to 7 directly, and 0 stands for 8: ADDQ #8 has zeros in bits
        // 9-11.
        if (data == 0) data = 8;
        // An address register is always changed as a whole, so ADDQ.W #1 on A0 = 0x0000FFFF gives
        // 0x00010000. Going through alu would set flags and limit the result to the operand size.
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
        // A word source is widened with its sign before a 32-bit operation: ADDA.W with 0xFFFE
        // adds 0xFFFFFFFE, which lowers the register by 2. CMPA.W likewise compares all 32 bits of
        // An.
        if constexpr (Bits == 16) src = static_cast<uint32_t>(m68k::sign_extend<16>(src));
        // Taken after the source was read, so in ADDA.L (A0)+,A0 the sum starts from the already
        // stepped A0.
        uint32_t& a = areg(reg_hi(op));
        if constexpr (Kind == alu_add) a += src;
        else if constexpr (Kind == alu_sub) a -= src;
        else m68k::cmp<32>(cpu, src, a);
    }
};

// ADDX / SUBX
template <int Kind, int Bits>
inline uint32_t alu_extend(uint32_t src, uint32_t dst) {
    // Unlike add and sub, these take the X flag in as well, which is what lets a long number be
    // handled in several pieces. Any kind other than alu_add means SUBX here.
    if constexpr (Kind == alu_add) return m68k::addx<Bits>(cpu, src, dst);
    else return m68k::subx<Bits>(cpu, src, dst);
}

// The source register is in the low field and the destination in the high one, as in op_extend_mem
// and the BCD handlers.
template <int Kind, int Bits>
void op_extend_reg(uint32_t op) {
    uint32_t x = reg_hi(op);
    set_dreg<Bits>(x, alu_extend<Kind, Bits>(dreg(reg_lo(op)), dreg(x)));
}

template <int Bits>
inline uint32_t predec_address(uint32_t n) {
    // Steps the register first and returns the new value, so each call moves it once more. The
    // step depends on the register as well as the size, because a byte access through A7 moves it
    // by 2 to keep the stack pointer even.
    areg(n) -= m68k::address_step(Bits / 8, n);
    return areg(n);
}

template <int Kind, int Bits>
void op_extend_mem(uint32_t op) {
    // The source step and read come before the destination step, which matters when both operands
    // use one register. SUBX.L -(A0),-(A0) with A0 = 0x1008 reads the source at 0x1004, then the
    // destination at 0x1000, and writes the result to 0x1000.
    uint32_t src = read<Bits>(predec_address<Bits>(reg_lo(op)));
    uint32_t a = predec_address<Bits>(reg_hi(op));
    uint32_t dst = read<Bits>(a);
    // Uses the saved address. Another predec_address call would move the register again and put
    // the result in the wrong place.
    write_at<Bits, ea_predec>(a, alu_extend<Kind, Bits>(src, dst));
}

template <int Bits>
void op_cmpm(uint32_t op) {
    uint32_t y = reg_lo(op), x = reg_hi(op);
    // The first register is stepped before the second is read, so CMPM.B (A0)+,(A0)+ with A0 =
    // 0x1000 compares the bytes at 0x1000 and 0x1001 and leaves A0 = 0x1002.
    uint32_t src = read<Bits>(areg(y));
    areg(y) += m68k::address_step(Bits / 8, y);
    uint32_t dst = read<Bits>(areg(x));
    areg(x) += m68k::address_step(Bits / 8, x);
    m68k::cmp<Bits>(cpu, src, dst);
}

// ---- BCD

template <bool Add>
void op_bcd_reg(uint32_t op) {
    uint32_t x = reg_hi(op);
    // BCD works on two decimal digits, so both operands are cut to a byte, and set_dreg<8> leaves
    // the upper 24 bits of the destination alone.
    uint32_t src = dreg(reg_lo(op)) & 0xFF, dst = dreg(x) & 0xFF;
    set_dreg<8>(x, Add ? m68k::abcd(cpu, src, dst) : m68k::sbcd(cpu, src, dst));
}

template <bool Add>
void op_bcd_mem(uint32_t op) {
    // Same order of steps as op_extend_mem: source first, then destination, whose address is kept
    // for the write.
    uint32_t src = read<8>(predec_address<8>(reg_lo(op)));
    uint32_t a = predec_address<8>(reg_hi(op));
    uint32_t dst = read<8>(a);
    write<8>(a, Add ? m68k::abcd(cpu, src, dst) : m68k::sbcd(cpu, src, dst));
}

// Dummy is there because by_mode expects templates with two integer parameters. Instructions with
// nothing to choose but the mode get 0 for it.
template <int Dummy, int M>
struct nbcd_op {
    static void run(uint32_t op) {
        uint32_t n = reg_lo(op);
        uint32_t r;
        if constexpr (M == ea_dn) {
            // nbcd reports whether there is a result to store. When it returns false the operand
            // isn't written, in a register or in memory.
            if (m68k::nbcd(cpu, dreg(n), &r)) set_dreg<8>(n, r);
        } else {
            // The address is worked out once and used for both accesses, so a predecrement or
            // postincrement steps its register once.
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
            // The result doesn't depend on the old value, so CLR is a plain write and the operand
            // isn't read first.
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
        // A read and a write of the same byte through modify_ea, with the flags taken from the
        // value that was read.
        modify_ea<8, M>(reg_lo(op), [](uint32_t d) { return m68k::tas(cpu, d); });
    }
};

void op_swap(uint32_t op) {
    uint32_t& d = dreg(reg_lo(op));
    d = m68k::swap(cpu, d);
}

// The word form widens a byte to 16 bits and must keep the upper half of Dn, hence set_dreg<16>.
// The long form below replaces the whole register.
void op_ext_w(uint32_t op) {
    uint32_t n = reg_lo(op);
    set_dreg<16>(n, m68k::ext<16>(cpu, dreg(n)));
}

void op_ext_l(uint32_t op) {
    uint32_t& d = dreg(reg_lo(op));
    d = m68k::ext<32>(cpu, d);
}

void op_moveq(uint32_t op) {
    // The low byte of the opcode is the operand, so no extension word is fetched. 0x70FF loads D0
    // with 0xFFFFFFFF, and the flags are those of the full 32-bit value.
    uint32_t v = static_cast<uint32_t>(m68k::sign_extend<8>(op));
    dreg(reg_hi(op)) = v;
    m68k::set_logic_flags<32>(cpu, v);
}

// The exchanges swap all 32 bits and leave the flags alone. In op_exg_da the data register is
// always the high field and the address register the low one, so the two fields can't be treated
// alike.
void op_exg_dd(uint32_t op) { std::swap(dreg(reg_hi(op)), dreg(reg_lo(op))); }
void op_exg_aa(uint32_t op) { std::swap(areg(reg_hi(op)), areg(reg_lo(op))); }
void op_exg_da(uint32_t op) { std::swap(dreg(reg_hi(op)), areg(reg_lo(op))); }

// ---- MOVE

template <int Bits, int Src, int Dst>
struct move_op {
    static void run(uint32_t op) {
        // The source goes first, as its extension words precede those of the destination, and a
        // (An)+ source has to step before the destination uses the same register. In MOVE the
        // destination register is in the high field, so write_ea gets reg_hi.
        uint32_t v = read_ea<Bits, Src>(reg_lo(op));
        write_ea<Bits, Dst>(reg_hi(op), v);
        m68k::set_logic_flags<Bits>(cpu, v);
    }
};

template <int Bits, int M>
struct movea_op {
    static void run(uint32_t op) {
        uint32_t v = read_ea<Bits, M>(reg_lo(op));
        // An address register is loaded whole: MOVEA.W with 0x8000 gives 0xFFFF8000. No flags are
        // set, which is the other difference from move_op.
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
            // Multiply time depends on the bits of the source operand, so it's known only after
            // the read and can't be part of the base count. Dn has no influence on it.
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
        // Passed by pointer, so the divide routine itself decides whether Dn changes.
        uint32_t* d = &dreg(reg_hi(op));
        bool ok = Signed ? m68k::divs(cpu, src, d) : m68k::divu(cpu, src, d);
        // Vector 5 is the zero-divide exception. read_ea has consumed the extension words by now,
        // so cpu.pc is the instruction after the divide.
        if (!ok) interp_exception(5, cpu.pc);
    }
};

template <int Dummy, int M>
struct chk_op {
    static void run(uint32_t op) {
        uint32_t bound = read_ea<16, M>(reg_lo(op));
        // Vector 6, raised when chk finds the low word of Dn outside the range 0 to bound. As with
        // a divide, the address passed is that of the next instruction.
        if (m68k::chk(cpu, dreg(reg_hi(op)), bound)) interp_exception(6, cpu.pc);
    }
};

// ---- bit operations

enum bit_kind { bit_tst, bit_chg, bit_clr, bit_set };

template <int Kind>
inline uint32_t bit_apply(uint32_t v, uint32_t bit) {
    // BTST is handled by bit_op before it gets here, since it has no result to store; whatever is
    // neither bit_chg nor bit_clr is treated as BSET.
    if constexpr (Kind == bit_chg) return m68k::bchg(cpu, v, bit);
    else if constexpr (Kind == bit_clr) return m68k::bclr(cpu, v, bit);
    else return m68k::bset(cpu, v, bit);
}

template <int Kind, int M>
inline void bit_op(uint32_t op, uint32_t number) {
    // A bit number is taken modulo 32 for a data register and modulo 8 for memory, where the
    // operand is one byte. Number 13 is bit 13 of D0 but bit 5 of a memory byte.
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
    // The bit number is fetched while the arguments are evaluated, so before bit_op fetches any
    // extension words of the operand, which follow it in the stream.
    static void run(uint32_t op) { bit_op<Kind, M>(op, fetch16() & 0xFF); }
};

template <int Kind, int M>
struct bit_reg {
    static void run(uint32_t op) { bit_op<Kind, M>(op, dreg(reg_hi(op))); }
};

// ---- MOVEP

template <int Bits, bool ToMemory>
void op_movep(uint32_t op) {
    // MOVEP moves bytes to or from every second address, highest byte first. D0 = 0x11223344
    // stored at 0x1001 puts 11 at 0x1001, 22 at 0x1003, 33 at 0x1005 and 44 at 0x1007; the bytes
    // between are untouched.
    uint32_t a = areg(reg_lo(op)) + static_cast<uint32_t>(m68k::sign_extend<16>(fetch16()));
    uint32_t& d = dreg(reg_hi(op));
    constexpr int bytes = Bits / 8;
    if constexpr (ToMemory) {
        for (int i = bytes - 1; i >= 0; --i, a += 2) write<8>(a, d >> (8 * i));
    } else {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i, a += 2) v = (v << 8) | read<8>(a);
        // The word form replaces just the low half of Dn, the long form all of it.
        if constexpr (Bits == 16) set_dreg<16>(reg_hi(op), v);
        else d = v;
    }
}

// ---- MOVEM

template <int Bits, int M>
struct movem_to_memory {
    static void run(uint32_t op) {
        // The register list is the first extension word, so it has to be fetched before ea_address
        // reads any of its own.
        uint32_t mask = fetch16();
        // The cost per register depends on the list, which the opcode word doesn't show, so the
        // base count can't include it.
        cpu.cycles += m68k::movem_register_cycles(mask, Bits == 32);
        uint32_t n = reg_lo(op);
        if constexpr (M == ea_predec || M == ea_predec7) {
            // Bit 0 selects A7, bit 15 D0; descending addresses.
            uint32_t a = areg(n);
            for (int i = 0; i < 16; ++i) {
                if (!(mask & (1u << i))) continue;
                // cpu.r holds D0-D7 at 0-7 and A0-A7 at 8-15. If An itself is in the list, its
                // value from before the instruction is stored, because areg(n) isn't changed until
                // the loop has ended.
                uint32_t v = cpu.r[15 - i];
                if constexpr (Bits == 16) {
                    a -= 2;
                    write<16>(a, v);
                } else {
                    // A long goes out low word first, so that addresses keep descending. With a =
                    // 0x1000, the value 0x12345678 puts 5678 at 0x0FFE and then 1234 at 0x0FFC.
                    a -= 2;
                    write<16>(a, v & 0xFFFF);
                    a -= 2;
                    write<16>(a, v >> 16);
                }
            }
            areg(n) = a;
        } else {
            // In the other modes bit 0 selects D0 and bit 15 A7, addresses ascend, and the address
            // register keeps its value.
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
        // For (An)+ the start is An as it stands. ea_address would apply the step for a single
        // operand, while here the step depends on how many registers are loaded.
        uint32_t a = (M == ea_postinc || M == ea_postinc7) ? areg(n) : ea_address<Bits, M>(n);
        for (int i = 0; i < 16; ++i) {
            if (!(mask & (1u << i))) continue;
            // Program-relative operands use a separate read path, so the host can tell them from
            // ordinary data reads.
            uint32_t v = is_pc_relative(M) ? read_pcrel<Bits>(a) : read<Bits>(a);
            // A word load fills all 32 bits of the register, for data registers too: 0x8000
            // becomes 0xFFFF8000.
            if constexpr (Bits == 16) v = static_cast<uint32_t>(m68k::sign_extend<16>(v));
            cpu.r[i] = v;
            a += Bits / 8;
        }
        // Written after the loop, so when An is also in the list the final address replaces the
        // value just loaded into it.
        if constexpr (M == ea_postinc || M == ea_postinc7) areg(n) = a;
    }
};

// ---- address instructions, jumps, calls

template <int Dummy, int M>
struct lea_op {
    // Only the address is formed; the memory it points to isn't read. PEA, JMP and JSR use
    // ea_address in the same way.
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
        // The target has to be known before the push: forming it consumes the extension words,
        // which makes cpu.pc the return address, and it may use A7, which the push changes.
        uint32_t target = ea_address<32, M>(reg_lo(op));
        push32(cpu.pc);
        cpu.pc = target;
    }
};

void op_rts(uint32_t) { cpu.pc = pop32(); }

void op_rtr(uint32_t) {
    // The stack holds the status word below the return address, so the word comes off first. RTR
    // restores just the condition codes.
    uint32_t ccr = pop16();
    cpu.pc = pop32();
    m68k::set_ccr(cpu, ccr);
}

void op_rte(uint32_t) {
    // Both values are popped before SR is set. The new SR may leave supervisor mode, and that
    // exchanges A7, so a later pop would use the wrong stack.
    uint32_t sr = pop16();
    cpu.pc = pop32();
    interp_set_sr(sr);
    // The restored interrupt mask may be lower than before, so a waiting interrupt has to be
    // looked for now.
    interp_check_irq();
}

void op_link(uint32_t op) {
    uint32_t n = reg_lo(op);
    int32_t disp = m68k::sign_extend<16>(fetch16());
    // LINK A6,#-8 with A7 = 0x2000 stores the old A6 at 0x1FFC, sets A6 to 0x1FFC and A7 to
    // 0x1FF4. A negative displacement therefore reserves space below the saved register.
    push32(areg(n));
    areg(n) = cpu.r[15];
    cpu.r[15] += static_cast<uint32_t>(disp);
}

void op_unlk(uint32_t op) {
    uint32_t n = reg_lo(op);
    // Undoes LINK: A7 goes back to where the old An was saved, and whatever was left on the stack
    // below that is dropped.
    cpu.r[15] = areg(n);
    areg(n) = pop32();
}

template <int Cond>
void op_bcc_short(uint32_t op) {
    // The displacement is the low byte of the opcode, counted from the address after it, where
    // cpu.pc already is. The base time is that of a taken branch, so the adjustment is made when
    // it's not taken.
    if (m68k::condition_true(cpu, Cond)) cpu.pc += static_cast<uint32_t>(m68k::sign_extend<8>(op));
    else cpu.cycles += m68k::branch_cycles_adjust(false, false);
}

template <int Cond>
void op_bcc_word(uint32_t) {
    // Saved before the fetch, because the displacement counts from its own word and not from the
    // end of the instruction. With the opcode at 0x1000 and a displacement of 0x10 the target is
    // 0x1012, while an untaken branch goes on at 0x1004.
    uint32_t base = cpu.pc;
    uint32_t disp = fetch16();
    if (m68k::condition_true(cpu, Cond))
        cpu.pc = base + static_cast<uint32_t>(m68k::sign_extend<16>(disp));
    else cpu.cycles += m68k::branch_cycles_adjust(false, true);
}

void op_bsr_short(uint32_t op) {
    push32(cpu.pc);
    cpu.pc += static_cast<uint32_t>(m68k::sign_extend<8>(op));
}

void op_bsr_word(uint32_t) {
    uint32_t base = cpu.pc;
    uint32_t disp = fetch16();
    // The return address is taken after the fetch, so it lies past the displacement word, whereas
    // the target is still counted from base.
    push32(cpu.pc);
    cpu.pc = base + static_cast<uint32_t>(m68k::sign_extend<16>(disp));
}

template <int Cond>
void op_dbcc(uint32_t op) {
    uint32_t base = cpu.pc;
    uint32_t disp = fetch16();
    // A true condition ends the loop without touching the counter. Otherwise the low word of Dn is
    // decremented and the branch is taken until it runs out, so a counter of 2 lets the loop body
    // run three times.
    if (m68k::condition_true(cpu, Cond)) {
        cpu.cycles += m68k::dbcc_cycles_adjust(true, false);
        return;
    }
    if (!m68k::decrement_counter(dreg(reg_lo(op))))
        cpu.cycles += m68k::dbcc_cycles_adjust(false, true);
    else cpu.pc = base + static_cast<uint32_t>(m68k::sign_extend<16>(disp));
}

template <int Cond, int M>
struct scc_op {
    static void run(uint32_t op) {
        bool t = m68k::condition_true(cpu, Cond);
        if constexpr (M == ea_dn) {
            // Conditions 0 and 1 are the constant true and false, known from the opcode alone;
            // only conditions that test flags add time here, and only for a data register.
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
    // The operand is a word although only the condition codes are set, so (An)+ steps by 2.
    static void run(uint32_t op) { m68k::set_ccr(cpu, read_ea<16, M>(reg_lo(op))); }
};

template <int Dummy, int M>
struct move_to_sr {
    static void run(uint32_t op) {
        interp_set_sr(read_ea<16, M>(reg_lo(op)));
        // The new SR may have lowered the interrupt mask, so an interrupt held back until now can
        // be due.
        interp_check_irq();
    }
};

template <int Kind>
inline uint32_t logic(uint32_t a, uint32_t b) {
    // Plain bit operations, separate from alu because that would change the flags in cpu while a
    // new status value is being made from them.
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
    // ANDI #$F8FF,SR clears bits 8 to 10, the interrupt mask, and the check that follows can then
    // let a waiting interrupt in.
    interp_set_sr(logic<Kind>(m68k::compose_sr(cpu), imm));
    interp_check_irq();
}

void op_stop(uint32_t) {
    uint32_t imm = fetch16();
    interp_set_sr(imm);
    // Set before the check, so that an interrupt accepted there can clear it again. If it's still
    // set afterwards there is nothing to run, and the slice is ended.
    cpu.stopped = 1;
    interp_check_irq();
    if (cpu.stopped) interp_end_slice();
}

void op_move_to_usp(uint32_t op) {
    uint32_t v = areg(reg_lo(op));
    // In supervisor mode A7 is the supervisor stack pointer and the user one is kept in other_sp.
    // In user mode A7 is the user stack pointer itself.
    if (cpu.flag_s) cpu.other_sp = v;
    else cpu.r[15] = v;
}

void op_move_from_usp(uint32_t op) { areg(reg_lo(op)) = cpu.flag_s ? cpu.other_sp : cpu.r[15]; }

void op_nop(uint32_t) {}

// ---- shifts and rotates

enum shift_kind { sh_as, sh_ls, sh_rox, sh_ro };

template <int Kind, bool Left, int Bits>
inline uint32_t shift(uint32_t v, uint32_t count) {
    // Kind and Left are fixed when the template is built, so one operation is left in each
    // instance. The rotate kinds differ in whether X is part of the ring.
    if constexpr (Kind == sh_as)
        return Left ? m68k::asl<Bits>(cpu, v, count) : m68k::asr<Bits>(cpu, v, count);
    else if constexpr (Kind == sh_ls)
        return Left ? m68k::lsl<Bits>(cpu, v, count) : m68k::lsr<Bits>(cpu, v, count);
    else if constexpr (Kind == sh_rox)
        return Left ? m68k::roxl<Bits>(cpu, v, count) : m68k::roxr<Bits>(cpu, v, count);
    else return Left ? m68k::rol<Bits>(cpu, v, count) : m68k::ror<Bits>(cpu, v, count);
}

template <int Kind, bool Left, int Bits, bool RegisterCount>
void op_shift_reg(uint32_t op) {
    uint32_t count;
    if constexpr (RegisterCount) {
        // A count from a register is taken modulo 64, so 65 shifts by 1 and 64 shifts by 0. A
        // count in the opcode is 1 to 8, with 0 standing for 8, and can't be zero.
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
        // The memory form always shifts one word by one bit, so no count is read and no count time
        // is added.
        modify_ea<16, M>(reg_lo(op), [](uint32_t v) { return shift<Kind, Left, 16>(v, 1); });
    }
};

// ======== handler selection

// Tables of handler instances indexed by mode.
template <template <int, int> class Op, int P, std::size_t... M>
constexpr std::array<interp_handler, ea_mode_count> mode_table(std::index_sequence<M...>) {
    // One entry for each mode number, in order, whether or not the instruction allows that mode.
    // Every Op therefore has to compile for all modes.
    return {&threaded<&Op<P, static_cast<int>(M)>::run>...};
}

template <template <int, int> class Op, int P>
interp_handler by_mode(int m) {
    // Built at compile time, one table per Op and P. The index isn't checked, so m has to come
    // from mode_of.
    static constexpr auto table = mode_table<Op, P>(std::make_index_sequence<ea_mode_count>{});
    return table[m];
}

// Size field 0/1/2 to a handler of that width.
template <template <int, int> class Op8, template <int, int> class Op16,
          template <int, int> class Op32>
interp_handler by_size_mode(uint32_t size, int m) {
    if (size == 0) return by_mode<Op8, 0>(m);
    if (size == 1) return by_mode<Op16, 0>(m);
    return by_mode<Op32, 0>(m);
}

// Adapters that fix every parameter but the mode (the first parameter is
// unused by by_mode's callers above).
#define QUILLON_SIZED(name, tmpl, ...)          \
    template <int Unused, int M>                \
    using name##_8 = tmpl<__VA_ARGS__, 8, M>;   \
    template <int Unused, int M>                \
    using name##_16 = tmpl<__VA_ARGS__, 16, M>; \
    template <int Unused, int M>                \
    using name##_32 = tmpl<__VA_ARGS__, 32, M>;

// Each line makes three aliases ending in _8, _16 and _32. For example add_dn_16<0, ea_ind> is
// alu_to_dn<alu_add, 16, ea_ind>, the shape by_size_mode expects.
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

template <int Unused, int M>
using movea_16 = movea_op<16, M>;
template <int Unused, int M>
using movea_32 = movea_op<32, M>;
template <int Unused, int M>
using movem_mem_16 = movem_to_memory<16, M>;
template <int Unused, int M>
using movem_mem_32 = movem_to_memory<32, M>;
template <int Unused, int M>
using movem_reg_16 = movem_to_registers<16, M>;
template <int Unused, int M>
using movem_reg_32 = movem_to_registers<32, M>;
template <int Unused, int M>
using mulu_t = mul_op<false, M>;
template <int Unused, int M>
using muls_t = mul_op<true, M>;
template <int Unused, int M>
using divu_t = div_op<false, M>;
template <int Unused, int M>
using divs_t = div_op<true, M>;
template <int Kind, int M>
using bit_imm_t = bit_imm<Kind, M>;
template <int Kind, int M>
using bit_reg_t = bit_reg<Kind, M>;
template <int Cond, int M>
using scc_t = scc_op<Cond, M>;

// shift_mem has three parameters and by_mode passes two, so this fixes the first two and offers
// the rest as a nested alias.
template <int Kind, bool Left>
struct shift_mem_of {
    template <int Unused, int M>
    using type = shift_mem<Kind, Left, M>;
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
    // The outer index is the destination and the inner one the source, the reverse of the
    // parameter order.
    return table[dst][src];
}

template <template <int> class Op, std::size_t... C>
constexpr std::array<interp_handler, 16> cond_table(std::index_sequence<C...>) {
    return {&threaded<&Op<static_cast<int>(C)>::run>...};
}

// Function templates can't be passed as template template arguments, so the branch handlers are
// wrapped in class templates for cond_table.
template <int C>
struct bcc_short_t {
    static void run(uint32_t op) { op_bcc_short<C>(op); }
};
template <int C>
struct bcc_word_t {
    static void run(uint32_t op) { op_bcc_word<C>(op); }
};
template <int C>
struct dbcc_t {
    static void run(uint32_t op) { op_dbcc<C>(op); }
};

template <template <int> class Op>
interp_handler by_condition(uint32_t cc) {
    static constexpr auto table = cond_table<Op>(std::make_index_sequence<16>{});
    return table[cc];
}

template <std::size_t... C>
constexpr std::array<std::array<interp_handler, ea_mode_count>, 16> scc_table(
    std::index_sequence<C...>) {
    // The condition takes the place of by_mode's fixed parameter, giving one row of modes for each
    // of the 16 conditions.
    return {mode_table<scc_t, static_cast<int>(C)>(std::make_index_sequence<ea_mode_count>{})...};
}

interp_handler scc_handler(uint32_t cc, int m) {
    static constexpr auto table = scc_table(std::make_index_sequence<16>{});
    return table[cc][m];
}

template <int Kind, bool Left>
interp_handler shift_register_handler(uint32_t size, bool reg_count) {
    static constexpr interp_handler table[2][3] = {
        {threaded<op_shift_reg<Kind, Left, 8, false>>,
         threaded<op_shift_reg<Kind, Left, 16, false>>,
         threaded<op_shift_reg<Kind, Left, 32, false>>},
        {threaded<op_shift_reg<Kind, Left, 8, true>>, threaded<op_shift_reg<Kind, Left, 16, true>>,
         threaded<op_shift_reg<Kind, Left, 32, true>>},
    };
    // reg_count picks the row: false for a count in the opcode, true for one in a register.
    return table[reg_count][size];
}

// A shift of a data register (count in the opcode or in a register) or of a
// word in memory.
template <int Kind, bool Left>
interp_handler shift_handler(const m68k_insn& in, uint32_t size, int m) {
    // Any operand other than a data register is a memory shift, which exists for words only, so
    // size plays no part.
    if (m != ea_dn) return by_mode<shift_mem_of<Kind, Left>::template type, 0>(m);
    return shift_register_handler<Kind, Left>(size, in.src.mode == m68k_ea::dreg);
}

// Mode number of a decoded operand.
int mode_of(const m68k_operand& o) {
    // Indexed by the numeric value of o.mode, so the entries must stay in the order of m68k_ea,
    // and a mode added there needs one here.
    static constexpr int modes[] = {ea_dn,     ea_dn,      ea_an,    ea_ind,  ea_postinc,
                                    ea_predec, ea_disp,    ea_index, ea_absw, ea_absl,
                                    ea_pcdisp, ea_pcindex, ea_imm};
    // (A7)+ and -(A7) have mode numbers of their own, so that the different byte step of the stack
    // pointer is settled when the handler is chosen. Code that tests for these modes, such as
    // MOVEM, has to name both numbers.
    if (o.reg == 7 && o.mode == m68k_ea::postinc) return ea_postinc7;
    if (o.reg == 7 && o.mode == m68k_ea::predec) return ea_predec7;
    return modes[int(o.mode)];
}

// Operation size in bytes (1, 2, 4) to 0, 1, 2.
uint32_t size_index(uint32_t bytes) { return bytes == 4 ? 2 : bytes - 1; }

template <template <int, int> class Op>
interp_handler by_bit_kind(m68k_op op, int m) {
    switch (op) {
    case m68k_op::btst: return by_mode<Op, bit_tst>(m);
    case m68k_op::bchg: return by_mode<Op, bit_chg>(m);
    case m68k_op::bclr: return by_mode<Op, bit_clr>(m);
    default: return by_mode<Op, bit_set>(m);
    }
}

// The handler of a decoded opcode word: its operation, size, operand modes
// and condition; the registers are read from the opcode word at run time.
interp_handler handler_of(const m68k_insn& in) {
    // A size of 0 would wrap round to 0xFFFFFFFF here, so only cases whose instructions have a
    // size of 1, 2 or 4 may use it as an index.
    const uint32_t size = size_index(in.size);
    const int s = mode_of(in.src), d = mode_of(in.dst);
    const bool to_dn = in.dst.mode == m68k_ea::dreg;
    const bool word = in.size == 2;
    switch (in.op) {
    case m68k_op::invalid:
    case m68k_op::illegal: return threaded<op_illegal>;
    case m68k_op::line_a: return threaded<op_line_a>;
    case m68k_op::line_f: return threaded<op_line_f>;
    case m68k_op::ori: return QUILLON_BY_SIZE(ori, size, d);
    case m68k_op::andi: return QUILLON_BY_SIZE(andi, size, d);
    case m68k_op::subi: return QUILLON_BY_SIZE(subi, size, d);
    case m68k_op::addi: return QUILLON_BY_SIZE(addi, size, d);
    case m68k_op::eori: return QUILLON_BY_SIZE(eori, size, d);
    case m68k_op::cmpi: return QUILLON_BY_SIZE(cmpi, size, d);
    case m68k_op::ori_ccr: return threaded<op_logic_ccr<alu_or>>;
    case m68k_op::andi_ccr: return threaded<op_logic_ccr<alu_and>>;
    case m68k_op::eori_ccr: return threaded<op_logic_ccr<alu_eor>>;
    case m68k_op::ori_sr: return threaded<op_logic_sr<alu_or>>;
    case m68k_op::andi_sr: return threaded<op_logic_sr<alu_and>>;
    case m68k_op::eori_sr: return threaded<op_logic_sr<alu_eor>>;
    case m68k_op::btst:
    case m68k_op::bchg:
    case m68k_op::bclr:
    case m68k_op::bset:
        return in.src.mode == m68k_ea::dreg ? by_bit_kind<bit_reg_t>(in.op, d)
                                            : by_bit_kind<bit_imm_t>(in.op, d);
    case m68k_op::movep: {
        static constexpr interp_handler movep[4] = {
            threaded<op_movep<16, false>>, threaded<op_movep<32, false>>,
            threaded<op_movep<16, true>>, threaded<op_movep<32, true>>};
        // Adds 2 when a data register is the source and 1 for the long size: MOVEP.L D1,(d16,A0)
        // gives 3, the long form that writes to memory.
        return movep[(in.src.mode == m68k_ea::dreg ? 2 : 0) + (word ? 0 : 1)];
    }
    case m68k_op::move:
        return in.size == 1 ? move_handler<8>(s, d)
               : word       ? move_handler<16>(s, d)
                            : move_handler<32>(s, d);
    case m68k_op::movea: return word ? by_mode<movea_16, 0>(s) : by_mode<movea_32, 0>(s);
    case m68k_op::chk: return by_mode<chk_op, 0>(s);
    case m68k_op::lea: return by_mode<lea_op, 0>(s);
    case m68k_op::pea: return by_mode<pea_op, 0>(s);
    case m68k_op::jmp: return by_mode<jmp_op, 0>(s);
    case m68k_op::jsr: return by_mode<jsr_op, 0>(s);
    case m68k_op::move_from_sr: return by_mode<move_from_sr, 0>(d);
    case m68k_op::move_to_ccr: return by_mode<move_to_ccr, 0>(s);
    case m68k_op::move_to_sr: return by_mode<move_to_sr, 0>(s);
    case m68k_op::negx: return QUILLON_BY_SIZE(negx, size, d);
    case m68k_op::clr: return QUILLON_BY_SIZE(clr, size, d);
    case m68k_op::neg: return QUILLON_BY_SIZE(neg, size, d);
    case m68k_op::not_: return QUILLON_BY_SIZE(not, size, d);
    // TST is looked up by its source operand, unlike the one-operand instructions above, which are
    // looked up by their destination.
    case m68k_op::tst: return QUILLON_BY_SIZE(tst, size, s);
    case m68k_op::nbcd: return by_mode<nbcd_op, 0>(d);
    case m68k_op::tas: return by_mode<tas_op, 0>(d);
    case m68k_op::swap: return threaded<op_swap>;
    case m68k_op::ext: return word ? threaded<op_ext_w> : threaded<op_ext_l>;
    case m68k_op::movem:
        // A source operand means registers are loaded from memory. With none, the register list is
        // what gets stored, and the destination gives the mode.
        if (in.src.mode != m68k_ea::none)
            return word ? by_mode<movem_reg_16, 0>(s) : by_mode<movem_reg_32, 0>(s);
        return word ? by_mode<movem_mem_16, 0>(d) : by_mode<movem_mem_32, 0>(d);
    case m68k_op::trap: return threaded<op_trap>;
    case m68k_op::link: return threaded<op_link>;
    case m68k_op::unlk: return threaded<op_unlk>;
    case m68k_op::move_usp:
        return in.src.mode == m68k_ea::areg ? threaded<op_move_to_usp> : threaded<op_move_from_usp>;
    case m68k_op::reset:  // its time only
    case m68k_op::nop: return threaded<op_nop>;
    case m68k_op::stop: return threaded<op_stop>;
    case m68k_op::rte: return threaded<op_rte>;
    case m68k_op::rts: return threaded<op_rts>;
    case m68k_op::trapv: return threaded<op_trapv>;
    case m68k_op::rtr: return threaded<op_rtr>;
    case m68k_op::addq: return QUILLON_BY_SIZE(addq, size, d);
    case m68k_op::subq: return QUILLON_BY_SIZE(subq, size, d);
    case m68k_op::scc: return scc_handler(in.cond, d);
    case m68k_op::dbcc: return by_condition<dbcc_t>(in.cond);
    case m68k_op::bsr: return word ? threaded<op_bsr_word> : threaded<op_bsr_short>;
    case m68k_op::bra:
    case m68k_op::bcc:
        // BRA shares the conditional handlers and depends on in.cond holding the condition that is
        // always true.
        return word ? by_condition<bcc_word_t>(in.cond) : by_condition<bcc_short_t>(in.cond);
    case m68k_op::moveq: return threaded<op_moveq>;
    case m68k_op::divu: return by_mode<divu_t, 0>(s);
    case m68k_op::divs: return by_mode<divs_t, 0>(s);
    case m68k_op::mulu: return by_mode<mulu_t, 0>(s);
    case m68k_op::muls: return by_mode<muls_t, 0>(s);
    case m68k_op::adda: return word ? by_mode<adda_16, 0>(s) : by_mode<adda_32, 0>(s);
    case m68k_op::suba: return word ? by_mode<suba_16, 0>(s) : by_mode<suba_32, 0>(s);
    case m68k_op::cmpa: return word ? by_mode<cmpa_16, 0>(s) : by_mode<cmpa_32, 0>(s);
    case m68k_op::cmp: return QUILLON_BY_SIZE(cmp_dn, size, s);
    case m68k_op::or_:
        // These four operations work in both directions. With a data register as destination the
        // other operand's mode is the source's; otherwise it's the destination's.
        return to_dn ? QUILLON_BY_SIZE(or_dn, size, s) : QUILLON_BY_SIZE(or_ea, size, d);
    case m68k_op::and_:
        return to_dn ? QUILLON_BY_SIZE(and_dn, size, s) : QUILLON_BY_SIZE(and_ea, size, d);
    case m68k_op::add:
        return to_dn ? QUILLON_BY_SIZE(add_dn, size, s) : QUILLON_BY_SIZE(add_ea, size, d);
    case m68k_op::sub:
        return to_dn ? QUILLON_BY_SIZE(sub_dn, size, s) : QUILLON_BY_SIZE(sub_ea, size, d);
    case m68k_op::eor: return QUILLON_BY_SIZE(eor_ea, size, d);
    case m68k_op::cmpm: {
        static constexpr interp_handler cmpm[3] = {threaded<op_cmpm<8>>, threaded<op_cmpm<16>>,
                                                   threaded<op_cmpm<32>>};
        return cmpm[size];
    }
    case m68k_op::abcd:
    case m68k_op::sbcd: {
        const bool add = in.op == m68k_op::abcd;
        // Only two forms exist, register to register and predecrement to predecrement, so the
        // destination mode is enough to tell them apart.
        if (in.dst.mode == m68k_ea::predec)
            return add ? threaded<op_bcd_mem<true>> : threaded<op_bcd_mem<false>>;
        return add ? threaded<op_bcd_reg<true>> : threaded<op_bcd_reg<false>>;
    }
    case m68k_op::exg:
        // Equal modes mean two data or two address registers; anything else is the mixed exchange.
        if (in.src.mode == in.dst.mode)
            return in.src.mode == m68k_ea::dreg ? threaded<op_exg_dd> : threaded<op_exg_aa>;
        return threaded<op_exg_da>;
    case m68k_op::addx:
    case m68k_op::subx: {
        static constexpr interp_handler addx_reg[3] = {threaded<op_extend_reg<alu_add, 8>>,
                                                       threaded<op_extend_reg<alu_add, 16>>,
                                                       threaded<op_extend_reg<alu_add, 32>>};
        static constexpr interp_handler subx_reg[3] = {threaded<op_extend_reg<alu_sub, 8>>,
                                                       threaded<op_extend_reg<alu_sub, 16>>,
                                                       threaded<op_extend_reg<alu_sub, 32>>};
        static constexpr interp_handler addx_mem[3] = {threaded<op_extend_mem<alu_add, 8>>,
                                                       threaded<op_extend_mem<alu_add, 16>>,
                                                       threaded<op_extend_mem<alu_add, 32>>};
        static constexpr interp_handler subx_mem[3] = {threaded<op_extend_mem<alu_sub, 8>>,
                                                       threaded<op_extend_mem<alu_sub, 16>>,
                                                       threaded<op_extend_mem<alu_sub, 32>>};
        const bool add = in.op == m68k_op::addx;
        if (in.dst.mode == m68k_ea::predec) return (add ? addx_mem : subx_mem)[size];
        return (add ? addx_reg : subx_reg)[size];
    }
    case m68k_op::asl: return shift_handler<sh_as, true>(in, size, d);
    case m68k_op::asr: return shift_handler<sh_as, false>(in, size, d);
    case m68k_op::lsl: return shift_handler<sh_ls, true>(in, size, d);
    case m68k_op::lsr: return shift_handler<sh_ls, false>(in, size, d);
    case m68k_op::roxl: return shift_handler<sh_rox, true>(in, size, d);
    case m68k_op::roxr: return shift_handler<sh_rox, false>(in, size, d);
    case m68k_op::rol: return shift_handler<sh_ro, true>(in, size, d);
    case m68k_op::ror: return shift_handler<sh_ro, false>(in, size, d);
    }
    // Reached for an operation that no case handles, so every table entry is a callable handler.
    return threaded<op_illegal>;
}

}  // namespace

void interp_build_tables() {
    // The counter is wider than an opcode word on purpose: a 16-bit one would wrap to 0 after
    // 0xFFFF and the loop would not end.
    for (uint32_t op = 0; op < 0x10000; ++op) {
        m68k_insn insn;
        // Only the opcode word is decoded, without extension words, so a handler choice can't
        // depend on anything that follows it in memory.
        m68k_decode_opcode(uint16_t(op), &insn);
        interp_handlers[op] = handler_of(insn);
        interp_cycle_table[op] = uint8_t(m68k_base_cycles(insn));
    }
}
