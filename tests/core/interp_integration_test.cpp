// The core against the real interpreter: exchange, miss handling,
// interpreter-only runs and verify replay of hand-written routines.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/irq.h"
#include "lib/m68k_interp/m68k_cycles.h"
#include "lib/m68k_interp/m68k_interp.h"
#include "tests/core/core_fixture.h"

namespace {

// A test places machine code with code, adds routines to rows, calls install to hand the table to
// the dispatcher, then start_at and execute_until. Rows pushed after install need another install.
class InterpIntegration : public core_fixture {
protected:
    std::vector<entry_table_row> rows;

    void SetUp() override {
        core_fixture::SetUp();
        rows.clear();
    }

    // Places 68000 words at `address` of the P-ROM image and rebuilds the map.
    void code(uint32_t address, std::initializer_list<uint16_t> words) {
        // The words go straight into the ROM image one after another, not over the bus.
        for (uint16_t w : words) {
            store16(p_rom, address, w);
            address += 2;
        }
        rebuild_bus();
    }

    void install(int interp_only = 0) { dispatch_init(rows.data(), rows.size(), interp_only); }

    // Supervisor mode, mask `mask`, stacks in work RAM, PC at `pc`.
    void start_at(uint32_t pc, int mask = 7) {
        // Mask 7 gives SR 0x2700, which holds off the maskable levels 1 to 6, so by default a
        // pending request does not interrupt the code under test.
        cpu_set_sr(static_cast<uint16_t>(0x2000 | mask << 8));
        cpu_state.a_reg[7] = 0x10F000;
        cpu_state.other_sp = 0x10E000;
        cpu_state.pc = pc;
    }

    std::vector<uint32_t> uncovered() const {
        return std::vector<uint32_t>(uncovered_entries, uncovered_entries + uncovered_count);
    }

