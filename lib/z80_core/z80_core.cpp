// The Z80 interpreter. One call of z80_step_one decodes and runs a whole
// instruction, prefixes included, and adds its T-states to the counter.
#include "lib/z80_core/z80_core.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// The values are the bit positions in F. Bits 7, 5 and 3 of a result sit at the same places, so S
// and the two undocumented flags can be masked straight out of it.
enum : uint8_t {
    flag_c = 0x01,
    flag_n = 0x02,
    flag_pv = 0x04,
    flag_x = 0x08,  // bit 3, undocumented copy
    flag_h = 0x10,
    flag_y = 0x20,  // bit 5, undocumented copy
    flag_z = 0x40,
    flag_s = 0x80,
};

// S, Z, bits 5 and 3 and even parity of a byte result.
constexpr std::array<uint8_t, 256> make_szp_table() {
    // Filled at compile time. Entry 00h is 44h (Z, and P/V because zero set bits is even); entry
    // 80h is 80h, as one set bit is odd.
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int ones = 0;
        for (int b = 0; b < 8; ++b) ones += (v >> b) & 1;
        t[v] = uint8_t((v & (flag_s | flag_y | flag_x)) | (v == 0 ? flag_z : 0) |
                       ((ones & 1) == 0 ? flag_pv : 0));
    }
    return t;
}
constexpr std::array<uint8_t, 256> szp = make_szp_table();

// For instructions where P/V means overflow or something else, so the parity bit must not leak in.
inline uint8_t sz53(uint8_t v) { return szp[v] & uint8_t(~flag_pv); }
inline uint8_t parity(uint8_t v) { return szp[v] & flag_pv; }

// ---- bus and register helpers

[[gnu::noinline]] uint8_t rd_callback(z80_state* z, uint16_t a) { return z->mem_read(z->user, a); }
// The address space is split into 32 pages of 2 KB: 1234h is offset 234h of page 2. A null page
// entry sends the read to the callback, which is kept out of line so that the fast path stays
// small in every handler.
[[gnu::always_inline]] inline uint8_t rd(z80_state* z, uint16_t a) {
    const uint8_t* page = z->read_pages[a >> 11];
    if (page) [[likely]]
        return page[a & 0x7FF];
    return rd_callback(z, a);
}
// Writes go through the callback even where a page is mapped, since read_pages serves reads only.
inline void wr(z80_state* z, uint16_t a, uint8_t v) { z->mem_write(z->user, a, v); }
// Low byte first. The second address is cut to 16 bits, so a word at FFFFh takes its high byte
// from 0000h.
inline uint16_t rd16(z80_state* z, uint16_t a) {
    uint8_t lo = rd(z, a);
    return uint16_t(lo | rd(z, uint16_t(a + 1)) << 8);
}
inline void wr16(z80_state* z, uint16_t a, uint16_t v) {
    wr(z, a, uint8_t(v));
    wr(z, uint16_t(a + 1), uint8_t(v >> 8));
}
inline uint8_t fetch(z80_state* z) { return rd(z, z->pc++); }
inline uint16_t fetch16(z80_state* z) {
    uint16_t v = rd16(z, z->pc);
    z->pc = uint16_t(z->pc + 2);
    return v;
}
// Only the low seven bits count; bit 7 keeps what LD R,A stored. FFh is followed by 80h, and 7Fh
// by 00h.
inline void bump_r(z80_state* z) { z->r = uint8_t((z->r & 0x80) | ((z->r + 1) & 0x7F)); }
// Instructions that compute flags go through here so that step can derive q, which SCF and CCF
// read later. POP AF and EX AF,AF' load F directly and so count as not writing the flags.
inline void set_f(z80_state* z, uint8_t v) {
    z->f = v;
    z->flags_written = 1;
}
// The high byte goes to SP-1 and the low byte to SP-2, which is the order pop expects. SP moves
// before each write, so a write callback sees it already adjusted.
inline void push(z80_state* z, uint16_t v) {
    z->sp = uint16_t(z->sp - 1);
    wr(z, z->sp, uint8_t(v >> 8));
    z->sp = uint16_t(z->sp - 1);
    wr(z, z->sp, uint8_t(v));
}
inline uint16_t pop(z80_state* z) {
    uint16_t v = rd16(z, z->sp);
    z->sp = uint16_t(z->sp + 2);
    return v;
}

inline uint16_t pair(uint8_t hi, uint8_t lo) { return uint16_t(hi << 8 | lo); }
inline void split(uint16_t v, uint8_t& hi, uint8_t& lo) {
    hi = uint8_t(v >> 8);
    lo = uint8_t(v);
}

// The HL-like pair an instruction works on: HL, IX or IY (index 0, 1, 2).
template <int X>
inline uint8_t& reg_h(z80_state* z) {
    if constexpr (X == 0) return z->h;
    else if constexpr (X == 1) return z->ixh;
    else return z->iyh;
}
template <int X>
inline uint8_t& reg_l(z80_state* z) {
    if constexpr (X == 0) return z->l;
    else if constexpr (X == 1) return z->ixl;
    else return z->iyl;
}
template <int X>
inline uint16_t get_xy(z80_state* z) {
    return pair(reg_h<X>(z), reg_l<X>(z));
}
template <int X>
inline void set_xy(z80_state* z, uint16_t v) {
    split(v, reg_h<X>(z), reg_l<X>(z));
}

// 8-bit register by its 3-bit code (6 is not a register). With X, codes 4
// and 5 name the halves of IX or IY.
template <int X>
inline uint8_t& reg8(z80_state* z, int code) {
    using member = uint8_t z80_state::*;
    // A table of member pointers lets the code select the register without a switch. Callers must
    // deal with code 6 themselves, because it stands for the memory operand or for no register.
    static constexpr member high = X == 0   ? &z80_state::h
                                   : X == 1 ? &z80_state::ixh
                                            : &z80_state::iyh;
    static constexpr member low = X == 0   ? &z80_state::l
                                  : X == 1 ? &z80_state::ixl
                                           : &z80_state::iyl;
    // Code 6 has no register; its slot is never used.
    static constexpr member regs[8] = {&z80_state::b, &z80_state::c, &z80_state::d, &z80_state::e,
                                       high,          low,           &z80_state::f, &z80_state::a};
    return z->*regs[code];
}

// Register pair by its 2-bit code: BC, DE, HL/IX/IY, SP.
template <int X>
inline uint16_t get_rp(z80_state* z, int p) {
    // Code 3 is SP here. PUSH and POP use that code for AF, so exec_main gives F1h and F5h cases
    // of their own.
    switch (p) {
    case 0: return pair(z->b, z->c);
    case 1: return pair(z->d, z->e);
    case 2: return get_xy<X>(z);
    default: return z->sp;
    }
}
template <int X>
inline void set_rp(z80_state* z, int p, uint16_t v) {
    switch (p) {
    case 0: split(v, z->b, z->c); break;
    case 1: split(v, z->d, z->e); break;
    case 2: set_xy<X>(z, v); break;
    default: z->sp = v; break;
    }
}

