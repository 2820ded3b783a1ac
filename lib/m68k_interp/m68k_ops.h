// 68000 instruction semantics: results and condition codes.
//
// Every function is a template over a state type S that has the uint8_t
// members flag_x, flag_n, flag_z, flag_v, flag_c, each holding 0 or 1 (the
// SR functions also use flag_s, flag_t and int_mask). Operand widths are
// template arguments: 8, 16 or 32 bits. Values travel in uint32_t; results
// come back truncated to the width, and inputs may carry junk above it.
//
// The interpreter and generated code both use these, so they cannot
// disagree. Where the 68000 leaves a flag undefined, the value chosen here
// is this machine's definition.
#pragma once

#include <cstdint>

#include "lib/m68k_interp/m68k_cycles.h"

namespace m68k {

template <int Bits>
constexpr uint32_t width_mask = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;

template <int Bits>
constexpr uint32_t sign_bit(uint32_t v) {
    return (v >> (Bits - 1)) & 1;
}

template <int Bits>
constexpr int32_t sign_extend(uint32_t v) {
    if constexpr (Bits == 32) return static_cast<int32_t>(v);
    else
        return static_cast<int32_t>((v & width_mask<Bits>)^(1u << (Bits - 1))) -
               static_cast<int32_t>(1u << (Bits - 1));
}

// A width in bits as a type, for templates chosen at run time.
template <int Bits>
struct width_tag {
    constexpr operator int() const { return Bits; }
};

// For code that knows an operation's size only at run time: calls f with
// the width in bits of size (1, 2 or 4 bytes) as a width_tag,
// e.g. with_width(size, [](auto bits) { return width_mask<bits>; }).
template <class F>
constexpr decltype(auto) with_width(uint32_t size, F&& f) {
    if (size == 1) return f(width_tag<8>{});
    if (size == 2) return f(width_tag<16>{});
    return f(width_tag<32>{});
}

// How far (An)+ and -(An) move the register for an access of size bytes:
// a byte through A7 moves it by 2, so that the stack pointer stays even.
constexpr uint32_t address_step(uint32_t size, uint32_t reg) {
    return size == 1 && reg == 7 ? 2 : size;
}

// ---- flags of results

// N and Z from the result, V and C cleared, X kept: MOVE, TST, logic, etc.
// Returns the result truncated to the width.
template <int Bits, class S>
inline uint32_t set_logic_flags(S& s, uint32_t r) {
    r &= width_mask<Bits>;
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    s.flag_z = r == 0;
    s.flag_v = 0;
    s.flag_c = 0;
    return r;
}

// ---- logic and one-operand results with the flags of set_logic_flags

template <int Bits, class S>
inline uint32_t and_(S& s, uint32_t src, uint32_t dst) {
    return set_logic_flags<Bits>(s, src & dst);
}

template <int Bits, class S>
inline uint32_t or_(S& s, uint32_t src, uint32_t dst) {
    return set_logic_flags<Bits>(s, src | dst);
}

template <int Bits, class S>
inline uint32_t eor(S& s, uint32_t src, uint32_t dst) {
    return set_logic_flags<Bits>(s, src ^ dst);
}

template <int Bits, class S>
inline uint32_t not_(S& s, uint32_t d) {
    return set_logic_flags<Bits>(s, ~d);
}

template <class S>
inline uint32_t clr(S& s) {
    return set_logic_flags<32>(s, 0);
}

// EXT.W sign-extends the low byte to a word, EXT.L the low word to a long.
template <int Bits, class S>
inline uint32_t ext(S& s, uint32_t d) {
    return set_logic_flags<Bits>(s, static_cast<uint32_t>(sign_extend<Bits / 2>(d)));
}

// The register's halves exchanged.
template <class S>
inline uint32_t swap(S& s, uint32_t d) {
    return set_logic_flags<32>(s, (d >> 16) | (d << 16));
}

// TAS: flags from the byte as read, the result has bit 7 set.
template <class S>
inline uint32_t tas(S& s, uint32_t d) {
    return set_logic_flags<8>(s, d) | 0x80;
}

// ---- add, subtract, compare, negate

// Carry out of the top bit of a Bits-wide sum (a + b + carry_in).
template <int Bits>
inline uint8_t carry_out(uint32_t a, uint32_t b, uint32_t carry_in) {
    constexpr uint32_t m = width_mask<Bits>;
    if constexpr (Bits == 32) {
        uint64_t sum = uint64_t{a} + b + carry_in;
        return static_cast<uint8_t>(sum >> 32);
    } else {
        return static_cast<uint8_t>((((a & m) + (b & m) + carry_in) >> Bits) & 1);
    }
}

template <int Bits, class S>
inline uint32_t add(S& s, uint32_t src, uint32_t dst) {
    constexpr uint32_t m = width_mask<Bits>;
    uint32_t r = (src + dst) & m;
    uint8_t c = carry_out<Bits>(src, dst, 0);
    s.flag_c = c;
    s.flag_x = c;
    s.flag_v = static_cast<uint8_t>(sign_bit<Bits>((src ^ r) & (dst ^ r)));
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    s.flag_z = r == 0;
    return r;
}

// dst - src
template <int Bits, class S>
inline uint32_t sub(S& s, uint32_t src, uint32_t dst) {
    constexpr uint32_t m = width_mask<Bits>;
    uint32_t r = (dst - src) & m;
    uint8_t c = (src & m) > (dst & m);
    s.flag_c = c;
    s.flag_x = c;
    s.flag_v = static_cast<uint8_t>(sign_bit<Bits>((src ^ dst) & (r ^ dst)));
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    s.flag_z = r == 0;
    return r;
}

// Flags of dst - src; X kept.
template <int Bits, class S>
inline void cmp(S& s, uint32_t src, uint32_t dst) {
    constexpr uint32_t m = width_mask<Bits>;
    uint32_t r = (dst - src) & m;
    s.flag_c = (src & m) > (dst & m);
    s.flag_v = static_cast<uint8_t>(sign_bit<Bits>((src ^ dst) & (r ^ dst)));
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    s.flag_z = r == 0;
}

template <int Bits, class S>
inline uint32_t neg(S& s, uint32_t d) {
    constexpr uint32_t m = width_mask<Bits>;
    uint32_t r = (0u - d) & m;
    uint8_t c = (d & m) != 0;
    s.flag_c = c;
    s.flag_x = c;
    s.flag_v = static_cast<uint8_t>(sign_bit<Bits>(d & r));
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    s.flag_z = r == 0;
    return r;
}

// dst + src + X; Z only cleared.
template <int Bits, class S>
inline uint32_t addx(S& s, uint32_t src, uint32_t dst) {
    constexpr uint32_t m = width_mask<Bits>;
    uint32_t r = (src + dst + s.flag_x) & m;
    uint8_t c = carry_out<Bits>(src, dst, s.flag_x);
    s.flag_c = c;
    s.flag_x = c;
    s.flag_v = static_cast<uint8_t>(sign_bit<Bits>((src ^ r) & (dst ^ r)));
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    if (r != 0) s.flag_z = 0;
    return r;
}

// dst - src - X; Z only cleared.
template <int Bits, class S>
inline uint32_t subx(S& s, uint32_t src, uint32_t dst) {
    constexpr uint32_t m = width_mask<Bits>;
    uint32_t r = (dst - src - s.flag_x) & m;
    uint8_t c = static_cast<uint64_t>(src & m) + s.flag_x > (dst & m);
    s.flag_c = c;
    s.flag_x = c;
    s.flag_v = static_cast<uint8_t>(sign_bit<Bits>((src ^ dst) & (r ^ dst)));
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    if (r != 0) s.flag_z = 0;
    return r;
}

// 0 - d - X; Z only cleared.
template <int Bits, class S>
inline uint32_t negx(S& s, uint32_t d) {
    constexpr uint32_t m = width_mask<Bits>;
    uint32_t r = (0u - d - s.flag_x) & m;
    uint8_t c = ((d & m) | s.flag_x) != 0;
    s.flag_c = c;
    s.flag_x = c;
    s.flag_v = static_cast<uint8_t>(sign_bit<Bits>(d & r));
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    if (r != 0) s.flag_z = 0;
    return r;
}

// ---- shifts and rotates
//
// count is the shift count: 1-8 from an immediate field, or a register's
// value (only its low six bits count). A count of 0 leaves the operand, sets
// C to 0 (to X for ROXL/ROXR), V to 0 and keeps X.

template <int Bits, class S>
inline void set_shift_nz(S& s, uint32_t r) {
    s.flag_n = static_cast<uint8_t>(sign_bit<Bits>(r));
    s.flag_z = r == 0;
}

// What a shift by a count of 1 to 63 gives: the result and the last bit
// shifted out.
struct shift_out {
    uint32_t result;
    uint8_t carry;
};

// A shift of d (within the width) by count's low six bits: shifted(n) gives
// the result for a count of 1 to 63, and its last bit out goes to C, and to X
// where ToX. A count of 0 leaves d, clears C and keeps X. N and Z follow the
// result; V is the caller's.
template <int Bits, bool ToX, class S, class F>
inline uint32_t shift_by(S& s, uint32_t d, uint32_t count, F shifted) {
    const uint32_t n = count & 63;
    if (n == 0) {
        s.flag_c = 0;
        set_shift_nz<Bits>(s, d);
        return d;
    }
    const shift_out out = shifted(n);
    s.flag_c = out.carry;
    if constexpr (ToX) s.flag_x = out.carry;
    set_shift_nz<Bits>(s, out.result);
    return out.result;
}

template <int Bits, class S>
inline uint32_t lsl(S& s, uint32_t v, uint32_t count) {
    constexpr uint32_t m = width_mask<Bits>;
    const uint32_t d = v & m;
    s.flag_v = 0;
    return shift_by<Bits, true>(s, d, count, [d](uint32_t n) -> shift_out {
        if (n <= Bits)
            return {static_cast<uint32_t>(static_cast<uint64_t>(d) << n) & m,
                    static_cast<uint8_t>((d >> (Bits - n)) & 1)};
        return {0, 0};
    });
}

template <int Bits, class S>
inline uint32_t lsr(S& s, uint32_t v, uint32_t count) {
    const uint32_t d = v & width_mask<Bits>;
    s.flag_v = 0;
    return shift_by<Bits, true>(s, d, count, [d](uint32_t n) -> shift_out {
        if (n <= Bits)
            return {static_cast<uint32_t>(static_cast<uint64_t>(d) >> n),
                    static_cast<uint8_t>((d >> (n - 1)) & 1)};
        return {0, 0};
    });
}

template <int Bits, class S>
inline uint32_t asr(S& s, uint32_t v, uint32_t count) {
    constexpr uint32_t m = width_mask<Bits>;
    const uint32_t d = v & m;
    s.flag_v = 0;
    return shift_by<Bits, true>(s, d, count, [d](uint32_t n) -> shift_out {
        if (n < Bits)
            return {static_cast<uint32_t>(sign_extend<Bits>(d) >> n) & m,
                    static_cast<uint8_t>((d >> (n - 1)) & 1)};
        const uint8_t sign = static_cast<uint8_t>(sign_bit<Bits>(d));
        return {sign ? m : 0, sign};
    });
}

// V is set when the sign bit changed at any step of the shift.
template <int Bits, class S>
inline uint32_t asl(S& s, uint32_t v, uint32_t count) {
    constexpr uint32_t m = width_mask<Bits>;
    const uint32_t d = v & m;
    s.flag_v = 0;
    return shift_by<Bits, true>(s, d, count, [&s, d](uint32_t n) -> shift_out {
        if (n < Bits) {
            const uint32_t top = d >> (Bits - 1 - n);  // the top n + 1 bits
            const uint32_t ones = (2u << n) - 1;
            s.flag_v = top != 0 && top != ones;
            return {(d << n) & m, static_cast<uint8_t>((d >> (Bits - n)) & 1)};
        }
        s.flag_v = d != 0;
        return {0, n == Bits ? static_cast<uint8_t>(d & 1) : uint8_t{0}};
    });
}

// ROL and ROR leave X.
template <int Bits, class S>
inline uint32_t rol(S& s, uint32_t v, uint32_t count) {
    constexpr uint32_t m = width_mask<Bits>;
    const uint32_t d = v & m;
    s.flag_v = 0;
    return shift_by<Bits, false>(s, d, count, [d](uint32_t n) -> shift_out {
        const uint32_t k = n % Bits;
        const uint32_t r = k != 0 ? ((d << k) | (d >> (Bits - k))) & m : d;
        return {r, static_cast<uint8_t>(r & 1)};
    });
}

template <int Bits, class S>
inline uint32_t ror(S& s, uint32_t v, uint32_t count) {
    constexpr uint32_t m = width_mask<Bits>;
    const uint32_t d = v & m;
    s.flag_v = 0;
    return shift_by<Bits, false>(s, d, count, [d](uint32_t n) -> shift_out {
        const uint32_t k = n % Bits;
        const uint32_t r = k != 0 ? ((d >> k) | (d << (Bits - k))) & m : d;
        return {r, static_cast<uint8_t>(sign_bit<Bits>(r))};
    });
}

// Rotation of the Bits + 1 bit quantity X:value.
template <int Bits, class S>
inline uint32_t roxl(S& s, uint32_t v, uint32_t count) {
    constexpr uint64_t m9 = (uint64_t{1} << (Bits + 1)) - 1;
    uint32_t k = (count & 63) % (Bits + 1);
    uint32_t r = v & width_mask<Bits>;
    s.flag_v = 0;
    if (k != 0) {
        uint64_t q = (static_cast<uint64_t>(s.flag_x) << Bits) | r;
        q = ((q << k) | (q >> (Bits + 1 - k))) & m9;
        r = static_cast<uint32_t>(q) & width_mask<Bits>;
        s.flag_x = static_cast<uint8_t>((q >> Bits) & 1);
    }
    s.flag_c = s.flag_x;
    set_shift_nz<Bits>(s, r);
    return r;
}

template <int Bits, class S>
inline uint32_t roxr(S& s, uint32_t v, uint32_t count) {
    constexpr uint64_t m9 = (uint64_t{1} << (Bits + 1)) - 1;
    uint32_t k = (count & 63) % (Bits + 1);
    uint32_t r = v & width_mask<Bits>;
    s.flag_v = 0;
    if (k != 0) {
        uint64_t q = (static_cast<uint64_t>(s.flag_x) << Bits) | r;
        q = ((q >> k) | (q << (Bits + 1 - k))) & m9;
        r = static_cast<uint32_t>(q) & width_mask<Bits>;
        s.flag_x = static_cast<uint8_t>((q >> Bits) & 1);
    }
    s.flag_c = s.flag_x;
    set_shift_nz<Bits>(s, r);
    return r;
}

// ---- BCD (bytes). N and V are this machine's definitions; Z only cleared.
// Digits above 9 give the real 68000's results: the decimal carry is taken
// from the high digit after the low digit's correction (ABCD), or from the
// binary borrow of the whole subtraction or of the low-digit correction
// (SBCD, NBCD).

// dst + src + X
template <class S>
inline uint32_t abcd(S& s, uint32_t src, uint32_t dst) {
    uint32_t lo = (src & 0x0F) + (dst & 0x0F) + s.flag_x;
    uint32_t u = lo;
    if (lo > 9) lo += 6;
    uint32_t r = (src & 0xF0) + (dst & 0xF0) + lo;
    uint8_t c = r > 0x9F;
    if (c) r += 0x60;
    r &= 0xFF;
    s.flag_c = c;
    s.flag_x = c;
    s.flag_n = static_cast<uint8_t>(r >> 7);
    s.flag_v = static_cast<uint8_t>(((~u & r) >> 7) & 1);
    if (r != 0) s.flag_z = 0;
    return r;
}

// dst - src - X without the flags: the corrected byte, the borrow, and the
// low-digit difference (as an unsigned number) that V is formed from.
struct bcd_difference {
    uint32_t result;
    uint8_t borrow;
    uint32_t low;
};

inline bcd_difference bcd_subtract(uint32_t src, uint32_t dst, uint32_t x) {
    src &= 0xFF;
    dst &= 0xFF;
    uint32_t low = (dst & 0x0F) - (src & 0x0F) - x;
    uint32_t r = dst - src - x;
    bool binary_borrow = src + x > dst;
    if (static_cast<int32_t>(low) < 0) r -= 6;
    if (binary_borrow) r -= 0x60;
    // The low-digit correction may borrow on its own.
    uint8_t borrow = binary_borrow || static_cast<int32_t>(r) < 0;
    return {r & 0xFF, borrow, low};
}

// dst - src - X
template <class S>
inline uint32_t sbcd(S& s, uint32_t src, uint32_t dst) {
    bcd_difference d = bcd_subtract(src, dst, s.flag_x);
    uint32_t r = d.result;
    s.flag_c = d.borrow;
    s.flag_x = d.borrow;
    s.flag_n = static_cast<uint8_t>(r >> 7);
    s.flag_v = static_cast<uint8_t>(((~d.low & r) >> 7) & 1);
    if (r != 0) s.flag_z = 0;
    return r;
}

// 0 - d - X. Returns false when nothing is to be written (d and X both 0):
// then N is 1, V C X are 0 and Z is kept. Otherwise *result is set.
template <class S>
inline bool nbcd(S& s, uint32_t d, uint32_t* result) {
    d &= 0xFF;
    if (d == 0 && s.flag_x == 0) {
        s.flag_v = 0;
        s.flag_c = 0;
        s.flag_x = 0;
        s.flag_n = 1;
        return false;
    }
    uint32_t first = (0x9Au - d - s.flag_x) & 0xFF;
    bcd_difference diff = bcd_subtract(d, 0, s.flag_x);
    uint32_t r = diff.result;
    s.flag_v = static_cast<uint8_t>(((~first & r) >> 7) & 1);
    if (r != 0) s.flag_z = 0;
    s.flag_c = 1;
    s.flag_x = 1;
    s.flag_n = static_cast<uint8_t>(r >> 7);
    *result = r;
    return true;
}

// ---- multiply and divide

template <class S>
inline uint32_t mulu(S& s, uint32_t src, uint32_t dst) {
    uint32_t r = (src & 0xFFFF) * (dst & 0xFFFF);
    set_logic_flags<32>(s, r);
    return r;
}

template <class S>
inline uint32_t muls(S& s, uint32_t src, uint32_t dst) {
    uint32_t r = static_cast<uint32_t>(sign_extend<16>(src) * sign_extend<16>(dst));
    set_logic_flags<32>(s, r);
    return r;
}

// DIVU.W: *reg / divisor. Returns false for a zero divisor, changing
// nothing. On overflow only V is set (N Z C and the register kept).
template <class S>
inline bool divu(S& s, uint32_t divisor, uint32_t* reg) {
    divisor &= 0xFFFF;
    if (divisor == 0) return false;
    uint32_t q = *reg / divisor;
    uint32_t rem = *reg % divisor;
    if (q > 0xFFFF) {
        s.flag_v = 1;
        return true;
    }
    *reg = (rem << 16) | q;
    s.flag_n = static_cast<uint8_t>(q >> 15);
    s.flag_z = q == 0;
    s.flag_v = 0;
    s.flag_c = 0;
    return true;
}

// DIVS.W. 0x80000000 / -1 gives 0 with Z set and no overflow.
template <class S>
inline bool divs(S& s, uint32_t divisor, uint32_t* reg) {
    int32_t d = sign_extend<16>(divisor);
    if (d == 0) return false;
    if (*reg == 0x80000000u && d == -1) {
        *reg = 0;
        s.flag_n = 0;
        s.flag_z = 1;
        s.flag_v = 0;
        s.flag_c = 0;
        return true;
    }
    int32_t n = static_cast<int32_t>(*reg);
    int32_t q = n / d;
    int32_t rem = n % d;
    if (q < -32768 || q > 32767) {
        s.flag_v = 1;
        return true;
    }
    *reg = ((static_cast<uint32_t>(rem) & 0xFFFF) << 16) | (static_cast<uint32_t>(q) & 0xFFFF);
    s.flag_n = static_cast<uint8_t>((static_cast<uint32_t>(q) >> 15) & 1);
    s.flag_z = q == 0;
    s.flag_v = 0;
    s.flag_c = 0;
    return true;
}

// CHK.W: value is the register's low word, bound the source. Returns true
// when the instruction traps (vector 6).
template <class S>
inline bool chk(S& s, uint32_t value, uint32_t bound) {
    int32_t v = sign_extend<16>(value);
    s.flag_z = v == 0;
    s.flag_v = 0;
    s.flag_c = 0;
    if (v < 0) {
        s.flag_n = 1;
        return true;
    }
    if (v > sign_extend<16>(bound)) {
        s.flag_n = 0;
        return true;
    }
    return false;
}

// ---- bits

// Z from bit (bit number already reduced) of value.
template <class S>
inline void bit_test(S& s, uint32_t value, uint32_t bit) {
    s.flag_z = ((value >> bit) & 1) == 0;
}

// BCHG, BCLR, BSET: Z from the bit before, the value with the bit changed.
template <class S>
inline uint32_t bchg(S& s, uint32_t value, uint32_t bit) {
    bit_test(s, value, bit);
    return value ^ (1u << bit);
}

template <class S>
inline uint32_t bclr(S& s, uint32_t value, uint32_t bit) {
    bit_test(s, value, bit);
    return value & ~(1u << bit);
}

template <class S>
inline uint32_t bset(S& s, uint32_t value, uint32_t bit) {
    bit_test(s, value, bit);
    return value | (1u << bit);
}

// ---- DBcc: the low word of the register counts down; true while the loop
// goes on (the count has not passed 0 to -1).
inline bool decrement_counter(uint32_t& reg) {
    const uint32_t count = (reg - 1) & 0xFFFF;
    reg = (reg & 0xFFFF0000u) | count;
    return count != 0xFFFF;
}

// ---- conditions (Bcc, DBcc, Scc): cc is the 4-bit condition field.
enum condition : uint32_t {
    cond_t,
    cond_f,
    cond_hi,
    cond_ls,
    cond_cc,
    cond_cs,
    cond_ne,
    cond_eq,
    cond_vc,
    cond_vs,
    cond_pl,
    cond_mi,
    cond_ge,
    cond_lt,
    cond_gt,
    cond_le,
};

template <class S>
inline bool condition_true(const S& s, uint32_t cc) {
    switch (cc & 15) {
    case 0: return true;                                // T
    case 1: return false;                               // F
    case 2: return !s.flag_c && !s.flag_z;              // HI
    case 3: return s.flag_c || s.flag_z;                // LS
    case 4: return !s.flag_c;                           // CC
    case 5: return s.flag_c;                            // CS
    case 6: return !s.flag_z;                           // NE
    case 7: return s.flag_z;                            // EQ
    case 8: return !s.flag_v;                           // VC
    case 9: return s.flag_v;                            // VS
    case 10: return !s.flag_n;                          // PL
    case 11: return s.flag_n;                           // MI
    case 12: return s.flag_n == s.flag_v;               // GE
    case 13: return s.flag_n != s.flag_v;               // LT
    case 14: return !s.flag_z && s.flag_n == s.flag_v;  // GT
    default: return s.flag_z || s.flag_n != s.flag_v;   // LE
    }
}

// ---- status register

template <class S>
inline uint32_t compose_ccr(const S& s) {
    return static_cast<uint32_t>(s.flag_x << 4 | s.flag_n << 3 | s.flag_z << 2 | s.flag_v << 1 |
                                 s.flag_c);
}

// T<<15 | S<<13 | mask<<8 from `system`, X N Z V C from `codes` (generated
// code holds the condition codes apart); the other bits are 0.
template <class S, class C = S>
inline uint32_t compose_sr(const S& system, const C& codes) {
    return static_cast<uint32_t>(system.flag_t << 15 | system.flag_s << 13 |
                                 (system.int_mask & 7) << 8) |
           compose_ccr(codes);
}

template <class S>
inline uint32_t compose_sr(const S& s) {
    return compose_sr(s, s);
}

// Takes bits 4-0 into X N Z V C.
template <class S>
inline void set_ccr(S& s, uint32_t value) {
    s.flag_x = (value >> 4) & 1;
    s.flag_n = (value >> 3) & 1;
    s.flag_z = (value >> 2) & 1;
    s.flag_v = (value >> 1) & 1;
    s.flag_c = value & 1;
}

// Takes T, S, the mask and the condition codes apart, with no exchange of
// the stack pointers (a record being loaded, not an SR write).
template <class S>
inline void set_sr_bits(S& s, uint32_t value) {
    s.flag_t = (value >> 15) & 1;
    s.flag_s = (value >> 13) & 1;
    s.int_mask = (value >> 8) & 7;
    set_ccr(s, value);
}

// A write of the whole SR: a7 (the record's active stack pointer) and
// other_sp change places when S changes.
template <class S>
inline void set_sr(S& s, uint32_t& a7, uint32_t value) {
    if (((value >> 13) & 1) != s.flag_s) {
        uint32_t sp = a7;
        a7 = s.other_sp;
        s.other_sp = sp;
    }
    set_sr_bits(s, value);
}

// ---- exception entry
//
// Bus has static write16(address, value), write32(address, value) and
// read32(address) over the 68000's memory; the record S also has pc,
// other_sp, stopped and cycles.

// Exception processing up to the handler's first instruction: S set (the
// stack pointers exchanged when it was clear) and T cleared, the mask
// raised to `level` for an interrupt, the return PC then the old SR pushed
// on the supervisor stack, the PC loaded from the vector.
template <class Bus, class S>
inline void enter_exception(S& s, uint32_t& a7, uint32_t vector, uint32_t return_pc,
                            uint32_t mask) {
    uint32_t old_sr = compose_sr(s);
    set_sr(s, a7, ((old_sr | 0x2000u) & ~0x8700u) | mask << 8);
    a7 -= 4;
    Bus::write32(a7, return_pc);
    a7 -= 2;
    Bus::write16(a7, old_sr);
    s.pc = Bus::read32(vector * 4);
}

// TRAP, TRAPV, CHK, zero divide, illegal, line A and line F.
template <class Bus, class S>
inline void take_exception(S& s, uint32_t& a7, uint32_t vector, uint32_t return_pc) {
    enter_exception<Bus>(s, a7, vector, return_pc, s.int_mask);
    s.cycles += exception_cycles;
}

// Autovectored interrupt of `level` (1-7); ends a STOP.
template <class Bus, class S>
inline void take_interrupt(S& s, uint32_t& a7, uint32_t level) {
    s.stopped = 0;
    enter_exception<Bus>(s, a7, 24 + level, s.pc, level);
    s.cycles += interrupt_cycles;
}

}  // namespace m68k