    std::string run_captured(int64_t target) {
        testing::internal::CaptureStderr();
        execute_until(target);
        return testing::internal::GetCapturedStderr();
    }
};

// A routine that only ends the slice: used where a miss must stop.
int stopper_calls;
// Pushing cycles past the target makes execute_until return after this routine. The PC is not
// moved, so a test can still see where it was entered.
void stopper() {
    ++stopper_calls;
    cpu_state.cycles = cpu_state.run_target + 1000;
}

TEST_F(InterpIntegration, exchange_round_trip) {
    install();
    // Supervisor mode, user mode, and user mode with the trace bit set, each both running and
    // stopped.
    for (uint16_t sr : {uint16_t(0x2704), uint16_t(0x0013), uint16_t(0x8311)}) {
        for (uint8_t stopped : {uint8_t(0), uint8_t(1)}) {
            clear_core_state();
            cpu_set_sr(sr);
            for (int r = 0; r < 8; ++r) {
                cpu_state.d_reg[r] = 0x01010101u * (r + 1);
                cpu_state.a_reg[r] = 0x00100000u + 0x10u * r;
            }
            cpu_state.other_sp = 0x0010ABCC;
            cpu_state.pc = 0x00C00402;
            cpu_state.stopped = stopped;
            struct cpu_state before = cpu_state;
            cpu_state_to_interp();
            EXPECT_EQ(interp_active, 1);
            EXPECT_EQ(interp_get_reg(nullptr, interp_reg_a7), before.a_reg[7]);
            EXPECT_EQ(interp_get_reg(nullptr, (sr & 0x2000) ? interp_reg_usp : interp_reg_isp),
                      before.other_sp);
            EXPECT_EQ(interp_is_stopped(), stopped);
            // Zeroing the state proves that what comes back was held by the interpreter.
            memset(&cpu_state, 0, sizeof cpu_state);
            cpu_state_from_interp();
            EXPECT_EQ(interp_active, 0);
            EXPECT_TRUE(same_cpu_state(cpu_state, before)) << std::hex << sr << " " << int(stopped);
        }
    }
}

TEST_F(InterpIntegration, miss_handling_records_entries_and_stops_at_a_routine) {
    code(0x1000, {0x7005,    // MOVEQ #5,D0
                  0x5280,    // ADDQ.L #1,D0
                  0x601A});  // BRA.S $1020
    code(0x1020, {0x60E6});  // BRA.S $1008
    code(0x1008, {0x4E71});  // NOP
    rows.push_back({0x100A, stopper});
    install();
    stopper_calls = 0;
    start_at(0x1000);
    execute_until(1000);
    // The start and the two branch targets are recorded, but not $1002 or $1004, which are reached
    // by falling through. The five instructions are MOVEQ, ADDQ, two BRAs and the NOP; $100A has a
    // routine, so interpretation stops there.
    EXPECT_EQ(uncovered(), (std::vector<uint32_t>{0x1000, 0x1020, 0x1008}));
    EXPECT_EQ(stat_interpreted_instructions, 5u);
    EXPECT_EQ(cpu_state.d_reg[0], 6u);
    EXPECT_EQ(stopper_calls, 1);
    // The stopper adds 1000 to the target of 1000.
    EXPECT_EQ(cpu_state.cycles, 2000);
    EXPECT_EQ(stat_native_blocks, 1u);
}

TEST_F(InterpIntegration, miss_cycles_follow_the_interpreter) {
    code(0x1000, {0x7005, 0x5280, 0x601A});
    code(0x1020, {0x60E6});
    code(0x1008, {0x4E71, 0x4E71});
    rows.push_back({0x100C, stopper});
    install();
    start_at(0x1000);
    execute_until(36);  // 4 + 8 + 10 + 10 + 4: reached after the first NOP
    EXPECT_EQ(cpu_state.cycles, 36);
    // The budget is used up before the routine at $100C is reached, so the PC rests on the second
    // NOP, not yet run.
    EXPECT_EQ(cpu_state.pc, 0x100Au);
}

TEST_F(InterpIntegration, interpreted_stop_and_the_interrupt_that_ends_it) {
    code(0x1000, {0x4E72, 0x2000});  // STOP #$2000
    // 0x64 is the level 1 autovector, the one the vblank request uses.
    store32(system_rom, 0x64, 0x3000);
    rebuild_bus();
    rows.push_back({0x3000, stopper});
    install();
    start_at(0x1000);
    execute_until(100);
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_EQ(cpu_state.pc, 0x1004u);
    EXPECT_EQ(cpu_state.int_mask, 0);
    // With nothing pending, a stopped CPU idles up to the target.
    EXPECT_EQ(cpu_state.cycles, 100);
    pending_irq = irq_vblank;
    stopper_calls = 0;
    execute_until(200);
    EXPECT_EQ(stopper_calls, 1);
    EXPECT_EQ(cpu_state.stopped, 0);
    // The interrupt stacks the address after the four-byte STOP, so the program would resume
    // there.
    EXPECT_EQ(bus_read32(0x10F000 - 4), 0x1004u);
}

TEST_F(InterpIntegration, rte_that_lowers_the_mask_takes_the_presented_interrupt) {
    code(0x1000, {0x4E73});  // RTE
    store32(system_rom, 0x64, 0x3000);
    rebuild_bus();
    rows.push_back({0x3000, stopper});
    rows.push_back({0x1100, stopper});
    install();
    start_at(0x1000);
    // The frame is the SR word and then the return PC, six bytes in all. RTE leaves the stack
    // pointer at 0x10F000, which is why the interrupt's own return address is found just below it.
    cpu_state.a_reg[7] = 0x10EFFA;
    bus_write16(0x10EFFA, 0x2000);  // SR with mask 0
    bus_write32(0x10EFFC, 0x1100);
    pending_irq = irq_vblank;  // presented as level 1; the mask 7 holds it off
    stopper_calls = 0;
    execute_until(100);
    EXPECT_EQ(stat_interpreted_instructions, 1u);
    // Both $3000 and $1100 hold the stopper, so the count alone does not tell which one ran. The
    // mask of 1 and the stacked $1100 show that the interrupt came before the routine at $1100.
    EXPECT_EQ(stopper_calls, 1);
    EXPECT_EQ(cpu_state.int_mask, 1);
    EXPECT_EQ(bus_read32(0x10F000 - 4), 0x1100u);  // the interrupt's return address
}

TEST_F(InterpIntegration, interpreter_only_run_reaches_the_target_and_counts_nothing) {
    code(0x1000, {0x5280, 0x60FC});  // loop: ADDQ.L #1,D0; BRA.S loop
    // An interpreter-only run has to pass over this routine; calling it would end the run at once
    // and leave D0 unchanged.
    rows.push_back({0x1000, stopper});
    install(1);
    start_at(0x1000);
    execute_until(180000);
    EXPECT_GE(cpu_state.cycles, 180000);
    EXPECT_LT(cpu_state.cycles, 180000 + 18);
    // One pass is 8 + 10 = 18 cycles, with the ADDQ first. Stopping after an ADDQ adds 8 cycles
    // and one more count, and the + 10 rounds that case up: 18 cycles give 28 / 18 = 1, and 26
    // give 36 / 18 = 2.
    EXPECT_EQ(cpu_state.d_reg[0], (cpu_state.cycles + 10) / 18);
    EXPECT_EQ(stat_interpreted_instructions + stat_native_blocks + uncovered_count, 0u);
}

void lower_to_100(uint32_t, uint16_t) { lower_run_target(100); }

TEST_F(InterpIntegration, lowered_target_ends_an_interpreter_budget) {
    code(0x1000, {0x33C0, 0x003C, 0x0006,  // MOVE.W D0,$3C0006
                  0x5280, 0x60FC});        // loop: ADDQ.L #1,D0; BRA.S loop
    install(1);
    devices::on_video_write = lower_to_100;
    start_at(0x1000);
    execute_until(50000);
    // The write happens while the interpreter is working on a budget meant for 50000 cycles.
    // Lowering the target has to cut that slice short, or the loop would run on far past 100; the
    // allowance of 18 is one pass of the loop.
    EXPECT_EQ(cpu_state.run_target, 100);
    EXPECT_GE(cpu_state.cycles, 100);
    EXPECT_LT(cpu_state.cycles, 100 + 18);
}

void raise_timer(uint32_t, uint16_t) { irq_raise(irq_timer); }
void clear_vblank(uint32_t, uint16_t) { irq_clear(irq_vblank); }

// A device that raises or clears a request while the interpreter runs: the
// interpreter sees the new level at once, so the mask dropped by the next
// instruction lets in what is pending then and nothing else.
TEST_F(InterpIntegration, a_request_changed_inside_a_slice_reaches_the_interpreter) {
    struct request_case {
        const char* name;
        uint8_t pending;
        void (*device)(uint32_t, uint16_t);
        bool taken;
    };
    const request_case cases[] = {
        {"raised", 0, raise_timer, true},
        {"cleared", irq_vblank, clear_vblank, false},
    };
    // The run starts with mask 7, so a request changed by the first instruction cannot act until
    // the second one lowers the mask to 0.
    code(0x1000, {0x33C0, 0x003C, 0x0006,  // MOVE.W D0,$3C0006
                  0x46FC, 0x2000,          // MOVE #$2000,SR
                  0x60FE});                // BRA.S *
    code(0x3000, {0x7E01, 0x60FE});        // MOVEQ #1,D7; BRA.S *
    store32(system_rom, 0x64, 0x3000);
    // Levels 1 and 2 share a handler, so an interrupt of either level would set D7. The mask
    // checked below tells them apart: the timer leaves 2.
    store32(system_rom, 0x68, 0x3000);
    rebuild_bus();
    for (const request_case& c : cases) {
        // No routines are installed, so with interp_only at 0 the same code runs through miss
        // handling instead.
        for (int interp_only : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (interp_only ? ", interpreter only" : ", miss"));
            clear_core_state();
            install(interp_only);
            devices::on_video_write = c.device;
            start_at(0x1000);
            pending_irq = c.pending;
            execute_until(200);
            EXPECT_EQ(cpu_state.d_reg[7], c.taken ? 1u : 0u);
            EXPECT_EQ(cpu_state.int_mask, c.taken ? 2 : 0);
            if (c.taken) {
                EXPECT_EQ(bus_read32(0x10F000 - 4), 0x100Au);  // right after the SR write
            }
        }
    }
}

