// The interpreter as the system uses it: registers, budgets, interrupts,
// STOP, ending a slice, exceptions, run-time charges and the order of bus
// accesses, over the flat test memory.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/tests/test_memory.h"

namespace {

// Short machine-code programs run through the interpreter's public calls, and the tests compare
// registers, returned cycle counts and the log of bus accesses. The interpreter and the test
// memory are global, so the fixture's SetUp rebuilds both, and the table-driven tests call it
// again for each row. A test writes its words to memory, sets registers, and then usually calls
// interp_execute(1), which serves as a single step because a budget of 1 is used up by the first
// instruction. Setting registers before running matters: writing SR from outside does not exchange
// the stack pointers, whereas an instruction that changes S does.
constexpr uint32_t code_at = 0x1000;
constexpr uint32_t isp = 0x10F300;
constexpr uint32_t usp = 0x020000;

// Exception vector n points at handler(n), where a NOP waits.
constexpr uint32_t handler(uint32_t vector) { return 0xF00000 + vector * 16; }

// The helpers are static because they hold nothing themselves; they act on the one global CPU and
// the one test memory.
class M68kInterp : public ::testing::Test {
protected:
    // Memory is cleared first because the vector table and handlers are written into it
    // afterwards. A test that needs its own memory contents must therefore write them after
    // calling this.
    void SetUp() override {
        test_memory::clear();
        // The hook is global, so one left behind by an earlier test would otherwise run during
        // this one.
        test_memory::on_access = nullptr;
        test_memory::log_fetches = false;
        test_memory::bad_addresses = 0;
        interp_init();
        interp_select_cpu(interp_cpu_68000);
        // Vector v is the long at v * 4, so the table fills 0 to 0x3FF, below code_at. Vector 25,
        // for instance, sits at 0x64 and points to 0xF00190, where a 4-cycle NOP gives a step that
        // continues into the handler a known cost.
        for (uint32_t v = 0; v < 256; ++v) {
            test_memory::poke32(v * 4, handler(v));
            test_memory::poke16(handler(v), 0x4E71);
        }
        // SR goes first because the meaning of the USP number depends on S. With S clear, the
        // write to interp_reg_usp below would land in A7 and overwrite the supervisor stack
        // pointer just set.
        interp_set_reg(interp_reg_sr, 0x2700);
        interp_set_reg(interp_reg_a7, isp);
        interp_set_reg(interp_reg_usp, usp);
        interp_set_reg(interp_reg_pc, code_at);
        // The presented level and the stopped state outlive a test or a table row; left over, they
        // would change the cycles and the PC of the next run.
        interp_set_irq(0);
        interp_clear_stopped();
    }

    // The count covers accesses since the latest SetUp, which sets it to zero.
    void TearDown() override { EXPECT_EQ(test_memory::bad_addresses, 0u); }

    // Writes the words at consecutive even addresses and then empties the log, so that a later
    // comparison sees only what execution did. It leaves PC alone: code placed anywhere but
    // code_at needs a separate write to interp_reg_pc.
    static void code(std::initializer_list<uint16_t> words, uint32_t at = code_at) {
        for (uint16_t w : words) {
            test_memory::poke16(at, w);
            at += 2;
        }
        test_memory::log.clear();
    }

