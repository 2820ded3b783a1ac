// Dispatch tables and the executor, driven through a scripted interpreter.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/irq.h"
#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/m68k_ops.h"
#include "tests/core/core_fixture.h"
#include "tests/core/fake_interp.h"

namespace {

// A native block: checks its entry, then adds its charge and exits.
struct block_script {
    uint32_t entry;
    uint32_t next_pc;
    int64_t cycles;
    uint64_t instructions;
    int calls;
    int64_t cycles_at_entry;
    uint16_t sr_at_entry;
    uint32_t sp_at_entry;
    // Raised after the block has charged its cycles and moved the PC, so an interrupt taken next
    // pushes next_pc as its return address.
    uint8_t raises_irq;  // requests raised on exit, as a device write would
    void (*on_exit)();   // runs after the block has moved the PC on; may be null
};
block_script blocks[6];

// A routine takes no arguments, so each script needs a function of its own; the template parameter
// ties the function to its slot in blocks. The state at entry is saved before anything is charged,
// which lets tests see the cycle count, SR and stack that the executor handed over.
template <int id>
void block() {
    block_script& b = blocks[id];
    // The entry check comes first because a routine holds code for certain addresses only. Being
    // called with another PC means a broken table, and the call ends the process.
    if (cpu_state.pc != b.entry) fatal_bad_entry(cpu_state.pc);
    ++b.calls;
    b.cycles_at_entry = cpu_state.cycles;
    b.sr_at_entry = m68k::compose_sr(cpu_state);
    b.sp_at_entry = cpu_state.a_reg[7];
    cpu_state.cycles += b.cycles;
    cpu_state.native_instructions += b.instructions;
    cpu_state.pc = b.next_pc;
    if (b.raises_irq) irq_raise(b.raises_irq);
    if (b.on_exit) b.on_exit();
}

recompiled_routine* const block_routines[] = {block<0>, block<1>, block<2>,
                                              block<3>, block<4>, block<5>};

// A test adds blocks, calls install() to build the dispatch tables from them, then sets the CPU
// state and runs execute_until(). Rows added after install() have no effect until it is called
// again.
class Executor : public core_fixture {
protected:
    std::vector<entry_table_row> rows;

    // Some tests call this again to start a fresh case. It resets the scripts but not rows, so
    // rows of earlier cases remain and a later row for the same address replaces them.
    void SetUp() override {
        core_fixture::SetUp();
        fake_interp::clear();
        for (block_script& b : blocks) b = block_script{};
    }

    // Block `id` entered at `entry`, exiting to `next_pc` after its charge.
    void add_block(int id, uint32_t entry, uint32_t next_pc, int64_t cycles = 1000,
                   uint64_t instructions = 3) {
        blocks[id].entry = entry;
        blocks[id].next_pc = next_pc;
        blocks[id].cycles = cycles;
        blocks[id].instructions = instructions;
        // Row order matters, since of two rows with the same entry the later one is used.
        rows.push_back({entry, block_routines[id]});
    }

    void install(int interp_only = 0) { dispatch_init(rows.data(), rows.size(), interp_only); }

    // Autovector of `level` pointing at `handler`.
    void set_autovector(int level, uint32_t handler) {
        // Autovectors are longwords from 0x60 + 4 * level, so level 2 is at 0x68. The bus is
        // rebuilt after the ROM has been changed.
        store32(system_rom, 0x60 + 4 * level, handler);
        rebuild_bus();
    }

    std::vector<uint32_t> uncovered() const {
        return std::vector<uint32_t>(uncovered_entries, uncovered_entries + uncovered_count);
    }