std::vector<int64_t> device_times;

void note_write_time(uint32_t, uint16_t) { device_times.push_back(cpu_state.cycles); }

void note_read_time(uint32_t) { device_times.push_back(cpu_state.cycles); }

TEST_F(InterpIntegration, devices_see_cycles_to_the_end_of_the_accessing_instruction) {
    code(0x1000, {0x7005,                          // MOVEQ #5,D0              4
                  0x33C0, 0x003C, 0x0006,          // MOVE.W D0,$3C0006       16
                  0x4E71,                          // NOP                      4
                  0x23C0, 0x003C, 0x0000,          // MOVE.L D0,$3C0000       20: two words
                  0x1239, 0x0030, 0x0000,          // MOVE.B $300000,D1       16
                  0x48F9, 0x0003, 0x003C, 0x0008,  // MOVEM.L D0-D1,$3C0008   32: four words
                  0x60FE});                        // BRA.S *
    for (int interp_only : {1, 0}) {
        SCOPED_TRACE(interp_only ? "interpreter-only run" : "miss handling");
        clear_core_state();
        install(interp_only);
        devices::on_video_write = note_write_time;
        devices::on_io_read = note_read_time;
        device_times.clear();
        start_at(0x1000);
        cpu_state.cycles = 1000;
        execute_until(2000);
        // Starting from 1000, the MOVEQ ends at 1004 and the MOVE.W at 1020. The NOP brings it to
        // 1024, the MOVE.L to 1044, the MOVE.B to 1060 and the MOVEM to 1092. Each word of a
        // multi-word access sees the same end time.
        EXPECT_EQ(device_times,
                  (std::vector<int64_t>{1020, 1044, 1044, 1060, 1092, 1092, 1092, 1092}));
        EXPECT_GE(cpu_state.cycles, 2000);
        // The closing BRA takes 10 cycles, so the target is overshot by less than that.
        EXPECT_LT(cpu_state.cycles, 2010);
    }
}

