// The cartridge's and the system ROM's 68000 routines, called one by one in
// the interpreter over a flat memory that holds the built ROM images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/m68k_interp/m68k_interp.h"

namespace {

// Covers the whole 24-bit address space of the 68000, so a masked address is always inside the
// array.
uint8_t memory[0x1000000];

// Reads big-endian. The mask drops the top 8 bits and the lowest one, so an odd address reads the
// word that contains it instead of raising an address error.
uint32_t word_at(uint32_t a) {
    a &= 0xFFFFFE;
    return uint32_t(memory[a] << 8 | memory[a + 1]);
}
// Each half is masked on its own, so a long at 0xFFFFFE takes its low word from address 0.
uint32_t long_at(uint32_t a) { return word_at(a) << 16 | word_at(a + 2); }
void put_word(uint32_t a, uint32_t v) {
    a &= 0xFFFFFE;
    memory[a] = uint8_t(v >> 8);
    memory[a + 1] = uint8_t(v);
}

}  // namespace

// The interpreter reaches memory through these functions, which is why they stand outside the
// unnamed namespace: inside it they could not be linked to. There are no devices behind them, and
// writes to the ROM areas are not refused.
uint32_t interp_read_8(uint32_t a) { return memory[a & 0xFFFFFF]; }
uint32_t interp_read_16(uint32_t a) { return word_at(a); }
uint32_t interp_read_32(uint32_t a) { return long_at(a); }
void interp_write_8(uint32_t a, uint32_t v) { memory[a & 0xFFFFFF] = uint8_t(v); }
void interp_write_16(uint32_t a, uint32_t v) { put_word(a, v); }
void interp_write_32(uint32_t a, uint32_t v) {
    put_word(a, v >> 16);
    put_word(a + 2, v);
}
uint32_t interp_read_imm_16(uint32_t a) { return word_at(a); }
uint32_t interp_read_imm_32(uint32_t a) { return long_at(a); }
uint32_t interp_read_pcrel_8(uint32_t a) { return memory[a & 0xFFFFFF]; }
uint32_t interp_read_pcrel_16(uint32_t a) { return word_at(a); }
uint32_t interp_read_pcrel_32(uint32_t a) { return long_at(a); }
uint32_t interp_read_dasm_16(uint32_t a) { return word_at(a); }
uint32_t interp_read_dasm_32(uint32_t a) { return long_at(a); }

namespace {

constexpr uint32_t return_address = 0x0FFF00;  // past the game's code
// The stack grows down from here; the buffer used by the memory tests lies 0x7000 bytes below.
constexpr uint32_t stack_top = 0x10F000;

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

// Takes lines of three fields with the address in hexadecimal. A line with fewer fields is
// skipped.
std::map<std::string, uint32_t> read_symbols(const std::string& name) {
    std::map<std::string, uint32_t> symbols;
    std::ifstream f(std::string(TESTCART_GEN_DIR) + "/" + name);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string address, kind, symbol;
        if (in >> address >> kind >> symbol)
            symbols[symbol] = uint32_t(std::stoul(address, nullptr, 16));
    }
    return symbols;
}

class TestcartCode : public ::testing::Test {
protected:
    // Runs once for the suite, so memory is shared: what one test writes is still there for the
    // next.
    static void SetUpTestSuite() {
        std::vector<uint8_t> p1 = read_file(std::string(TESTCART_ROM_DIR) + "/417-p1.p1");
        std::vector<uint8_t> sp1 = read_file(std::string(TESTCART_ROM_DIR) + "/sp-s2.sp1");
        game = read_symbols("game.sym");
        ASSERT_EQ(p1.size(), 0x200000u);
        ASSERT_EQ(sp1.size(), 0x20000u);
        // Undo the file layout: the second megabyte of the file and its byte
        // pairs are the program's first megabyte, seen at 0; the first
        // megabyte is seen through the bank window at 0x200000.
        for (uint32_t i = 0; i < 0x100000; i++) {
            // i ^ 1 swaps the bytes of each pair: file offset 0x100000 goes to address 1 and
            // 0x100001 to address 0.
            memory[i ^ 1] = p1[0x100000 + i];
            memory[0x200000 + (i ^ 1)] = p1[i];
        }
        for (uint32_t i = 0; i < 0x20000; i++) memory[0xC00000 + (i ^ 1)] = sp1[i];
    }