// The codes come in pairs, clear then set, for Z, C, P/V and S. JR cc passes y - 4 and so reaches
// only the first four.
inline bool condition(const z80_state* z, int cc) {
    switch (cc) {
    case 0: return !(z->f & flag_z);
    case 1: return z->f & flag_z;
    case 2: return !(z->f & flag_c);
    case 3: return z->f & flag_c;
    case 4: return !(z->f & flag_pv);
    case 5: return z->f & flag_pv;
    case 6: return !(z->f & flag_s);
    default: return z->f & flag_s;
    }
}

// ---- arithmetic and logic

void alu(z80_state* z, int op, uint8_t v) {
    // The operands are widened to unsigned so that bit 8 of the result holds the carry, or the
    // borrow after a subtraction wraps below zero.
    unsigned a = z->a;
    unsigned carry = z->f & flag_c;
    switch (op) {
    case 0:  // ADD
    case 1:  // ADC
    {
        // XOR of both operands and the result gives the carry into each bit, so bit 4 is H.
        // Overflow needs operands of equal sign and a result of the other sign; shifting bit 7 by
        // 5 lands on P/V. For 7Fh + 01h the result is 80h and F is 94h: S, H and P/V.
        unsigned res = a + v + (op == 1 ? carry : 0);
        uint8_t r = uint8_t(res);
        set_f(z, uint8_t(sz53(r) | ((a ^ v ^ res) & flag_h) |
                         (((a ^ v ^ 0x80) & (a ^ res) & 0x80) >> 5) | ((res >> 8) & flag_c)));
        z->a = r;
        return;
    }
    case 2:  // SUB
    case 3:  // SBC
    case 7:  // CP
    {
        // 00h - 01h wraps to FFh with bit 8 set, so F becomes BBh: S, both undocumented bits, H, N
        // and C. Overflow here needs operands of different sign.
        unsigned res = a - v - (op == 3 ? carry : 0);
        uint8_t r = uint8_t(res);
        uint8_t f = uint8_t((r & flag_s) | (r ? 0 : flag_z) | ((a ^ v ^ res) & flag_h) |
                            (((a ^ v) & (a ^ res) & 0x80) >> 5) | flag_n | ((res >> 8) & flag_c));
        // CP takes bits 5 and 3 from the operand, not from the difference, and leaves A alone. CP
        // 01h with A = 00h thus gives 93h where SUB gives BBh.
        if (op == 7) {
            set_f(z, uint8_t(f | (v & (flag_y | flag_x))));
        } else {
            set_f(z, uint8_t(f | (r & (flag_y | flag_x))));
            z->a = r;
        }
        return;
    }
    // AND is the one logic operation that sets H. All three clear N and C and use P/V for parity.
    case 4:
        z->a = uint8_t(a & v);
        set_f(z, uint8_t(szp[z->a] | flag_h));
        return;
    case 5:
        z->a = uint8_t(a ^ v);
        set_f(z, szp[z->a]);
        return;
    default:
        z->a = uint8_t(a | v);
        set_f(z, szp[z->a]);
        return;
    }
}

// C survives, unlike in ADD A,1. H is set when the low digit wraps to 0, and P/V only for 7Fh + 1.
uint8_t inc8(z80_state* z, uint8_t v) {
    uint8_t r = uint8_t(v + 1);
    set_f(z, uint8_t((z->f & flag_c) | sz53(r) | ((r & 0x0F) == 0 ? flag_h : 0) |
                     (r == 0x80 ? flag_pv : 0)));
    return r;
}

// H is judged on the value before the step: a low digit of 0 has to borrow, as in 10h to 0Fh. P/V
// marks 80h to 7Fh, and C is kept.
uint8_t dec8(z80_state* z, uint8_t v) {
    uint8_t r = uint8_t(v - 1);
    set_f(z, uint8_t((z->f & flag_c) | sz53(r) | ((v & 0x0F) == 0 ? flag_h : 0) |
                     (v == 0x80 ? flag_pv : 0) | flag_n));
    return r;
}

// The CB rotates and shifts by their 3-bit code.
uint8_t rotate(z80_state* z, int op, uint8_t v) {
    // c collects the bit shifted out. RL and RR also need the old carry, so F must not be written
    // before the switch is done.
    uint8_t r;
    uint8_t c;
    switch (op) {
    case 0:
        c = v >> 7;
        r = uint8_t(v << 1 | c);
        break;  // RLC
    case 1:
        c = v & 1;
        r = uint8_t(v >> 1 | c << 7);
        break;  // RRC
    case 2:
        c = v >> 7;
        r = uint8_t(v << 1 | (z->f & flag_c));
        break;  // RL
    case 3:
        c = v & 1;
        // The old carry enters at bit 7: 01h with C set becomes 80h, and C stays set from the bit
        // that fell out.
        r = uint8_t(v >> 1 | (z->f & flag_c) << 7);
        break;  // RR
    case 4:
        c = v >> 7;
        r = uint8_t(v << 1);
        break;  // SLA
    case 5:
        c = v & 1;
        r = uint8_t((v >> 1) | (v & 0x80));
        break;  // SRA
    case 6:
        c = v >> 7;
        // The undocumented shift: like SLA, but bit 0 is filled with 1.
        r = uint8_t(v << 1 | 1);
        break;  // SLL
    default:
        c = v & 1;
        r = uint8_t(v >> 1);
        break;  // SRL
    }
    // F is built anew with H and N clear and P/V as parity. The short forms RLCA, RRCA, RLA and
    // RRA in exec_main keep S, Z and P/V instead.
    set_f(z, uint8_t(szp[r] | c));
    return r;
}

// BIT n: bits 5 and 3 come from `undoc` (the register, or the address latch's
// high byte for memory operands).
void bit_test(z80_state* z, int n, uint8_t v, uint8_t undoc) {
    // Only the tested bit is left, so S can be set for n = 7 alone. A clear bit sets Z and P/V
    // together.
    uint8_t r = uint8_t(v & (1 << n));
    uint8_t f = uint8_t((z->f & flag_c) | flag_h | (undoc & (flag_y | flag_x)) | (r & flag_s));
    if (!r) f |= flag_z | flag_pv;
    set_f(z, f);
}

// S, Z and P/V are preserved; H is the carry out of bit 11 and C the carry out of bit 15. 0FFFh +
// 0001h = 1000h sets H only. WZ takes the old first operand plus one.
uint16_t add16(z80_state* z, uint16_t a, uint16_t v) {
    unsigned res = unsigned(a) + v;
    z->wz = uint16_t(a + 1);
    set_f(z, uint8_t((z->f & (flag_s | flag_z | flag_pv)) | ((res >> 8) & (flag_y | flag_x)) |
                     (((a ^ v ^ res) >> 8) & flag_h) | ((res >> 16) & flag_c)));
    return uint16_t(res);
}

