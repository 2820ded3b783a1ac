// Behaviour the single-instruction vectors do not reach: interrupts, NMI,
// HALT, the EI delay, reset and what the port callbacks see.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/z80_core/z80_core.h"

namespace {

// A record of one port callback. The CPU fields are copied during the call because z goes on
// changing after the callback returns.
struct port_event {
    bool is_out;
    uint8_t port;
    uint8_t value;
    uint8_t b_seen;  // B when the callback ran
    uint16_t pc_seen;
    uint64_t cycles_seen;
};

// A flat 64K of RAM plus a log of port traffic. Reads return in_value whatever the port, so a 5Ah
// found in memory shows that the byte came in through a port.
struct test_machine {
    uint8_t memory[65536];
    uint8_t in_value = 0x5A;
    std::vector<port_event> ports;
};

uint8_t mem_read(void* user, uint16_t a) { return static_cast<test_machine*>(user)->memory[a]; }
void mem_write(void* user, uint16_t a, uint8_t v) {
    static_cast<test_machine*>(user)->memory[a] = v;
}
uint8_t port_in(z80_state* z, uint8_t port) {
    auto* m = static_cast<test_machine*>(z->user);
    m->ports.push_back({false, port, m->in_value, z->b, z->pc, z->cycles});
    return m->in_value;
}
void port_out(z80_state* z, uint8_t port, uint8_t v) {
    auto* m = static_cast<test_machine*>(z->user);
    m->ports.push_back({true, port, v, z->b, z->pc, z->cycles});
}

class Z80Core : public ::testing::Test {
protected:
    test_machine m{};
    z80_state z{};

    // GoogleTest calls this once per test, and tests that loop over cases call it again so that no
    // memory, register or port log carries over from the case before. The reset has to come before
    // the callbacks are set, because it clears them along with user.
    void SetUp() override {
        std::memset(m.memory, 0, sizeof m.memory);
        m.ports.clear();
        z80_reset_state(&z);
        z.mem_read = mem_read;
        z.mem_write = mem_write;
        z.port_in = port_in;
        z.port_out = port_out;
        z.user = &m;
    }
    // The address has 16 bits and wraps, so bytes loaded from FFFFh go on at 0000h.
    void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) m.memory[at++] = b;
    }
    // Returns the T-states of one call. An interrupt accepted after the instruction belongs to the
    // same call, so its entry cost is included: a NOP followed by a mode 1 interrupt gives 4 + 13
    // = 17.
    uint64_t step() {
        uint64_t before = z.cycles;
        z80_step_one(&z);
        return z.cycles - before;
    }
    // Reads the word that an interrupt or NMI has just pushed: low byte at SP, high byte at SP +
    // 1, where the cast wraps FFFFh to 0000h. It is only meaningful before the handler moves SP.
    uint16_t stacked_word() const {
        return uint16_t(m.memory[z.sp] | m.memory[uint16_t(z.sp + 1)] << 8);
    }
};

// The fields get nonzero values first, so that one the reset leaves alone fails the test. The
// callbacks need no such step, since SetUp has already filled them in.
TEST_F(Z80Core, reset_clears_state_and_callbacks) {
    z.pc = 0x1234;
    z.iff1 = z.iff2 = 1;
    z.im = 2;
    z.cycles = 99;
    z.int_pending = 1;
    z.nmi_pending = 1;
    z.halted = 1;
    z80_reset_state(&z);
    EXPECT_EQ(z.pc, 0);
    EXPECT_EQ(z.iff1, 0);
    EXPECT_EQ(z.iff2, 0);
    EXPECT_EQ(z.im, 0);
    EXPECT_EQ(z.cycles, 0u);
    EXPECT_EQ(z.int_pending, 0);
    EXPECT_EQ(z.nmi_pending, 0);
    EXPECT_EQ(z.halted, 0);
    EXPECT_EQ(z.mem_read, nullptr);
    EXPECT_EQ(z.port_in, nullptr);
    EXPECT_EQ(z.user, nullptr);
}