    static uint32_t reg(int r) { return interp_get_reg(nullptr, r); }
    static void set(int r, uint32_t v) { interp_set_reg(r, v); }
    static uint32_t sr() { return reg(interp_reg_sr); }
    static uint32_t pc() { return reg(interp_reg_pc); }
};

TEST_F(M68kInterp, stack_pointers_through_the_register_numbers) {
    EXPECT_EQ(reg(interp_reg_a7), isp);
    EXPECT_EQ(reg(interp_reg_isp), isp);
    EXPECT_EQ(reg(interp_reg_usp), usp);

    set(interp_reg_sr, 0x0000);  // S cleared: no exchange
    // Clearing S from outside leaves both stored pointers where they were and changes only which
    // name refers to which: A7 still holds isp, now called USP, and the inactive pointer, holding
    // usp, is now called ISP.
    EXPECT_EQ(reg(interp_reg_a7), isp);
    EXPECT_EQ(reg(interp_reg_usp), isp) << "in user mode USP is A7 itself";
    EXPECT_EQ(reg(interp_reg_isp), usp);
    set(interp_reg_isp, 0x10F000);
    set(interp_reg_usp, 0x30000);
    EXPECT_EQ(reg(interp_reg_a7), 0x30000u);
    EXPECT_EQ(reg(interp_reg_isp), 0x10F000u);

    set(interp_reg_sr, 0xFFFF);
    // The bits that survive are T (15), S (13), the interrupt mask (10-8) and X, N, Z, V, C (4-0):
    // 0x8000 + 0x2000 + 0x0700 + 0x1F = 0xA71F.
    EXPECT_EQ(sr(), 0xA71Fu) << "only the defined SR bits are kept";
    EXPECT_EQ(reg(interp_reg_a7), 0x30000u) << "no exchange on a register write";
}

TEST_F(M68kInterp, budget_runs_at_least_one_instruction_and_stops_at_the_first_boundary) {
    code({0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71});
    EXPECT_EQ(interp_execute(1), 4);
    EXPECT_EQ(pc(), code_at + 2);
    EXPECT_EQ(interp_execute(0), 4) << "a budget of 0 still runs one instruction";
    // After one NOP 4 cycles are used, still less than 5, so a second one runs. The return value
    // is the cycles actually spent, which can exceed the budget.
    EXPECT_EQ(interp_execute(5), 8) << "stops at the first boundary at or past the budget";
    EXPECT_EQ(pc(), code_at + 8);
}

TEST_F(M68kInterp, interrupt_taken_at_the_start_counts_44_cycles_and_is_taken_once) {
    set(interp_reg_sr, 0x0000);  // user mode, mask 0: A7 is now the user stack
    set(interp_reg_a7, usp);
    set(interp_reg_isp, isp);
    code({0x4E71});
    test_memory::log.clear();
    interp_set_irq(1);
    // Taking the interrupt does not end the call: 44 cycles for the entry, then 4 for the NOP in
    // the handler, which is why PC is 2 past its start.
    EXPECT_EQ(interp_execute(1), 44 + 4);
    // S is set and the mask rises to the level taken, here 1, so the same level cannot interrupt
    // its own handler.
    EXPECT_EQ(sr(), 0x2100u);
    // The 6-byte frame goes on the supervisor stack although the CPU was in user mode, and the
    // user pointer stays available as USP.
    EXPECT_EQ(reg(interp_reg_a7), isp - 6);
    EXPECT_EQ(reg(interp_reg_usp), usp);
    EXPECT_EQ(pc(), handler(25) + 2);
    // The order is part of the contract: return PC, old SR, then the vector. Level 1 uses vector
    // 24 + 1 = 25, at 0x64. The NOP's fetch is absent because log_fetches is off.
    const std::vector<bus_access> expected = {
        {bus_write, 2, isp - 4, 0x0000},  // return PC, high word first
        {bus_write, 2, isp - 2, 0x1000},        {bus_write, 2, isp - 6, 0x0000},  // the old SR
        {bus_read, 2, 0x64, handler(25) >> 16}, {bus_read, 2, 0x66, handler(25) & 0xFFFF},
    };
    EXPECT_EQ(test_memory::log, expected);
    // interp_set_irq returns the level that was presented before the call, so passing 0 both reads
    // and clears it.
    EXPECT_EQ(interp_set_irq(0), 0u) << "the presented level drops to 0 once taken";

    // A level at or below the mask stays presented and is not taken.
    set(interp_reg_sr, 0x2300);
    set(interp_reg_pc, code_at);
    // Level 3 equals the mask of 3, which is not enough to interrupt; the later call still reads 3
    // back.
    interp_set_irq(3);
    uint32_t before = pc();
    EXPECT_EQ(interp_execute(1), 4);
    EXPECT_EQ(pc(), before + 2);
    EXPECT_EQ(interp_set_irq(0), 3u);
}

TEST_F(M68kInterp, interrupt_taken_as_soon_as_an_instruction_lowers_the_mask) {
    // MOVE #$2000,SR with level 1 presented under mask 7.
    code({0x46FC, 0x2000, 0x4E71});
    interp_set_irq(1);
    // The budget of 1 is already spent by the 16-cycle MOVE, yet the interrupt entry is still done
    // and charged in the same call. No handler instruction runs.
    EXPECT_EQ(interp_execute(1), 16 + 44);
    EXPECT_EQ(pc(), handler(25)) << "the handler is next";
    EXPECT_EQ(test_memory::peek32(isp - 4), code_at + 4);
    // The frame holds the SR the instruction has just written, with mask 0, not the 0x2700 in
    // force before it.
    EXPECT_EQ(test_memory::peek16(isp - 6), 0x2000u);
    EXPECT_EQ(sr(), 0x2100u);

    // Taken once: lowering the mask again takes nothing.
    code({0x46FC, 0x2000, 0x4E71}, handler(25));
    // Only the 16 cycles of the MOVE are charged: the level dropped to 0 when it was taken, so
    // mask 0 now exposes nothing.
    EXPECT_EQ(interp_execute(1), 16);
    EXPECT_EQ(sr(), 0x2000u);

    // RTE to a lower mask takes a presented level within the same step.
    set(interp_reg_sr, 0x2700);
    set(interp_reg_a7, 0x10E000);
    // An exception frame is the SR word followed by the return PC at offset 2. Its SR keeps S set,
    // so the stack does not change when it is popped.
    test_memory::poke16(0x10E000, 0x2000);
    test_memory::poke32(0x10E002, 0x3000);
    code({0x4E73});
    set(interp_reg_pc, code_at);
    interp_set_irq(2);
    // RTE costs 20 and pops 6 bytes, up to 0x10E006; the interrupt then pushes its own frame back
    // down to 0x10E000.
    EXPECT_EQ(interp_execute(1), 20 + 44);
    EXPECT_EQ(pc(), handler(26));
    EXPECT_EQ(test_memory::peek32(0x10E006 - 4), 0x3000u)
        << "the frame returns to the RTE's target";
}

TEST_F(M68kInterp, stop_sets_the_stopped_state_and_an_interrupt_clears_it) {
    code({0x4E71, 0x4E72, 0x2000, 0x4E71});
    // NOP and STOP take 4 cycles each, and the rest of the 1000 is not counted in the return
    // value.
    EXPECT_EQ(interp_execute(1000), 8) << "the slice ends at the STOP";
    EXPECT_EQ(interp_is_stopped(), 1);
    EXPECT_EQ(pc(), code_at + 6);
    EXPECT_EQ(sr(), 0x2000u);

    // The stopped state carries over from the call before. The whole budget is reported as spent
    // although nothing executes, so a caller's clock keeps advancing.
    EXPECT_EQ(interp_execute(100), 100) << "a stopped CPU idles through the budget";
    EXPECT_EQ(pc(), code_at + 6);

    interp_set_irq(1);
    // Entry clears the stopped state before the handler's NOP runs in the same call: 44 + 4.
    EXPECT_EQ(interp_execute(1), 44 + 4);
    EXPECT_EQ(interp_is_stopped(), 0);
    EXPECT_EQ(test_memory::peek32(isp - 4), code_at + 6) << "returns after the STOP";

    // The accessors.
    interp_set_stopped();
    EXPECT_EQ(interp_is_stopped(), 1);
    interp_clear_stopped();
    EXPECT_EQ(interp_is_stopped(), 0);
}

TEST_F(M68kInterp, stop_that_lowers_the_mask_below_a_presented_level_is_interrupted_at_once) {
    code({0x4E72, 0x2000});
    interp_set_irq(1);
    // STOP's 4 cycles and the 44 of the entry fall in one step, so a caller sees the handler's
    // address and no stopped state.
    EXPECT_EQ(interp_execute(1), 4 + 44);
    EXPECT_EQ(interp_is_stopped(), 0);
    EXPECT_EQ(pc(), handler(25));
    EXPECT_EQ(test_memory::peek32(isp - 4), code_at + 4);
}

TEST_F(M68kInterp, slice_ended_from_a_callback_returns_after_the_current_instruction) {
    // NOP; MOVE.W D0,(A0); NOP; NOP ...
    code({0x4E71, 0x3080, 0x4E71, 0x4E71, 0x4E71, 0x4E71});
    set(interp_reg_a0 + 0, 0x2000);
    // The write by MOVE.W raises the request in the middle of the instruction. That instruction
    // still completes and is charged, so the slice spends 4 + 8 cycles and PC points past it.
    test_memory::on_access = [](const bus_access& a) {
        if (a.kind == bus_write) interp_end_slice();
    };
    EXPECT_EQ(interp_execute(100000), 4 + 8);
    EXPECT_EQ(pc(), code_at + 4);
    test_memory::on_access = nullptr;
    // The 8 cycles are two NOPs: neither the end request nor the unused part of the 100000 carries
    // over.
    EXPECT_EQ(interp_execute(8), 8) << "the next call has its own budget";
}

// The cycle count is for the whole step, the instruction's own cost plus the entry where there is
// one. The return offset is in bytes.
struct exception_case {
    const char* what;
    std::vector<uint16_t> words;
    uint32_t ccr_before;
    uint32_t vector;         // 0: no exception
    uint32_t return_offset;  // pushed PC - code_at
    int cycles;
    uint32_t d6 = 0;  // the CHK register
};

TEST_F(M68kInterp, exceptions_push_the_frame_and_charge_34) {
    // The return offset separates two groups. Illegal, line A and line F words push their own
    // address, offset 0, while TRAP, TRAPV, CHK and divide by zero push the address after the
    // instruction and its extension words. TRAP #15 uses vector 32 + 15 = 47. For CHK only the low
    // word counts, so 0xFFFF is -1 and fails the lower bound.
    const exception_case cases[] = {
        {"TRAP #15", {0x4E4F}, 0, 47, 2, 4 + 34},
        {"TRAPV with V", {0x4E76}, 0x02, 7, 2, 4 + 34},
        {"TRAPV without V", {0x4E76}, 0x00, 0, 0, 4},
        {"ILLEGAL", {0x4AFC}, 0, 4, 0, 4 + 34},
        {"no instruction", {0x7100}, 0, 4, 0, 0 + 34},
        {"line A", {0xA123}, 0, 10, 0, 4 + 34},
        {"line F F000", {0xF000}, 0, 11, 0, 0 + 34},
        {"line F FF00", {0xFF00}, 0, 11, 0, 4 + 34},
        {"DIVU.W #0,D1", {0x82FC, 0x0000}, 0x1F, 5, 4, 144 + 34},
        {"DIVS.W D0,D1 by 0", {0x83C0}, 0x0A, 5, 2, 158 + 34},
        {"CHK.W D2,D6 negative", {0x4D82}, 0, 6, 2, 10 + 34, 0xFFFF},
        {"CHK.W (d16,A0),D6 above", {0x4DA8, 0x0010}, 0, 6, 4, 18 + 34, 6},
        {"CHK.W (d16,A0),D6 within", {0x4DA8, 0x0010}, 0, 0, 0, 18, 5},
    };
    for (const auto& c : cases) {
        // Each row needs a fresh start because the row before may have ended in supervisor mode,
        // inside a handler, with a frame on the stack.
        SetUp();
        set(interp_reg_sr, 0x8000 | c.ccr_before);  // user mode with T set
        set(interp_reg_a7, usp);
        set(interp_reg_isp, isp);
        set(interp_reg_d0 + 0, 0);
        set(interp_reg_d0 + 1, 0x12345678);
        set(interp_reg_d0 + 2, 5);
        set(interp_reg_d0 + 6, c.d6);
        set(interp_reg_a0, 0x3000);
        // This is the bound for the CHK rows with (d16,A0): 0x3000 + 0x10. Against 5, a D6 of 6
        // raises the exception and a D6 of 5 does not. It is written after SetUp, which clears
        // memory.
        test_memory::poke16(0x3010, 5);
        uint32_t at = code_at;
        for (uint16_t w : c.words) test_memory::poke16(at, w), at += 2;
        EXPECT_EQ(interp_execute(1), c.cycles) << c.what;
        if (c.vector == 0) {
            EXPECT_EQ(pc(), code_at + 2 * c.words.size()) << c.what;
            continue;
        }
        EXPECT_EQ(pc(), handler(c.vector)) << c.what;
        // The program began in user mode, so finding the 6-byte frame below isp shows that the
        // stacks were exchanged before anything was pushed.
        EXPECT_EQ(reg(interp_reg_a7), isp - 6) << c.what;
        EXPECT_EQ(reg(interp_reg_usp), usp) << c.what;
        EXPECT_EQ(test_memory::peek32(isp - 4), code_at + c.return_offset) << c.what;
        uint32_t pushed_sr = test_memory::peek16(isp - 6);
        EXPECT_EQ(pushed_sr & 0xFF00, 0x8000u) << c.what << ": the old SR, S clear and T set";
        EXPECT_EQ(sr() & 0xFF00, 0x2000u) << c.what << ": supervisor, trace cleared, mask kept";
        // A divide by zero leaves its destination as it was, along with the five flags, whatever
        // they were beforehand.
        if (c.vector == 5) {
            EXPECT_EQ(reg(interp_reg_d0 + 1), 0x12345678u) << c.what;
            EXPECT_EQ(sr() & 0x1F, c.ccr_before) << c.what << ": flags untouched";
        }
    }
}

TEST_F(M68kInterp, machine_definitions_of_undefined_results) {
    // DIVS.W D1,D0 with 0x80000000 / -1: D0 = 0, Z set, no overflow.
    code({0x81C1});
    set(interp_reg_d0 + 0, 0x80000000);
    set(interp_reg_d0 + 1, 0xFFFF);
    set(interp_reg_sr, 0x271B);
    EXPECT_EQ(interp_execute(1), 158);
    EXPECT_EQ(reg(interp_reg_d0), 0u);
    // The flags went in as 0x1B (X, N, V, C) and come out as 0x14 (X, Z): N, V and C are cleared,
    // Z is set and X is kept.
    EXPECT_EQ(sr() & 0x1F, 0x14u);

    // DIVU.W overflow sets V alone.
    SetUp();
    code({0x80C1});  // DIVU.W D1,D0
    set(interp_reg_d0 + 0, 0x20000);
    set(interp_reg_d0 + 1, 2);
    set(interp_reg_sr, 0x270D);
    interp_execute(1);
    // 0x20000 / 2 is 0x10000, one more than a 16-bit quotient can hold, so the dividend stays in
    // D0. The flags go from 0x0D to 0x0F, gaining only V.
    EXPECT_EQ(reg(interp_reg_d0), 0x20000u);
    EXPECT_EQ(sr() & 0x1F, 0x0Fu);

    // CHK that passes keeps N, sets Z from the value, clears V and C.
    SetUp();
    code({0x4D82});  // CHK.W D2,D6
    set(interp_reg_d0 + 6, 0);
    set(interp_reg_d0 + 2, 5);
    set(interp_reg_sr, 0x270B);
    EXPECT_EQ(interp_execute(1), 10);
    // The flags go from 0x0B (N, V, C) to 0x0C (N, Z). N survives from before the instruction,
    // although the checked value is zero.
    EXPECT_EQ(sr() & 0x1F, 0x0Cu);

    // NBCD of 0 with X clear writes nothing and sets N.
    SetUp();
    code({0x4810});  // NBCD (A0)
    set(interp_reg_a0, 0x3000);
    set(interp_reg_sr, 0x2704);
    interp_execute(1);
    const std::vector<bus_access> read_only = {{bus_read, 1, 0x3000, 0}};
    // Comparing the entire log shows the missing write: a lone byte read is expected, with no
    // write-back after it.
    EXPECT_EQ(test_memory::log, read_only);
    EXPECT_EQ(sr() & 0x1F, 0x0Cu);
}

// ccr, d0 and d1 are the inputs that the cost depends on: the condition for branches, the count
// for shifts, the multiplier for multiplications.
struct charge_case {
    const char* what;
    std::vector<uint16_t> words;
    uint32_t ccr;
    uint32_t d0, d1;
    int cycles;
};

TEST_F(M68kInterp, run_time_charges) {
    // Register shift counts are taken modulo 64, so 64 costs the bare 6 cycles, while 17 costs 6 +
    // 2 * 17 = 40. MULU adds 2 per set bit of the source: 16 bits in 0xFFFF give 32. MULS adds 2
    // per change between neighbouring bits, with a 0 appended below bit 0, so 0x5555 also gives
    // 32. DBRA counts in the low word alone, which is why 0x10000 expires at once.
    const charge_case cases[] = {
        {"BEQ.S not taken", {0x6702}, 0x00, 0, 0, 8},
        {"BNE.S taken", {0x6602}, 0x00, 0, 0, 10},
        {"BNE.W not taken", {0x6600, 0x0010}, 0x04, 0, 0, 12},
        {"BRA.W", {0x6000, 0x0010}, 0x00, 0, 0, 10},
        {"DBRA D0 looping", {0x51C8, 0xFFFE}, 0, 5, 0, 10},
        {"DBRA D0 expiring", {0x51C8, 0xFFFE}, 0, 0x10000, 0, 14},
        {"DBEQ D0 condition true", {0x57C8, 0xFFFE}, 0x04, 5, 0, 12},
        {"LSL.W D1,D0 by 64", {0xE368}, 0, 0xFFFF, 64, 6},
        {"LSL.W D1,D0 by 17", {0xE368}, 0, 0xFFFF, 17, 40},
        {"ASR.L #8,D0", {0xE080}, 0, 0x80000000, 0, 24},
        {"ROXR.L D1,D0 by 33", {0xE2B0}, 0, 1, 33, 8 + 66},
        {"LSR.W (A0)", {0xE2D0}, 0, 0, 0, 12},
        {"MULU.W D0,D1 by FFFF", {0xC2C0}, 0, 0xFFFF, 3, 38 + 32},
        {"MULU.W D0,D1 by 0", {0xC2C0}, 0, 0, 3, 38},
        {"MULS.W D0,D1 by 5555", {0xC3C0}, 0, 0x5555, 3, 38 + 32},
        {"SEQ D0 true", {0x57C0}, 0x04, 0, 0, 6},
        {"SEQ D0 false", {0x57C0}, 0x00, 0, 0, 4},
        {"ST D0", {0x50C0}, 0x00, 0, 0, 6},
        {"SEQ (A0) true", {0x57D0}, 0x04, 0, 0, 12},
        {"MOVEM.L D0-D7,(A0)", {0x48D0, 0x00FF}, 0, 0, 0, 8 + 64},
        {"MOVEM.W (A0)+,D0-D3", {0x4C98, 0x000F}, 0, 0, 0, 12 + 16},
    };
    for (const auto& c : cases) {
        SetUp();
        set(interp_reg_sr, 0x2700 | c.ccr);
        set(interp_reg_d0 + 0, c.d0);
        set(interp_reg_d0 + 1, c.d1);
        set(interp_reg_a0, 0x3000);
        uint32_t at = code_at;
        for (uint16_t w : c.words) test_memory::poke16(at, w), at += 2;
        // With a budget of 1 the return value is the cost of exactly this instruction, as no
        // interrupt is presented.
        EXPECT_EQ(interp_execute(1), c.cycles) << c.what;
    }
}

// a0, a1 and a7 are starting values. Accesses are listed in the order they must occur, with kind,
// size in bytes, address and value.
struct order_case {
    const char* what;
    std::vector<uint16_t> words;
    uint32_t a0, a1, a7;
    std::vector<bus_access> accesses;  // data and PC-relative accesses
};

TEST_F(M68kInterp, bus_access_order) {
    constexpr auto R = bus_read;
    constexpr auto W = bus_write;
    // A PC-relative operand read is logged under its own kind, so it can be told apart from an
    // ordinary data read and appears even with log_fetches off.
    constexpr auto P = bus_pcrel;
    // Longs are two word accesses, normally high word first; writes to -(An) go low word first, as
    // the ADD.L row shows next to ADDQ.L. Byte steps on A7 are 2, so ORI.B #3,-(A7) touches isp -
    // 2. Addresses are cut to 24 bits, and to even ones for words: 0x2001 reads 0x2000, and a long
    // at 0xFFFFFE continues at 0, where it meets vector 0. Reads show 0 where nothing was written
    // after the clear.
    const order_case cases[] = {
        {"MOVE.L D0,-(A7): low word first",
         {0x2F00},
         0,
         0,
         isp,
         {{W, 2, isp - 2, 0x3344}, {W, 2, isp - 4, 0x1122}}},
        {"MOVE.L D0,(A0): high word first",
         {0x2080},
         0x2000,
         0,
         isp,
         {{W, 2, 0x2000, 0x1122}, {W, 2, 0x2002, 0x3344}}},
        {"MOVEM.L D0/D1,-(A7)",
         {0x48E7, 0xC000},
         0,
         0,
         isp,
         {{W, 2, isp - 2, 0x7788},
          {W, 2, isp - 4, 0x5566},
          {W, 2, isp - 6, 0x3344},
          {W, 2, isp - 8, 0x1122}}},
        {"MOVEM.L A7,-(A7) stores the old A7",
         {0x48E7, 0x0001},
         0,
         0,
         isp,
         {{W, 2, isp - 2, isp & 0xFFFF}, {W, 2, isp - 4, isp >> 16}}},
        {"MOVEM.W D0/A0,(A1)",
         {0x4891, 0x0101},
         0x2000,
         0x2100,
         isp,
         {{W, 2, 0x2100, 0x3344}, {W, 2, 0x2102, 0x2000}}},
        {"MOVEM.L (A7)+,D0/D1 reads no further",
         {0x4CDF, 0x0003},
         0,
         0,
         isp,
         {{R, 2, isp, 0}, {R, 2, isp + 2, 0}, {R, 2, isp + 4, 0}, {R, 2, isp + 6, 0}}},
        {"ADDQ.L #1,(d16,A0): read, read, write, write",
         {0x52A8, 0x0010},
         0x2000,
         0,
         isp,
         {{R, 2, 0x2010, 0}, {R, 2, 0x2012, 0}, {W, 2, 0x2010, 0}, {W, 2, 0x2012, 1}}},
        {"ADD.L D0,-(A0): a long to -(An) writes low first",
         {0xD1A0},
         0x2004,
         0,
         isp,
         {{R, 2, 0x2000, 0}, {R, 2, 0x2002, 0}, {W, 2, 0x2002, 0x3344}, {W, 2, 0x2000, 0x1122}}},
        {"PEA (A0): high word first",
         {0x4850},
         0x00123456,
         0,
         isp,
         {{W, 2, isp - 4, 0x0012}, {W, 2, isp - 2, 0x3456}}},
        {"JSR (A0)", {0x4E90}, 0x2000, 0, isp, {{W, 2, isp - 4, 0x0000}, {W, 2, isp - 2, 0x1002}}},
        {"CMPM.W (A0)+,(A1)+: source first",
         {0xB348},
         0x2000,
         0x2100,
         isp,
         {{R, 2, 0x2000, 0}, {R, 2, 0x2100, 0}}},
        {"ADDX.W -(A0),-(A1)",
         {0xD348},
         0x2002,
         0x2102,
         isp,
         {{R, 2, 0x2000, 0}, {R, 2, 0x2100, 0}, {W, 2, 0x2100, 0}}},
        {"ADDX.L -(A0),-(A1)",
         {0xD388},
         0x2004,
         0x2104,
         isp,
         {{R, 2, 0x2000, 0},
          {R, 2, 0x2002, 0},
          {R, 2, 0x2100, 0},
          {R, 2, 0x2102, 0},
          {W, 2, 0x2102, 0},
          {W, 2, 0x2100, 0}}},
        {"MOVE.W (A0)+,(A0)+", {0x30D8}, 0x2000, 0, isp, {{R, 2, 0x2000, 0}, {W, 2, 0x2002, 0}}},
        {"ORI.B #2,(A7)+", {0x001F, 0x0002}, 0, 0, isp, {{R, 1, isp, 0}, {W, 1, isp, 2}}},
        {"ORI.B #3,-(A7)", {0x0027, 0x0003}, 0, 0, isp, {{R, 1, isp - 2, 0}, {W, 1, isp - 2, 3}}},
        {"MOVE.B D0,-(A0)", {0x1100}, 0x2000, 0, isp, {{W, 1, 0x1FFF, 0x44}}},
        {"TAS (A0)", {0x4AD0}, 0x2000, 0, isp, {{R, 1, 0x2000, 0}, {W, 1, 0x2000, 0x80}}},
        {"MOVEP.L D0,(d16,A0)",
         {0x01C8, 0x0100},
         0x2000,
         0,
         isp,
         {{W, 1, 0x2100, 0x11}, {W, 1, 0x2102, 0x22}, {W, 1, 0x2104, 0x33}, {W, 1, 0x2106, 0x44}}},
        {"MOVE.W (A0),D0 at an odd address", {0x3010}, 0x2001, 0, isp, {{R, 2, 0x2000, 0}}},
        {"MOVE.W (A0),D0 above 24 bits", {0x3010}, 0x12345678, 0, isp, {{R, 2, 0x345678, 0}}},
        {"MOVE.L (A0),D0 wraps",
         {0x2010},
         0xFFFFFE,
         0,
         isp,
         {{R, 2, 0xFFFFFE, 0}, {R, 2, 0x000000, handler(0) >> 16}}},
        {"MOVE.W (d16,PC),D0", {0x303A, 0x0100}, 0, 0, isp, {{P, 2, code_at + 2 + 0x100, 0}}},
        {"TRAP #0 frame",
         {0x4E40},
         0,
         0,
         isp,
         {{W, 2, isp - 4, 0},
          {W, 2, isp - 2, 0x1002},
          {W, 2, isp - 6, 0x2700},
          {R, 2, 0x80, 0x00F0},
          {R, 2, 0x82, handler(32) & 0xFFFF}}},
        {"LINK A6,#-20", {0x4E56, 0xFFEC}, 0, 0, isp, {{W, 2, isp - 4, 0}, {W, 2, isp - 2, 0}}},
        {"RTS", {0x4E75}, 0, 0, isp, {{R, 2, isp, 0}, {R, 2, isp + 2, 0}}},
        {"RTE: SR, then PC",
         {0x4E73},
         0,
         0,
         isp,
         {{R, 2, isp, 0}, {R, 2, isp + 2, 0}, {R, 2, isp + 4, 0}}},
    };
    for (const auto& c : cases) {
        SetUp();
        set(interp_reg_d0 + 0, 0x11223344);
        set(interp_reg_d0 + 1, 0x55667788);
        set(interp_reg_a0, c.a0);
        set(interp_reg_a0 + 1, c.a1);
        set(interp_reg_a7, c.a7);
        uint32_t at = code_at;
        for (uint16_t w : c.words) test_memory::poke16(at, w), at += 2;
        // Nothing from the preparation may remain, because the comparison below covers the
        // complete log.
        test_memory::log.clear();
        interp_execute(1);
        // Equality of the whole list also catches accesses too many, such as an extra read after
        // the last register of a MOVEM.
        EXPECT_EQ(test_memory::log, c.accesses) << c.what;
    }
}

// a7_after is the active pointer at the end; other_sp_after is the inactive one, whose register
// number depends on the final S bit.
struct sr_case {
    const char* what;
    std::vector<uint16_t> words;
    uint32_t sr_before;
    uint32_t sr_after;
    uint32_t a7_after;
    uint32_t other_sp_after;  // USP when S ends set, ISP otherwise
};

TEST_F(M68kInterp, status_register_writes) {
    // An instruction that changes S exchanges the pointers once, after its operand access: MOVE
    // (A7)+,SR increments the supervisor pointer first, so isp + 2 is what gets put aside. Writing
    // SR in user mode is expected to execute without an exception. The CCR forms touch bits 4-0
    // alone, so ANDI #$E0,CCR turns 0xA71F into 0xA700 with T, S and the mask intact.
    const sr_case cases[] = {
        {"MOVE #$0000,SR in supervisor mode exchanges once",
         {0x46FC, 0x0000},
         0x2700,
         0x0000,
         usp,
         isp},
        {"MOVE #$2700,SR in user mode exchanges back", {0x46FC, 0x2700}, 0x0000, 0x2700, isp, usp},
        {"ORI #$0700,SR keeps the flags and sets the mask",
         {0x007C, 0x0700},
         0x2015,
         0x2715,
         isp,
         usp},
        {"ANDI #$F8FF,SR clears the mask", {0x027C, 0xF8FF}, 0x271F, 0x201F, isp, usp},
        {"EORI #$0001,SR flips C alone", {0x0A7C, 0x0001}, 0x2710, 0x2711, isp, usp},
        {"ORI #$0C,CCR sets N and Z", {0x003C, 0x000C}, 0x2711, 0x271D, isp, usp},
        {"ANDI #$E0,CCR clears the flags only", {0x023C, 0x00E0}, 0xA71F, 0xA700, isp, usp},
        {"MOVE #$FFFF,CCR takes bits 4-0", {0x44FC, 0xFFFF}, 0x2700, 0x271F, isp, usp},
        {"MOVE (A7)+,SR clearing S: increment, then exchange",
         {0x46DF},
         0x2700,
         0x0000,
         usp,
         isp + 2},
        {"STOP #$2700 keeps supervisor mode", {0x4E72, 0x2700}, 0x2000, 0x2700, isp, usp},
    };
    for (const auto& c : cases) {
        SetUp();
        // In the supervisor case SetUp's pointers already fit. In the user case they must be
        // swapped by hand, since setting SR from outside leaves isp in A7.
        if (c.sr_before & 0x2000) {
            set(interp_reg_sr, c.sr_before);
        } else {  // user mode: A7 is the user stack
            set(interp_reg_sr, c.sr_before);
            set(interp_reg_a7, usp);
            set(interp_reg_isp, isp);
        }
        test_memory::poke16(isp, 0x0000);  // the word MOVE (A7)+,SR reads
        uint32_t at = code_at;
        for (uint16_t w : c.words) test_memory::poke16(at, w), at += 2;
        interp_execute(1);
        EXPECT_EQ(sr(), c.sr_after) << c.what;
        EXPECT_EQ(reg(interp_reg_a7), c.a7_after) << c.what;
        // With S set the inactive pointer is read as USP, otherwise as ISP; the other choice would
        // return A7 a second time.
        EXPECT_EQ(reg((c.sr_after & 0x2000) ? interp_reg_usp : interp_reg_isp), c.other_sp_after)
            << c.what;
        EXPECT_EQ(pc(), code_at + 2 * c.words.size()) << c.what;
    }

    // RTE from supervisor mode to a user-mode SR.
    SetUp();
    // The frame's SR, 0x0015, has S clear, so this RTE both leaves supervisor mode and loads X, Z
    // and C.
    test_memory::poke16(isp, 0x0015);
    test_memory::poke32(isp + 2, 0x4000);
    code({0x4E73});
    EXPECT_EQ(interp_execute(1), 20);
    EXPECT_EQ(pc(), 0x4000u);
    EXPECT_EQ(sr(), 0x0015u);
    EXPECT_EQ(reg(interp_reg_a7), usp);
    // The 6 bytes are popped from the supervisor stack before the exchange, so the pointer put
    // aside is isp + 6 while A7 becomes usp.
    EXPECT_EQ(reg(interp_reg_isp), isp + 6);

    // MOVE SR,-(A7) writes the composed SR; MOVE SR,D0 keeps the upper word.
    SetUp();
    set(interp_reg_sr, 0xA71F);
    set(interp_reg_d0, 0x12345678);
    code({0x40E7, 0x40C0});
    // T is set in this SR, yet each step costs only its own instruction and the next one follows
    // in sequence: no trace exception is taken here.
    EXPECT_EQ(interp_execute(1), 14);
    EXPECT_EQ(test_memory::peek16(isp - 2), 0xA71Fu);
    EXPECT_EQ(interp_execute(1), 6);
    // Only the low word of D0 is replaced, so 0x1234 remains above the 0xA71F.
    EXPECT_EQ(reg(interp_reg_d0), 0x1234A71Fu);
}

// Zero means "not given" in both result fields, so a row cannot use them to expect a jump to
// address 0 or a read from it.
struct address_case {
    const char* what;
    std::vector<uint16_t> words;
    uint32_t a1, d3, d4;
    uint32_t pc_after;  // 0: the next instruction
    uint32_t read_at;   // the one data access, 0: none checked
};

TEST_F(M68kInterp, addressing_forms) {
    // A word index is sign-extended: D3 = 0x0001FFFF counts as -1 and gives 0x2000 - 1 = 0x1FFF,
    // while the long form adds it all and gives 0x21FFF. PC-relative forms count from the
    // extension word, so JMP with D4.W = -2 lands at code_at + 2 - 2, back on itself.
    const address_case cases[] = {
        {"MOVE.B 0(A1,D3.W),D2 uses the sign-extended low word",
         {0x1431, 0x3000},
         0x2000,
         0x0001FFFF,
         0,
         0,
         0x1FFF},
        {"MOVE.B 0(A1,D3.L),D2 uses all 32 bits",
         {0x1431, 0x3800},
         0x2000,
         0x0001FFFF,
         0,
         0,
         0x21FFF},
        {"MOVE.W $8000.W,D0 is sign-extended", {0x3038, 0x8000}, 0, 0, 0, 0, 0xFF8000},
        {"MOVE.W (d8,A1,A1.W) indexes by an address register",
         {0x3031, 0x9002},
         0x2000,
         0,
         0,
         0,
         0x4002},
        {"JMP (d8,PC,D4.W) ignores D4's upper word",
         {0x4EFB, 0x4000},
         0,
         0,
         0x1234FFFE,
         code_at + 2 - 2,
         0},
        {"JMP (xxx).L", {0x4EF9, 0x00C1, 0x1002}, 0, 0, 0, 0xC11002, 0},
        {"JSR (d16,PC)", {0x4EBA, 0x0100}, 0, 0, 0, code_at + 2 + 0x100, 0},
        {"BSR.W", {0x6100, 0x0200}, 0, 0, 0, code_at + 2 + 0x200, 0},
        {"BRA.S backwards", {0x60FE}, 0, 0, 0, code_at, 0},
        {"BRA.S to an odd target keeps the odd address", {0x6001}, 0, 0, 0, code_at + 3, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        set(interp_reg_a0 + 1, c.a1);
        set(interp_reg_d0 + 3, c.d3);
        set(interp_reg_d0 + 4, c.d4);
        // After the loop, at is the address behind the last word, which the PC check uses as the
        // fall-through address.
        uint32_t at = code_at;
        for (uint16_t w : c.words) test_memory::poke16(at, w), at += 2;
        test_memory::log.clear();
        interp_execute(1);
        EXPECT_EQ(pc(), c.pc_after ? c.pc_after : at) << c.what;
        if (c.read_at) {
            ASSERT_FALSE(test_memory::log.empty()) << c.what;
            // The expected address is reduced the way the bus does it: 24 bits, with bit 0 dropped
            // for words. A byte read keeps bit 0, so 0x1FFF stays odd.
            EXPECT_EQ(test_memory::log[0].address,
                      c.read_at & (test_memory::log[0].size == 2 ? 0xFFFFFE : 0xFFFFFF))
                << c.what;
        }
    }

    // The return address of BSR.W at 0xC150C4 is 0xC150C8, high word first.
    SetUp();
    code({0x6100, 0x0100}, 0xC150C4);
    set(interp_reg_pc, 0xC150C4);
    interp_execute(1);
    const std::vector<bus_access> push = {{bus_write, 2, isp - 4, 0x00C1},
                                          {bus_write, 2, isp - 2, 0x50C8}};
    EXPECT_EQ(test_memory::log, push);
}

TEST_F(M68kInterp, register_effects_of_data_movement) {
    // MOVE.B D0,-(A7) / MOVE.B (A7)+,D0 move A7 by 2.
    code({0x1F00, 0x101F});
    interp_execute(1);
    // A byte moved through A7 still steps it by 2, which keeps the stack pointer even.
    EXPECT_EQ(reg(interp_reg_a7), isp - 2);
    interp_execute(1);
    EXPECT_EQ(reg(interp_reg_a7), isp);

    // MOVEM.W (A0),D4-D7 sign-extends into whole registers; A0 unchanged.
    SetUp();
    test_memory::poke16(0x2000, 0x8000);
    test_memory::poke16(0x2002, 1);
    code({0x4C90, 0x00F0});
    set(interp_reg_a0, 0x2000);
    set(interp_reg_d0 + 4, 0x12345678);
    // The cost is 12 plus 4 for each of the four registers in mask 0x00F0.
    EXPECT_EQ(interp_execute(1), 28);
    // The loaded word 0x8000 is sign-extended over the whole register, so nothing of the old
    // 0x12345678 is left.
    EXPECT_EQ(reg(interp_reg_d0 + 4), 0xFFFF8000u);
    EXPECT_EQ(reg(interp_reg_d0 + 5), 1u);
    EXPECT_EQ(reg(interp_reg_a0), 0x2000u);

    // MOVEM.L (A7)+ with A7 in the list: the increment wins.
    SetUp();
    code({0x4CDF, 0x8001});
    interp_execute(1);
    // Mask 0x8001 names D0 and A7, two longs or 8 bytes. The value read for A7 is discarded in
    // favour of the incremented address.
    EXPECT_EQ(reg(interp_reg_a7), isp + 8);

    // LINK A6,#-20 then UNLK A6.
    SetUp();
    code({0x4E56, 0xFFEC, 0x4E5E});
    set(interp_reg_a0 + 6, 0xABCDEF01);
    interp_execute(1);
    // LINK pushes the old A6 at isp - 4, makes A6 point there and then lowers A7 by 20 more. UNLK
    // takes A7 back from A6 before popping, so it works whatever lies in between.
    EXPECT_EQ(reg(interp_reg_a0 + 6), isp - 4);
    EXPECT_EQ(reg(interp_reg_a7), isp - 4 - 20);
    interp_execute(1);
    EXPECT_EQ(reg(interp_reg_a0 + 6), 0xABCDEF01u);
    EXPECT_EQ(reg(interp_reg_a7), isp);

    // MOVE USP in user mode reads and writes A7.
    SetUp();
    set(interp_reg_sr, 0x0000);
    code({0x4E68, 0x4E61});  // MOVE USP,A0; MOVE A1,USP
    set(interp_reg_a0 + 1, 0x4444);
    interp_execute(1);
    // S was cleared from outside, so A7 still holds isp, and in user mode that is what USP means.
    EXPECT_EQ(reg(interp_reg_a0), isp);
    interp_execute(1);
    EXPECT_EQ(reg(interp_reg_a7), 0x4444u);

    // ADDQ.W #1,A0 works on all 32 bits and leaves the flags.
    SetUp();
    code({0x5248});
    set(interp_reg_a0, 0xFFFF);
    set(interp_reg_sr, 0x2715);
    interp_execute(1);
    // Although the size is .W, 0xFFFF + 1 carries into the upper word, because an address register
    // is the destination; this also leaves the flags at 0x15.
    EXPECT_EQ(reg(interp_reg_a0), 0x10000u);
    EXPECT_EQ(sr(), 0x2715u);

    // RTR takes the flags from the popped word and then the return address.
    SetUp();
    test_memory::poke16(isp, 0xFF1F);
    test_memory::poke32(isp + 2, 0x4000);
    code({0x4E77});
    EXPECT_EQ(interp_execute(1), 20);
    // Of the popped 0xFF1F only bits 4-0 are used; the system byte stays 0x27, so RTR cannot
    // change the mode, the mask or the active stack.
    EXPECT_EQ(sr(), 0x271Fu);
    EXPECT_EQ(pc(), 0x4000u);
    EXPECT_EQ(reg(interp_reg_a7), isp + 6);
}

}  // namespace