uint16_t adc16(z80_state* z, uint16_t a, uint16_t v) {
    // Unlike add16 this sets all flags. Z covers the full 16 bits, and the overflow at bit 15 is
    // shifted by 13 to reach P/V: 7FFFh + 1 gives 8000h with S, H and P/V.
    unsigned res = unsigned(a) + v + (z->f & flag_c);
    uint16_t r = uint16_t(res);
    z->wz = uint16_t(a + 1);
    set_f(z, uint8_t(((r >> 8) & (flag_s | flag_y | flag_x)) | (r ? 0 : flag_z) |
                     (((a ^ v ^ res) >> 8) & flag_h) |
                     (((a ^ v ^ 0x8000) & (a ^ res) & 0x8000) >> 13) | ((res >> 16) & flag_c)));
    return r;
}

uint16_t sbc16(z80_state* z, uint16_t a, uint16_t v) {
    // A borrow wraps the 32-bit difference and fills its upper half with ones, so bit 16 serves as
    // C.
    unsigned res = unsigned(a) - v - (z->f & flag_c);
    uint16_t r = uint16_t(res);
    z->wz = uint16_t(a + 1);
    set_f(z, uint8_t(((r >> 8) & (flag_s | flag_y | flag_x)) | (r ? 0 : flag_z) |
                     (((a ^ v ^ res) >> 8) & flag_h) | (((a ^ v) & (a ^ res) & 0x8000) >> 13) |
                     flag_n | ((res >> 16) & flag_c)));
    return r;
}

// Corrects A after a BCD addition or subtraction, with N telling which. 15h + 27h leaves 3Ch; the
// low digit exceeds 9, so 06h is added and A becomes 42h.
void daa(z80_state* z) {
    uint8_t a = z->a;
    uint8_t f = z->f;
    uint8_t diff = 0;
    uint8_t carry = f & flag_c;
    if ((f & flag_h) || (a & 0x0F) > 9) diff |= 0x06;
    // The test looks at A before any correction. 9Ah gets 66h in total and becomes 00h with C set.
    // A carry that was already set is never cleared.
    if (carry || a > 0x99) {
        diff |= 0x60;
        carry = flag_c;
    }
    uint8_t half;
    if (f & flag_n) {
        // After a subtraction H stays only if taking 6 borrows again. 42h - 15h leaves 2Dh with H
        // set; 06h comes off to give 27h, and H clears because Dh is not below 6.
        half = ((f & flag_h) && (a & 0x0F) < 6) ? flag_h : 0;
        z->a = uint8_t(a - diff);
    } else {
        half = (a & 0x0F) > 9 ? flag_h : 0;
        z->a = uint8_t(a + diff);
    }
    set_f(z, uint8_t(szp[z->a] | half | carry | (f & flag_n)));
}

// ---- block instructions

// Bits 5 and 3 while a block instruction repeats come from the high byte of
// the PC, which then points back at the instruction.
inline void repeat_undoc_flags(z80_state* z) {
    // Call this after set_f and after PC was moved back. It patches F directly, and step still
    // copies the final F into q because flags_written is already set.
    z->f = uint8_t((z->f & ~(flag_y | flag_x)) | ((z->pc >> 8) & (flag_y | flag_x)));
}

// LDI, LDD, LDIR, LDDR. dir is +1 or -1.
void block_ld(z80_state* z, int dir, bool repeat) {
    uint16_t hl = pair(z->h, z->l);
    uint16_t de = pair(z->d, z->e);
    // BC is decremented before it is tested, so a starting count of 0 becomes FFFFh and means
    // 65536 bytes.
    uint16_t bc = uint16_t(pair(z->b, z->c) - 1);
    uint8_t v = rd(z, hl);
    wr(z, de, v);
    split(uint16_t(hl + dir), z->h, z->l);
    split(uint16_t(de + dir), z->d, z->e);
    split(bc, z->b, z->c);
    // The undocumented bits come from the byte plus A: bit 3 goes to bit 3, and bit 1 is shifted
    // by 4 to reach bit 5.
    uint8_t n = uint8_t(v + z->a);
    set_f(z, uint8_t((z->f & (flag_s | flag_z | flag_c)) | (n & flag_x) | ((n << 4) & flag_y) |
                     (bc ? flag_pv : 0)));
    z->cycles += 16;
    // One call moves one byte. To repeat, PC goes back to the ED prefix and the next step fetches
    // the instruction again, so interrupts can be taken between bytes. A repeating pass costs 21
    // T-states, the last one 16.
    if (repeat && bc) {
        z->pc = uint16_t(z->pc - 2);
        z->wz = uint16_t(z->pc + 1);
        repeat_undoc_flags(z);
        z->cycles += 5;
    }
}

// CPI, CPD, CPIR, CPDR.
void block_cp(z80_state* z, int dir, bool repeat) {
    uint16_t hl = pair(z->h, z->l);
    uint16_t bc = uint16_t(pair(z->b, z->c) - 1);
    uint8_t v = rd(z, hl);
    // The comparison leaves A and C alone; r is only used for the flags and to detect a match.
    uint8_t r = uint8_t(z->a - v);
    uint8_t half = (z->a ^ v ^ r) & flag_h;
    // Bits 5 and 3 come from the difference less the half borrow, from its bits 1 and 3 as in
    // block_ld.
    uint8_t n = uint8_t(r - (half ? 1 : 0));
    split(uint16_t(hl + dir), z->h, z->l);
    split(bc, z->b, z->c);
    z->wz = uint16_t(z->wz + dir);
    set_f(z, uint8_t((z->f & flag_c) | (r & flag_s) | (r ? 0 : flag_z) | half | flag_n |
                     (n & flag_x) | ((n << 4) & flag_y) | (bc ? flag_pv : 0)));
    z->cycles += 16;
    // A match ends the search as well as BC reaching 0. Afterwards Z tells of a match, and P/V
    // that BC is not yet 0.
    if (repeat && bc && r) {
        z->pc = uint16_t(z->pc - 2);
        z->wz = uint16_t(z->pc + 1);
        repeat_undoc_flags(z);
        z->cycles += 5;
    }
}

// Flags shared by INI/IND/OUTI/OUTD: v is the byte moved, k the sum that
// decides H and C, B already decremented.
void block_io_flags(z80_state* z, uint8_t v, unsigned k, bool repeating) {
    // S, Z and bits 5 and 3 describe the decremented B, while N is bit 7 of the moved byte,
    // shifted down by 6.
    uint8_t b = z->b;
    uint8_t f = uint8_t(sz53(b) | ((v >> 6) & flag_n));
    uint8_t pv = parity(uint8_t((k & 7) ^ b));
    bool carry = k > 0xFF;
    if (carry) f |= flag_h | flag_c;
    if (repeating) {
        // While the instruction repeats, bits 5 and 3 follow the PC and the
        // internal B adjustment shows in H and P/V.
        f = uint8_t((f & ~(flag_y | flag_x | flag_h)) | ((z->pc >> 8) & (flag_y | flag_x)));
        // Each pv line flips P/V when the three-bit value has odd parity: parity gives 0 for it,
        // and XOR with flag_pv turns that into a flip. With a carry, bit 7 of the byte decides
        // whether B is taken one down or one up.
        if (carry) {
            if (v & 0x80) {
                pv ^= parity(uint8_t((b - 1) & 7)) ^ flag_pv;
                // H marks the digit borrow of B - 1; in the other branch, the digit carry of B +
                // 1. C was set above and is not masked off.
                if ((b & 0x0F) == 0x00) f |= flag_h;
            } else {
                pv ^= parity(uint8_t((b + 1) & 7)) ^ flag_pv;
                if ((b & 0x0F) == 0x0F) f |= flag_h;
            }
        } else {
            pv ^= parity(uint8_t(b & 7)) ^ flag_pv;
        }
    }
    set_f(z, uint8_t(f | pv));
}