// The NOP at 1000h runs before the interrupt is taken, which is why 1001h is pushed. In mode 2, I
// = 12h and the bus byte FFh form the table address 12FFh; the bytes 21h, 43h there give the
// target 4321h, low byte first, and the step costs 4 + 19 = 23.
TEST_F(Z80Core, maskable_interrupt_in_each_mode) {
    struct mode_case {
        uint8_t im;
        uint16_t target;
        uint64_t entry_cycles;
    };
    const mode_case cases[] = {
        {0, 0x0038, 13},  // the bus reads 0xFF: RST 38h
        {1, 0x0038, 13},
        {2, 0x4321, 19},  // vector from I:FF
    };
    for (const auto& c : cases) {
        SetUp();
        load(0x1000, {0x00});  // NOP
        load(0x12FF, {0x21, 0x43});
        z.pc = 0x1000;
        z.sp = 0x8000;
        z.i = 0x12;
        z.im = c.im;
        z.iff1 = z.iff2 = 1;
        z.int_pending = 1;
        EXPECT_EQ(step(), 4 + c.entry_cycles) << "mode " << int(c.im);
        EXPECT_EQ(z.pc, c.target) << "mode " << int(c.im);
        EXPECT_EQ(stacked_word(), 0x1001);
        EXPECT_EQ(z.iff1, 0);
        EXPECT_EQ(z.iff2, 0);
        EXPECT_EQ(z.int_pending, 0) << "taking the interrupt clears the pending bit";
    }
}

// The request is raised once and has to survive two steps that cannot take it. EI sets IFF1 at
// once, so IFF1 alone does not decide acceptance. The delay of one instruction lets a handler that
// ends in EI, RET return before the next interrupt, which keeps the stack from growing.
TEST_F(Z80Core, interrupt_waits_while_disabled_and_after_ei) {
    load(0x0000, {0x00, 0xFB, 0x00, 0x00});  // NOP; EI; NOP; NOP
    z.sp = 0x8000;
    z.im = 1;
    z.int_pending = 1;
    step();  // NOP with interrupts disabled
    EXPECT_EQ(z.pc, 0x0001);
    step();  // EI: not after this one
    EXPECT_EQ(z.pc, 0x0002);
    EXPECT_EQ(z.iff1, 1);
    step();  // the NOP after EI, then the interrupt
    EXPECT_EQ(z.pc, 0x0038);
    EXPECT_EQ(stacked_word(), 0x0003);
}

TEST_F(Z80Core, nmi_is_taken_after_the_next_instruction_even_when_disabled) {
    load(0x0200, {0x00});
    z.pc = 0x0200;
    z.sp = 0x8000;
    z.iff1 = z.iff2 = 1;
    z80_raise_nmi(&z);
    EXPECT_EQ(z.pc, 0x0200) << "latched, not taken at once";
    EXPECT_EQ(step(), 4u + 11u);
    EXPECT_EQ(z.pc, 0x0066);
    EXPECT_EQ(stacked_word(), 0x0201);
    EXPECT_EQ(z.iff1, 0);
    EXPECT_EQ(z.iff2, 1) << "IFF2 keeps the interrupt state for RETN";
    EXPECT_EQ(z.nmi_pending, 0);

    // RETN restores IFF1 from IFF2.
    load(0x0066, {0xED, 0x45});
    step();
    EXPECT_EQ(z.pc, 0x0201);
    EXPECT_EQ(z.iff1, 1);
}

// The first NMI pushes 0201h and the second 0067h, the address of the RETN. The inner RETN pops
// 0067h and so lands on itself, and running it again as the outer one pops 0201h. If the second
// NMI copied the cleared IFF1 into IFF2, both returns would leave interrupts disabled.
TEST_F(Z80Core, nested_nmi_returns_to_enabled_interrupts) {
    load(0x0200, {0x00});
    load(0x0066, {0x00, 0xED, 0x45});  // NOP, RETN
    z.pc = 0x0200;
    z.sp = 0x8000;
    z.iff1 = z.iff2 = 1;
    z80_raise_nmi(&z);
    step();  // NOP at 0x0200, then the first NMI
    z80_raise_nmi(&z);
    step();  // NOP in the handler, then the second NMI
    EXPECT_EQ(z.pc, 0x0066);
    EXPECT_EQ(z.iff1, 0);
    EXPECT_EQ(z.iff2, 1) << "accepting an NMI leaves IFF2 alone";
    step();  // NOP
    step();  // inner RETN
    EXPECT_EQ(z.pc, 0x0067);
    EXPECT_EQ(z.iff1, 1);
    step();  // outer RETN
    EXPECT_EQ(z.pc, 0x0201);
    EXPECT_EQ(z.iff1, 1) << "maskable interrupts are enabled again";
}

