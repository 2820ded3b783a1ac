// Verify replay against a scripted interpreter: the decision, the report
// texts and the native result standing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/m68k_interp/m68k_interp.h"
#include "tests/core/core_fixture.h"
#include "tests/core/fake_interp.h"

namespace {

// The dispatch table gets native_routine, one fixed plain function, so a test changes what the
// block does by assigning this body. A std::function is needed because some bodies capture loop
// variables.
std::function<void()> native_body;

void native_routine() { native_body(); }

// The native side of a block: adds its charge first, then accesses memory
// through the page tables like generated code.
void charge(uint64_t instructions) {
    // Each instruction costs 4 cycles, the same as the steps scripted for the interpreter.
    // charge(2) therefore adds 8 cycles, and the instruction count is what the report header
    // prints.
    cpu_state.cycles += 4 * static_cast<int64_t>(instructions);
    cpu_state.native_instructions += instructions;
}

class Verify : public core_fixture {
protected:
    // Gives every case the same start: a cleared script, verify switched on, and one block at
    // 0x1000. Tests that loop over cases call this again, because they expect exactly one mismatch
    // per case and need the counters back at zero.
    void SetUp() override {
        core_fixture::SetUp();
        fake_interp::clear();
        entry_table_row row{0x1000, native_routine};
        dispatch_init(&row, 1, 0);
        set_verify(1);
        // Supervisor mode with interrupt mask 7 and all condition flags clear. This is the source
        // of the "interp 2700" in the expected SR lines, since a replay that leaves SR alone ends
        // with the value from before the block.
        cpu_set_sr(0x2700);
        cpu_state.a_reg[7] = 0x10F000;
        cpu_state.pc = 0x1000;
    }

    // Runs the block at 0x1000 once and returns what it printed.
    std::string run_block() {
        testing::internal::CaptureStderr();
        // The target lies one cycle ahead and every native body charges at least 4, so the loop
        // ends after a single block. A body that charged nothing would not reach the target.
        execute_until(cpu_state.cycles + 1);
        return testing::internal::GetCapturedStderr();
    }

