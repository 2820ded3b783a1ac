// SR writes, exception entry and reset of the 68000 state.
#include <gtest/gtest.h>

#include "lib/m68k_interp/m68k_ops.h"
#include "tests/core/core_fixture.h"

namespace {

using Cpu = core_fixture;

// The swap is tied to a change of S, not to the write itself, and the first write here can only
// swap because the state starts with S clear.
TEST_F(Cpu, sr_write_exchanges_stack_pointers_only_when_s_changes) {
    cpu_state.a_reg[7] = 0x10F000;  // user stack
    cpu_state.other_sp = 0x10FF00;  // supervisor stack
    cpu_set_sr(0x2700);
    EXPECT_EQ(cpu_state.a_reg[7], 0x10FF00u);
    EXPECT_EQ(cpu_state.other_sp, 0x10F000u);
    // S is already set, so nothing may move. An unconditional exchange would put the user stack
    // 0x10F000 back into A7.
    cpu_set_sr(0x2700);
    EXPECT_EQ(cpu_state.a_reg[7], 0x10FF00u);
    cpu_set_sr(0x0000);
    EXPECT_EQ(cpu_state.a_reg[7], 0x10F000u);
    EXPECT_EQ(cpu_state.other_sp, 0x10FF00u);
    EXPECT_EQ(cpu_state.flag_s, 0);
}

// Only bits 15, 13, 10 to 8 and 4 to 0 of the SR exist. 0xFFFF therefore composes back to 0xA71F,
// and 0x5CE0, whose bits are undefined except bit 10, leaves just mask 4 and composes to 0x0400.
TEST_F(Cpu, sr_write_takes_only_the_defined_bits) {
    struct sr_case {
        uint16_t sr;
        uint8_t t, s, mask, x, n, z, v, c;
        uint16_t composed;
    } cases[] = {
        {0xFFFF, 1, 1, 7, 1, 1, 1, 1, 1, 0xA71F},
        {0x5CE0, 0, 0, 4, 0, 0, 0, 0, 0, 0x0400},
        {0x2315, 0, 1, 3, 1, 0, 1, 0, 1, 0x2315},
        {0x800A, 1, 0, 0, 0, 1, 0, 1, 0, 0x800A},
    };
    for (const sr_case& k : cases) {
        cpu_set_sr(k.sr);
        EXPECT_EQ(cpu_state.flag_t, k.t) << std::hex << k.sr;
        EXPECT_EQ(cpu_state.flag_s, k.s) << std::hex << k.sr;
        EXPECT_EQ(cpu_state.int_mask, k.mask) << std::hex << k.sr;
        EXPECT_EQ(cpu_state.flag_x, k.x) << std::hex << k.sr;
        EXPECT_EQ(cpu_state.flag_n, k.n) << std::hex << k.sr;
        EXPECT_EQ(cpu_state.flag_z, k.z) << std::hex << k.sr;
        EXPECT_EQ(cpu_state.flag_v, k.v) << std::hex << k.sr;
        EXPECT_EQ(cpu_state.flag_c, k.c) << std::hex << k.sr;
        EXPECT_EQ(m68k::compose_sr(cpu_state), k.composed) << std::hex << k.sr;
    }
}

// Lowering the mask from 7 to 0 makes the pending request acceptable, yet the write must leave PC
// and cycle count alone. Taking the interrupt is left to the executor, which checks before it runs
// the next code.
TEST_F(Cpu, sr_write_does_not_take_a_pending_interrupt) {
    cpu_set_sr(0x2700);
    pending_irq = irq_vblank;
    cpu_state.pc = 0x1234;
    int64_t cycles = cpu_state.cycles;
    cpu_set_sr(0x2000);
    EXPECT_EQ(cpu_state.pc, 0x1234u);
    EXPECT_EQ(cpu_state.cycles, cycles);
    EXPECT_EQ(cpu_state.int_mask, 0);
}

TEST_F(Cpu, exception_from_user_mode_builds_a_short_frame_on_the_supervisor_stack) {
    const uint32_t n = 5;                  // TRAP #5
    cpu_set_sr(0x8000 | 0x0300 | 0x001B);  // T, mask 3, X N V C, user mode
    // Both stack pointers are set after the SR write, because a write that changes S would
    // exchange them.
    cpu_state.a_reg[7] = 0x10E000;
    cpu_state.other_sp = 0x10F000;
    cpu_state.cycles = 100;
    cpu_exception(32 + n, 0x00ABCDEF);
    // The frame is six bytes: the old SR at the new stack pointer and the return PC two bytes
    // above it. The user pointer moves to other_sp before the push, so the user stack is not
    // touched.
    EXPECT_EQ(cpu_state.a_reg[7], 0x10F000u - 6);
    EXPECT_EQ(cpu_state.other_sp, 0x10E000u);
    EXPECT_EQ(bus_read16(0x10F000 - 6), 0x831B);  // the old SR, S clear
    EXPECT_EQ(bus_read32(0x10F000 - 4), 0x00ABCDEFu);
    // Vector 32 + 5 = 37 lies at 4 * 37 = 0x94. The expected PC is that same number, so this test
    // relies on the ROM longword there holding its own address.
    EXPECT_EQ(cpu_state.pc, 0x80 + 4 * n);  // past the system vectors: P-ROM
    EXPECT_EQ(cpu_state.flag_t, 0);
    EXPECT_EQ(cpu_state.flag_s, 1);
    EXPECT_EQ(cpu_state.int_mask, 3);
    // Entry clears T and sets S but keeps the mask and the condition codes, which turns 0x831B
    // into 0x231B. An interrupt differs in that it also raises the mask.
    EXPECT_EQ(m68k::compose_sr(cpu_state), 0x231B);
    EXPECT_EQ(cpu_state.cycles, 134);
}

// S is already set, so there is no exchange: the frame goes below the current A7 and other_sp
// keeps the user stack.
TEST_F(Cpu, exception_in_supervisor_mode_pushes_on_the_current_stack) {
    cpu_set_sr(0x2704);
    cpu_state.a_reg[7] = 0x10F100;
    cpu_state.other_sp = 0x10E000;
    select_vectors(0);
    cpu_exception(6, 0x1000);  // CHK
    EXPECT_EQ(cpu_state.a_reg[7], 0x10F100u - 6);
    EXPECT_EQ(cpu_state.other_sp, 0x10E000u);
    EXPECT_EQ(bus_read16(0x10F100 - 6), 0x2704);
    EXPECT_EQ(bus_read32(0x10F100 - 4), 0x1000u);
    // Vector 6 is read at 4 * 6 = 0x18, which again holds its own address. select_vectors(0) has
    // to come before the exception, since the vector is fetched during entry.
    EXPECT_EQ(cpu_state.pc, 0x18u);  // cartridge vectors
}

TEST_F(Cpu, odd_stack_and_stacks_without_a_write_page) {
    cpu_set_sr(0x2700);
    cpu_state.a_reg[7] = 0x10F007;  // odd: words land at the even address below
    cpu_exception(32, 0x11223344);
    // A7 drops by six and stays odd, 0x10F007 to 0x10F001. Only the bus accesses ignore bit 0, so
    // the SR lands at 0x10F000 and the PC at 0x10F002.
    EXPECT_EQ(cpu_state.a_reg[7], 0x10F001u);
    EXPECT_EQ(bus_read16(0x10F000), 0x2700);
    EXPECT_EQ(bus_read32(0x10F002), 0x11223344u);

    // A stack in the video chip's range: three word writes to the slow path.
    cpu_state.a_reg[7] = 0x3C0010;
    cpu_exception(32, 0x55667788);
    // The order of the pushes is visible to a device: PC high word, PC low word, then the SR at
    // the lowest address, 0x3C0010 - 6 = 0x3C000A.
    std::vector<device_call> expected = {
        {device_op::video_write, 0x3C000C, 0x5566},
        {device_op::video_write, 0x3C000E, 0x7788},
        {device_op::video_write, 0x3C000A, 0x2700},
    };
    EXPECT_EQ(devices::calls, expected);
}

TEST_F(Cpu, reset_reads_the_vectors_and_keeps_the_counters) {
    store32(system_rom, 0, 0x0010F300);
    store32(system_rom, 4, 0x00C00402);
    rebuild_bus();
    // Registers, flags and the stop state get leftovers that a reset has to wipe, while the three
    // counters below get values that it has to preserve.
    for (uint32_t& d : cpu_state.d_reg) d = 0xDEAD;
    cpu_state.other_sp = 0x1234;
    cpu_state.stopped = 1;
    cpu_state.flag_t = cpu_state.flag_c = 1;
    cpu_state.cycles = 777;
    cpu_state.native_instructions = 55;
    cpu_state.run_target = 999;
    cpu_reset();
    EXPECT_EQ(cpu_state.a_reg[7], 0x10F300u);
    EXPECT_EQ(cpu_state.pc, 0xC00402u);
    EXPECT_EQ(m68k::compose_sr(cpu_state), 0x2700);
    EXPECT_EQ(cpu_state.other_sp, 0u);
    EXPECT_EQ(cpu_state.stopped, 0);
    EXPECT_EQ(cpu_state.d_reg[3], 0u);
    EXPECT_EQ(cpu_state.cycles, 777);
    EXPECT_EQ(cpu_state.native_instructions, 55u);
    EXPECT_EQ(cpu_state.run_target, 999);
}

TEST_F(Cpu, reset_reads_through_the_slow_path_when_page_zero_is_null) {
    read_pages[0] = nullptr;
    cpu_reset();
    EXPECT_EQ(cpu_state.a_reg[7], 0xFFFFFFFFu);  // unmapped: all ones
    EXPECT_EQ(cpu_state.pc, 0xFFFFFFFFu);
    bus_log_begin();  // under logging the saved page answers, word by word
    cpu_reset();
    const bus_log_entry* log;
    // Two longwords read as words make four entries, at addresses 0, 2, 4 and 6: first the stack
    // pointer, then the PC.
    ASSERT_EQ(bus_log_end(&log), 4u);
    EXPECT_EQ(log[0].address, 0u);
    EXPECT_EQ(log[3].address, 6u);
}

}  // namespace