// ---- verify replay of routines written by the routine contract

void set_nz_long(uint32_t v) {
    // X is left alone, as MOVE and MOVEQ do not change it; an instruction that does must set
    // flag_x itself.
    cpu_state.flag_n = v >> 31;
    cpu_state.flag_z = v == 0;
    cpu_state.flag_v = 0;
    cpu_state.flag_c = 0;
}

void set_nz_word(uint16_t v) {
    cpu_state.flag_n = v >> 15;
    cpu_state.flag_z = v == 0;
    cpu_state.flag_v = 0;
    cpu_state.flag_c = 0;
}

// Call this before the instruction's bus accesses, so that a device sees the cycles up to the end
// of the instruction, as it does under the interpreter.
void charge(uint16_t opcode) {
    cpu_state.cycles += m68k_opcode_cycles(opcode);
    cpu_state.native_instructions += 1;
}

int add_amount = 1;  // a deliberate translation fault when not 1

// 0x1000: MOVEQ #5,D0; MOVE.W D0,(A0); ADDQ.L #1,D0; MOVE.L (A0),D1; RTS
void block_at_1000() {
    // The body is valid only from its first instruction, so another entry PC is fatal rather than
    // run with the wrong effects.
    if (cpu_state.pc != 0x1000) fatal_bad_entry(cpu_state.pc);
    charge(0x7005);
    cpu_state.d_reg[0] = 5;
    set_nz_long(5);
    charge(0x3080);
    bus_write16(cpu_state.a_reg[0], 5);
    set_nz_word(5);
    charge(0x5280);
    cpu_state.d_reg[0] += add_amount;
    // Clearing V and C is right for this ADDQ because 5 + 1 neither carries nor overflows. ADDQ
    // also copies the carry to X, hence the line after.
    set_nz_long(cpu_state.d_reg[0]);
    cpu_state.flag_x = 0;
    charge(0x2210);
    cpu_state.d_reg[1] = bus_read32(cpu_state.a_reg[0]);
    set_nz_long(cpu_state.d_reg[1]);
    charge(0x4E75);
    cpu_state.pc = bus_read32(cpu_state.a_reg[7]);
    cpu_state.a_reg[7] += 4;
}

// The ROM words and block_at_1000 describe the same five instructions, and verify compares the
// routine's result with the interpreter's. A change to one needs the same change to the other.
class VerifyIntegration : public InterpIntegration {
protected:
    void SetUp() override {
        InterpIntegration::SetUp();
        code(0x1000, {0x7005, 0x3080, 0x5280, 0x2210, 0x4E75});
        rows.push_back({0x1000, block_at_1000});
        rows.push_back({0x2000, stopper});
        install();
        set_verify(1);
        start_at(0x1000);
        cpu_state.a_reg[0] = 0x100100;
        // Pushes $2000 by hand as the return address that the block's RTS pops.
        cpu_state.a_reg[7] -= 4;
        bus_write32(cpu_state.a_reg[7], 0x2000);
        // MOVE.L (A0) reads the 0005 the block has just written together with this word, giving
        // 0x0005BEEF in D1.
        bus_write16(0x100102, 0xBEEF);
        add_amount = 1;
    }
};