// INI, IND, INIR, INDR. The port is read before B is decremented.
void block_in(z80_state* z, int dir, bool repeat) {
    uint16_t bc = pair(z->b, z->c);
    // WZ is formed from BC before B is decremented; block_out forms it afterwards.
    z->wz = uint16_t(bc + dir);
    uint8_t v = z->port_in(z, z->c);
    uint16_t hl = pair(z->h, z->l);
    wr(z, hl, v);
    split(uint16_t(hl + dir), z->h, z->l);
    z->b = uint8_t(z->b - 1);
    // C plus or minus 1 is cut to eight bits before the addition, so C = FFh with INI contributes
    // 00h.
    unsigned k = unsigned(v) + uint8_t(z->c + dir);
    z->cycles += 16;
    // B is tested after the decrement, so a start value of 0 gives 256 passes.
    bool again = repeat && z->b;
    if (again) {
        z->pc = uint16_t(z->pc - 2);
        z->wz = uint16_t(z->pc + 1);
        z->cycles += 5;
    }
    // Must come last: it reads the decremented B and, while repeating, the PC that was already
    // moved back.
    block_io_flags(z, v, k, again);
}

// OUTI, OUTD, OTIR, OTDR. B is decremented before the write.
void block_out(z80_state* z, int dir, bool repeat) {
    uint16_t hl = pair(z->h, z->l);
    uint8_t v = rd(z, hl);
    z->b = uint8_t(z->b - 1);
    z->wz = uint16_t(pair(z->b, z->c) + dir);
    z->port_out(z, z->c, v);
    split(uint16_t(hl + dir), z->h, z->l);
    // Uses L after HL has moved, where the input forms use C plus or minus 1.
    unsigned k = unsigned(v) + z->l;
    z->cycles += 16;
    bool again = repeat && z->b;
    if (again) {
        z->pc = uint16_t(z->pc - 2);
        z->wz = uint16_t(z->pc + 1);
        z->cycles += 5;
    }
    block_io_flags(z, v, k, again);
}

// ---- CB table

// CB op on a register (X == 0), or DDCB/FDCB op on (index + d) (X != 0).
template <int X>
void exec_cb(z80_state* z) {
    uint16_t addr = 0;
    uint8_t op;
    if constexpr (X != 0) {
        // In the indexed forms the displacement stands before the operation byte, so it has to be
        // fetched first. It is signed: FEh means -2.
        addr = uint16_t(get_xy<X>(z) + int8_t(fetch(z)));
        z->wz = addr;
        op = fetch(z);  // not an opcode fetch: R is left alone
    } else {
        op = fetch(z);
        bump_r(z);
    }
    // Opcode 5Eh splits into kind 1, n 3 and code 6: BIT 3,(HL).
    int kind = op >> 6;
    int n = (op >> 3) & 7;
    int code = op & 7;

    // With an index prefix even the register codes work on memory, so this shortcut is for the
    // plain table only.
    if (X == 0 && code != 6) {
        uint8_t& r = reg8<0>(z, code);
        z->cycles += 8;
        switch (kind) {
        case 0: r = rotate(z, n, r); break;
        case 1: bit_test(z, n, r, r); break;
        case 2: r = uint8_t(r & ~(1 << n)); break;
        default: r = uint8_t(r | (1 << n)); break;
        }
        return;
    }
    if (X == 0) {
        addr = pair(z->h, z->l);
    }
    uint8_t v = rd(z, addr);
    // BIT only reads, so it returns before the write below. For the indexed form WZ was just set
    // to the operand's address; for (HL) it still holds what an earlier instruction left.
    if (kind == 1) {
        bit_test(z, n, v, uint8_t(z->wz >> 8));
        z->cycles += X == 0 ? 12 : 16;
        return;
    }
    switch (kind) {
    case 0: v = rotate(z, n, v); break;
    case 2: v = uint8_t(v & ~(1 << n)); break;
    default: v = uint8_t(v | (1 << n)); break;
    }
    wr(z, addr, v);
    // DDCB/FDCB forms with a register code also leave the result there.
    if (X != 0 && code != 6) reg8<0>(z, code) = v;
    // execute_one adds 4 T-states for the prefix, so the indexed forms total 23 here and 20 for
    // BIT.
    z->cycles += X == 0 ? 15 : 19;
}

// ---- ED table

