// The routine contract, checked on routines translated at build time from
// hand-assembled programs and run through the core with the real
// interpreter behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/executor.h"
#include "core/interp_bus.h"
#include "lib/m68k_interp/m68k_ops.h"
#include "recompiled/entry_table.h"
#include "tests/core/device_doubles.h"
#include "tests/recompiler/contract_programs.h"

namespace {

// A7 at the start of each case. A routine that pops exactly the pushed return address ends with A7
// here again, and an exception frame lies just below it.
constexpr uint32_t stack_top = 0x10F000;

// Written by the two video write hooks below and cleared in SetUp, so one case never sees the
// counts of another.
std::vector<int64_t> cycles_at_video_writes;
int video_writes_before_lowering;

void note_video_write(uint32_t, uint16_t) { cycles_at_video_writes.push_back(cpu_state.cycles); }

void lower_at_third_write(uint32_t, uint16_t) {
    // Equality makes this fire once, at the third write only; later writes leave the target alone.
    if (++video_writes_before_lowering == 3) lower_run_target(cpu_state.cycles);
}

class RoutineContract : public testing::Test {
protected:
    std::vector<uint8_t> p_rom = contract::p_rom_image();
    std::vector<uint8_t> system_rom = contract::system_rom_image();

    // Tests with a table of cases call this again at the top of each case, so it must reset
    // everything a case can change. Registers, cycles and run_target all become zero; a case sets
    // its own values afterwards.
    void SetUp() override {
        memset(&cpu_state, 0, sizeof cpu_state);
        pending_irq = 0;
        interp_active = 0;
        set_verify(0);
        stat_native_blocks = stat_native_instructions = stat_interpreted_instructions = 0;
        stat_verify_blocks = stat_verify_mismatches = 0;
        devices::clear();
        cycles_at_video_writes.clear();
        video_writes_before_lowering = 0;
        bus_config config{p_rom.data(), p_rom.size(), system_rom.data(), 1};
        bus_init(&config);
        dispatch_init(entry_table, entry_table_count, 0);
        cpu_set_sr(0x2700);
        // Both stack pointers are set after cpu_set_sr, so these values stand whatever the change
        // of SR did to them.
        cpu_state.a_reg[7] = stack_top;
        cpu_state.other_sp = 0x10E000;
    }

    // A return address on the stack, as a caller leaves it.
    void push_return(uint32_t address) {
        // Predecrement, as a 68000 push does: the address lies at stack_top - 4, and RTS brings A7
        // back to stack_top.
        cpu_state.a_reg[7] -= 4;
        bus_write32(cpu_state.a_reg[7], address);
    }