// Memory is all zeros, so the step runs a NOP at 0000h and then chooses between the two requests.
// NMI entry clears IFF1, so the INT stays pending until the handler enables interrupts or returns.
TEST_F(Z80Core, nmi_wins_over_a_pending_int) {
    z.sp = 0x8000;
    z.iff1 = z.iff2 = 1;
    z.im = 1;
    z.int_pending = 1;
    z80_raise_nmi(&z);
    step();
    EXPECT_EQ(z.pc, 0x0066);
    EXPECT_EQ(z.int_pending, 1) << "the INT line stays up for later";
}

// R starts at FFh. Fetching HALT takes its low seven bits from 7Fh to 0 and the five halted steps
// take them to 5, while bit 7 stays set: 85h. PC already stands behind the HALT and does not move
// while halted.
TEST_F(Z80Core, halt_counts_four_t_states_a_step_until_an_interrupt) {
    load(0x0100, {0x76});  // HALT
    z.pc = 0x0100;
    z.sp = 0x8000;
    z.im = 1;
    z.iff1 = z.iff2 = 1;
    z.r = 0x7F | 0x80;
    EXPECT_EQ(step(), 4u);
    EXPECT_EQ(z.halted, 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(step(), 4u);
    EXPECT_EQ(z.pc, 0x0101);
    EXPECT_EQ(z.r, 0x80 | 0x05) << "R steps on every halted cycle and keeps bit 7";
    z.int_pending = 1;
    EXPECT_EQ(step(), 4u + 13u);
    EXPECT_EQ(z.halted, 0);
    EXPECT_EQ(z.pc, 0x0038);
    EXPECT_EQ(stacked_word(), 0x0101) << "the return address is the one after HALT";
}

// IFF1 is still 0 from the reset, so this shows that an NMI ends the halt without interrupts being
// enabled. The first step runs HALT itself, the second is a halted one.
TEST_F(Z80Core, halt_is_left_by_nmi) {
    load(0x0100, {0x76});
    z.pc = 0x0100;
    z.sp = 0x8000;
    step();
    step();
    z80_raise_nmi(&z);
    EXPECT_EQ(step(), 4u + 11u);
    EXPECT_EQ(z.halted, 0);
    EXPECT_EQ(z.pc, 0x0066);
    EXPECT_EQ(stacked_word(), 0x0101);
}

// A, B and C hold different values, so a port number taken from the wrong register shows up: the
// (n) forms must give the operand byte, the (C) forms 34h and not B's 12h. The last case has a
// prefix that does not change the instruction but still moves PC on by one.
TEST_F(Z80Core, ports_see_the_low_byte_and_the_advanced_pc) {
    struct port_case {
        std::vector<uint8_t> code;
        bool is_out;
        uint8_t port;
        uint16_t pc_seen;
    };
    const port_case cases[] = {
        {{0xDB, 0x0B}, false, 0x0B, 0x0002},        // IN A,(n)
        {{0xD3, 0x0C}, true, 0x0C, 0x0002},         // OUT (n),A
        {{0xED, 0x78}, false, 0x34, 0x0002},        // IN A,(C)
        {{0xED, 0x41}, true, 0x34, 0x0002},         // OUT (C),B
        {{0xDD, 0xED, 0x40}, false, 0x34, 0x0003},  // IN B,(C) after a lone DD
    };
    for (const auto& c : cases) {
        SetUp();
        for (size_t k = 0; k < c.code.size(); ++k) m.memory[k] = c.code[k];
        z.a = 0x77;
        z.b = 0x12;
        z.c = 0x34;
        step();
        ASSERT_EQ(m.ports.size(), 1u);
        EXPECT_EQ(m.ports[0].is_out, c.is_out);
        EXPECT_EQ(m.ports[0].port, c.port);
        EXPECT_EQ(m.ports[0].pc_seen, c.pc_seen);
    }
}

// INI calls the port with B = 5, stores 5Ah at 4000h, then leaves B = 4 and HL = 4001h. OUTI
// lowers B to 3 before its call and sends the C3h found at 4001h. Callbacks that look at B depend
// on this difference.
TEST_F(Z80Core, block_in_reads_before_b_drops_and_block_out_after) {
    load(0x0000, {0xED, 0xA2, 0xED, 0xA3});  // INI; OUTI
    z.b = 0x05;
    z.c = 0x09;
    z.h = 0x40;
    z.l = 0x00;
    m.memory[0x4001] = 0xC3;
    step();
    ASSERT_EQ(m.ports.size(), 1u);
    EXPECT_EQ(m.ports[0].b_seen, 0x05);
    EXPECT_EQ(m.memory[0x4000], 0x5A);
    EXPECT_EQ(z.b, 0x04);
    step();
    ASSERT_EQ(m.ports.size(), 2u);
    EXPECT_EQ(m.ports[1].b_seen, 0x03);
    EXPECT_EQ(m.ports[1].value, 0xC3);
}

TEST_F(Z80Core, repeated_block_transfer_timing) {
    // LDIR over 3 bytes: 21 + 21 + 16 T-states, one instruction per step.
    load(0x0000, {0xED, 0xB0});
    // Only H, D and C are set below. L, E and B must still be 0 from the reset to give HL = 3000h,
    // DE = 5000h and BC = 3.
    load(0x3000, {1, 2, 3});
    z.h = 0x30;
    z.d = 0x50;
    z.c = 3;
    EXPECT_EQ(step(), 21u);
    // A repeat puts PC back on the instruction, so each pass is a step of its own and costs 5
    // T-states more than the last one.
    EXPECT_EQ(z.pc, 0x0000);
    EXPECT_EQ(step(), 21u);
    EXPECT_EQ(step(), 16u);
    EXPECT_EQ(z.pc, 0x0002);
    EXPECT_EQ(m.memory[0x5002], 3);
    EXPECT_EQ(z80_bc(&z), 0);
}

// After one of three bytes PC is back at 0000h, and that is the address pushed. HL, DE and BC hold
// the progress, so running LDIR again after the handler copies only the remaining two bytes.
TEST_F(Z80Core, interrupt_between_repeats_of_a_block_instruction) {
    load(0x0000, {0xED, 0xB0});  // LDIR
    z.sp = 0x8000;
    z.h = 0x30;
    z.d = 0x50;
    z.c = 3;
    z.im = 1;
    z.iff1 = z.iff2 = 1;
    z.int_pending = 1;
    EXPECT_EQ(step(), 21u + 13u);
    EXPECT_EQ(stacked_word(), 0x0000) << "returns to the LDIR to go on";
}

// The overridden DD costs 4 T-states and FD LD IY,nn 14, together 18. R counts the fetches of DD,
// FD and 21h but not the two operand bytes, hence 3.
TEST_F(Z80Core, prefix_chains_cost_four_each_and_the_last_wins) {
    load(0x0000, {0xDD, 0xFD, 0x21, 0x34, 0x12});  // DD FD LD IY,1234h
    z.r = 0;
    EXPECT_EQ(step(), 4u + 14u);
    EXPECT_EQ(z80_iy(&z), 0x1234);
    EXPECT_EQ(z80_ix(&z), 0);
    EXPECT_EQ(z.r, 3);
}

// Both cases start with IFF2 = 1, so P/V is 1 unless an interrupt is accepted in the same step. F
// is read after that step, with the handler not yet run, so acceptance itself must have cleared
// the bit.
TEST_F(Z80Core, interrupt_after_ld_a_i_clears_parity) {
    struct ld_case {
        const char* what;
        uint8_t int_pending;
        uint8_t pv_after;
    };
    const ld_case cases[] = {
        {"no interrupt: P/V is IFF2", 0, 0x04},
        {"interrupt accepted at once: P/V reads 0", 1, 0x00},
    };
    for (const auto& c : cases) {
        SetUp();
        load(0x0000, {0xED, 0x57});  // LD A,I
        z.sp = 0x8000;
        z.im = 1;
        z.iff1 = z.iff2 = 1;
        z.int_pending = c.int_pending;
        step();
        EXPECT_EQ(z.f & 0x04, c.pv_after) << c.what;
    }
}

TEST_F(Z80Core, halted_steps_run_at_once_match_single_steps) {
    // After an instruction that wrote the flags (q set) and an EI, over a
    // count that wraps the low seven bits of R.
    load(0x0100, {0xAF, 0xFB, 0x76});  // XOR A, EI, HALT
    z.pc = 0x0100;
    z.sp = 0x8000;
    // Bit 7 is set and the low bits start at 70h. Three instructions bring them to 73h and 300
    // halted steps to 415, which modulo 128 is 1Fh, so R ends at 9Fh after wrapping three times.
    z.r = 0xF0;
    step();
    step();
    step();
    ASSERT_EQ(z.halted, 1);
    // The copy takes the registers only; both states still share m through user. Halted steps
    // store nothing, so the two cannot disturb each other.
    z80_state single = z;
    for (int k = 0; k < 300; ++k) z80_step_one(&single);
    z80_run_halted(&z, 300);
    EXPECT_EQ(single.cycles, z.cycles);
    EXPECT_EQ(single.r, z.r);
    EXPECT_EQ(single.q, z.q) << "a halted step writes no flags";
    EXPECT_EQ(single.flags_written, z.flags_written);
    EXPECT_EQ(single.after_ei, z.after_ei);
    EXPECT_EQ(single.after_ld_a_ir, z.after_ld_a_ir);
    EXPECT_EQ(single.halted, z.halted);
    EXPECT_EQ(single.pc, z.pc);
    EXPECT_EQ(single.f, z.f);
    EXPECT_EQ(z.r, 0x80 | ((0x70 + 3 + 300) & 0x7F));
    EXPECT_EQ(z.cycles, 12u + 300u * 4u);

    // The reset left IM at 0, so this entry is the RST 38h of mode 0, at 13 T-states on top of the
    // halted step's 4.
    z.int_pending = 1;
    EXPECT_EQ(step(), 4u + 13u) << "an interrupt still wakes it afterwards";
    EXPECT_EQ(z.pc, 0x0038);
}

// A device that uses z.cycles as its clock sees the time at which the instruction began. The
// prefixes are not counted yet either: behind FD FD the callback still sees 1000, not 1008. OTIR
// makes one transfer a step, so it logs one access even with B = 3.
TEST_F(Z80Core, port_callbacks_see_the_counter_at_the_instruction_start) {
    struct port_case {
        const char* what;
        std::vector<uint8_t> code;
    };
    const port_case cases[] = {
        {"IN A,(n)", {0xDB, 0x06}},
        {"OUT (n),A", {0xD3, 0x05}},
        {"IN r,(C)", {0xED, 0x58}},
        {"OUT (C),r", {0xED, 0x59}},
        {"INI", {0xED, 0xA2}},
        {"OTIR", {0xED, 0xB3}},
        {"IN A,(n) behind DD", {0xDD, 0xDB, 0x06}},
        {"OUT (C),r behind FD FD", {0xFD, 0xFD, 0xED, 0x41}},
    };
    for (const auto& c : cases) {
        SetUp();
        std::copy(c.code.begin(), c.code.end(), m.memory + 0x0200);
        z.pc = 0x0200;
        z.b = 3;
        z.cycles = 1000;
        step();
        ASSERT_EQ(m.ports.size(), 1u) << c.what;
        EXPECT_EQ(m.ports[0].cycles_seen, 1000u) << c.what;
    }
}

// A run against single steps with the INT line set before each: a loop that
// takes interrupts, re-enables them with the line still up, and halts.
TEST_F(Z80Core, a_run_matches_single_steps_up_to_its_limit) {
    for (uint8_t level : {0, 1}) {
        // A limit is passed by finishing the instruction in progress: with until = 1, LD SP,9000h
        // still runs whole and both sides stop at 10.
        for (uint64_t until : {1u, 37u, 200u, 1001u, 5000u}) {
            SetUp();
            load(0x0000, {0x31, 0x00, 0x90, 0xED, 0x56, 0xFB,  // LD SP,9000h; IM 1; EI
                          0x06, 0x10, 0x10, 0xFE,              // L: LD B,16; DJNZ $
                          0x76, 0x18, 0xF9});                  //    HALT; JR L
            load(0x0038, {0x3C, 0xFB, 0xC9});                  // INC A; EI; RET
            // Both states use the same memory. The stepped copy runs first and the run then pushes
            // the same words to the same places, so sharing it does not affect the comparison.
            z80_state single = z;
            while (single.cycles < until) {
                // Taking an interrupt clears int_pending, so the line has to be raised again
                // before each step. The run is given the level once and must keep it up by itself
                // to match.
                single.int_pending = level;
                z80_step_one(&single);
            }
            z.int_pending = level;
            z80_run(&z, until);
            EXPECT_EQ(z.cycles, single.cycles) << int(level) << " " << until;
            EXPECT_EQ(z.r, single.r) << int(level) << " " << until;
            EXPECT_TRUE(z80_same_registers(&z, &single)) << int(level) << " " << until;
            EXPECT_EQ(z.run_limit, 0u);
            // The line rises while the CPU is halted with interrupts on.
            const uint8_t raised = 1;
            // With level 0 the HALT ends at T = 22 + 7 + 15 * 13 + 8 + 4 = 236. The limits 1001
            // and 5000 therefore find the CPU halted here, while the smaller ones raise the line
            // during the set-up or the DJNZ loop.
            while (single.cycles < until + 500) {
                single.int_pending = raised;
                z80_step_one(&single);
            }
            z.int_pending = raised;
            z80_run(&z, until + 500);
            EXPECT_EQ(z.cycles, single.cycles) << int(level) << " " << until;
            EXPECT_TRUE(z80_same_registers(&z, &single)) << int(level) << " " << until;
        }
    }
}

// NOPs in mapped pages, up to a limit, with or without an interrupt that
// would be taken between them, and across an unmapped page and the wrap.
TEST_F(Z80Core, nop_runs_in_mapped_pages_match_single_steps) {
    struct nop_case {
        const char* what;
        uint16_t pc;
        uint8_t level, iff, nmi;
        int unmapped_page;  // -1: all mapped
        uint64_t until;
    };
    // Limits off a multiple of 4 end past the limit: 4001 stops at 4004. An accepted INT or NMI
    // runs the RET at its entry address and comes back to the NOPs; RET leaves IFF1 clear, so the
    // INT is taken only once. The wrapping case meets the RET at 0038h without an interrupt, pops
    // a zero word and starts again from 0000h.
    const nop_case cases[] = {
        {"quiet, limit a multiple of 4", 0x0100, 0, 1, 0, -1, 4000},
        {"quiet, limit between NOPs", 0x0100, 0, 1, 0, -1, 4001},
        {"INT pending with interrupts off", 0x0100, 1, 0, 0, -1, 3002},
        {"INT pending with interrupts on", 0x0100, 1, 1, 0, -1, 3000},
        {"NMI latched", 0x0100, 0, 0, 1, -1, 3000},
        {"an unmapped page on the way", 0x0700, 0, 1, 0, 1, 9000},
        {"wrapping past FFFFh", 0xFF00, 0, 1, 0, -1, 9003},
    };
    for (const auto& c : cases) {
        SetUp();
        m.memory[0x0038] = 0xC9;  // RET
        m.memory[0x0066] = 0xC9;
        m.memory[0x1234] = 0x3C;  // INC A in the middle of the run
        m.memory[0x0900] = 0x3C;  // and in the page that may be unmapped
        // The 32 pages of 800h bytes cover the 64K. With page 1 null, 0800h to 0FFFh can be read
        // only through mem_read; that case starts at 0700h and reaches the INC A at 0900h after
        // 512 NOPs.
        for (int p = 0; p < 32; ++p)
            z.read_pages[p] = p == c.unmapped_page ? nullptr : m.memory + p * 0x800;
        z.pc = c.pc;
        z.sp = 0x8000;
        z.r = 0x7E;
        z.iff1 = z.iff2 = c.iff;
        z.nmi_pending = c.nmi;
        z80_state single = z;
        while (single.cycles < c.until) {
            single.int_pending = c.level;
            z80_step_one(&single);
        }
        z.int_pending = c.level;
        z80_run(&z, c.until);
        EXPECT_EQ(z.cycles, single.cycles) << c.what;
        EXPECT_EQ(z.r, single.r) << c.what;
        EXPECT_TRUE(z80_same_registers(&z, &single)) << c.what;
    }
}

}  // namespace