    uint64_t profile_count(uint32_t address) const {
        // A slot with a zero count is empty. Testing the count first keeps an empty slot from
        // passing as a match for its address field.
        for (const profile_slot& s : miss_profile)
            if (s.instructions != 0 && s.address == address) return s.instructions;
        return 0;
    }
};

TEST_F(Executor, dispatch_init_starts_the_interpreter_even_without_rows) {
    int before = fake_interp::init_calls;
    // Overwritten so that the right CPU type afterwards can only come from install().
    fake_interp::selected_cpu = 0;
    install();
    EXPECT_EQ(fake_interp::init_calls, before + 1);
    EXPECT_EQ(fake_interp::selected_cpu, interp_cpu_68000);
}

// Entries are accepted in 0x000000 to 0x0FFFFF, 0x200000 to 0x2FFFFF and 0xC00000 to 0xC1FFFF. The
// lookup compares the whole 32-bit PC and does not fold mirrors or high bits.
TEST_F(Executor, routine_lookup_finds_exact_entries_in_three_ranges) {
    add_block(0, 0x000400, 0);
    add_block(1, 0x2FFFFE, 0);
    add_block(2, 0xC01234, 0);
    add_block(3, 0xC1FFFE, 0);
    rows.push_back({0x100000, block_routines[4]});  // work RAM: skipped
    rows.push_back({0xD00000, block_routines[4]});
    rows.push_back({0xC21236, block_routines[4]});    // a system ROM mirror: skipped
    rows.push_back({0x01000500, block_routines[4]});  // bits above bit 23: skipped
    rows.push_back({0x000601, block_routines[4]});    // odd: skipped
    install();
    // Several misses probe where a skipped row would have landed had it been folded: 0xC21236 onto
    // 0xC01236, 0x01000500 onto 0x000500 and odd 0x000601 onto 0x000600.
    struct lookup_case {
        uint32_t pc;
        recompiled_routine* expected;
    } cases[] = {
        {0x000400, block<0>}, {0x2FFFFE, block<1>},  {0xC01234, block<2>},  {0xC1FFFE, block<3>},
        {0x000401, nullptr},  {0xFF000400, nullptr}, {0x01000400, nullptr}, {0x2FFFFF, nullptr},
        {0xC21234, nullptr},  {0xCE1235, nullptr},   {0xC01236, nullptr},   {0xC21236, nullptr},
        {0x000500, nullptr},  {0x000600, nullptr},   {0x000402, nullptr},   {0x100000, nullptr},
        {0xD00000, nullptr},  {0x3C0000, nullptr},
    };
    for (const lookup_case& c : cases)
        EXPECT_EQ(routine_lookup(c.pc), c.expected) << std::hex << c.pc;
}

// 0xC01234 and 0xC11234 differ only in bit 16, so a table of 64 KB would give both the same slot.
// The miss at 0xC0FFFE checks the same for the entry at 0xC1FFFE.
TEST_F(Executor, system_rom_entries_span_its_whole_128_kb) {
    add_block(0, 0xC01234, 0);
    add_block(1, 0xC11234, 0);
    add_block(2, 0xC1FFFE, 0);
    install();
    EXPECT_EQ(routine_lookup(0xC01234), block<0>);
    EXPECT_EQ(routine_lookup(0xC11234), block<1>);
    EXPECT_EQ(routine_lookup(0xC1FFFE), block<2>);
    EXPECT_EQ(routine_lookup(0xC0FFFE), nullptr);
    cpu_state.pc = 0xC11234;
    execute_until(10);
    EXPECT_EQ(blocks[1].calls, 1);
    EXPECT_EQ(uncovered_count, 0u);
}

TEST_F(Executor, a_later_duplicate_row_wins) {
    add_block(0, 0x001000, 0x2000);
    add_block(1, 0x001000, 0x2000);
    install();
    EXPECT_EQ(routine_lookup(0x1000), block<1>);
}

// The target test comes before the interrupt test: a level 3 request with mask 0 is acceptable
// here, but neither PC nor cycles may move. run_target is stored even so.
TEST_F(Executor, target_already_reached_returns_at_once) {
    install();
    pending_irq = irq_reset;
    cpu_state.int_mask = 0;
    cpu_state.cycles = 500;
    cpu_state.pc = 0x1000;
    execute_until(500);
    EXPECT_EQ(cpu_state.run_target, 500);
    EXPECT_EQ(cpu_state.cycles, 500);
    EXPECT_EQ(cpu_state.pc, 0x1000u);
    // A target in the past behaves like one just reached; the cycle count never goes back.
    execute_until(-3);
    EXPECT_EQ(cpu_state.cycles, 500);
    EXPECT_TRUE(fake_interp::budgets.empty());
}

// One round costs 30 + 20 = 50 cycles and 4 + 2 = 6 instructions. Two rounds reach 100 exactly,
// and reaching the target is enough to stop, so there is no fifth block.
TEST_F(Executor, native_blocks_run_until_the_target_and_are_counted) {
    add_block(0, 0x001000, 0x001100, 30, 4);
    add_block(1, 0x001100, 0x001000, 20, 2);
    install();
    cpu_state.pc = 0x1000;
    execute_until(100);
    EXPECT_EQ(cpu_state.cycles, 100);
    EXPECT_EQ(blocks[0].calls, 2);
    EXPECT_EQ(blocks[1].calls, 2);
    EXPECT_EQ(stat_native_blocks, 4u);
    EXPECT_EQ(stat_native_instructions, 12u);
    EXPECT_EQ(cpu_state.native_instructions, 12u);
    EXPECT_EQ(stat_interpreted_instructions, 0u);
}

TEST_F(Executor, interrupt_raised_inside_a_block_is_taken_before_the_next_one) {
    add_block(0, 0x001000, 0x001100, 10);
    add_block(1, 0x001100, 0x001000, 10);
    add_block(2, 0x002000, 0x002000, 10);  // level 2 handler
    blocks[0].raises_irq = irq_vblank;     // masked: blocks keep running
    blocks[1].raises_irq = irq_timer;
    install();
    set_autovector(2, 0x2000);
    cpu_set_sr(0x2100);
    cpu_state.a_reg[7] = 0x10F000;
    cpu_state.pc = 0x1000;
    execute_until(50);
    EXPECT_EQ(blocks[0].calls, 1);
    EXPECT_EQ(blocks[1].calls, 1);
    EXPECT_EQ(blocks[2].calls, 1);
    // Blocks 0 and 1 end at 20 cycles and the interrupt entry costs 44, so the handler starts at
    // 64. That is already past the target of 50, but a handler just entered is still dispatched
    // once.
    EXPECT_EQ(blocks[2].cycles_at_entry, 20 + 44);
    EXPECT_EQ(cpu_state.int_mask, 2);
    EXPECT_EQ(bus_read32(0x10F000 - 4), 0x1000u);  // pushed return address
}

// Blocks run back to back only while nothing needs the executor: a STOP, a
// bank switch that puts the next entry behind the bank guard, or a lowered
// run target each end the run of blocks before the next routine is called.
TEST_F(Executor, back_to_back_blocks_stop_where_the_executor_must_act) {
    // The first block ends at 992 and the second would fit in the 8 cycles left, so only the check
    // between blocks can keep it from running. A STOP idles to 1000, the bank switch interprets
    // two NOPs of 4 cycles to 1000, and the lowered target returns at 992.
    struct chain_case {
        const char* name;
        void (*on_exit)();
        uint32_t next_entry;
        int64_t cycles_after;
        uint8_t stopped_after;
        uint64_t interpreted;
        std::vector<uint32_t> uncovered;
    } cases[] = {
        {"stop", [] { cpu_state.stopped = 1; }, 0x241000, 1000, 1, 0, {}},
        {"bank switch", [] { bus_write8(0x2FFFF1, 1); }, 0x200100, 1000, 0, 2, {0x200100}},
        {"lowered target", [] { lower_run_target(cpu_state.cycles); }, 0x241000, 992, 0, 0, {}},
    };
    for (const chain_case& c : cases) {
        SetUp();
        // The bus is built for a 3 MB image, which puts ROM behind the banked window and lets the
        // write to 0x2FFFF1 change its offset.
        build_bus(0x300000);
        add_block(0, 0x240000, c.next_entry, 992, 3);
        add_block(1, c.next_entry, c.next_entry, 8, 1);
        blocks[0].on_exit = c.on_exit;
        install();
        cpu_state.pc = 0x240000;
        execute_until(1000);
        EXPECT_EQ(blocks[0].calls, 1) << c.name;
        EXPECT_EQ(blocks[1].calls, 0) << c.name;
        EXPECT_EQ(cpu_state.cycles, c.cycles_after) << c.name;
        EXPECT_EQ(cpu_state.stopped, c.stopped_after) << c.name;
        EXPECT_EQ(stat_native_blocks, 1u) << c.name;
        EXPECT_EQ(stat_native_instructions, 3u) << c.name;
        EXPECT_EQ(stat_interpreted_instructions, c.interpreted) << c.name;
        EXPECT_EQ(uncovered(), c.uncovered) << c.name;
    }
}

TEST_F(Executor, interrupt_priority_and_mask) {
    // Request bits 1, 2 and 4 stand for levels 1, 2 and 3. The highest pending level is taken, and
    // only if it is above the mask: pending 5 with mask 2 gives level 3, pending 2 with mask 2
    // gives nothing.
    struct irq_case {
        uint8_t pending;
        uint8_t mask;
        int taken_level;  // 0: none
    } cases[] = {
        {5, 2, 3}, {5, 3, 0}, {2, 2, 0}, {2, 1, 2}, {3, 0, 2}, {1, 0, 1},
        {0, 0, 0}, {7, 6, 0}, {6, 0, 3}, {6, 2, 3},  // reset and raster timer together: the reset
                                                     // wins
    };
    for (const irq_case& c : cases) {
        SetUp();
        add_block(1, 0x001000, 0x001000);  // level 1 handler
        add_block(2, 0x002000, 0x002000);
        add_block(3, 0x003000, 0x003000);
        add_block(4, 0x004000, 0x004000);  // the interrupted code
        install();
        set_autovector(1, 0x1000);
        set_autovector(2, 0x2000);
        set_autovector(3, 0x3000);
        // The mask occupies bits 8 to 10, so mask 2 gives an SR of 0x2200.
        cpu_set_sr(static_cast<uint16_t>(0x2000 | c.mask << 8));
        cpu_state.a_reg[7] = 0x10F000;
        cpu_state.pc = 0x4000;
        pending_irq = c.pending;
        execute_until(10);
        for (int level = 1; level <= 3; ++level)
            EXPECT_EQ(blocks[level].calls, level == c.taken_level ? 1 : 0)
                << "pending " << int(c.pending) << " mask " << int(c.mask) << " level " << level;
        // Target 10 is passed by one block of 1000 cycles, so exactly one block runs: the handler
        // if an interrupt is taken, otherwise the code at 0x4000.
        EXPECT_EQ(blocks[4].calls, c.taken_level ? 0 : 1);
        if (c.taken_level) {
            EXPECT_EQ(cpu_state.int_mask, c.taken_level);
        }
        // The request stays pending after entry. What keeps the handler from being interrupted
        // again at once is the mask, now equal to the level.
        EXPECT_EQ(pending_irq, c.pending);  // only the acknowledge clears it
    }
}

TEST_F(Executor, interrupt_entry_from_user_mode) {
    add_block(2, 0x002000, 0x002000);
    install();
    set_autovector(2, 0x2000);
    cpu_set_sr(0x8000 | 0x0115);    // T, mask 1, X Z C, user mode
    cpu_state.a_reg[7] = 0x10E000;  // user stack
    cpu_state.other_sp = 0x10F000;  // supervisor stack
    // There is no routine at this address and none is needed, since the interrupt is taken before
    // the PC is looked up; the value only appears in the pushed frame.
    cpu_state.pc = 0x00ABCDEE;
    cpu_state.cycles = 1000;
    pending_irq = irq_timer;
    execute_until(1010);
    EXPECT_EQ(blocks[2].calls, 1);
    EXPECT_EQ(blocks[2].cycles_at_entry, 1044);
    // From 0x8115, entry clears T, sets S and raises the mask from 1 to 2 while X, Z and C stay,
    // giving 0x2215.
    EXPECT_EQ(blocks[2].sr_at_entry, 0x2215);  // T clear, S set, mask 2
    EXPECT_EQ(blocks[2].sp_at_entry, 0x10F000u - 6);
    EXPECT_EQ(cpu_state.other_sp, 0x10E000u);
    EXPECT_EQ(bus_read16(0x10F000 - 6), 0x8115);
    EXPECT_EQ(bus_read32(0x10F000 - 4), 0x00ABCDEEu);
    EXPECT_EQ(pending_irq, irq_timer);
}

// A STOP ends only with an acceptable interrupt. Level 1 is not above mask 1, so the first slice
// just moves the clock to 5000 without running code.
TEST_F(Executor, stopped_cpu_idles_to_the_target) {
    add_block(1, 0x001000, 0x001000, 10);
    install();
    set_autovector(1, 0x1000);
    cpu_set_sr(0x2100);
    cpu_state.a_reg[7] = 0x10F000;
    cpu_state.stopped = 1;
    cpu_state.pc = 0x4000;
    pending_irq = irq_vblank;  // not above the mask
    execute_until(5000);
    EXPECT_EQ(cpu_state.cycles, 5000);
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_EQ(blocks[1].calls, 0);

    cpu_set_sr(0x2000);
    execute_until(5020);  // the interrupt ends the STOP; its handler runs now
    EXPECT_EQ(cpu_state.stopped, 0);
    EXPECT_EQ(blocks[1].calls, 1);
    EXPECT_EQ(blocks[1].cycles_at_entry, 5044);
    // No instruction ran while the CPU was stopped, so the return address is still the PC it
    // stopped at.
    EXPECT_EQ(bus_read32(0x10F000 - 4), 0x4000u);
}

// The 44 cycles of entry alone pass the target. A native handler still gets one call, ending at 44
// + 8 = 52; a handler without a routine is only listed as uncovered and is left for the next slice
// to interpret.
TEST_F(Executor, interrupt_that_reaches_the_target_still_dispatches_its_handler) {
    add_block(1, 0x001000, 0x001010, 8);
    install();
    set_autovector(1, 0x1000);
    set_autovector(2, 0x2000);  // no routine there
    cpu_set_sr(0x2000);
    cpu_state.a_reg[7] = 0x10F000;
    pending_irq = irq_vblank;
    execute_until(20);
    EXPECT_EQ(blocks[1].calls, 1);
    EXPECT_EQ(cpu_state.cycles, 52);

    // The mask is 1 after the first interrupt, so level 2 can still get in.
    pending_irq = irq_timer;
    cpu_state.cycles = 0;
    execute_until(30);
    EXPECT_EQ(cpu_state.cycles, 44);
    EXPECT_EQ(cpu_state.pc, 0x2000u);
    EXPECT_EQ(uncovered(), std::vector<uint32_t>{0x2000});
    EXPECT_EQ(stat_interpreted_instructions, 0u);
    EXPECT_EQ(profile_count(0x2000), 0u);
    EXPECT_TRUE(fake_interp::budgets.empty());
}

// The next slice resumes the routine that ended the last one without a new
// lookup, but only while the bank offset and the tables are those it was
// found with.
TEST_F(Executor, next_slice_looks_up_again_after_a_bank_switch_or_new_tables) {
    build_bus(0x300000);
    add_block(0, 0x200100, 0x200100, 100);
    install();
    cpu_state.pc = 0x200100;
    execute_until(100);
    EXPECT_EQ(blocks[0].calls, 1);
    // The PC has not changed since the last slice. Resuming the remembered routine would run
    // native code for a bank that is no longer mapped there.
    bus_write8(0x2FFFF1, 1);  // the loop head is now behind the bank guard
    execute_until(108);       // two interpreted NOPs
    EXPECT_EQ(blocks[0].calls, 1);
    EXPECT_EQ(stat_interpreted_instructions, 2u);

    rows.clear();
    add_block(0, 0x001000, 0x001000, 100);
    install();
    cpu_state.pc = 0x1000;
    execute_until(cpu_state.cycles + 100);
    rows.clear();
    add_block(1, 0x001000, 0x001000, 100);
    install();
    // Only the table differs between these two slices: the PC is still 0x1000, but its row now
    // names block 1. A remembered block 0 would raise its count to 3.
    execute_until(cpu_state.cycles + 100);
    EXPECT_EQ(blocks[0].calls, 2);
    EXPECT_EQ(blocks[1].calls, 1);
}

// Native code in 0x200000 to 0x21FFFF is used only while the bank is the one it was made for. The
// rest of the window, from 0x220000 on, stays native after a switch.
TEST_F(Executor, bank_guard_covers_the_first_128_kb_of_the_window) {
    build_bus(0x300000);
    add_block(0, 0x200100, 0x200100);
    add_block(1, 0x240000, 0x240000);
    add_block(2, 0x220000, 0x220000);
    install();
    bus_write8(0x2FFFF0, 1);
    EXPECT_EQ(routine_lookup(0x200100), nullptr);
    EXPECT_EQ(routine_lookup(0x21FFFE), nullptr);
    EXPECT_EQ(routine_lookup(0x220000), block<2>);
    cpu_state.pc = 0x200100;
    execute_until(8);  // two interpreted NOPs
    EXPECT_EQ(blocks[0].calls, 0);
    EXPECT_EQ(uncovered(), std::vector<uint32_t>{0x200100});
    EXPECT_EQ(stat_interpreted_instructions, 2u);
    cpu_state.pc = 0x240000;
    execute_until(20);
    EXPECT_EQ(blocks[1].calls, 1);
    bus_write8(0x2FFFF0, 0);
    // Writing the old bank number back lifts the guard without another install(); the table
    // entries were kept all along.
    EXPECT_EQ(routine_lookup(0x200100), block<0>);
}

// The uncovered list holds addresses where code can start, hence 0x1234, whereas the profile is
// keyed by the PC that missed.
TEST_F(Executor, odd_pc_without_a_routine_is_a_miss_at_the_even_address) {
    install();
    cpu_state.pc = 0x1235;
    execute_until(4);
    EXPECT_EQ(uncovered(), std::vector<uint32_t>{0x1234});
    EXPECT_EQ(profile_count(0x1235), 1u);  // the profile keeps the PC as it was
}

// A miss runs one instruction at a time and lists the new PC when it moves backwards or more than
// 10 bytes ahead. 0x1004 to 0x1010 is 12 ahead and is listed, 0x0FF0 to 0x0FFA is exactly 10 and
// is not. A jump to itself adds nothing, nor does one that lands on a routine, which ends the
// miss.
TEST_F(Executor, miss_records_jump_targets) {
    add_block(0, 0x003000, 0x003000, 1000);
    install();
    using fake_interp::program;
    program[0x1000] = {0x1004, 4, nullptr};
    program[0x1004] = {0x1010, 4, nullptr};  // 12 ahead: a jump target
    program[0x1010] = {0x0FF0, 4, nullptr};  // backwards
    program[0x0FF0] = {0x0FFA, 4, nullptr};  // exactly 10 ahead: not one
    program[0x0FFA] = {0x0FFC, 4, nullptr};
    // The script is a plain function pointer, so its lambda cannot capture a local. The counter is
    // static and is zeroed by hand.
    static int passes;
    passes = 0;
    program[0x0FFC] = {action_sets_pc, 4, [] {  // jumps to itself once, then on
                           fake_interp::reg[16] = passes++ ? 0x3000 : 0x0FFC;
                       }};
    cpu_state.pc = 0x1000;
    execute_until(100);
    EXPECT_EQ(uncovered(), (std::vector<uint32_t>{0x1000, 0x1010, 0x0FF0}));
    // The last instruction runs twice, which makes 7 instructions and 28 cycles. They are all
    // credited to 0x1000, where the miss began.
    EXPECT_EQ(stat_interpreted_instructions, 7u);
    EXPECT_EQ(profile_count(0x1000), 7u);
    EXPECT_EQ(blocks[0].calls, 1);  // the miss stopped at the routine
    EXPECT_EQ(cpu_state.cycles, 28 + 1000);
    EXPECT_EQ(std::count(fake_interp::budgets.begin(), fake_interp::budgets.end(), 1), 7);
}

// The instructions at 0x1000, 0x1002 and 0x1004 end at 4, 8 and 12 cycles. The target 10 falls
// inside the third, which is finished, not split.
TEST_F(Executor, miss_stops_after_the_instruction_that_reaches_the_target) {
    install();
    cpu_state.pc = 0x1000;
    cpu_state.d_reg[2] = 0x22;
    fake_interp::program[0x1004] = {0x1006, 4, [] { fake_interp::reg[2] = 0x99; }};
    execute_until(10);
    EXPECT_EQ(cpu_state.cycles, 12);
    EXPECT_EQ(cpu_state.pc, 0x1006u);
    // The script changes the interpreter's own register, so 0x99 here shows that registers are
    // copied back to cpu_state when the miss ends.
    EXPECT_EQ(cpu_state.d_reg[2], 0x99u);
    EXPECT_EQ(stat_interpreted_instructions, 3u);
    EXPECT_EQ(profile_count(0x1000), 3u);
    EXPECT_EQ(interp_active, 0);
    // the next slice continues the same code: a new miss at 0x1006
    execute_until(16);
    EXPECT_EQ(uncovered(), (std::vector<uint32_t>{0x1000, 0x1006}));
    EXPECT_EQ(profile_count(0x1006), 1u);
}

// The stop has to carry over from the interpreter to cpu_state. Otherwise the executor would go on
// interpreting at 0x1004; instead there is a single budget, and the clock jumps from 4 to 100.
TEST_F(Executor, interpreted_stop_comes_back_stopped_and_idles) {
    install();
    cpu_state.pc = 0x1000;
    fake_interp::program[0x1000] = {0x1004, 4, nullptr, true};
    execute_until(100);
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_EQ(cpu_state.pc, 0x1004u);
    EXPECT_EQ(cpu_state.cycles, 100);  // idled to the end
    EXPECT_EQ(stat_interpreted_instructions, 1u);
    EXPECT_EQ(fake_interp::budgets.size(), 1u);
}

// Plays a device that brings the next event forward to cycle 8 while the CPU is in the middle of a
// slice.
void lower_to_eight(uint32_t, uint16_t) { lower_run_target(8); }

TEST_F(Executor, lowered_target_ends_an_interpreted_slice) {
    install();
    devices::on_video_write = lower_to_eight;
    fake_interp::program[0x1000] = {0x1002, 4, [] { interp_write_16(0x3C0006, 0x10); }};
    cpu_state.pc = 0x1000;
    execute_until(1000);
    EXPECT_EQ(cpu_state.run_target, 8);
    // The writing instruction ends at 4 cycles, which is still short of the new target, so one
    // more NOP runs to 8.
    EXPECT_EQ(cpu_state.cycles, 8);
    EXPECT_EQ(fake_interp::end_slice_calls, 1);

    // interpreter only: the budget ends after the accessing instruction
    SetUp();
    install(1);
    devices::on_video_write = lower_to_eight;
    fake_interp::program[0x1000] = {0x1002, 4, [] { interp_write_16(0x3C0006, 0x10); }};
    cpu_state.pc = 0x1000;
    execute_until(1000);
    EXPECT_EQ(fake_interp::end_slice_calls, 1);
    // The first budget is the full 1000. The write cuts it short after one instruction of 4
    // cycles, and the executor asks again for just the remaining 8 - 4 = 4.
    EXPECT_EQ(fake_interp::budgets, (std::vector<int32_t>{1000, 4}));
    EXPECT_EQ(cpu_state.cycles, 8);
}

// Equal or higher targets are ignored. A lower one is always stored, but the interpreter's slice
// is ended only while interp_active is set, because otherwise there is no slice to end.
TEST_F(Executor, lower_run_target_only_lowers_and_only_ends_a_live_slice) {
    cpu_state.run_target = 100;
    interp_active = 1;
    lower_run_target(100);
    lower_run_target(200);
    EXPECT_EQ(fake_interp::end_slice_calls, 0);
    interp_active = 0;
    EXPECT_EQ(cpu_state.run_target, 100);
    lower_run_target(50);
    EXPECT_EQ(cpu_state.run_target, 50);
    EXPECT_EQ(fake_interp::end_slice_calls, 0);
    interp_active = 1;
    lower_run_target(40);
    EXPECT_EQ(fake_interp::end_slice_calls, 1);
    interp_active = 0;
}

TEST_F(Executor, interp_sync_irq_presents_the_level_only_while_active) {
    pending_irq = irq_vblank | irq_reset;
    interp_sync_irq();
    EXPECT_TRUE(fake_interp::presented_history.empty());
    interp_active = 1;
    interp_sync_irq();
    pending_irq = irq_vblank;
    interp_sync_irq();
    interp_active = 0;
    // The interpreter is given the highest level, not the request bits: vertical blank with reset
    // gives 3, vertical blank alone gives 1. The first call leaves no trace because the
    // interpreter was inactive.
    EXPECT_EQ(fake_interp::presented_history, (std::vector<uint32_t>{3, 1}));
}

TEST_F(Executor, request_changes_present_the_new_level_while_the_interpreter_runs) {
    struct request_case {
        const char* name;
        uint8_t before;
        void (*change)();
        uint8_t after;
        uint32_t level;  // presented when the interpreter holds the 68000
    };
    // Each change presents exactly one level, even if it leaves the level as it was: clearing
    // nothing still presents 2. Level 0 withdraws the last request.
    const request_case cases[] = {
        {"raise under a lower one", irq_vblank, [] { irq_raise(irq_timer); },
         irq_vblank | irq_timer, 2},
        {"raise under a higher one", irq_reset, [] { irq_raise(irq_vblank); },
         irq_reset | irq_vblank, 3},
        {"clear the highest", irq_reset | irq_vblank, [] { irq_clear(irq_reset); }, irq_vblank, 1},
        {"clear two", irq_vblank | irq_timer | irq_reset, [] { irq_clear(irq_timer | irq_reset); },
         irq_vblank, 1},
        {"clear nothing", irq_timer, [] { irq_clear(0); }, irq_timer, 2},
        {"clear the last", irq_timer, [] { irq_clear(irq_timer); }, 0, 0},
        {"machine reset", irq_vblank | irq_timer, [] { irq_machine_reset(); }, irq_reset, 3},
    };
    for (const request_case& c : cases) {
        // Each change runs with the interpreter inactive and then active. The request bits must
        // end up the same; only the second run may present a level.
        for (int active : {0, 1}) {
            pending_irq = c.before;
            fake_interp::presented_history.clear();
            interp_active = active;
            c.change();
            interp_active = 0;
            EXPECT_EQ(pending_irq, c.after) << c.name;
            EXPECT_EQ(fake_interp::presented_history,
                      active ? std::vector<uint32_t>{c.level} : std::vector<uint32_t>{})
                << c.name << (active ? ", interpreter running" : "");
        }
    }
}

// In this mode the table is ignored, although it has a row for the starting PC, and the
// statistics, uncovered list and profile stay empty.
TEST_F(Executor, interpreter_only_runs_count_nothing) {
    add_block(0, 0x001000, 0x001000);
    install(1);
    set_autovector(1, 0x5000);
    cpu_set_sr(0x2000);
    cpu_state.pc = 0x1000;
    cpu_state.a_reg[7] = 0x10F000;
    execute_until(250000);
    EXPECT_EQ(blocks[0].calls, 0);
    // One budget is at most 100000 cycles, so 250000 is split into two full ones and a rest of
    // 50000.
    EXPECT_EQ(fake_interp::budgets, (std::vector<int32_t>{100000, 100000, 50000}));
    EXPECT_EQ(cpu_state.cycles, 250000);
    pending_irq = irq_vblank;  // the executor still takes interrupts itself
    execute_until(250100);
    // NOPs take 4 cycles and 2 bytes each, so the PC has moved on by half the cycle count, 125000
    // bytes.
    EXPECT_EQ(bus_read32(0x10F000 - 4), 0x1000u + 250000 / 2);
    EXPECT_EQ(cpu_state.int_mask, 1);
    EXPECT_EQ(stat_native_blocks + stat_native_instructions + stat_interpreted_instructions, 0u);
    EXPECT_EQ(uncovered_count, 0u);
    for (const profile_slot& s : miss_profile) EXPECT_EQ(s.instructions, 0u);
}

TEST_F(Executor, uncovered_list_and_seen_bits) {
    install();
    record_uncovered_entry(0xC21234);
    // The seen bits fold system ROM mirrors, although routine_lookup() does not, so this counts as
    // a repeat.
    record_uncovered_entry(0xC01234);  // same slot as 0xC21234
    record_uncovered_entry(0x100000);  // outside the dispatch ranges
    // The odd address is rounded down to 0x2FFFFE before it is listed, which makes the next call a
    // repeat.
    record_uncovered_entry(0x2FFFFF);
    record_uncovered_entry(0x2FFFFE);
    EXPECT_EQ(uncovered(), (std::vector<uint32_t>{0xC21234, 0x2FFFFE}));

    for (uint32_t a = 0; uncovered_count < uncovered_capacity; a += 2) record_uncovered_entry(a);
    // Two entries were there before the loop, so index i holds 2 * (i - 2), and the last one, at
    // capacity - 1, holds 2 * (capacity - 3).
    EXPECT_EQ(uncovered_entries[uncovered_capacity - 1], 2u * (uncovered_capacity - 3));
    record_uncovered_entry(0x0F0000);  // full: marked seen, not listed
    EXPECT_EQ(uncovered_count, uncovered_capacity);
    // Only the list is emptied; the seen bits survive, and they alone make the next call do
    // nothing.
    uncovered_count = 0;
    record_uncovered_entry(0x0F0000);  // already seen: nothing
    EXPECT_EQ(uncovered_count, 0u);
}

TEST_F(Executor, full_profile_drops_new_addresses) {
    install();
    profile_add(0x1000, 5);
    profile_add(0x1000, 2);
    EXPECT_EQ(profile_count(0x1000), 7u);
    // Together with 0x1000 this fills every slot, so a search for a new address finds no empty one
    // and must still end.
    for (uint32_t a = 1; a < miss_profile_size; ++a) profile_add(0x1000 + 2 * a, 1);
    cpu_state.pc = 0x9000;
    execute_until(8);
    EXPECT_EQ(stat_interpreted_instructions, 2u);
    // The two NOPs do run and are counted in the statistics; only their profile entry is dropped.
    EXPECT_EQ(profile_count(0x9000), 0u);
    EXPECT_EQ(profile_count(0x1000), 7u);
    cpu_state.pc = 0x1000;
    execute_until(12);  // an address already listed still adds up
    EXPECT_EQ(profile_count(0x1000), 8u);
}

// The low 12 bits of a product depend only on the low 12 bits of its factors. Both addresses end
// in 0x123 and therefore hash to slot 0x433, and the second one moves on to 0x434.
TEST_F(Executor, profile_slot_comes_from_the_low_bits_of_the_hash) {
    install();
    profile_add(0x00ABC123, 9);
    uint32_t slot = (0x00ABC123u * 0x9E3779B1u) & 0xFFF;
    EXPECT_EQ(miss_profile[slot].address, 0x00ABC123u);
    EXPECT_EQ(miss_profile[slot].instructions, 9u);
    profile_add(0x00DEF123, 4);  // same low 12 bits: the next slot
    EXPECT_EQ(miss_profile[(slot + 1) & 0xFFF].address, 0x00DEF123u);
}

TEST_F(Executor, pcs_that_are_not_exact_entries_go_to_the_interpreter) {
    // Odd, with bits above bit 23, in a mirror of the system ROM: each is
    // interpreted up to the routine that the jump it makes leads to.
    for (uint32_t pc : {0x001001u, 0x01001000u, 0xFF001000u, 0xC21234u, 0xCE1235u}) {
        SCOPED_TRACE(testing::Message() << std::hex << pc);
        SetUp();
        rows.clear();
        add_block(0, 0x001000, 0x2000, 20);
        add_block(1, 0xC01234, 0x2000, 20);
        install();
        // One interpreted jump of 6 cycles leads to the routine at 0x001000, which adds 20 and
        // reaches the target of 26. Folding the PC onto an entry would have skipped the
        // interpreted instruction.
        fake_interp::program[pc] = {0x001000, 6, {}};
        cpu_state.pc = pc;
        execute_until(26);
        EXPECT_EQ(blocks[0].calls, 1);
        EXPECT_EQ(blocks[1].calls, 0);
        EXPECT_EQ(stat_interpreted_instructions, 1u);
        EXPECT_EQ(cpu_state.cycles, 26);
    }
}

using ExecutorDeathTest = Executor;

TEST_F(ExecutorDeathTest, a_routine_entered_where_it_does_not_hold_an_entry_ends_the_process) {
    add_block(0, 0x001000, 0x001000);
    // The row sends 0x002000 to block 0, whose script accepts only 0x001000. The dispatcher trusts
    // the table, so it is the routine's own check that ends the process.
    rows.push_back({0x002000, block_routines[0]});  // a broken table
    install();
    cpu_state.pc = 0x002000;
    EXPECT_DEATH(execute_until(100),
                 "^fatal: recompiled routine entered at \\$002000, which it does not contain\n$");
    // The address is printed in full, with at least six digits, so bits above bit 23 remain
    // visible in the message.
    EXPECT_DEATH(fatal_bad_entry(0x01001000),
                 "^fatal: recompiled routine entered at \\$1001000, which it does not contain\n$");
}

}  // namespace