    // Calls the routine that holds pc, as the executor does.
    void call_routine(uint32_t pc) {
        // The routine takes no argument, so the entry has to be in cpu_state.pc before the call.
        // This matters where one routine has several entries, such as loop and loop_head.
        cpu_state.pc = pc;
        recompiled_routine* routine = routine_lookup(pc);
        // A failed assertion returns from this helper only; the calling test goes on with its own
        // checks.
        ASSERT_NE(routine, nullptr) << std::hex << pc;
        routine();
    }
};

TEST_F(RoutineContract, pcs_that_are_no_entry_run_as_the_interpreter_runs_them) {
    // Odd neighbours of a one-entry and of a two-entry routine, and entries
    // with bits above bit 23 set: no routine is entered there; the
    // interpreter runs them, and native code takes over at the next entry.
    const struct {
        uint32_t pc;
        uint64_t native_blocks;  // the park routine after the RTS, or none in a loop
    } cases[] = {{0x1401, 1}, {0x1003, 0}, {0x01001000, 0}, {0x01001400, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc);
        struct outcome {
            std::vector<uint32_t> registers;
            int64_t cycles;
            std::vector<device_call> calls;
        } runs[2];
        // The index doubles as the mode: runs[0] may use routines, runs[1] is the interpreter
        // alone and serves as the reference.
        for (int interp_only : {0, 1}) {
            SetUp();
            // Has to follow SetUp, which initialises the dispatch with routines enabled.
            dispatch_init(entry_table, entry_table_count, interp_only);
            push_return(contract::park);
            cpu_state.pc = c.pc;
            execute_until(2000);
            // The block count is checked only where routines may run. From 0x1401 the interpreter
            // reaches the RTS and the park routine makes the count 1; from 0x1003 it stays in the
            // loop until cycle 2000, so the count is 0.
            if (!interp_only) {
                EXPECT_EQ(stat_native_blocks, c.native_blocks);
            }
            runs[interp_only] = {{cpu_state.d_reg[0], cpu_state.a_reg[7], cpu_state.pc,
                                  m68k::compose_sr(cpu_state), cpu_state.stopped},
                                 cpu_state.cycles,
                                 devices::calls};
        }
        EXPECT_EQ(runs[0].registers, runs[1].registers);
        EXPECT_EQ(runs[0].cycles, runs[1].cycles);
        EXPECT_EQ(runs[0].calls, runs[1].calls);
    }
}

TEST_F(RoutineContract, loop_entered_past_the_target_runs_once_and_stops_at_its_head) {
    const struct {
        uint32_t entry;
        uint32_t head;
        int64_t first_cycles, first_instructions;  // entry to the head's deadline test
        int64_t again_cycles, again_instructions;  // one more pass from the head
    } cases[] = {
        {contract::loop, contract::loop_head, 4 + 8 + 10, 3, 8 + 10, 2},
        {contract::loop_head, contract::loop_head, 8 + 10, 2, 8 + 10, 2},
        {contract::dbra, contract::dbra_head, 4 + 4 + 10, 3, 4 + 10, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry);
        SetUp();
        // The deadline is already reached on entry, yet a routine tests it only at a backward
        // branch, so one pass still runs. From loop that is MOVEQ 4, ADDQ.L 8 and BRA 10, ending
        // at 5022.
        cpu_state.cycles = cpu_state.run_target = 5000;
        call_routine(c.entry);
        EXPECT_EQ(cpu_state.pc, c.head);
        EXPECT_EQ(cpu_state.cycles, 5000 + c.first_cycles);
        EXPECT_EQ(int64_t(cpu_state.native_instructions), c.first_instructions);
        // Kept from the first call, since the second call changes the live registers.
        const uint32_t d0 = cpu_state.d_reg[0], d1 = cpu_state.d_reg[1], d2 = cpu_state.d_reg[2];

        // Resumes at the loop head, where the first call left pc. The MOVEQ before the head must
        // not run again, or the counters below would start over.
        call_routine(cpu_state.pc);
        EXPECT_EQ(cpu_state.pc, c.head);
        EXPECT_EQ(cpu_state.cycles, 5000 + c.first_cycles + c.again_cycles);
        EXPECT_EQ(int64_t(cpu_state.native_instructions),
                  c.first_instructions + c.again_instructions);
        // DBRA counts D1 from 5 to 4 and then 3, while D2 gains 1 each pass. The other entries
        // count D0 up from 0, which SetUp provides when the entry is loop_head and the MOVEQ is
        // skipped.
        if (c.entry == contract::dbra) {
            EXPECT_EQ(d1, 4u);
            EXPECT_EQ(cpu_state.d_reg[1], 3u);
            EXPECT_EQ(cpu_state.d_reg[2], d2 + 1);
        } else {
            EXPECT_EQ(d0, 1u);
            EXPECT_EQ(cpu_state.d_reg[0], 2u);
        }
    }
}

TEST_F(RoutineContract, straight_path_runs_past_the_target_to_its_exit) {
    cpu_state.cycles = cpu_state.run_target = 700;
    call_routine(contract::straight);
    EXPECT_EQ(cpu_state.pc, contract::lone_rts);
    // The forward BRA.S makes no deadline test, so all five instructions run and the total is 732.
    // The JMP ends the routine with pc at lone_rts, whose RTS is not executed.
    EXPECT_EQ(cpu_state.cycles, 700 + 4 + 4 + 10 + 4 + 10);
    EXPECT_EQ(cpu_state.native_instructions, 5u);
    EXPECT_EQ(cpu_state.d_reg[0], 1u);
    EXPECT_EQ(cpu_state.d_reg[1], 2u);
    EXPECT_EQ(cpu_state.d_reg[2], 3u);
}

TEST_F(RoutineContract, slow_path_device_sees_cycles_to_the_end_of_the_accessing_instruction) {
    devices::on_video_write = note_video_write;
    cpu_state.cycles = 100;
    cpu_state.run_target = 1000000;
    push_return(contract::park);
    call_routine(contract::device);
    // MOVEQ 4 pending, MOVE.W D0,(xxx).L 16; then MOVE.W #imm,(xxx).L 20.
    EXPECT_EQ(cycles_at_video_writes, (std::vector<int64_t>{100 + 4 + 16, 100 + 4 + 16 + 20}));
    // Asserted rather than expected because the next lines index the list.
    ASSERT_EQ(devices::calls.size(), 2u);
    EXPECT_EQ(devices::calls[0].value, 0u);
    EXPECT_EQ(devices::calls[1].value, 0x1234u);
    EXPECT_EQ(cpu_state.cycles, 100 + 4 + 16 + 20 + 16);
    EXPECT_EQ(cpu_state.pc, contract::park);
}

TEST_F(RoutineContract, loop_leaves_at_its_next_backward_branch_after_a_device_lowers_the_target) {
    devices::on_video_write = lower_at_third_write;
    cpu_state.pc = contract::lowered;
    execute_until(1000000);
    // Three passes of 16 + 8 + 10; the target fell to 84 at the third write.
    EXPECT_EQ(cpu_state.d_reg[1], 3u);
    // The third write comes at 2 * 34 + 16 = 84. The ADDQ.L and the BRA.S of that pass still run,
    // adding 18, before the branch sees the lowered target and leaves at 102.
    EXPECT_EQ(cpu_state.pc, contract::lowered);
    EXPECT_EQ(cpu_state.cycles, 3 * 34);
    EXPECT_EQ(cpu_state.run_target, 84);
    // All three passes belong to a single entry into the routine, three instructions each.
    EXPECT_EQ(stat_native_blocks, 1u);
    EXPECT_EQ(stat_native_instructions, 9u);
}

TEST_F(RoutineContract, charges_sum_at_exits) {
    const struct {
        uint32_t entry;
        // For dbra, D1 starts at 5 and the loop ends when its low word passes below zero, so there
        // are six passes: 1 + 6 + 6 + 1 = 14 instructions and 108 cycles.
        int64_t cycles;
        uint64_t instructions;
    } cases[] = {
        // MOVEQ 4, 6 x ADDQ.W 4, 5 x DBRA taken 10, DBRA expired 14, RTS 16
        {contract::dbra, 4 + 6 * 4 + 5 * 10 + 14 + 16, 14},
        // ADD.W 4, MOVE.B 4, SUBQ.B 4, MOVE.W (A0) 8, RTS 16
        {contract::widths, 4 + 4 + 4 + 8 + 16, 5},
        {contract::lone_rts, 16, 1},
        // CHK.W D2,D6 in bounds 10, RTS 16
        {contract::chk, 10 + 16, 2},
        // MOVEM.L with empty lists: 8 to memory, 12 from memory; RTS 16
        {contract::empty_movem, 8 + 12 + 16, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry);
        SetUp();
        // A0 gives widths and empty_movem a RAM address. D2 is the upper bound for chk, whose D6
        // is still 0 from SetUp and so within 0 to 5.
        cpu_state.a_reg[0] = 0x100000;
        cpu_state.d_reg[2] = 5;
        cpu_state.cycles = 40;
        cpu_state.run_target = 1000000;
        push_return(contract::park);
        call_routine(c.entry);
        EXPECT_EQ(cpu_state.pc, contract::park);
        EXPECT_EQ(cpu_state.a_reg[7], stack_top);
        EXPECT_EQ(cpu_state.cycles, 40 + c.cycles);
        EXPECT_EQ(cpu_state.native_instructions, c.instructions);
    }
}

TEST_F(RoutineContract, exception_exits_add_34_for_the_exception) {
    const struct {
        uint32_t entry;
        int64_t own_cycles;  // the instructions' charges before the exception
        uint64_t instructions;
        // TRAP, the zero divide and CHK push the address after the instruction; the illegal, line
        // A and line F opcodes push their own address.
        uint32_t pushed_pc;
        // TRAP #3 uses vector 32 + 3 = 35, so pc ends at 0x1E8C.
        uint32_t vector;
    } cases[] = {
        {contract::trap, 4 + 4, 2, contract::trap + 4, 35},
        {contract::divide, 144, 1, contract::divide + 4, 5},
        {contract::illegal, 4, 1, contract::illegal, 4},
        {contract::line_a, 4, 1, contract::line_a, 10},
        {contract::line_f0, 0, 1, contract::line_f0, 11},
        {contract::line_ff, 4, 1, contract::line_ff, 11},
        {contract::invalid, 0, 1, contract::invalid, 4},
        {contract::chk, 10, 1, contract::chk + 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.entry);
        SetUp();
        cpu_state.d_reg[1] = 0x00012345;
        cpu_state.d_reg[2] = 5;
        cpu_state.d_reg[6] = 0xFFFF;  // CHK: negative, out of bounds
        // Set beforehand so that a routine which wrongly clears them is noticed.
        cpu_state.flag_x = cpu_state.flag_z = 1;
        cpu_state.cycles = 10;
        cpu_state.run_target = 1000000;
        call_routine(c.entry);
        EXPECT_EQ(cpu_state.pc, contract::handler_of(c.vector));
        EXPECT_EQ(cpu_state.cycles, 10 + c.own_cycles + 34);
        EXPECT_EQ(cpu_state.native_instructions, c.instructions);
        // The frame is 6 bytes: SR at stack_top - 6 and the PC at stack_top - 4.
        ASSERT_EQ(cpu_state.a_reg[7], stack_top - 6);
        EXPECT_EQ(bus_read32(stack_top - 4), c.pushed_pc);
        EXPECT_EQ(cpu_state.d_reg[1], 0x00012345u) << "a zero divide leaves the register";
        EXPECT_EQ(cpu_state.flag_x, 1);
        // Z is checked for the divide alone, since other programs may change it: the MOVEQ #7 in
        // trap clears it. None of them writes X.
        if (c.entry == contract::divide) {
            EXPECT_EQ(cpu_state.flag_z, 1) << "a zero divide leaves the flags";
        }
    }
}

TEST_F(RoutineContract, byte_and_word_results_keep_the_upper_register_bits) {
    // The operands make the low parts wrap: 0x0001 + 0xFFFF gives 0x0000 with a carry that must
    // not reach 0x1234, and 0x00 - 1 gives 0xFF with a borrow that must not reach 0x556677.
    cpu_state.d_reg[0] = 0x12340001;
    cpu_state.d_reg[1] = 0xABCDFFFF;
    cpu_state.d_reg[2] = 0x99999911;
    cpu_state.d_reg[3] = 0xAABBCCDD;
    cpu_state.d_reg[4] = 0x55667700;
    cpu_state.d_reg[5] = 0x9999AAAA;
    cpu_state.a_reg[0] = 0x100000;
    bus_write16(0x100000, 0x8234);
    cpu_state.run_target = 1000;
    push_return(contract::park);
    call_routine(contract::widths);
    EXPECT_EQ(cpu_state.d_reg[0], 0x12340000u);
    EXPECT_EQ(cpu_state.d_reg[3], 0xAABBCC11u);
    EXPECT_EQ(cpu_state.d_reg[4], 0x556677FFu);
    EXPECT_EQ(cpu_state.d_reg[5], 0x99998234u);
    // Flags of the last flag-setting instruction, MOVE.W: N from bit 15.
    EXPECT_EQ(cpu_state.flag_n, 1);
    EXPECT_EQ(cpu_state.flag_z, 0);
    EXPECT_EQ(cpu_state.flag_c, 0);
    // MOVE.W clears C but leaves X, so the borrow is still visible here.
    EXPECT_EQ(cpu_state.flag_x, 1) << "SUBQ.B borrow";
}

TEST_F(RoutineContract, longs_across_a_page_boundary_take_each_word_from_its_page) {
    // The long at 0x10FFFE has its high word at the end of one page and its low word at the start
    // of the next. The program loads it into D0 before storing D1 over it, so both directions are
    // tested on the same address.
    bus_write16(0x10FFFE, 0x1122);
    bus_write16(0x110000, 0x3344);
    cpu_state.d_reg[1] = 0xAABBCCDD;
    cpu_state.a_reg[0] = 0x100104;
    cpu_state.run_target = 1000;
    push_return(contract::park);
    call_routine(contract::straddle);
    EXPECT_EQ(cpu_state.d_reg[0], 0x11223344u);
    EXPECT_EQ(bus_read16(0x10FFFE), 0xAABBu);
    EXPECT_EQ(bus_read16(0x110000), 0xCCDDu);
    EXPECT_EQ(bus_read32(0x100100), 0xAABBCCDDu) << "-(A0) long within one page";
    EXPECT_EQ(cpu_state.a_reg[0], 0x100100u);
    EXPECT_EQ(cpu_state.pc, contract::park);
}

TEST_F(RoutineContract, routines_match_the_interpreter_under_verify_replay) {
    for (uint32_t entry : contract::seeds()) {
        // Programs that return reach park through the pushed address.
        if (entry == contract::park) continue;
        SCOPED_TRACE(testing::Message() << std::hex << entry);
        SetUp();
        set_verify(1);
        cpu_state.a_reg[0] = 0x100000;
        cpu_state.d_reg[2] = 5;
        // Within the bound of 5 in D2, so chk passes here and returns.
        cpu_state.d_reg[6] = 3;
        push_return(contract::park);
        cpu_state.pc = entry;
        testing::internal::CaptureStderr();
        // The limit also ends programs that never return: illegal pushes its own address, so the
        // handler's RTE leads back to it again and again.
        execute_until(3000);
        const std::string messages = testing::internal::GetCapturedStderr();
        set_verify(0);
        // Without at least one verified block, zero mismatches would prove nothing.
        EXPECT_GT(stat_verify_blocks, 0u);
        EXPECT_EQ(stat_verify_mismatches, 0u) << messages;
    }
}

}  // namespace