void exec_ed(z80_state* z) {
    // There is no index parameter: a DD or FD before ED has no effect beyond its time and its R
    // step, and HL always means HL here.
    uint8_t op = fetch(z);
    bump_r(z);
    int y = (op >> 3) & 7;
    int p = y >> 1;

    if (op >= 0x40 && op < 0x80) {
        switch (op & 7) {
        case 0: {  // IN r,(C); y == 6 sets only the flags
            // BC is saved because the input may go to B or C, and WZ needs the old value.
            uint16_t bc = pair(z->b, z->c);
            uint8_t v = z->port_in(z, z->c);
            z->wz = uint16_t(bc + 1);
            set_f(z, uint8_t((z->f & flag_c) | szp[v]));
            if (y != 6) reg8<0>(z, y) = v;
            z->cycles += 12;
            return;
        }
        case 1: {  // OUT (C),r; y == 6 writes 0
            uint16_t bc = pair(z->b, z->c);
            z->port_out(z, z->c, y == 6 ? 0 : reg8<0>(z, y));
            z->wz = uint16_t(bc + 1);
            z->cycles += 12;
            return;
        }
        case 2: {  // SBC HL,rr / ADC HL,rr
            uint16_t hl = pair(z->h, z->l);
            uint16_t v = get_rp<0>(z, p);
            // Bit 3 of the opcode selects the operation: 42h is SBC HL,BC and 4Ah is ADC HL,BC.
            split((y & 1) ? adc16(z, hl, v) : sbc16(z, hl, v), z->h, z->l);
            z->cycles += 15;
            return;
        }
        case 3: {  // LD (nn),rr / LD rr,(nn)
            uint16_t addr = fetch16(z);
            if (y & 1) set_rp<0>(z, p, rd16(z, addr));
            else wr16(z, addr, get_rp<0>(z, p));
            z->wz = uint16_t(addr + 1);
            z->cycles += 20;
            return;
        }
        case 4: {  // NEG
            uint8_t v = z->a;
            // Computed as 0 - A so that SUB supplies the flags: C is set unless A was 0, and P/V
            // only for 80h.
            z->a = 0;
            alu(z, 2, v);
            z->cycles += 8;
            return;
        }
        case 5:  // RETN / RETI
            z->pc = pop(z);
            z->wz = z->pc;
            // Restores the enable state that take_nmi left in IFF2.
            z->iff1 = z->iff2;
            z->cycles += 14;
            return;
        case 6: {  // IM
            static constexpr uint8_t modes[8] = {0, 0, 1, 2, 0, 0, 1, 2};
            z->im = modes[y];
            z->cycles += 8;
            return;
        }
        default:
            switch (y) {
            case 0:
                z->i = z->a;
                z->cycles += 9;
                return;  // LD I,A
            case 1:
                z->r = z->a;
                // Records that the program has touched R, here and in LD A,R. step does not clear
                // it; z80_reset_state does.
                z->r_used = 1;
                z->cycles += 9;
                return;  // LD R,A
            case 2:      // LD A,I
            case 3:      // LD A,R
                if (y == 3) z->r_used = 1;
                z->a = y == 2 ? z->i : z->r;
                // P/V reports IFF2, which lets a program read the interrupt enable state.
                // after_ld_a_ir tells step to clear that bit if an interrupt follows at once.
                set_f(z, uint8_t((z->f & flag_c) | sz53(z->a) | (z->iff2 ? flag_pv : 0)));
                z->after_ld_a_ir = 1;
                z->cycles += 9;
                return;
            case 4:  // RRD
            case 5:  // RLD
            {
                // Rotates three digits through the low half of A and the memory byte. With A = 12h
                // and memory 34h, RRD gives A = 14h and memory 23h; RLD gives A = 13h and memory
                // 42h.
                uint16_t hl = pair(z->h, z->l);
                uint8_t m = rd(z, hl);
                uint8_t a = z->a;
                if (y == 4) {
                    wr(z, hl, uint8_t((a << 4) | (m >> 4)));
                    z->a = uint8_t((a & 0xF0) | (m & 0x0F));
                } else {
                    wr(z, hl, uint8_t((m << 4) | (a & 0x0F)));
                    z->a = uint8_t((a & 0xF0) | (m >> 4));
                }
                z->wz = uint16_t(hl + 1);
                set_f(z, uint8_t((z->f & flag_c) | szp[z->a]));
                z->cycles += 18;
                return;
            }
            default:  // ED 77, ED 7F: no operation
                z->cycles += 8;
                return;
            }
        }
    }
    // Bit 3 selects the direction and bit 4 repetition: B8h has both and is LDDR.
    if (op >= 0xA0 && op < 0xC0 && (op & 7) < 4) {
        int dir = (op & 8) ? -1 : 1;
        bool repeat = op & 0x10;
        switch (op & 3) {
        case 0: block_ld(z, dir, repeat); return;
        case 1: block_cp(z, dir, repeat); return;
        case 2: block_in(z, dir, repeat); return;
        default: block_out(z, dir, repeat); return;
        }
    }
    z->cycles += 8;  // every other ED opcode does nothing
}

// ---- unprefixed table, also used after DD (X = 1) and FD (X = 2)

// Address of the memory operand written (HL) in the plain table: HL, or
// index + d with the displacement fetched (8 more T-states).
template <int X>
inline uint16_t mem_operand(z80_state* z) {
    // Call it once per instruction and before any immediate byte is read, because it moves PC and
    // charges time. LD A,(IX+d) totals 7 + 8 + 4 = 19 T-states.
    if constexpr (X == 0) {
        return pair(z->h, z->l);
    } else {
        uint16_t addr = uint16_t(get_xy<X>(z) + int8_t(fetch(z)));
        z->wz = addr;
        z->cycles += 8;
        return addr;
    }
}

// Inside z80_run, after a NOP: the NOPs that follow in mapped pages and
// start before the run's limit, counted at once when no interrupt or NMI
// would be taken between them.
void skip_nops(z80_state* z) {
    // A pending request must be taken by the step now running, so nothing may be skipped ahead of
    // it.
    if (z->nmi_pending || (z->int_pending && z->iff1)) return;
    // Rounded up, since a NOP that starts before the limit runs to its end: 10 T-states left allow
    // 3 NOPs. The caller has checked that cycles is below run_limit; otherwise the difference
    // would wrap.
    const uint64_t room = (z->run_limit - z->cycles + 3) / 4;
    uint64_t n = 0;
    uint16_t pc = z->pc;
    while (n < room) {
        const uint8_t* page = z->read_pages[pc >> 11];
        // An unmapped page has to be read through the callback, so its NOPs are left to the normal
        // path.
        if (!page) break;
        const unsigned at = pc & 0x7FF;
        const uint64_t left = room - n;
        // Stops at the page end or after the NOPs still allowed, whichever comes first.
        const unsigned end = left < 0x800u - at ? unsigned(at + left) : 0x800u;
        unsigned k = at;
        // Tests eight bytes at a time; memcpy makes the load valid at any alignment. The byte loop
        // then finds the exact end of the run.
        while (k + 8 <= end) {
            uint64_t word;
            std::memcpy(&word, page + k, sizeof word);
            if (word) break;
            k += 8;
        }
        while (k < end && page[k] == 0) ++k;
        n += k - at;
        pc = uint16_t(pc + (k - at));
        // A byte other than 00h ended the run. Otherwise the search goes on in the next page,
        // wrapping from FFFFh to 0000h, or ends because room is used up.
        if (k < end) break;
    }
    z->pc = pc;
    z->cycles += 4 * n;
    // Each NOP is one R step; adding them together works because only the sum's low seven bits are
    // kept.
    z->r = uint8_t((z->r & 0x80) | ((z->r + n) & 0x7F));
}

