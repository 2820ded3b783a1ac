// The interpreter's CPU record and the inline pieces its instruction
// handlers are made of: bus access through the host callbacks, instruction
// fetch and effective addresses.
#pragma once

#include <cstdint>

#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/m68k_ops.h"

struct interp_cpu {
    uint32_t r[16];     // D0-D7 then A0-A7; r[15] is the active stack pointer
    uint32_t pc;        // address of the next word to fetch
    uint32_t other_sp;  // USP while S is set, SSP otherwise
    uint8_t flag_x, flag_n, flag_z, flag_v, flag_c, flag_s, flag_t, int_mask;
    uint32_t stopped;
    uint32_t irq_level;  // presented interrupt level, 0 when none
    int32_t cycles;      // used so far by the running interp_execute
    int32_t target;      // the budget; lowered to end the slice early
    int32_t chain_end;   // handlers run on to the next instruction below this
};

extern interp_cpu cpu;

using interp_handler = void (*)(uint32_t opcode);

// Built by interp_init.
extern interp_handler interp_handlers[0x10000];
extern uint8_t interp_cycle_table[0x10000];
void interp_build_tables();

// Exception entry: pushes the return PC and the old SR on the supervisor
// stack, loads the vector and charges exception processing.
void interp_exception(uint32_t vector, uint32_t return_pc);
// Takes the presented interrupt when it is above the mask.
void interp_check_irq();
// A write of the whole SR: exchanges the stack pointers when S changes.
void interp_set_sr(uint32_t value);

