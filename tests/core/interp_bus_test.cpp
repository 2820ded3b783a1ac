// The interpreter's memory callbacks and the state exchange.
#include <gtest/gtest.h>

#include "lib/m68k_interp/m68k_interp.h"
#include "tests/core/core_fixture.h"
#include "tests/core/fake_interp.h"

namespace {

class InterpBus : public core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        fake_interp::clear();
    }
};

TEST_F(InterpBus, word_and_long_reads_make_the_address_even) {
    // The value is stored high byte first, so the byte at the odd address is FE, while a word read
    // there drops bit 0 and gives CAFE.
    interp_write_16(0x100000, 0xCAFE);
    EXPECT_EQ(interp_read_16(0x100001), 0xCAFEu);
    EXPECT_EQ(interp_read_pcrel_16(0x100001), 0xCAFEu);
    EXPECT_EQ(interp_read_8(0x100001), 0xFEu);
    EXPECT_EQ(interp_read_pcrel_8(0x100000), 0xCAu);
    // The odd address is rounded down for writes too: the long lands at 0x100004, with its low
    // word at 0x100006.
    interp_write_32(0x100005, 0x01020304);
    EXPECT_EQ(interp_read_32(0x100004), 0x01020304u);
    EXPECT_EQ(interp_read_pcrel_32(0x100004), 0x01020304u);
    EXPECT_EQ(interp_read_imm_32(0x100004), 0x01020304u);
    EXPECT_EQ(interp_read_dasm_16(0x100006), 0x0304u);
}

TEST_F(InterpBus, long_reads_look_up_each_word_page) {
    // The long at 0x10FFFE has its low word at 0x110000, in the next 64 KB page. That word first
    // shows what was written at 0x100000, then the substitute page's bytes 33 44. A lookup made
    // once for the whole long would miss the change.
    interp_write_16(0x10FFFE, 0x1111);
    interp_write_16(0x100000, 0x2222);
    EXPECT_EQ(interp_read_32(0x10FFFE), 0x11112222u);
    uint8_t other[0x10000] = {0x33, 0x44};
    read_pages[0x11] = other;
    EXPECT_EQ(interp_read_32(0x10FFFE), 0x11113344u);
    EXPECT_EQ(interp_read_imm_32(0x10FFFE), 0x11113344u);
    EXPECT_EQ(interp_read_dasm_32(0x10FFFE), 0x11113344u);
    // Restores the page table, which must not keep pointing at the local array.
    rebuild_bus();
    // the low word of a long at the top of the address space wraps to 0
    EXPECT_EQ(interp_read_32(0xFFFFFE), 0xFFFF0000u | (system_tag >> 16));
}

TEST_F(InterpBus, null_pages_go_to_the_slow_paths) {
    // A long reaches the device as two word writes, high word first.
    interp_write_32(0x3C0000, 0xAABBCCDD);
    interp_write_8(0x000000, 0x12);  // dropped
    devices::io_values[0x320001] = 0x5A;
    EXPECT_EQ(interp_read_8(0x320001), 0x5Au);
    std::vector<device_call> expected = {
        {device_op::video_write, 0x3C0000, 0xAABB},
        {device_op::video_write, 0x3C0002, 0xCCDD},
        {device_op::io_read, 0x320001, 0x5A},
    };
    EXPECT_EQ(devices::calls, expected);
    EXPECT_EQ(interp_read_32(0), system_tag);
}

TEST_F(InterpBus, compare_mode_fetches_instructions_without_the_bus) {
    verify_compare = 1;
    // With an empty native log, an access checked against it would have nothing to match. The
    // fetches must therefore leave both the log count and the mismatch message untouched.
    native_log = nullptr;
    native_log_len = native_log_pos = 0;
    interp_log_count = 0;
    verify_message_set = 0;
    EXPECT_EQ(interp_read_imm_16(0x320000), 0xFFFFu);
    EXPECT_EQ(interp_read_imm_16(0x001002), 0x1000u);
    EXPECT_EQ(interp_read_imm_32(0x001000), 0x00001000u);
    EXPECT_EQ(interp_read_dasm_16(0x3C0000), devices::video_value(0x3C0000));
    verify_compare = 0;
    EXPECT_EQ(interp_log_count, 0u);
    EXPECT_EQ(verify_message_set, 0);
    ASSERT_EQ(devices::calls.size(), 1u);  // only the disassembler's read
}