TEST_F(VerifyIntegration, a_correct_block_matches) {
    // The block alone uses more than 10 cycles, so the run ends before the routine at $2000 is
    // called.
    EXPECT_EQ(run_captured(10), "");
    EXPECT_EQ(stat_verify_blocks, 1u);
    EXPECT_EQ(stat_verify_mismatches, 0u);
    EXPECT_EQ(cpu_state.d_reg[1], 0x0005BEEFu);
    EXPECT_EQ(cpu_state.pc, 0x2000u);
    EXPECT_EQ(stat_native_instructions, 5u);
}

TEST_F(VerifyIntegration, a_faulty_block_is_reported_and_its_result_stands) {
    // The routine now gets 5 + 2 = 7 where the interpreter gets 5 + 1 = 6.
    add_amount = 2;
    std::string report = run_captured(10);
    EXPECT_EQ(report.rfind("[verify] MISMATCH in block entered at $001000 (5 instructions)\n"
                           "  D0 native 00000007 interp 00000006\n"
                           "    001000  ",
                           0),
              0u)
        << report;
    for (const char* pc : {"    001002  ", "    001004  ", "    001006  ", "    001008  "})
        EXPECT_NE(report.find(pc), std::string::npos) << report;
    // Verification reports the difference but goes on with the native state.
    EXPECT_EQ(cpu_state.d_reg[0], 7u);
    EXPECT_EQ(stat_verify_mismatches, 1u);
}

// 0x1000: MOVE.W $320000,D0; MOVE.B #1,$2FFFF1; MOVE.W $200000,D1; STOP #$2000
void device_block() {
    if (cpu_state.pc != 0x1000) fatal_bad_entry(cpu_state.pc);
    charge(0x3039);
    uint16_t w = bus_read16(0x320000);
    // A word move to a data register replaces the low half and keeps the upper one.
    cpu_state.d_reg[0] = (cpu_state.d_reg[0] & 0xFFFF0000) | w;
    set_nz_word(w);
    charge(0x13FC);
    bus_write8(0x2FFFF1, 1);
    cpu_state.flag_n = cpu_state.flag_z = cpu_state.flag_v = cpu_state.flag_c = 0;
    charge(0x3239);
    // This read has to come after the byte write at $2FFFF1, which switches the bank that $200000
    // shows.
    w = bus_read16(0x200000);
    cpu_state.d_reg[1] = (cpu_state.d_reg[1] & 0xFFFF0000) | w;
    set_nz_word(w);
    charge(0x4E72);
    cpu_set_sr(0x2000);
    cpu_state.stopped = 1;
    // The block is 12 words long, so the PC after the STOP is 0x1000 + 24 = 0x1018.
    cpu_state.pc = 0x1018;
}

TEST_F(VerifyIntegration, device_read_bank_switch_and_stop_in_one_block) {
    build_bus(0x300000);
    code(0x1000, {0x3039, 0x0032, 0x0000, 0x13FC, 0x0001, 0x002F, 0xFFF1, 0x3239, 0x0020, 0x0000,
                  0x4E72, 0x2000});
    // The row from SetUp ties $1000 to block_at_1000, which no longer matches the code there, so
    // the table is replaced and installed again.
    rows.clear();
    rows.push_back({0x1000, device_block});
    install();
    // Also resets the stack pointer that SetUp had moved down for its return address, and leaves
    // mask 7 until the STOP loads its own SR.
    start_at(0x1000);
    devices::io_values[0x320000] = 0x12;
    devices::io_values[0x320001] = 0x34;
    EXPECT_EQ(run_captured(1000), "");
    EXPECT_EQ(stat_verify_mismatches, 0u);
    // The interpreter's replay takes the value from the native run's log instead of reading the
    // device again, which could change the device's state.
    EXPECT_EQ(devices::calls.size(), 2u);  // the device word once, two bytes
    EXPECT_EQ(cpu_state.d_reg[0], 0x1234u);
    EXPECT_EQ(cpu_state.d_reg[1], 0x0020u);  // bank 1: image offset 0x200000
    EXPECT_EQ(bank_offset, 0x100000u);
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_EQ(cpu_state.cycles, 1000);  // idled to the target after the block
}

}  // namespace