namespace interp {

constexpr uint32_t addr_mask = 0xFFFFFF;
constexpr uint32_t word_mask = 0xFFFFFE;

inline uint32_t& dreg(uint32_t n) { return cpu.r[n]; }
inline uint32_t& areg(uint32_t n) { return cpu.r[8 + n]; }

// ---- bus

template <int Bits>
inline uint32_t read(uint32_t a) {
    if constexpr (Bits == 8) return interp_read_8(a & addr_mask) & 0xFF;
    else if constexpr (Bits == 16) return interp_read_16(a & word_mask) & 0xFFFF;
    else return interp_read_32(a & word_mask);
}

template <int Bits>
inline uint32_t read_pcrel(uint32_t a) {
    if constexpr (Bits == 8) return interp_read_pcrel_8(a & addr_mask) & 0xFF;
    else if constexpr (Bits == 16) return interp_read_pcrel_16(a & word_mask) & 0xFFFF;
    else return interp_read_pcrel_32(a & word_mask);
}

template <int Bits>
inline void write(uint32_t a, uint32_t v) {
    if constexpr (Bits == 8) interp_write_8(a & addr_mask, v & 0xFF);
    else if constexpr (Bits == 16) interp_write_16(a & word_mask, v & 0xFFFF);
    else interp_write_32(a & word_mask, v);
}

// A long to a -(An) destination: low word first, at the higher address.
inline void write_long_descending(uint32_t a, uint32_t v) {
    interp_write_16((a + 2) & word_mask, v & 0xFFFF);
    interp_write_16(a & word_mask, v >> 16);
}

inline uint32_t fetch16() {
    uint32_t w = interp_read_imm_16(cpu.pc & word_mask) & 0xFFFF;
    cpu.pc += 2;
    return w;
}

inline uint32_t fetch32() {
    uint32_t l = interp_read_imm_32(cpu.pc & word_mask);
    cpu.pc += 4;
    return l;
}

inline void push32(uint32_t v) {
    cpu.r[15] -= 4;
    write<32>(cpu.r[15], v);
}

inline uint32_t pop32() {
    uint32_t v = read<32>(cpu.r[15]);
    cpu.r[15] += 4;
    return v;
}

inline uint32_t pop16() {
    uint32_t v = read<16>(cpu.r[15]);
    cpu.r[15] += 2;
    return v;
}

// ---- effective addresses

// Mode numbers of the handler templates. A7 with (An)+ and -(An) has its own
// numbers because a byte moves it by 2.
enum ea_mode : int {
    ea_dn,
    ea_an,
    ea_ind,
    ea_postinc,
    ea_predec,
    ea_disp,
    ea_index,
    ea_absw,
    ea_absl,
    ea_pcdisp,
    ea_pcindex,
    ea_imm,
    ea_postinc7,
    ea_predec7,
    ea_mode_count,
};

constexpr bool is_pc_relative(int m) { return m == ea_pcdisp || m == ea_pcindex; }
constexpr bool is_register(int m) { return m == ea_dn || m == ea_an; }

template <int Bits>
constexpr uint32_t step_of(int m) {
    return m68k::address_step(Bits / 8, m == ea_postinc7 || m == ea_predec7 ? 7 : 0);
}

// Brief extension word: D/A and register in bits 15-12, .W/.L in bit 11,
// the displacement in bits 7-0.
inline uint32_t index_address(uint32_t base) {
    uint32_t ext = fetch16();
    uint32_t idx = cpu.r[ext >> 12];
    if (!(ext & 0x800)) idx = static_cast<uint32_t>(m68k::sign_extend<16>(idx));
    return base + idx + static_cast<uint32_t>(m68k::sign_extend<8>(ext));
}

// Address of a memory operand, with the register change of (An)+ / -(An).
template <int Bits, int M>
inline uint32_t ea_address(uint32_t reg) {
    if constexpr (M == ea_ind) {
        return areg(reg);
    } else if constexpr (M == ea_postinc || M == ea_postinc7) {
        uint32_t& a = M == ea_postinc7 ? areg(7) : areg(reg);
        uint32_t v = a;
        a += step_of<Bits>(M);
        return v;
    } else if constexpr (M == ea_predec || M == ea_predec7) {
        uint32_t& a = M == ea_predec7 ? areg(7) : areg(reg);
        a -= step_of<Bits>(M);
        return a;
    } else if constexpr (M == ea_disp) {
        uint32_t base = areg(reg);
        return base + static_cast<uint32_t>(m68k::sign_extend<16>(fetch16()));
    } else if constexpr (M == ea_index) {
        return index_address(areg(reg));
    } else if constexpr (M == ea_absw) {
        return static_cast<uint32_t>(m68k::sign_extend<16>(fetch16()));
    } else if constexpr (M == ea_absl) {
        return fetch32();
    } else if constexpr (M == ea_pcdisp) {
        uint32_t base = cpu.pc;
        return base + static_cast<uint32_t>(m68k::sign_extend<16>(fetch16()));
    } else if constexpr (M == ea_pcindex) {
        return index_address(cpu.pc);
    } else {
        return 0;  // register and immediate modes have no address
    }
}

template <int Bits>
inline uint32_t fetch_immediate() {
    if constexpr (Bits == 32) return fetch32();
    else return fetch16() & m68k::width_mask<Bits>;
}

// Reads a source operand (value truncated to the size).
template <int Bits, int M>
inline uint32_t read_ea(uint32_t reg) {
    constexpr uint32_t m = m68k::width_mask<Bits>;
    if constexpr (M == ea_dn) return dreg(reg) & m;
    else if constexpr (M == ea_an) return areg(reg) & m;
    else if constexpr (M == ea_imm) return fetch_immediate<Bits>();
    else if constexpr (is_pc_relative(M)) return read_pcrel<Bits>(ea_address<Bits, M>(reg));
    else return read<Bits>(ea_address<Bits, M>(reg));
}

template <int Bits>
inline void set_dreg(uint32_t reg, uint32_t v) {
    constexpr uint32_t m = m68k::width_mask<Bits>;
    dreg(reg) = (dreg(reg) & ~m) | (v & m);
}

// Writes to memory at an address already formed for mode M.
template <int Bits, int M>
inline void write_at(uint32_t a, uint32_t v) {
    if constexpr (Bits == 32 && (M == ea_predec || M == ea_predec7)) write_long_descending(a, v);
    else write<Bits>(a, v);
}

// Write-only destination (MOVE, CLR, Scc...).
template <int Bits, int M>
inline void write_ea(uint32_t reg, uint32_t v) {
    if constexpr (M == ea_dn) {
        set_dreg<Bits>(reg, v);
    } else if constexpr (M == ea_an) {
        areg(reg) = v;
    } else if constexpr (M == ea_imm || is_pc_relative(M)) {
        // not a destination; never decoded
    } else {
        write_at<Bits, M>(ea_address<Bits, M>(reg), v);
    }
}

// Read-modify-write destination: f(old value) gives the new value.
template <int Bits, int M, class F>
inline void modify_ea(uint32_t reg, F f) {
    constexpr uint32_t m = m68k::width_mask<Bits>;
    if constexpr (M == ea_dn) {
        set_dreg<Bits>(reg, f(dreg(reg) & m));
    } else if constexpr (M == ea_an || M == ea_imm || is_pc_relative(M)) {
        // not a destination; never decoded
    } else {
        uint32_t a = ea_address<Bits, M>(reg);
        uint32_t v = read<Bits>(a);
        write_at<Bits, M>(a, f(v));
    }
}

}  // namespace interp