    // Builds the tail of an expected report, one line per replayed step. The opcode word is read
    // from the bus, so the expected text does not depend on what the fixture keeps at those
    // addresses.
    static std::string pcs(std::initializer_list<uint32_t> list) {
        std::string text;
        for (uint32_t pc : list) {
            char line[64];
            snprintf(line, sizeof line, "    %06X  op%04X\n", pc, bus_read16(pc));
            text += line;
        }
        return text;
    }
};

using fake_interp::program;
using fake_interp::reg;

TEST_F(Verify, a_matching_block_prints_nothing_and_keeps_the_native_result) {
    native_body = [] {
        charge(2);
        bus_write16(0x100000, 0x1234);
        cpu_state.d_reg[1] = bus_read16(0x100002);
        cpu_state.pc = 0x1100;
    };
    bus_write16(0x100002, 0x00EE);
    // A script entry gives the next PC, the cycles and an action, so this replay goes 0x1000,
    // 0x1004, 0x1100. Its write and its read pair up in order with the two native accesses, and it
    // ends on the PC that native set.
    program[0x1000] = {0x1004, 4, [] { interp_write_16(0x100000, 0x1234); }};
    program[0x1004] = {0x1100, 4, [] { reg[1] = interp_read_16(0x100002); }};
    EXPECT_EQ(run_block(), "");
    EXPECT_EQ(stat_verify_blocks, 1u);
    EXPECT_EQ(stat_verify_mismatches, 0u);
    EXPECT_EQ(stat_native_blocks, 1u);
    EXPECT_EQ(stat_native_instructions, 2u);
    EXPECT_EQ(cpu_state.pc, 0x1100u);
    EXPECT_EQ(cpu_state.d_reg[1], 0xEEu);
    EXPECT_EQ(cpu_state.cycles, 8);
    EXPECT_EQ(bus_read16(0x100000), 0x1234);
    EXPECT_EQ(fake_interp::presented_history.back(), 0u);  // no interrupt in a replay
    // The block must leave neither logging nor comparing switched on, and the page table entry
    // must be present again, or accesses after the block would still take the verify path.
    EXPECT_EQ(verify_compare, 0);
    EXPECT_EQ(bus_logging, 0);
    EXPECT_NE(read_pages[0x10], nullptr);
}

TEST_F(Verify, read_where_native_wrote) {
    native_body = [] {
        charge(2);
        bus_write16(0x100000, 0x1234);
        cpu_state.d_reg[0] = 5;
        cpu_state.pc = 0x1100;
    };
    // RAM already holds native's 0x1234 when this runs, yet the expected D0 is 0: a read that
    // meets a logged write gets 0, not the memory content. D0 then differs from native's 5, which
    // adds the register line.
    program[0x1000] = {0x1002, 4, [] { reg[0] = interp_read_16(0x100000); }};
    program[0x1002] = {0x1100, 4, nullptr};
    EXPECT_EQ(run_block(),
              "[verify] MISMATCH in block entered at $001000 (2 instructions)\n"
              "  bus: interpreter read16 $100000 where native did write16 $100000\n"
              "    native W16 $100000=1234         interp R16 $100000=0\n"
              "  D0 native 00000005 interp 00000000\n" +
                  pcs({0x1000, 0x1002}));
    EXPECT_EQ(cpu_state.d_reg[0], 5u);
    EXPECT_EQ(stat_verify_mismatches, 1u);
}

TEST_F(Verify, bus_messages) {
    struct message_case {
        std::function<void()> native;
        std::function<void()> interp;
        // The text after "bus: ". Values are printed for both sides when the interpreter wrote and
        // for neither when it read, which is why a native read shows "=0" in one case and no value
        // in others.
        const char* message;
    } cases[] = {
        {[] { charge(1); }, [] { interp_read_16(0x100000); },
         "interpreter read16 $100000 after native's last access"},
        {[] { charge(1); }, [] { interp_write_8(0x100001, 7); },
         "interpreter write8 $100001=7 after native's last access"},
        {[] {
             charge(1);
             bus_write16(0x100000, 0x1234);
         },
         [] { interp_write_16(0x100000, 0x1235); },
         "interpreter write16 $100000=1235 where native did write16 $100000=1234"},
        {[] {
             charge(1);
             bus_read8(0x100001);
         },
         [] { interp_write_16(0x100000, 0xAB); },
         "interpreter write16 $100000=AB where native did read8 $100001=0"},
        {[] {
             charge(1);
             bus_read8(0x100001);
         },
         [] { interp_read_8(0x100000); },
         "interpreter read8 $100000 where native did read8 $100001"},
        {[] {
             charge(1);
             bus_read16(0x100000);
         },
         [] { interp_read_8(0x100000); },
         "interpreter read8 $100000 where native did read16 $100000"},
        {[] {
             charge(1);
             bus_read8(0x100000);
         },
         [] { interp_read_16(0x100000); },
         "interpreter read16 $100000 where native did read8 $100000"},
        {[] {
             // Address and value agree here, so the width alone has to make the difference.
             charge(1);
             bus_write8(0x100000, 0);
         },
         [] { interp_write_16(0x100000, 0); },
         "interpreter write16 $100000=0 where native did write8 $100000=0"},
        {[] {
             charge(1);
             // The first three reads match one by one, so the shortfall shows up only when the
             // totals, 3 and 4, are compared after the replay.
             for (uint32_t a : {0x100000u, 0x100002u, 0x100004u, 0x100006u}) bus_read16(a);
         },
         [] {
             for (uint32_t a : {0x100000u, 0x100002u, 0x100004u}) interp_read_16(a);
         },
         "interpreter made 3 accesses, native 4"},
    };
    for (const message_case& c : cases) {
        SetUp();
        // One expected message prints the byte native read at $100001 as 0, so the word is set
        // before the block runs.
        bus_write16(0x100000, 0);
        // Captures the current case by reference, which holds because run_block calls the body
        // within the same iteration.
        native_body = [&] {
            c.native();
            cpu_state.pc = 0x1100;
        };
        program[0x1000] = {0x1100, 4, c.interp};
        std::string report = run_block();
        EXPECT_NE(report.find(std::string("  bus: ") + c.message + "\n"), std::string::npos)
            << report;
        EXPECT_EQ(stat_verify_mismatches, 1u);
    }
}

// The lines go by register number, D before A within a number, so D1 and A1 come before D3. PC,
// the other stack pointer and SR follow, whatever order native changed them in.
TEST_F(Verify, register_lines_in_order) {
    native_body = [] {
        charge(1);
        cpu_state.d_reg[3] = 0x33;
        cpu_state.a_reg[1] = 0x11;
        cpu_state.d_reg[1] = 0x10;
        cpu_state.other_sp = 0x10E000;
        cpu_state.flag_c = 1;
        // T is bit 15, so native's SR prints as 8000 + 2700 + 1 = A701. Neither T nor the high PC
        // byte would cause a report alone, but once another field differs both are printed in
        // full.
        cpu_state.flag_t = 1;
        cpu_state.pc = 0x01001100;  // differs only above bit 23
    };
    program[0x1000] = {0x1100, 4, nullptr};
    EXPECT_EQ(run_block(),
              "[verify] MISMATCH in block entered at $001000 (1 instructions)\n"
              "  D1 native 00000010 interp 00000000\n"
              "  A1 native 00000011 interp 00000000\n"
              "  D3 native 00000033 interp 00000000\n"
              "  PC native 1001100 interp 001100\n"
              "  other SP native 0010E000 interp 00000000\n"
              "  SR native A701 interp 2700 (XNZVC)\n" +
                  pcs({0x1000}));
}

TEST_F(Verify, each_compared_field_alone_is_a_mismatch) {
    // Each case changes one field and expects just that line. For SR, mask 3 turns 2700 into 2300,
    // clearing S gives 0700 and setting X adds 10 to make 2710.
    struct field_case {
        void (*change)();
        const char* line;
    } cases[] = {
        {[] { cpu_state.other_sp = 0x10E000; }, "  other SP native 0010E000 interp 00000000\n"},
        {[] { cpu_state.int_mask = 3; }, "  SR native 2300 interp 2700 (XNZVC)\n"},
        {[] { cpu_state.flag_s = 0; }, "  SR native 0700 interp 2700 (XNZVC)\n"},
        {[] { cpu_state.flag_x = 1; }, "  SR native 2710 interp 2700 (XNZVC)\n"},
        {[] { cpu_state.a_reg[7] = 0x10EFFC; }, "  A7 native 0010EFFC interp 0010F000\n"},
    };
    for (const field_case& c : cases) {
        SetUp();
        native_body = [&] {
            charge(1);
            c.change();
            cpu_state.pc = 0x1100;
        };
        program[0x1000] = {0x1100, 4, nullptr};
        EXPECT_EQ(run_block(), "[verify] MISMATCH in block entered at $001000 (1 instructions)\n" +
                                   std::string(c.line) + pcs({0x1000}));
        EXPECT_EQ(stat_verify_mismatches, 1u) << c.line;
    }
}

TEST_F(Verify, differences_in_t_or_pc_high_bits_alone_are_no_mismatch) {
    native_body = [] {
        charge(1);
        cpu_state.flag_t = 1;
        // Only the low 24 bits count: 0xFF001100 and the interpreter's 0x1100 are the same address
        // on the 68000 bus.
        cpu_state.pc = 0xFF001100;
    };
    program[0x1000] = {0x1100, 4, nullptr};
    EXPECT_EQ(run_block(), "");
    EXPECT_EQ(stat_verify_mismatches, 0u);
    EXPECT_EQ(cpu_state.flag_t, 1);  // the native result stands
    EXPECT_EQ(cpu_state.pc, 0xFF001100u);
}

TEST_F(Verify, listing_shows_the_first_64_pairs) {
    native_body = [] {
        charge(1);
        for (uint32_t i = 0; i < 70; ++i) bus_write8(0x100000 + i, static_cast<uint8_t>(i));
        cpu_state.pc = 0x1100;
    };
    program[0x1000] = {0x1100, 4, [] {
                           // Every read is a mismatch, because native wrote at these addresses,
                           // but the replay carries on and logs all 100. The bus line names only
                           // the first one, and each read is listed with the value 0.
                           for (uint32_t i = 0; i < 100; ++i) interp_read_8(0x100000 + i);
                       }};
    std::string report = run_block();
    EXPECT_EQ(interp_log_count, 100u);
    std::string expected =
        "[verify] MISMATCH in block entered at $001000 (1 instructions)\n"
        "  bus: interpreter read8 $100000 where native did write8 $100000\n";
    for (uint32_t j = 0; j < 64; ++j) {
        char line[128];
        char native_text[48];
        // The native text is padded to 24 columns so that the interpreter side lines up. j stays
        // below 64, so it equals the byte written and needs no masking.
        snprintf(native_text, sizeof native_text, "W8 $%06X=%X", 0x100000 + j, j);
        snprintf(line, sizeof line, "    native %-24s interp R8 $%06X=0\n", native_text,
                 0x100000 + j);
        expected += line;
    }
    expected += pcs({0x1000});
    EXPECT_EQ(report, expected);
}

TEST_F(Verify, listing_leaves_a_missing_side_empty) {
    // The first pair matches, and the second interpreter write has no native partner. Registers
    // agree, so the extra access alone makes this a mismatch, and the native column of that pair
    // is filled with blanks.
    native_body = [] {
        charge(1);
        bus_write16(0x100000, 1);
        cpu_state.pc = 0x1100;
    };
    program[0x1000] = {0x1100, 4, [] {
                           interp_write_16(0x100000, 1);
                           interp_write_16(0x100002, 2);
                       }};
    EXPECT_EQ(run_block(),
              "[verify] MISMATCH in block entered at $001000 (1 instructions)\n"
              "  bus: interpreter write16 $100002=2 after native's last access\n"
              "    native W16 $100000=1            interp W16 $100000=1\n"
              "    native                          interp W16 $100002=2\n" +
                  pcs({0x1000}));
}

TEST_F(Verify, stop_ends_the_replay_early_and_the_native_stop_stands) {
    native_body = [] {
        charge(3);
        cpu_state.d_reg[0] = 1;
        cpu_set_sr(0x2000);
        cpu_state.stopped = 1;
        cpu_state.pc = 0x1008;
    };
    program[0x1000] = {0x1002, 4, [] { reg[0] = 1; }};
    // The final true marks a stopping step. The replay ends after 2 of the 3 charged instructions,
    // and the shorter run is not itself a mismatch. The action sets SR to 0x2000 to agree with
    // native.
    program[0x1002] = {0x1008, 4, [] { fake_interp::sr = 0x2000; }, true};
    EXPECT_EQ(run_block(), "");
    EXPECT_EQ(fake_interp::budgets.size(), 2u);  // s = 2 of n = 3
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_EQ(cpu_state.cycles, 12);
}

// Native ends stopped while the scripted step does not stop, and still nothing is reported.
TEST_F(Verify, a_native_stop_is_not_compared) {
    native_body = [] {
        charge(1);
        cpu_state.stopped = 1;
        cpu_state.pc = 0x1004;
    };
    program[0x1000] = {0x1004, 4, nullptr};
    EXPECT_EQ(run_block(), "");
    EXPECT_EQ(cpu_state.stopped, 1);
}

TEST_F(Verify, the_pc_listing_keeps_the_last_48_steps) {
    native_body = [] {
        charge(50);
        // The wrong D7 is there only to force a report, since the listing is printed for
        // mismatches alone.
        cpu_state.d_reg[7] = 1;
        cpu_state.pc = 0x1064;
    };
    std::string report = run_block();  // 50 NOPs from 0x1000
    std::string expected =
        "[verify] MISMATCH in block entered at $001000 (50 instructions)\n"
        "  D7 native 00000001 interp 00000000\n";
    // Of 50 steps the first two, 0x1000 and 0x1002, drop out. The listing runs from 0x1004 to
    // 0x1062, oldest first, and the PC ends at 0x1000 + 50 * 2 = 0x1064.
    for (uint32_t step = 2; step < 50; ++step) expected += pcs({0x1000 + 2 * step});
    EXPECT_EQ(report, expected);
}

// The block returns to its own entry, so each run_block executes it again. D0 keeps native's value
// between runs and the replay never adds the 1, so all 21 runs mismatch; they are all counted, but
// the last prints nothing.
TEST_F(Verify, only_the_first_20_mismatches_are_reported) {
    native_body = [] {
        charge(1);
        cpu_state.d_reg[0] += 1;
        cpu_state.pc = 0x1000;
    };
    program[0x1000] = {0x1000, 4, nullptr};
    std::string all;
    for (int i = 0; i < 21; ++i) all += run_block();
    EXPECT_EQ(stat_verify_mismatches, 21u);
    EXPECT_EQ(stat_verify_blocks, 21u);
    size_t reports = 0;
    for (size_t at = all.find("[verify] MISMATCH"); at != std::string::npos;
         at = all.find("[verify] MISMATCH", at + 1))
        ++reports;
    EXPECT_EQ(reports, 20u);
    EXPECT_EQ(cpu_state.d_reg[0], 21u);
}

// A 16-bit device read reaches the device as two byte reads, 0x81 and 0x07, which make 0x8107. Had
// the replay gone to the device as well, there would be four calls, and a register that changes
// when read would have been disturbed.
TEST_F(Verify, a_device_is_read_once_and_the_replay_gets_the_logged_value) {
    devices::io_values[0x320000] = 0x81;
    devices::io_values[0x320001] = 0x07;
    native_body = [] {
        charge(1);
        cpu_state.d_reg[0] = bus_read16(0x320000);
        cpu_state.pc = 0x1100;
    };
    program[0x1000] = {0x1100, 4, [] { reg[0] = interp_read_16(0x320000); }};
    EXPECT_EQ(run_block(), "");
    EXPECT_EQ(cpu_state.d_reg[0], 0x8107u);
    EXPECT_EQ(devices::calls.size(), 2u);  // the two bytes, once
}

TEST_F(Verify, a_bank_switch_in_a_block_acts_at_once_and_stays) {
    build_bus(0x300000);
    native_body = [] {
        charge(2);
        // The read on the next line must already see the new bank, so the switch cannot wait until
        // the block ends. The image words hold their own offset: 0x00200000 has the upper half
        // 0x0020, which is what D0 receives.
        bus_write8(0x2FFFF1, 1);
        cpu_state.d_reg[0] = bus_read16(0x200000);
        cpu_state.pc = 0x1100;
    };
    program[0x1000] = {0x1002, 4, [] { interp_write_8(0x2FFFF1, 1); }};
    program[0x1002] = {0x1100, 4, [] { reg[0] = interp_read_16(0x200000); }};
    EXPECT_EQ(run_block(), "");
    EXPECT_EQ(cpu_state.d_reg[0], 0x0020u);  // image offset 0x200000
    EXPECT_EQ(bank_offset, 0x100000u);
    EXPECT_EQ(bus_read32(0x200000), 0x200000u);
}

TEST_F(Verify, an_exception_inside_a_block_is_logged_and_replayed) {
    native_body = [] {
        charge(1);
        cpu_exception(32, 0x1002);
    };
    // With action_sets_pc the action supplies the next PC itself, through reg[16]. Its accesses
    // must come in the same order as those of cpu_exception: return address at 0x10EFFC, SR at
    // 0x10EFFA, then the vector for exception 32 at 32 * 4 = 0x80.
    program[0x1000] = {action_sets_pc, 4, [] {
                           // the interpreter's own exception entry
                           reg[15] -= 4;
                           interp_write_32(reg[15], 0x1002);
                           reg[15] -= 2;
                           interp_write_16(reg[15], 0x2700);
                           reg[16] = interp_read_32(0x80);
                       }};
    EXPECT_EQ(run_block(), "");
    EXPECT_EQ(cpu_state.a_reg[7], 0x10F000u - 6);
    EXPECT_EQ(bus_read32(0x10F000 - 4), 0x1002u);
}

}  // namespace