// Inlined into one handler per opcode (below), where op is a constant and
// only that opcode's case is left.
template <int X>
[[gnu::always_inline]] inline void exec_main(z80_state* z, uint8_t op) {
    int y = (op >> 3) & 7;
    int code = op & 7;
    int p = y >> 1;

    switch (op >> 6) {
    case 1:  // LD r,r' and HALT
        // HALT takes the slot that LD (HL),(HL) would have. PC already points past it, so a waking
        // interrupt pushes the address of the next instruction.
        if (op == 0x76) {
            z->halted = 1;
            z->cycles += 4;
        } else if (code == 6) {
            uint16_t addr = mem_operand<X>(z);
            // When the other operand is memory, codes 4 and 5 mean the real H and L even after a
            // prefix: LD H,(IX+d) loads H, not IXH.
            reg8<0>(z, y) = rd(z, addr);
            z->cycles += 7;
        } else if (y == 6) {
            uint16_t addr = mem_operand<X>(z);
            wr(z, addr, reg8<0>(z, code));
            z->cycles += 7;
        } else {
            reg8<X>(z, y) = reg8<X>(z, code);
            z->cycles += 4;
        }
        return;
    case 2:  // ALU A,r
        if (code == 6) {
            uint16_t addr = mem_operand<X>(z);
            alu(z, y, rd(z, addr));
            z->cycles += 7;
        } else {
            alu(z, y, reg8<X>(z, code));
            z->cycles += 4;
        }
        return;
    default: break;
    }

    switch (op) {
    case 0x00:  // NOP
        z->cycles += 4;
        if constexpr (X == 0) {
            // Outside z80_run the limit is 0, so z80_step_one still runs a single NOP. Prefixed
            // NOPs are excluded because execute_one has yet to add their prefix time.
            if (z->cycles < z->run_limit) skip_nops(z);
        }
        return;
    case 0x08: {  // EX AF,AF'
        uint8_t t = z->a;
        z->a = z->a_alt;
        z->a_alt = t;
        t = z->f;
        z->f = z->f_alt;
        z->f_alt = t;
        z->cycles += 4;
        return;
    }
    case 0x10: {  // DJNZ
        int8_t d = int8_t(fetch(z));
        // B is decremented before the test, so 0 loops 256 times. No flags change.
        z->b = uint8_t(z->b - 1);
        if (z->b) {
            z->pc = uint16_t(z->pc + d);
            z->wz = z->pc;
            z->cycles += 13;
        } else {
            z->cycles += 8;
        }
        return;
    }
    case 0x18:  // JR
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38: {
        int8_t d = int8_t(fetch(z));
        // 20h has y = 4 and tests code 0, NZ. For 18h the first half is true, so condition is
        // never asked with -1.
        if (op == 0x18 || condition(z, y - 4)) {
            z->pc = uint16_t(z->pc + d);
            z->wz = z->pc;
            z->cycles += 12;
        } else {
            z->cycles += 7;
        }
        return;
    }
    case 0x01:
    case 0x11:
    case 0x21:
    case 0x31:  // LD rr,nn
        set_rp<X>(z, p, fetch16(z));
        z->cycles += 10;
        return;
    case 0x09:
    case 0x19:
    case 0x29:
    case 0x39:  // ADD HL,rr
        set_xy<X>(z, add16(z, get_xy<X>(z), get_rp<X>(z, p)));
        z->cycles += 11;
        return;
    case 0x02:
    case 0x12: {  // LD (BC),A / LD (DE),A
        uint16_t addr = get_rp<0>(z, p);
        wr(z, addr, z->a);
        // A supplies the high byte of WZ, and the low byte wraps without a carry: address 12FFh
        // with A = 55h gives 5500h. The loads from memory use the full address plus one.
        z->wz = uint16_t((z->a << 8) | ((addr + 1) & 0xFF));
        z->cycles += 7;
        return;
    }
    case 0x0A:
    case 0x1A: {  // LD A,(BC) / LD A,(DE)
        uint16_t addr = get_rp<0>(z, p);
        z->a = rd(z, addr);
        z->wz = uint16_t(addr + 1);
        z->cycles += 7;
        return;
    }
    case 0x22: {  // LD (nn),HL
        uint16_t addr = fetch16(z);
        wr16(z, addr, get_xy<X>(z));
        z->wz = uint16_t(addr + 1);
        z->cycles += 16;
        return;
    }
    case 0x2A: {  // LD HL,(nn)
        uint16_t addr = fetch16(z);
        set_xy<X>(z, rd16(z, addr));
        z->wz = uint16_t(addr + 1);
        z->cycles += 16;
        return;
    }
    case 0x32: {  // LD (nn),A
        uint16_t addr = fetch16(z);
        wr(z, addr, z->a);
        z->wz = uint16_t((z->a << 8) | ((addr + 1) & 0xFF));
        z->cycles += 13;
        return;
    }
    case 0x3A: {  // LD A,(nn)
        uint16_t addr = fetch16(z);
        z->a = rd(z, addr);
        z->wz = uint16_t(addr + 1);
        z->cycles += 13;
        return;
    }
    case 0x03:
    case 0x13:
    case 0x23:
    case 0x33:  // INC rr
        set_rp<X>(z, p, uint16_t(get_rp<X>(z, p) + 1));
        z->cycles += 6;
        return;
    case 0x0B:
    case 0x1B:
    case 0x2B:
    case 0x3B:  // DEC rr
        set_rp<X>(z, p, uint16_t(get_rp<X>(z, p) - 1));
        z->cycles += 6;
        return;
    case 0x34:
    case 0x35: {  // INC (HL) / DEC (HL)
        uint16_t addr = mem_operand<X>(z);
        uint8_t v = rd(z, addr);
        wr(z, addr, op == 0x34 ? inc8(z, v) : dec8(z, v));
        z->cycles += 11;
        return;
    }
    case 0x04:
    case 0x0C:
    case 0x14:
    case 0x1C:
    case 0x24:
    case 0x2C:
    case 0x3C: {
        uint8_t& r = reg8<X>(z, y);
        r = inc8(z, r);
        z->cycles += 4;
        return;
    }
    case 0x05:
    case 0x0D:
    case 0x15:
    case 0x1D:
    case 0x25:
    case 0x2D:
    case 0x3D: {
        uint8_t& r = reg8<X>(z, y);
        r = dec8(z, r);
        z->cycles += 4;
        return;
    }
    case 0x36: {  // LD (HL),n
        uint16_t addr;
        if constexpr (X == 0) {
            addr = pair(z->h, z->l);
        } else {
            // The displacement precedes the immediate byte, so it must be fetched first. It costs
            // 5 more T-states here, not the 8 of mem_operand: 10 + 5 + 4 = 19.
            addr = uint16_t(get_xy<X>(z) + int8_t(fetch(z)));
            z->wz = addr;
            z->cycles += 5;
        }
        wr(z, addr, fetch(z));
        z->cycles += 10;
        return;
    }
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
    case 0x26:
    case 0x2E:
    case 0x3E:
        reg8<X>(z, y) = fetch(z);
        z->cycles += 7;
        return;
    case 0x07: {  // RLCA
        uint8_t c = z->a >> 7;
        z->a = uint8_t(z->a << 1 | c);
        set_f(z, uint8_t((z->f & (flag_s | flag_z | flag_pv)) | (z->a & (flag_y | flag_x)) | c));
        z->cycles += 4;
        return;
    }
    case 0x0F: {  // RRCA
        uint8_t c = z->a & 1;
        z->a = uint8_t(z->a >> 1 | c << 7);
        set_f(z, uint8_t((z->f & (flag_s | flag_z | flag_pv)) | (z->a & (flag_y | flag_x)) | c));
        z->cycles += 4;
        return;
    }
    case 0x17: {  // RLA
        uint8_t c = z->a >> 7;
        // The old carry goes into bit 0, so it must be read before set_f replaces it with the bit
        // shifted out.
        z->a = uint8_t(z->a << 1 | (z->f & flag_c));
        set_f(z, uint8_t((z->f & (flag_s | flag_z | flag_pv)) | (z->a & (flag_y | flag_x)) | c));
        z->cycles += 4;
        return;
    }
    case 0x1F: {  // RRA
        uint8_t c = z->a & 1;
        z->a = uint8_t(z->a >> 1 | (z->f & flag_c) << 7);
        set_f(z, uint8_t((z->f & (flag_s | flag_z | flag_pv)) | (z->a & (flag_y | flag_x)) | c));
        z->cycles += 4;
        return;
    }
    case 0x27:
        daa(z);
        z->cycles += 4;
        return;
    case 0x2F:  // CPL
        z->a = uint8_t(~z->a);
        set_f(z, uint8_t((z->f & (flag_s | flag_z | flag_pv | flag_c)) |
                         (z->a & (flag_y | flag_x)) | flag_h | flag_n));
        z->cycles += 4;
        return;
    case 0x37:    // SCF
    case 0x3F: {  // CCF
        // Bits 5 and 3: from A, ORed with F's own when the previous
        // instruction did not write the flags.
        uint8_t undoc = uint8_t(((z->q ^ z->f) | z->a) & (flag_y | flag_x));
        // Here q still belongs to the previous instruction, as step updates it only afterwards. If
        // that one wrote the flags, q equals F and the XOR cancels; if not, q is 0 and F's own
        // bits stay in.
        uint8_t keep = z->f & (flag_s | flag_z | flag_pv);
        if (op == 0x37) {
            set_f(z, uint8_t(keep | undoc | flag_c));
        } else {
            uint8_t c = z->f & flag_c;
            // The old carry moves to H and C is inverted, so exactly one of the two ends up set.
            set_f(z, uint8_t(keep | undoc | (c ? flag_h : flag_c)));
        }
        z->cycles += 4;
        return;
    }
    // ---- 0xC0-0xFF
    case 0xC0:
    case 0xC8:
    case 0xD0:
    case 0xD8:
    case 0xE0:
    case 0xE8:
    case 0xF0:
    case 0xF8:
        if (condition(z, y)) {
            z->pc = pop(z);
            z->wz = z->pc;
            z->cycles += 11;
        } else {
            z->cycles += 5;
        }
        return;
    case 0xC9:  // RET
        z->pc = pop(z);
        z->wz = z->pc;
        z->cycles += 10;
        return;
    case 0xC1:
    case 0xD1:
    case 0xE1:  // POP rr
        set_rp<X>(z, p, pop(z));
        z->cycles += 10;
        return;
    case 0xF1: {  // POP AF
        uint16_t v = pop(z);
        z->a = uint8_t(v >> 8);
        // Loaded without set_f: q becomes 0 after this instruction.
        z->f = uint8_t(v);
        z->cycles += 10;
        return;
    }
    case 0xC5:
    case 0xD5:
    case 0xE5:  // PUSH rr
        push(z, get_rp<X>(z, p));
        z->cycles += 11;
        return;
    case 0xF5:
        push(z, pair(z->a, z->f));
        z->cycles += 11;
        return;
    case 0xC2:
    case 0xCA:
    case 0xD2:
    case 0xDA:
    case 0xE2:
    case 0xEA:
    case 0xF2:
    case 0xFA:
    case 0xC3: {  // JP cc,nn / JP nn
        uint16_t addr = fetch16(z);
        // WZ takes the target even when the jump is not made; CALL does the same.
        z->wz = addr;
        if (op == 0xC3 || condition(z, y)) z->pc = addr;
        z->cycles += 10;
        return;
    }
    case 0xC4:
    case 0xCC:
    case 0xD4:
    case 0xDC:
    case 0xE4:
    case 0xEC:
    case 0xF4:
    case 0xFC:
    case 0xCD: {  // CALL cc,nn / CALL nn
        // Fetching the target first leaves PC behind the whole instruction, which is the return
        // address that is pushed.
        uint16_t addr = fetch16(z);
        z->wz = addr;
        if (op == 0xCD || condition(z, y)) {
            push(z, z->pc);
            z->pc = addr;
            z->cycles += 17;
        } else {
            z->cycles += 10;
        }
        return;
    }
    case 0xC6:
    case 0xCE:
    case 0xD6:
    case 0xDE:
    case 0xE6:
    case 0xEE:
    case 0xF6:
    case 0xFE:
        alu(z, y, fetch(z));
        z->cycles += 7;
        return;
    case 0xC7:
    case 0xCF:
    case 0xD7:
    case 0xDF:
    case 0xE7:
    case 0xEF:
    case 0xF7:
    case 0xFF:
        push(z, z->pc);
        // The target is encoded in the opcode: FFh has y = 7 and goes to 0038h.
        z->pc = uint16_t(y * 8);
        z->wz = z->pc;
        z->cycles += 11;
        return;
    case 0xD3: {  // OUT (n),A
        uint8_t n = fetch(z);
        // The time is added after the callback, so the device sees the counter as it was when the
        // instruction began.
        z->port_out(z, n, z->a);
        z->wz = uint16_t((z->a << 8) | ((n + 1) & 0xFF));
        z->cycles += 11;
        return;
    }
    case 0xDB: {  // IN A,(n)
        uint8_t n = fetch(z);
        // Must precede the input, which overwrites A. Here the increment may carry into the high
        // byte, unlike in OUT (n),A.
        z->wz = uint16_t(((z->a << 8) | n) + 1);
        z->a = z->port_in(z, n);
        z->cycles += 11;
        return;
    }
    case 0xD9: {  // EXX
        uint8_t* regs[6] = {&z->b, &z->c, &z->d, &z->e, &z->h, &z->l};
        uint8_t* alts[6] = {&z->b_alt, &z->c_alt, &z->d_alt, &z->e_alt, &z->h_alt, &z->l_alt};
        for (int k = 0; k < 6; ++k) {
            uint8_t t = *regs[k];
            *regs[k] = *alts[k];
            *alts[k] = t;
        }
        z->cycles += 4;
        return;
    }
    case 0xE3: {  // EX (SP),HL
        // The stack word is read before HL or the index register overwrites it, and SP does not
        // move.
        uint16_t v = rd16(z, z->sp);
        wr16(z, z->sp, get_xy<X>(z));
        set_xy<X>(z, v);
        z->wz = v;
        z->cycles += 19;
        return;
    }
    case 0xE9:  // JP (HL)
        // Despite the notation no memory is read: PC takes the register pair itself, and WZ is
        // left alone.
        z->pc = get_xy<X>(z);
        z->cycles += 4;
        return;
    case 0xEB: {  // EX DE,HL (never the index registers)
        uint8_t t = z->d;
        z->d = z->h;
        z->h = t;
        t = z->e;
        z->e = z->l;
        z->l = t;
        z->cycles += 4;
        return;
    }
    case 0xF3:  // DI
        z->iff1 = z->iff2 = 0;
        z->cycles += 4;
        return;
    case 0xFB:  // EI
        z->iff1 = z->iff2 = 1;
        // Holds off a maskable interrupt until the next instruction is done, so that EI followed
        // by RET can return first.
        z->after_ei = 1;
        z->cycles += 4;
        return;
    case 0xF9:  // LD SP,HL
        z->sp = get_xy<X>(z);
        z->cycles += 6;
        return;
    case 0xCB: exec_cb<X>(z); return;
    case 0xED: exec_ed(z); return;
    default: return;  // DD and FD are handled by the caller
    }
}