TEST_F(InterpBus, compare_mode_answers_from_the_native_log) {
    // An entry is a write flag, a size in bytes, an address and a value. Each long access below
    // uses up two word entries, so the four accesses consume 2 + 2 + 1 + 1 = 6.
    const bus_log_entry log[] = {
        {0, 2, 0x100000, 0x1234}, {0, 2, 0x100002, 0x5678}, {1, 2, 0x3C0000, 0x00AA},
        {1, 2, 0x3C0002, 0x00BB}, {0, 1, 0x320001, 0x42},   {1, 1, 0x300001, 0x01},
    };
    verify_compare = 1;
    native_log = log;
    native_log_len = 6;
    native_log_pos = 0;
    interp_log_count = 0;
    verify_message_set = 0;
    EXPECT_EQ(interp_read_pcrel_32(0x100000), 0x12345678u);
    interp_write_32(0x3C0000, 0x00AA00BB);
    EXPECT_EQ(interp_read_8(0x320001), 0x42u);
    interp_write_8(0x300001, 0x101);  // only the low byte counts
    verify_compare = 0;
    EXPECT_EQ(native_log_pos, 6u);
    EXPECT_EQ(verify_message_set, 0);
    EXPECT_EQ(interp_log_count, 6u);
    EXPECT_EQ(interp_log[0].value, 0u);  // reads are logged with 0
    EXPECT_EQ(interp_log[3].value, 0xBBu);
    EXPECT_EQ(interp_log[5].value, 0x01u);
    // Reads were answered from the log and writes only compared with it, so no device was touched
    // a second time.
    EXPECT_TRUE(devices::calls.empty());
}

struct exchange_case {
    uint16_t sr;
    uint8_t stopped;
    uint8_t pending;
    uint32_t level;
};

TEST_F(InterpBus, exchange_round_trip_keeps_the_state) {
    // The presented level is that of the highest pending request: vblank gives 1, timer 2 and
    // reset 3. The SR values cover user and supervisor mode, on which the choice of active stack
    // pointer depends.
    const exchange_case cases[] = {
        {0x2700, 0, 0, 0},
        {0x0015, 1, irq_vblank | irq_reset, 3},
        {0xA31F, 0, irq_timer | irq_vblank, 2},
        {0x001A, 0, irq_vblank, 1},
    };
    for (const exchange_case& c : cases) {
        clear_core_state();
        fake_interp::clear();
        cpu_set_sr(c.sr);
        for (int r = 0; r < 8; ++r) {
            // Each register gets a value of its own, such as 0x22220001 for D1, so swapped
            // registers would show.
            cpu_state.d_reg[r] = 0x11110000u * (r + 1) + r;
            cpu_state.a_reg[r] = 0x00220000u + 0x100u * r;
        }
        cpu_state.other_sp = 0x10ABCD;
        cpu_state.pc = 0xC00402;
        cpu_state.stopped = c.stopped;
        cpu_state.cycles = 12345;
        pending_irq = c.pending;
        struct cpu_state before = cpu_state;

        cpu_state_to_interp();
        EXPECT_EQ(interp_active, 1);
        EXPECT_EQ(fake_interp::presented_level, c.level);
        EXPECT_EQ(fake_interp::reg[15], before.a_reg[7]);
        // other_sp is the stack pointer of the mode the CPU is not in: the user one when the S bit
        // is set.
        uint32_t other_reg = (c.sr & 0x2000) ? interp_reg_usp : interp_reg_isp;
        EXPECT_EQ(interp_get_reg(nullptr, other_reg), before.other_sp);
        EXPECT_EQ(fake_interp::stopped, c.stopped);
        // The filler exposes a field that the way back fails to write. The three fields restored
        // next are put back by hand, as the test does not expect the exchange to carry them.
        memset(&cpu_state, 0x5A, sizeof cpu_state);
        cpu_state.cycles = before.cycles;
        cpu_state.native_instructions = before.native_instructions;
        cpu_state.run_target = before.run_target;
        cpu_state_from_interp();
        EXPECT_EQ(interp_active, 0);
        EXPECT_TRUE(same_cpu_state(cpu_state, before)) << std::hex << c.sr;
    }
}

}  // namespace
