// The flag and arithmetic functions, on the shared CPU state type used by
// generated code (so both sides are known to instantiate them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "lib/m68k_interp/m68k_ops.h"

namespace {

using state = struct ::cpu_state;

// Flags as a compact string "XNZVC" of 0/1 for readable failures.
std::string flags(const state& s) {
    // A flag field must hold exactly 0 or 1 to print as a digit: a flag left as 0x80 would give
    // some other character and fail the comparison.
    return {char('0' + s.flag_x), char('0' + s.flag_n), char('0' + s.flag_z), char('0' + s.flag_v),
            char('0' + s.flag_c)};
}

// Takes the same "XNZVC" order that flags() prints, X in bit 4 down to C in bit 0, so "10101"
// becomes 0x15. The string must have five characters of 0 or 1, as nothing checks it.
state with_flags(const char* xnzvc) {
    state s{};
    m68k::set_ccr(
        s, static_cast<uint32_t>((xnzvc[0] - '0') << 4 | (xnzvc[1] - '0') << 3 |
                                 (xnzvc[2] - '0') << 2 | (xnzvc[3] - '0') << 1 | (xnzvc[4] - '0')));
    return s;
}

// with_width turns a size known only at run time into a compile-time bit count: size 2 calls the
// lambda with 16, which can then be the template argument of width_mask and gives 0xFFFF.
TEST(M68kOps, WidthOfASizeInBytes) {
    const auto mask = [](uint32_t size) {
        return m68k::with_width(size, [](auto bits) { return m68k::width_mask<bits>; });
    };
    EXPECT_EQ(mask(1), 0xFFu);
    EXPECT_EQ(mask(2), 0xFFFFu);
    EXPECT_EQ(mask(4), 0xFFFFFFFFu);
}

// One row for an operation on two operands. The source comes first and the destination second, so
// a subtraction gives b - a: "sub16 0-1" has a = 1 and b = 0. The flag strings are in "XNZVC"
// order.
struct binary_case {
    const char* what;
    uint32_t (*fn)(state&, uint32_t, uint32_t);
    uint32_t a, b;
    const char* before;
    uint32_t result;
    const char* after;
};

void expect_case(const binary_case& c) {
    state s = with_flags(c.before);
    EXPECT_EQ(c.fn(s, c.a, c.b), c.result) << c.what;
    EXPECT_EQ(flags(s), c.after) << c.what;
}

TEST(M68kOps, add_sub_compare_negate) {
    // Carry goes to both X and C: 01+FF is 0x100, cut to 00, giving "10101". The addx and subx
    // rows start with Z set or clear on purpose, because these operations can clear Z but never
    // set it. That lets a multi-word sum end with Z set only if no part was non-zero: FFFFFFFF+0+X
    // gives 0 and keeps the Z it was given.
    const binary_case cases[] = {
        {"add8 01+FF", m68k::add<8, state>, 0x01, 0xFF, "00000", 0x00, "10101"},
        {"add8 7F+01", m68k::add<8, state>, 0x7F, 0x01, "00000", 0x80, "01010"},
        {"add8 ignores upper bits", m68k::add<8, state>, 0x1201, 0x34FF, "00000", 0x00, "10101"},
        {"add32 carry", m68k::add<32, state>, 0x80000000, 0x80000000, "00000", 0, "10111"},
        {"sub16 0-1", m68k::sub<16, state>, 1, 0, "00000", 0xFFFF, "11001"},
        {"sub16 8000-1", m68k::sub<16, state>, 1, 0x8000, "00000", 0x7FFF, "00010"},
        {"addx keeps Z on zero", m68k::addx<32, state>, 0xFFFFFFFF, 0, "10100", 0, "10101"},
        {"addx clears Z", m68k::addx<32, state>, 1, 1, "00100", 2, "00000"},
        {"subx borrow with X", m68k::subx<8, state>, 0, 0, "10100", 0xFF, "11001"},
        {"subx zero keeps Z", m68k::subx<16, state>, 0, 1, "10100", 0, "00100"},
    };
    for (const auto& c : cases) expect_case(c);

    // The two compares run on one state, so X has to survive both. The second computes 1 - 2 in a
    // byte, which is FF with a borrow: N and C are set, and X is still the 1 from the start.
    state s = with_flags("10000");
    m68k::cmp<32>(s, 1, 1);
    EXPECT_EQ(flags(s), "10100") << "cmp keeps X, sets Z";
    m68k::cmp<8>(s, 2, 1);
    EXPECT_EQ(flags(s), "11001");

    // 0 - 80000000 gives 80000000 again, the one 32-bit value whose negation overflows, so V is
    // set along with N and the borrow in X and C.
    s = with_flags("00000");
    EXPECT_EQ(m68k::neg<32>(s, 0x80000000), 0x80000000u);
    EXPECT_EQ(flags(s), "11011");
    s = with_flags("00100");
    EXPECT_EQ(m68k::negx<16>(s, 0), 0u);
    EXPECT_EQ(flags(s), "00100") << "negx of 0 with X 0: no carry, Z kept";
    // With X set, 0 - 0 - 1 borrows and gives FFFF. The non-zero result clears Z, where the case
    // before kept it.
    s = with_flags("10100");
    EXPECT_EQ(m68k::negx<16>(s, 0), 0xFFFFu);
    EXPECT_EQ(flags(s), "11001");
}

// Results truncated to the width, N Z from the result, V C cleared, X kept.
TEST(M68kOps, LogicAndOneOperandResults) {
    // The bit operations take the value first and the bit number second, and follow another flag
    // rule: Z tells whether the bit was 0 before the change, and the other flags stay. So bclr of
    // bit 3 in F7 keeps V and C and sets Z, and bset of bit 31 leaves N at 0 although the result
    // is negative.
    const binary_case binary[] = {
        {"and8", m68k::and_<8, state>, 0x1F0, 0x3F8, "10011", 0xF0, "11000"},
        {"or16", m68k::or_<16, state>, 0x10000, 0x0000, "00011", 0, "00100"},
        {"eor32", m68k::eor<32, state>, 0xFFFF0000, 0x0000FFFF, "00000", 0xFFFFFFFF, "01000"},
        {"bchg bit 7 set", m68k::bchg<state>, 0x80, 7, "10000", 0x00, "10000"},
        {"bclr bit 3 clear", m68k::bclr<state>, 0xF7, 3, "00011", 0xF7, "00111"},
        {"bset bit 31 clear", m68k::bset<state>, 0x1, 31, "00000", 0x80000001, "00100"},
        {"bchg bit 0 clear", m68k::bchg<state>, 0x2, 0, "00000", 0x3, "00100"},
        {"bset bit 1 set", m68k::bset<state>, 0x2, 1, "00100", 0x2, "00000"},
    };
    for (const auto& c : binary) expect_case(c);
    struct unary_case {
        const char* what;
        uint32_t (*fn)(state&, uint32_t);
        uint32_t value;
        const char* before;
        uint32_t result;
        const char* after;
    };
    // Inputs carry stray upper bits to show that they are ignored. ext to 16 bits copies bit 7
    // upwards (80 to FF80), ext to 32 bits copies bit 15 (8000 to FFFF8000). tas takes its flags
    // from the byte before bit 7 is set, so 00 gives Z set and N clear although the result is 80.
    const unary_case unary[] = {
        {"not8", m68k::not_<8, state>, 0x1FF, "10011", 0x00, "10100"},
        {"not16", m68k::not_<16, state>, 0x7FFF, "00000", 0x8000, "01000"},
        {"ext.w", m68k::ext<16, state>, 0x123480, "00011", 0xFF80, "01000"},
        {"ext.w positive", m68k::ext<16, state>, 0xFF7F, "00000", 0x007F, "00000"},
        {"ext.l", m68k::ext<32, state>, 0x12348000, "00000", 0xFFFF8000, "01000"},
        {"ext.l zero", m68k::ext<32, state>, 0xFFFF0000, "01000", 0, "00100"},
        {"swap", m68k::swap<state>, 0x80001234, "00011", 0x12348000, "00000"},
        {"swap to negative", m68k::swap<state>, 0x00008000, "00000", 0x80000000, "01000"},
        {"tas of 0", m68k::tas<state>, 0x100, "10011", 0x80, "10100"},
        {"tas of negative", m68k::tas<state>, 0x81, "00000", 0x81, "01000"},
    };
    for (const auto& c : unary) {
        state s = with_flags(c.before);
        EXPECT_EQ(c.fn(s, c.value), c.result) << c.what;
        EXPECT_EQ(flags(s), c.after) << c.what;
    }
    state s = with_flags("10010");
    EXPECT_EQ(m68k::clr(s), 0u);
    EXPECT_EQ(flags(s), "10100");
}

// The counter is the low word of the register, and the loop ends when it passes from 0 to FFFF.
// The borrow must not reach the upper word: 12340000 becomes 1234FFFF, not 1233FFFF. The step from
// 8000 to 7FFF goes on, so the test is for FFFF and not for the sign.
TEST(M68kOps, DbccCounterStepsTheLowWordOnly) {
    const struct {
        uint32_t before, after;
        bool goes_on;
    } cases[] = {
        {0x12340002, 0x12340001, true},
        {0x12340001, 0x12340000, true},
        {0x12340000, 0x1234FFFF, false},
        {0xFFFF8000, 0xFFFF7FFF, true},
    };
    for (const auto& c : cases) {
        uint32_t reg = c.before;
        EXPECT_EQ(m68k::decrement_counter(reg), c.goes_on) << std::hex << c.before;
        EXPECT_EQ(reg, c.after) << std::hex << c.before;
    }
}

// The argument order differs from binary_case: here the value to shift comes first and the count
// second.
struct shift_case {
    const char* what;
    uint32_t (*fn)(state&, uint32_t, uint32_t);
    uint32_t value, count;
    const char* before;
    uint32_t result;
    const char* after;
};

TEST(M68kOps, shifts_and_rotates) {
    // Counts work modulo 64, so they can exceed the operand width; C++ leaves a shift of a 32-bit
    // value by 32 or more undefined, so those counts need care. A shift by 0 clears C and keeps X.
    // asl sets V if the sign changed at any step: 20 by 2 passes through 40 to 80. rol and ror
    // leave X alone, while roxl and roxr rotate through it, so a byte comes full circle after 9
    // steps, and by 0 they copy X to C.
    const shift_case cases[] = {
        {"lsl16 by 16", m68k::lsl<16, state>, 0x0001, 16, "00000", 0, "10101"},
        {"lsl16 by 17", m68k::lsl<16, state>, 0x0001, 17, "10000", 0, "00100"},
        {"lsl16 by 64 is by 0", m68k::lsl<16, state>, 0x8001, 64, "10001", 0x8001, "11000"},
        {"lsl32 by 32", m68k::lsl<32, state>, 1, 32, "00000", 0, "10101"},
        {"lsr16 by 16", m68k::lsr<16, state>, 0x8000, 16, "00000", 0, "10101"},
        {"lsr8 by 9", m68k::lsr<8, state>, 0xFF, 9, "10000", 0, "00100"},
        {"asr16 by 20", m68k::asr<16, state>, 0x8000, 20, "00000", 0xFFFF, "11001"},
        {"asr8 by 8", m68k::asr<8, state>, 0x80, 8, "00000", 0xFF, "11001"},
        {"asr32 by 1", m68k::asr<32, state>, 0x80000001, 1, "00000", 0xC0000000, "11001"},
        {"asl32 4000 by 1", m68k::asl<32, state>, 0x40000000, 1, "00000", 0x80000000, "01010"},
        {"asl32 C000 by 1", m68k::asl<32, state>, 0xC0000000, 1, "00000", 0x80000000, "11001"},
        {"asl32 1 by 32", m68k::asl<32, state>, 1, 32, "00000", 0, "10111"},
        {"asl32 1 by 33", m68k::asl<32, state>, 1, 33, "10000", 0, "00110"},
        {"asl32 0 by 40", m68k::asl<32, state>, 0, 40, "10000", 0, "00100"},
        {"asl8 sign change late", m68k::asl<8, state>, 0x20, 2, "00000", 0x80, "01010"},
        {"rol16 by 8", m68k::rol<16, state>, 0x1234, 8, "10000", 0x3412, "10000"},
        {"rol8 by 8 sets C from bit 0", m68k::rol<8, state>, 0x01, 8, "00000", 0x01, "00001"},
        {"ror32 by 1", m68k::ror<32, state>, 1, 1, "00000", 0x80000000, "01001"},
        {"ror16 by 0 clears C", m68k::ror<16, state>, 1, 0, "00001", 1, "00000"},
        {"roxr8 01 by 1", m68k::roxr<8, state>, 0x01, 1, "00000", 0x00, "10101"},
        {"roxr8 by 9 is by 0", m68k::roxr<8, state>, 0x01, 9, "10000", 0x01, "10001"},
        {"roxr8 by 10 is by 1", m68k::roxr<8, state>, 0x01, 10, "00000", 0x00, "10101"},
        {"roxr8 80 X1 by 1", m68k::roxr<8, state>, 0x80, 1, "10000", 0xC0, "01000"},
        {"roxr32 by 33", m68k::roxr<32, state>, 0x12345678, 33, "10000", 0x12345678, "10001"},
        {"roxl16 by 1 through X", m68k::roxl<16, state>, 0x8000, 1, "10000", 0x0001, "10001"},
        {"roxl8 by 0 sets C from X", m68k::roxl<8, state>, 0x00, 0, "10000", 0x00, "10101"},
    };
    for (const auto& c : cases) {
        state s = with_flags(c.before);
        EXPECT_EQ(c.fn(s, c.value, c.count), c.result) << c.what;
        EXPECT_EQ(flags(s), c.after) << c.what;
    }
}

TEST(M68kOps, bcd) {
    // Operands are source then destination, so "sbcd 25-07" has 07 first. 99+99+X is 199, which
    // leaves 99 and a carry. The rows with non-decimal digits fix the result of the digit
    // correction itself: C0 - BD - 1 is 02 in binary, but the low digit borrowed, so 6 more comes
    // off, giving FC with X and C set.
    const binary_case cases[] = {
        {"abcd 45+38", m68k::abcd<state>, 0x45, 0x38, "00100", 0x83, "01010"},
        {"abcd 99+01 keeps Z", m68k::abcd<state>, 0x99, 0x01, "00100", 0x00, "10101"},
        {"abcd 99+99+X", m68k::abcd<state>, 0x99, 0x99, "10000", 0x99, "11011"},
        {"abcd non-BCD digit, no carry", m68k::abcd<state>, 0x36, 0x5D, "10000", 0x9A, "01010"},
        {"sbcd 00-01", m68k::sbcd<state>, 0x01, 0x00, "00000", 0x99, "11001"},
        {"sbcd 25-07", m68k::sbcd<state>, 0x07, 0x25, "00000", 0x18, "00000"},
        {"sbcd non-BCD DA-01", m68k::sbcd<state>, 0x01, 0xDA, "00000", 0xD9, "01010"},
        {"sbcd low-digit borrow only", m68k::sbcd<state>, 0xBD, 0xC0, "10000", 0xFC, "11001"},
    };
    for (const auto& c : cases) expect_case(c);

    // The value 55 is a marker: nbcd returns false when there is no result to write, and r must
    // then still hold it. Only the flags change: N is set, and Z stays as it was.
    uint32_t r = 0x55;
    state s = with_flags("00100");
    EXPECT_FALSE(m68k::nbcd(s, 0, &r)) << "0 - 0 writes nothing";
    EXPECT_EQ(r, 0x55u);
    EXPECT_EQ(flags(s), "01100");
    s = with_flags("00100");
    ASSERT_TRUE(m68k::nbcd(s, 0x01, &r));
    EXPECT_EQ(r, 0x99u);
    EXPECT_EQ(flags(s), "11001");
    // X alone is enough to make a result: 0 - 0 - 1 is 99 in decimal digits, so this call returns
    // true.
    s = with_flags("10000");
    ASSERT_TRUE(m68k::nbcd(s, 0x00, &r));
    EXPECT_EQ(r, 0x99u);
}

TEST(M68kOps, multiply_divide_chk) {
    // muls reads FFFF as -1, so the product with 2 is -2 and N is set, with V and C cleared and X
    // kept. mulu reads the same word as 65535.
    state s = with_flags("11111");
    EXPECT_EQ(m68k::muls(s, 0xFFFF, 2), 0xFFFFFFFEu);
    EXPECT_EQ(flags(s), "11000");
    EXPECT_EQ(m68k::mulu(s, 0xFFFF, 0xFFFF), 0xFFFE0001u);

    // One register holds the dividend before and the result after: remainder in the high word,
    // quotient in the low word. 100/7 is 14 remainder 2, so 0002000E.
    struct div_case {
        const char* what;
        bool is_signed;
        uint32_t dividend, divisor;
        const char* before;
        uint32_t reg;
        const char* after;
    };
    // The remainder takes the sign of the dividend: -7/2 is -3 remainder -1 (FFFF FFFD), and 7/-2
    // is -3 remainder 1 (0001 FFFD). A quotient that does not fit 16 bits leaves the register
    // alone and sets V, with the other flags kept. 80000000/-1 needs its own path, since that
    // signed division overflows in C++; here it gives 0 with Z set.
    const div_case cases[] = {
        {"divu 100/7", false, 100, 7, "11111", 0x0002000E, "10000"},
        {"divu overflow sets V only", false, 0x00010000, 1, "01101", 0x00010000, "01111"},
        {"divu 20000/2 overflows", false, 0x20000, 2, "00000", 0x20000, "00010"},
        {"divs -7/2", true, 0xFFFFFFF9, 2, "00000", 0xFFFFFFFD, "01000"},
        {"divs overflow sets V only", true, 0x00008000, 1, "00101", 0x00008000, "00111"},
        {"divs 80000000/-1", true, 0x80000000, 0xFFFF, "01011", 0, "00100"},
        {"divs 7/-2", true, 7, 0xFFFE, "00000", 0x0001FFFD, "01000"},
    };
    for (const auto& c : cases) {
        state st = with_flags(c.before);
        uint32_t reg = c.dividend;
        // True means that the divisor was not zero. It is also returned on overflow, so a caller
        // cannot use it to learn whether the register was written.
        EXPECT_TRUE(c.is_signed ? m68k::divs(st, c.divisor, &reg) : m68k::divu(st, c.divisor, &reg))
            << c.what;
        EXPECT_EQ(reg, c.reg) << c.what;
        EXPECT_EQ(flags(st), c.after) << c.what;
    }
    // Only the low word of the divisor counts, so 10000 is a zero divisor for divs.
    for (bool is_signed : {false, true}) {
        state st = with_flags("01011");
        uint32_t reg = 1234;
        EXPECT_FALSE(is_signed ? m68k::divs(st, 0x10000, &reg) : m68k::divu(st, 0, &reg));
        EXPECT_EQ(reg, 1234u);
        EXPECT_EQ(flags(st), "01011") << "a zero divisor changes nothing";
    }

    // traps is the value chk returns: true when the value, as a signed word, is below 0 or above
    // the bound. The bound itself is allowed.
    struct chk_case {
        uint32_t value, bound;
        const char* before;
        bool traps;
        const char* after;
    };
    const chk_case chks[] = {
        {0, 5, "11011", false, "11100"},      // N kept, Z set, V C cleared
        {0xFFFF, 5, "00000", true, "01000"},  // negative: N 1
        {6, 5, "01000", true, "00000"},       // above the bound: N 0
        {5, 5, "10000", false, "10000"},     {0x7FFF, 0xFFFF, "00000", true, "00000"},  // bound -1
    };
    for (const auto& c : chks) {
        state st = with_flags(c.before);
        EXPECT_EQ(m68k::chk(st, c.value, c.bound), c.traps) << c.value;
        EXPECT_EQ(flags(st), c.after) << c.value;
    }
}

TEST(M68kOps, conditions) {
    // Expected truth of the 16 conditions (T F HI LS CC CS NE EQ VC VS PL MI
    // GE LT GT LE) for a few flag settings.
    struct cond_case {
        const char* xnzvc;
        const char* truth;
    };
    // Character n of truth belongs to condition n, and the conditions come in opposite pairs, so
    // characters 2k and 2k+1 always differ. With N alone set, MI, LT and LE hold; with N and V
    // both set, GE holds again, because it compares the two.
    const cond_case cases[] = {
        {"00000", "1010101010101010"}, {"00001", "1001011010101010"}, {"00100", "1001100110101001"},
        {"01000", "1010101010010101"}, {"00010", "1010101001100101"}, {"01010", "1010101001011010"},
        {"01110", "1001100101011001"},
    };
    for (const auto& c : cases) {
        state s = with_flags(c.xnzvc);
        for (uint32_t cc = 0; cc < 16; ++cc)
            EXPECT_EQ(m68k::condition_true(s, cc), c.truth[cc] == '1')
                << c.xnzvc << " condition " << cc;
    }
}

TEST(M68kOps, status_register) {
    state s{};
    s.flag_t = 1;
    s.flag_s = 1;
    s.int_mask = 7;
    // Only five bits of the FF are kept. With T in bit 15, S in bit 13 and the mask in bits 8 to
    // 10, the whole register is then A71F, the largest value compose_sr can give here.
    m68k::set_ccr(s, 0xFF);
    EXPECT_EQ(m68k::compose_sr(s), 0xA71Fu);
    state codes = with_flags("01010");
    EXPECT_EQ(m68k::compose_sr(s, codes), 0xA70Au)
        << "system byte of one record, codes of the other";
    m68k::set_sr_bits(s, 0x0000);
    EXPECT_EQ(m68k::compose_sr(s), 0x0000u);
    m68k::set_sr_bits(s, 0x58E0);  // only undefined bits set
    EXPECT_EQ(m68k::compose_sr(s), 0x0000u);
    m68k::set_sr_bits(s, 0xFFFF);
    EXPECT_EQ(m68k::compose_sr(s), 0xA71Fu);
}

// An SR write exchanges A7 and the other stack pointer exactly when S changes.
TEST(M68kStatusRegister, WriteExchangesStackPointersWhenSChanges) {
    // The last row writes T and condition codes but leaves S at 0, so a changed system byte alone
    // must not exchange the pointers.
    const struct {
        uint16_t before, written;
        bool exchanged;
    } cases[] = {
        {0x2700, 0x2000, false},
        {0x2700, 0x0000, true},
        {0x0000, 0x2700, true},
        {0x0000, 0x8015, false},
    };
    for (const auto& c : cases) {
        state s{};
        // The starting SR is set before the two pointers get their marker values, so nothing done
        // here can disturb what the write below is checked on.
        m68k::set_sr_bits(s, c.before);
        s.a_reg[7] = 0x1111;
        s.other_sp = 0x2222;
        // A7 is passed as a reference of its own next to the state, and the exchange works on that
        // variable and other_sp.
        m68k::set_sr(s, s.a_reg[7], c.written);
        EXPECT_EQ(m68k::compose_sr(s), c.written & 0xA71Fu) << std::hex << c.written;
        EXPECT_EQ(s.a_reg[7], c.exchanged ? 0x2222u : 0x1111u)
            << std::hex << c.before << " to " << c.written;
        EXPECT_EQ(s.other_sp, c.exchanged ? 0x1111u : 0x2222u)
            << std::hex << c.before << " to " << c.written;
    }
}

// Exception entry over a small memory that records its word accesses.
struct recording_bus {
    // The bus is passed as a type, not an object, so its memory and log are static and outlive a
    // case; the test must reset both before each entry. Addresses are not masked and have to stay
    // below 0x1000.
    static inline uint8_t memory[0x1000];
    static inline std::string accesses;
    static void note(const char* kind, uint32_t address) {
        char text[16];
        snprintf(text, sizeof text, "%s%03X ", kind, address);
        accesses += text;
    }
    static void write16(uint32_t address, uint32_t value) {
        note("W", address);
        memory[address] = uint8_t(value >> 8);
        memory[address + 1] = uint8_t(value);
    }
    // A long is two word accesses, high word first, so it leaves two notes in the log, in the
    // order that the test compares.
    static void write32(uint32_t address, uint32_t value) {
        write16(address, value >> 16);
        write16(address + 2, value);
    }
    static uint32_t read16(uint32_t address) {
        note("R", address);
        return uint32_t(memory[address]) << 8 | memory[address + 1];
    }
    static uint32_t read32(uint32_t address) {
        // The high word is read in a statement of its own because C++ does not fix the order in
        // which the operands of | are evaluated, and the log would then have no certain order.
        uint32_t high = read16(address);
        return high << 16 | read16(address + 2);
    }
};

TEST(M68kExceptionEntry, FrameVectorModeAndCharge) {
    // The vector address is four times the vector number: TRAP #3 is vector 35, at 08C, and an
    // interrupt of level 2 is vector 24 + 2, at 068. Entry sets S and clears T; an interrupt also
    // puts its level in the mask, so 0011 becomes 2211, while an exception keeps the mask.
    const struct {
        const char* what;
        bool interrupt;
        uint32_t vector_or_level;
        uint16_t sr;
        uint32_t vector_address;
        uint16_t sr_after;
        int32_t charge;
    } cases[] = {
        {"TRAP #3 from user mode with T", false, 35, 0x8315, 0x08C, 0x2315, 34},
        {"CHK in supervisor mode", false, 6, 0x2704, 0x018, 0x2704, 34},
        {"level 2 interrupt from user mode", true, 2, 0x0011, 0x068, 0x2211, 44},
        {"level 1 interrupt in supervisor mode with T", true, 1, 0xA000, 0x064, 0x2100, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        memset(recording_bus::memory, 0, sizeof recording_bus::memory);
        recording_bus::memory[c.vector_address] = 0x00;
        recording_bus::memory[c.vector_address + 1] = 0x12;
        recording_bus::memory[c.vector_address + 2] = 0x34;
        recording_bus::memory[c.vector_address + 3] = 0x56;
        recording_bus::accesses.clear();
        state s{};
        m68k::set_sr_bits(s, c.sr);
        // A7 is the pointer of the current mode, so the starting SR decides which of the two it
        // gets. The supervisor stack is at 800 and the user stack at 400 either way, which lets
        // the checks below be the same for each row.
        const bool was_user = !s.flag_s;
        s.a_reg[7] = was_user ? 0x400 : 0x800;
        s.other_sp = was_user ? 0x800 : 0x400;
        // The pc differs from the return address handed to take_exception, so that pushing the
        // wrong one shows. An interrupt pushes the pc itself.
        s.pc = 0xABCDE0;
        s.stopped = 1;
        s.cycles = 100;
        if (c.interrupt) m68k::take_interrupt<recording_bus>(s, s.a_reg[7], c.vector_or_level);
        else m68k::take_exception<recording_bus>(s, s.a_reg[7], c.vector_or_level, 0x00ABCDEF);
        const uint32_t return_pc = c.interrupt ? 0xABCDE0 : 0x00ABCDEF;
        EXPECT_EQ(m68k::compose_sr(s), c.sr_after);
        EXPECT_EQ(s.a_reg[7], 0x800u - 6);
        EXPECT_EQ(s.other_sp, 0x400u) << "the user stack pointer, put aside";
        // The frame is six bytes, with SR at the lowest address and the return address above it.
        // These reads go through the bus too and add to its log.
        EXPECT_EQ(recording_bus::read16(0x7FA), c.sr);
        EXPECT_EQ(recording_bus::read32(0x7FC), return_pc);
        EXPECT_EQ(s.pc, 0x123456u);
        EXPECT_EQ(s.cycles, 100 + c.charge);
        // Only an interrupt ends the stopped state; an exception leaves the field as it was.
        EXPECT_EQ(s.stopped, c.interrupt ? 0 : 1);
        char order[64];
        snprintf(order, sizeof order, "W7FC W7FE W7FA R%03X R%03X ", c.vector_address,
                 c.vector_address + 2);
        // Only the start of the log is compared, because the frame checks above have added their
        // own reads after those of the entry.
        EXPECT_EQ(recording_bus::accesses.substr(0, strlen(order)), order)
            << "push high, low, SR; then the vector";
    }
}

}  // namespace