// The opcode tables: for HL, IX and IY, a handler per opcode.
using op_handler = void (*)(z80_state*);

template <int X, int op>
void run_op(z80_state* z) {
    exec_main<X>(z, uint8_t(op));
}

template <int X, size_t... ops>
constexpr std::array<op_handler, 256> make_op_table(std::index_sequence<ops...>) {
    // The pack is expanded in order, so the array index is the opcode.
    return {&run_op<X, int(ops)>...};
}

constexpr std::array<op_handler, 256> op_tables[3] = {
    make_op_table<0>(std::make_index_sequence<256>{}),
    make_op_table<1>(std::make_index_sequence<256>{}),
    make_op_table<2>(std::make_index_sequence<256>{}),
};

// One whole instruction: a run of DD/FD prefixes (the last one counts, each
// costs 4 T-states and an R step) and the opcode that follows.
// The prefixes' T-states are counted after the opcode, so that callbacks see
// the counter at the start of the instruction.
[[gnu::always_inline]] inline void execute_one(z80_state* z) {
    // A chain of prefixes is run to its end in this one call, so step cannot accept an interrupt
    // between a prefix and its opcode.
    uint8_t op = fetch(z);
    bump_r(z);
    if (op != 0xDD && op != 0xFD) {
        op_tables[0][op](z);
        return;
    }
    int index = 0;
    uint64_t prefixes = 0;
    while (op == 0xDD || op == 0xFD) {
        index = op == 0xDD ? 1 : 2;
        ++prefixes;
        op = fetch(z);
        bump_r(z);
    }
    op_tables[index][op](z);
    z->cycles += 4 * prefixes;
}