    // Calls the routine with long arguments pushed C-style; returns D0.
    static uint32_t call(const std::string& name, std::initializer_list<uint32_t> args) {
        auto it = game.find(name);
        EXPECT_NE(it, game.end()) << name;
        // ASSERT macros cannot be used in a function that returns a value, so the failed lookup
        // has to leave by hand before it is dereferenced.
        if (it == game.end()) return 0;
        interp_init();
        interp_select_cpu(interp_cpu_68000);
        uint32_t sp = stack_top;
        std::vector<uint32_t> list(args);
        for (size_t i = list.size(); i-- > 0;) {
            sp -= 4;
            interp_write_32(sp, list[i]);
        }
        sp -= 4;
        interp_write_32(sp, return_address);
        // Supervisor mode with interrupts masked. SR is set before A7 because its supervisor bit
        // decides which of the two stack pointers A7 stands for.
        interp_set_reg(interp_reg_sr, 0x2700);
        interp_set_reg(interp_reg_a7, sp);
        interp_set_reg(interp_reg_pc, it->second);
        interp_set_irq(0);
        interp_clear_stopped();
        // The limit turns an endless loop into a test failure. Running with a budget of 1 lets the
        // PC be compared between instructions; a larger one could run on past return_address.
        for (int steps = 0; steps < 1000000; steps++) {
            if (interp_get_reg(nullptr, interp_reg_pc) == return_address) {
                // The RTS pops the return address alone and the arguments stay for the caller to
                // remove, so A7 must end 4 above its value on entry.
                EXPECT_EQ(interp_get_reg(nullptr, interp_reg_a7), sp + 4)
                    << name << ": stack unbalanced";
                return interp_get_reg(nullptr, interp_reg_d0);
            }
            interp_execute(1);
        }
        ADD_FAILURE() << name << " did not return";
        return 0;
    }

    static std::map<std::string, uint32_t> game;
};

std::map<std::string, uint32_t> TestcartCode::game;

TEST_F(TestcartCode, IntegerHelpersMatchTheHost) {
    static const uint32_t values[] = {
        0,          1,          2,          3,          7,          10,
        255,        0x10000,    0x12345,    0x7FFFFFFF, 0x80000000, 0x80000001,
        0xFFFFFFFF, 0xFFFFFFFE, 0xDEADBEEF, 123456789,  0x00FFFF00, uint32_t(-1000)};
    for (uint32_t a : values) {
        for (uint32_t b : values) {
            // The product is compared modulo 2^32, which is the same for signed and unsigned
            // operands: 0xFFFFFFFF * 0xFFFFFFFF gives 1.
            ASSERT_EQ(call("__mulsi3", {a, b}), a * b) << a << " * " << b;
            if (b == 0) continue;
            ASSERT_EQ(call("__udivsi3", {a, b}), a / b) << a << " / " << b;
            ASSERT_EQ(call("__umodsi3", {a, b}), a % b) << a << " % " << b;
            // The signed helpers must truncate towards zero as C++ does: -1000 / 7 is -142 and the
            // remainder, which takes the dividend's sign, is -6.
            int32_t sa = int32_t(a), sb = int32_t(b);
            if (sa == INT32_MIN && sb == -1) continue;  // overflows in C as well
            ASSERT_EQ(int32_t(call("__divsi3", {a, b})), sa / sb) << sa << " / " << sb;
            ASSERT_EQ(int32_t(call("__modsi3", {a, b})), sa % sb) << sa << " % " << sb;
        }
    }
}

TEST_F(TestcartCode, MemoryRoutines) {
    const uint32_t buffer = 0x108000;
    std::memset(memory + buffer, 0x11, 32);
    // An odd start and an odd length exercise the unaligned ends, and the fill value 0x1A5 must be
    // cut to its low byte 0xA5. The bytes at 2 and 8 guard both sides.
    EXPECT_EQ(call("memset", {buffer + 3, 0x1A5, 5}), buffer + 3);
    EXPECT_EQ(memory[buffer + 2], 0x11);
    for (uint32_t i = 3; i < 8; i++) EXPECT_EQ(memory[buffer + i], 0xA5);
    EXPECT_EQ(memory[buffer + 8], 0x11);
    // The 7 source bytes include the two guards around the fill, so the copy holds both values. It
    // ends at byte 22, which makes 23 the guard.
    EXPECT_EQ(call("memcpy", {buffer + 16, buffer + 2, 7}), buffer + 16);
    EXPECT_EQ(std::memcmp(memory + buffer + 16, memory + buffer + 2, 7), 0);
    EXPECT_EQ(memory[buffer + 23], 0x11);
}

TEST_F(TestcartCode, CpuExerciseRunsItsExceptionsAndIsRepeatable) {
    ASSERT_TRUE(game.count("exercise_exceptions"));
    uint32_t counter = game["exercise_exceptions"];
    // Every run takes TRAP #3, divides by zero and overflows into TRAPV; a
    // seed whose low byte is over 100 fails the CHK as well.
    struct seed_case {
        uint32_t seed, exceptions;
    };
    // The low bytes are 50, 100, 200 and 101: 100 is the last value that passes the CHK and 101
    // the first that fails.
    for (seed_case c : {seed_case{0x12345632, 3}, seed_case{0x12345664, 3},
                        seed_case{0x000000C8, 4}, seed_case{0xFFFFFF65, 4}}) {
        // The counter is cleared before each run so that it holds the exceptions of that run
        // alone, and so that both runs start from the same state.
        interp_write_32(counter, 0);
        uint32_t first = call("cpu_exercise", {c.seed});
        EXPECT_EQ(long_at(counter), c.exceptions) << std::hex << c.seed;
        interp_write_32(counter, 0);
        EXPECT_EQ(call("cpu_exercise", {c.seed}), first) << std::hex << c.seed;
    }
    // Cleared before both calls, which leaves the seed as the difference between them.
    interp_write_32(counter, 0);
    uint32_t a = call("cpu_exercise", {1});
    interp_write_32(counter, 0);
    EXPECT_NE(call("cpu_exercise", {2}), a) << "the seed reaches the sum";
}

}  // namespace