void take_nmi(z80_state* z) {
    z->halted = 0;
    z->iff1 = 0;  // IFF2 keeps the state RETN restores, also when NMIs nest
    bump_r(z);
    push(z, z->pc);
    z->pc = 0x0066;
    z->wz = z->pc;
    z->cycles += 11;
}

// The data bus reads 0xFF during the acknowledge: mode 0 runs RST 38h and
// mode 2 takes its vector from table entry I:FF.
void take_int(z80_state* z) {
    // Leaving the halted state needs no change to PC, which already points past HALT.
    z->halted = 0;
    z->iff1 = z->iff2 = 0;
    bump_r(z);
    push(z, z->pc);
    if (z->im == 2) {
        // With I = 12h the handler's address is read from 12FFh and 1300h, low byte first.
        z->pc = rd16(z, uint16_t((z->i << 8) | 0xFF));
        z->cycles += 19;
    } else {
        z->pc = 0x0038;
        z->cycles += 13;
    }
    z->wz = z->pc;
    // The request is consumed here; z80_run sets it again before each step while its level is
    // active.
    z->int_pending = 0;
}

}  // namespace

void z80_reset_state(z80_state* z) {
    // Clears the callbacks and the user pointer too, so the caller has to set them after this
    // call.
    std::memset(z, 0, sizeof *z);
    z->a = z->f = 0xFF;
    z->sp = 0xFFFF;
}

// Only leaves a mark; the NMI is taken at the end of the next step.
void z80_raise_nmi(z80_state* z) { z->nmi_pending = 1; }

// Has the effect of that many halted steps at once, but checks no interrupts. The caller must know
// that none would be accepted in between.
void z80_run_halted(z80_state* z, uint64_t steps) {
    z->after_ei = 0;
    z->after_ld_a_ir = 0;
    z->flags_written = 0;
    z->q = 0;
    z->r = uint8_t((z->r & 0x80) | ((z->r + steps) & 0x7F));
    z->cycles += 4 * steps;
}

namespace {

[[gnu::always_inline]] inline void step(z80_state* z) {
    // These marks describe one instruction, so they are cleared before it runs and read after it.
    z->after_ei = 0;
    z->after_ld_a_ir = 0;
    z->flags_written = 0;
    if (z->halted) {
        bump_r(z);
        z->cycles += 4;
    } else {
        execute_one(z);
    }
    // Settled before interrupts are looked at, so an interrupt does not alter what q says about
    // the instruction.
    z->q = z->flags_written ? z->f : 0;

    // NMI comes first and ignores both IFF1 and the delay after EI. A maskable request stays
    // pending and is looked at again after a later step.
    if (z->nmi_pending) {
        z->nmi_pending = 0;
        take_nmi(z);
    } else if (z->int_pending && z->iff1 && !z->after_ei) {
        // An interrupt accepted right after LD A,I or LD A,R leaves P/V
        // reading 0 instead of IFF2.
        if (z->after_ld_a_ir) z->f &= uint8_t(~flag_pv);
        take_int(z);
    }
}

}  // namespace

// Expects run_limit to be 0, as z80_reset_state and z80_run leave it; otherwise a NOP could count
// many.
void z80_step_one(z80_state* z) { step(z); }

void z80_run(z80_state* z, uint64_t until) {
    // The request is sampled once and treated as a line held for the whole run. take_int clears
    // int_pending, so without the restore below a handler that enables interrupts again would not
    // be interrupted anew.
    const uint8_t level = z->int_pending;
    z->run_limit = until;
    while (z->cycles < z->run_limit) {
        // Nothing can wake the processor before the limit, so the rest is counted at once: 10
        // T-states left make 3 steps and end 2 past the limit. The saved level is tested because
        // int_pending may have been cleared.
        if (z->halted && !z->nmi_pending && !(level && z->iff1)) {
            z80_run_halted(z, (z->run_limit - z->cycles + 3) / 4);
            break;
        }
        z->int_pending = level;
        step(z);
    }
    // Turns skip_nops off again for single steps.
    z->run_limit = 0;
}

// Leaves out R, r_used, the T-state counter and memory; a caller to whom these matter has to
// compare them itself.
bool z80_same_registers(const z80_state* x, const z80_state* y) {
    return x->pc == y->pc && x->sp == y->sp && x->wz == y->wz && x->a == y->a && x->f == y->f &&
           x->b == y->b && x->c == y->c && x->d == y->d && x->e == y->e && x->h == y->h &&
           x->l == y->l && x->ixh == y->ixh && x->ixl == y->ixl && x->iyh == y->iyh &&
           x->iyl == y->iyl && x->a_alt == y->a_alt && x->f_alt == y->f_alt &&
           x->b_alt == y->b_alt && x->c_alt == y->c_alt && x->d_alt == y->d_alt &&
           x->e_alt == y->e_alt && x->h_alt == y->h_alt && x->l_alt == y->l_alt && x->i == y->i &&
           x->im == y->im && x->iff1 == y->iff1 && x->iff2 == y->iff2 && x->halted == y->halted &&
           x->after_ei == y->after_ei && x->after_ld_a_ir == y->after_ld_a_ir && x->q == y->q &&
           x->int_pending == y->int_pending && x->nmi_pending == y->nmi_pending;
}
