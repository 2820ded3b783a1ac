// Catch-up, timers A and B, the sample ring, ROM switches and resets.
#include "tests/sound_audio/audio_fixture.h"

#include <algorithm>

namespace {

using AudioCatchUp = audio_fixture;
using AudioTimers = audio_fixture;
using AudioRing = audio_fixture;
using AudioRomSwitch = audio_fixture;

constexpr uint8_t spin[] = {0x18, 0xFE};  // JR $: 12 T-states a turn

TEST_F(AudioCatchUp, runs_to_a_third_of_the_68000_clock_and_keeps_the_excess) {
    place(sm1, 0, {spin[0], spin[1]});
    run_to(3 * 100);
    EXPECT_EQ(z80_time, 108) << "nine turns of 12 T-states pass 100";
    EXPECT_EQ(z80_state.cycles, 108u);

    // The target is 317 / 3 = 105, behind the 108 already run, so the Z80 clock must neither
    // advance nor go back.
    run_to(3 * 105 + 2);
    EXPECT_EQ(z80_time, 108) << "a target not ahead runs nothing";

    // The target 109 is one past 108, and a started turn is always finished: 108 + 12 = 120.
    run_to(3 * 109);
    EXPECT_EQ(z80_time, 120);
}

// No explicit sync is made here: the latch access itself has to bring the Z80 up. Both targets are
// multiples of 12, so there is no overshoot to allow for.
TEST_F(AudioCatchUp, latch_accesses_catch_up_first) {
    place(sm1, 0, {spin[0], spin[1]});
    cpu_state.cycles = 3 * 1200;
    audio_write_command(0x01);
    EXPECT_EQ(z80_time, 1200);
    cpu_state.cycles = 3 * 2400;
    audio_read_reply();
    EXPECT_EQ(z80_time, 2400);
}

// Timer A counts (1024 - NA) * 72 T-states, with NA made of register 0x24 and the low two bits of
// 0x25: 0x80 and 0xFE give 512 + 2 = 514. Timer B counts (256 - NB) * 1152. In the control byte,
// bits 0 and 1 run the timers and bits 2 and 3 let them set their flags, so 0x05 is timer A alone
// and 0x0A timer B alone.
TEST_F(AudioTimers, periods_follow_the_registers) {
    struct period_case {
        const char* what;
        uint8_t r24, r25, r26;
        uint8_t control;
        int64_t period;
        uint8_t flag;
    };
    const period_case cases[] = {
        {"NA 1023", 0xFF, 0x03, 0, 0x05, 72, 0x01},
        {"NA 0", 0x00, 0x00, 0, 0x05, 73728, 0x01},
        {"NA 514, high bits of 0x25 ignored", 0x80, 0xFE, 0, 0x05, (1024 - 514) * 72, 0x01},
        {"NB 0", 0, 0, 0x00, 0x0A, 294912, 0x02},
        {"NB 255", 0, 0, 0xFF, 0x0A, 1152, 0x02},
    };
    for (const auto& c : cases) {
        start();
        // A start time other than zero shows that the period counts from the moment the timer is
        // started.
        z80_time = 5000;
        ym_register(0x24, c.r24);
        ym_register(0x25, c.r25);
        ym_register(0x26, c.r26);
        ym_register(0x27, c.control);
        int64_t due = c.flag == 1 ? ym_mirror.ym_timer_a_due : ym_mirror.ym_timer_b_due;
        EXPECT_EQ(due, 5000 + c.period) << c.what;

        // One T-state early nothing happens; the overflow comes exactly at the due time.
        z80_time = due - 1;
        ym_timers_advance();
        EXPECT_EQ(ym_mirror.ym_timer_status, 0) << c.what;
        z80_time = due;
        ym_timers_advance();
        EXPECT_EQ(ym_mirror.ym_timer_status, c.flag) << c.what;

        // Several overflows at once: the phase is kept, the flag set once.
        z80_time = due + 3 * c.period + 5;
        ym_timers_advance();
        // With NB 255 the first due time is 6152 and the clock now stands at 9613. The overflows
        // at 7304, 8456 and 9608 have passed, so the next is due at 10760, not at 9613 + 1152.
        int64_t next = c.flag == 1 ? ym_mirror.ym_timer_a_due : ym_mirror.ym_timer_b_due;
        EXPECT_EQ(next, due + 4 * c.period) << c.what;
    }
}

// One running sequence: each step starts from the timer state and clock the previous one left.
TEST_F(AudioTimers, restart_stop_and_flag_reset) {
    ym_register(0x24, 0xF0);  // NA 960: 64 * 72 = 4608
    z80_time = 1000;
    ym_register(0x27, 0x05);
    EXPECT_EQ(ym_mirror.ym_timer_a_due, 1000 + 4608);

    z80_time = 2000;
    // A restart here would move the due time to 6608 instead of leaving it at 5608.
    ym_register(0x27, 0x05);
    EXPECT_EQ(ym_mirror.ym_timer_a_due, 1000 + 4608) << "a running timer is not restarted";

    z80_time = 1000 + 4608;
    ym_timers_advance();
    EXPECT_EQ(ym_mirror.ym_timer_status, 0x01);

    // Run bit clear, flag enable still set: the timer stops, but a flag already raised needs its
    // own reset bit.
    ym_register(0x27, 0x04);
    EXPECT_EQ(ym_mirror.ym_timer_a_due, timer_stopped);
    EXPECT_EQ(ym_mirror.ym_timer_status, 0x01) << "stopping keeps the flag";
    z80_time = 1000000;
    ym_timers_advance();
    EXPECT_EQ(ym_mirror.ym_timer_a_due, timer_stopped);

    // Bit 4 resets timer A's flag, and the control byte is stored as written, reset bit included.
    ym_register(0x27, 0x14);
    EXPECT_EQ(ym_mirror.ym_timer_status, 0x00);
    EXPECT_EQ(ym_mirror.ym_timer_control, 0x14);

    // The new period counts from the present time; the old phase from 5608 is gone.
    ym_register(0x27, 0x05);
    EXPECT_EQ(ym_mirror.ym_timer_a_due, 1000000 + 4608) << "a stopped timer starts afresh";
}

TEST_F(AudioTimers, flag_enable_clear_runs_without_a_flag) {
    ym_register(0x26, 0xFF);  // NB 255: 1152
    ym_register(0x24, 0xFF);
    ym_register(0x25, 0x03);  // NA 1023: 72
    ym_register(0x27, 0x03);  // both run, neither flags
    // Both timers started at 0, so many overflows pass here. The due times must still move on, to
    // 10008 for A and 10368 for B, even though no flag is set.
    z80_time = 10000;
    ym_timers_advance();
    EXPECT_EQ(ym_mirror.ym_timer_status, 0);
    EXPECT_GT(ym_mirror.ym_timer_a_due, 10000);
    EXPECT_GT(ym_mirror.ym_timer_b_due, 10000);

    // Each flag is reset by its own bit only.
    ym_mirror.ym_timer_status = 0x03;
    // 0x23 keeps both run bits and adds bit 5, which resets timer B's flag and leaves A's.
    ym_register(0x27, 0x23);
    EXPECT_EQ(ym_mirror.ym_timer_status, 0x01);
}

TEST_F(AudioTimers, a_standing_flag_holds_the_int_line_across_the_acknowledge) {
    struct handler_case {
        const char* what;
        bool clears_flag;
    };
    const handler_case cases[] = {{"handler leaves the flag", false},
                                  {"handler resets the flag", true}};
    for (const auto& c : cases) {
        fill(sm1, 0);
        // With SP at 0 the first push wraps to FFFFh, the top of the RAM, well away from the
        // counter at F800h. Both handlers end in EI; RET, and as EI takes effect one instruction
        // late, the return is done before the next interrupt and the stack does not grow.
        place(sm1, 0x0000,
              {0x31, 0x00, 0x00,  // LD SP,0000h
               0x21, 0x00, 0xF8,  // LD HL,F800h
               0xED, 0x56,        // IM 1
               0xFB,              // EI
               0x18, 0xFE});      // JR $
        if (c.clears_flag)
            place(sm1, 0x0038,
                  {0x3E, 0x27, 0xD3, 0x04,            // register 0x27
                   0x3E, 0x10, 0xD3, 0x05,            // reset timer A's flag
                   0x34, 0xFB, 0xC9});                // INC (HL); EI; RET
        else place(sm1, 0x0038, {0x34, 0xFB, 0xC9});  // INC (HL); EI; RET
        start();
        // Set by hand after start with no timer running, so any interrupt after the first can only
        // come from the flag still standing.
        ym_mirror.ym_timer_status = 0x01;  // timer A's flag stands, timer stopped
        // With the flag left standing, a round is 13 T-states of acknowledge plus 25 of handler,
        // about 25 rounds in 1000 T-states; 20 leaves some slack. Once the handler resets the
        // flag, exactly one interrupt is taken.
        run_to(3 * 1000);
        if (c.clears_flag) EXPECT_EQ(audio_board.z80_ram[0], 1) << c.what;
        else EXPECT_GE(audio_board.z80_ram[0], 20) << c.what;
    }
}

TEST_F(AudioTimers, timer_overflow_interrupts_the_z80) {
    // Timer B with NB 255 (1152 T-states) interrupts a HALTed Z80 that
    // counts the interrupts and resets the flag each time.
    place(sm1, 0x0000, {0x31, 0x00, 0x00, 0x21, 0x00, 0xF8, 0xED, 0x56,
                        0x3E, 0x26, 0xD3, 0x04, 0x3E, 0xFF, 0xD3, 0x05,  // NB 255
                        0x3E, 0x27, 0xD3, 0x04, 0x3E, 0x0A, 0xD3, 0x05,  // run B, flag B
                        0xFB, 0x76, 0x18, 0xFD});                        // EI; HALT; JR -3
    // 0x2A is the running control 0x0A plus the reset bit for B's flag. The run bit stays set, so
    // the handler does not restart the timer and its own length does not shift later overflows.
    // The main loop jumps back to HALT, not to EI, because the handler enables interrupts again.
    place(sm1, 0x0038,
          {0x3E, 0x27, 0xD3, 0x04, 0x3E, 0x2A, 0xD3, 0x05,  // reset B's flag
           0x34, 0xFB, 0xC9});
    // Set-up takes about 100 T-states before the timer starts. The tenth overflow falls near 11620
    // and the eleventh near 12770, so a stop at 12020 lies between them with time for the last
    // handler.
    run_to(3 * (1152 * 10 + 500));
    EXPECT_EQ(audio_board.z80_ram[0], 10);
}

// A frame is 67584 T-states and a sample 72, which makes 938 2/3 samples. The fraction must carry
// over: the first three frames give 938, 939 and 939, together 2816.
TEST_F(AudioRing, a_quiet_frame_yields_938_or_939_values) {
    place(sm1, 0, {spin[0], spin[1]});
    std::vector<stereo_frame> block(audio_block_frames);
    int64_t expected_next = 0;
    uint64_t total = 0;
    for (int frame = 1; frame <= 12; ++frame) {
        run_to(frame * cycles_per_frame);
        EXPECT_EQ(z80_time / 12, (frame * 67584 + 11) / 12)
            << "runs to the frame's end, plus overshoot";
        uint64_t n = audio_fetch_samples(block.data(), block.size());
        EXPECT_TRUE(n == 938 || n == 939) << "frame " << frame << ": " << n;
        // The numbering runs on across frames, so a sample lost or repeated between two fetches
        // fails here even if the counts look right.
        for (uint64_t k = 0; k < n; ++k)
            ASSERT_EQ(sample_number_of(block[k].left, block[k].right), expected_next++);
        total += n;
    }
    EXPECT_EQ(total, uint64_t(12 * 67584 / 72));
}

TEST_F(AudioRing, overflow_keeps_the_newest_values_oldest_first) {
    z80_time = 20000 * 72;  // the 68000 clock stays at 0: catch-up runs nothing
    produce_samples();
    // The count stops at the ring's capacity while the position goes on counting every sample
    // produced.
    EXPECT_EQ(sample_ring.ring_count, 16384u);
    EXPECT_EQ(sample_ring.ring_position, 20000);

    std::vector<stereo_frame> out(20000);
    uint64_t n = audio_fetch_samples(out.data(), out.size());
    ASSERT_EQ(n, 16384u);
    // The first frame handed out is sample 20000 - 16384 = 3616; the older ones were overwritten.
    for (uint64_t k = 0; k < n; ++k)
        ASSERT_EQ(sample_number_of(out[k].left, out[k].right), int64_t(20000 - 16384 + k)) << k;
    EXPECT_EQ(sample_ring.ring_count, 0u);
}

TEST_F(AudioRing, fetch_honours_max_and_wraps) {
    z80_time = 16000 * 72;
    produce_samples();
    std::vector<stereo_frame> out(16384);
    // Leaves samples 15000 to 15999 in the ring. The next 1000 join them, so the following fetch
    // has 2000 to return and crosses from the ring's end to its start.
    EXPECT_EQ(audio_fetch_samples(out.data(), 15000), 15000u);
    z80_time = 17000 * 72;  // the ring's end is passed: the chunk splits
    produce_samples();
    uint64_t n = audio_fetch_samples(out.data(), out.size());
    ASSERT_EQ(n, 2000u);
    for (uint64_t k = 0; k < n; ++k)
        ASSERT_EQ(sample_number_of(out[k].left, out[k].right), int64_t(15000 + k));
}

TEST_F(AudioRing, fetch_of_zero_still_catches_up_and_produces) {
    place(sm1, 0, {spin[0], spin[1]});
    cpu_state.cycles = cycles_per_frame;
    // With a maximum of 0 the null buffer is not written, and the samples produced stay in the
    // ring for a later fetch.
    EXPECT_EQ(audio_fetch_samples(nullptr, 0), 0u);
    EXPECT_GE(z80_time, 67584);
    EXPECT_EQ(sample_ring.ring_count, uint64_t(z80_time / 72));
}

// Fetches what the ring holds and checks that it goes on from `next`.
void fetch_in_order(int64_t& next) {
    // A failed ASSERT leaves only this helper, not the calling test, so callers also check next
    // afterwards.
    std::vector<stereo_frame> out(audio_block_frames);
    uint64_t n = audio_fetch_samples(out.data(), out.size());
    for (uint64_t k = 0; k < n; ++k)
        ASSERT_EQ(sample_number_of(out[k].left, out[k].right), next++) << k;
}

TEST_F(AudioRing, a_reset_mid_frame_keeps_the_time_before_it) {
    // XOR A, then INC A, OUT (0Ch),A, JR back: 27 T-states a turn, the turn
    // count in the reply latch, which a reset keeps.
    constexpr uint8_t count_turns[] = {0xAF, 0x3C, 0xD3, 0x0C, 0x18, 0xFB};
    const struct {
        const char* what;
        void (*reset)();
    } rows[] = {
        {"watchdog reset",
         [] {
             // The system ROM is already selected after start, so this call changes nothing and
             // the reset below does the work.
             audio_select_rom(1);
             audio_reset();
         }},
        {"switch to the cartridge's ROM", [] { audio_select_rom(0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::copy(std::begin(count_turns), std::end(count_turns), sm1.begin());
        start();
        int64_t next = 0;
        // Stops between two sample boundaries, with some samples already fetched, so the reset has
        // an earlier position to carry on from.
        run_to(3 * 500);
        fetch_in_order(next);

        cpu_state.cycles = 3 * 40000;
        row.reset();
        // The first OUT starts at 8 and the others follow every 27 T-states. The last one before
        // 40000 starts at 8 + 27 * 1481 = 39995, which makes 1482 turns, or 202 in the latch's
        // eight bits.
        EXPECT_EQ(audio_board.sound_reply, uint8_t((40000 - 8 - 1) / 27 + 1))
            << "every OUT that starts before the reset ran";
        ASSERT_FALSE(ym_double.reset_positions.empty());
        EXPECT_EQ(ym_double.reset_positions.back(), 40000 / 72)
            << "the old chip renders up to the reset";
        // That last OUT ends at 40006, so the reset has to take the clock back to its own time.
        EXPECT_EQ(z80_time, 40000);
        EXPECT_EQ(z80_state.pc, 0);

        run_to(cycles_per_frame);
        fetch_in_order(next);
        EXPECT_EQ(next, z80_time / 72) << "no sample missing, none twice";
    }
}

TEST_F(AudioRing, a_reset_right_after_a_fetch_makes_no_sample_twice) {
    place(sm1, 0, {spin[0], spin[1]});
    int64_t next = 0;
    run_to(3 * 1007);  // the last turn ends at 1008: sample 13 is produced
    fetch_in_order(next);
    EXPECT_EQ(next, 14);

    // The clock goes back from 1008 to 1007, where only 13 whole samples have elapsed although 14
    // were produced. The ring position must not follow it back, or sample 13 would be made a
    // second time.
    audio_reset();  // at 1007, inside the overshoot
    EXPECT_EQ(z80_time, 1007);
    run_to(cycles_per_frame);
    fetch_in_order(next);
    EXPECT_EQ(next, z80_time / 72);
}

TEST_F(AudioRomSwitch, selecting_the_selected_rom_does_nothing) {
    place(sm1, 0, {spin[0], spin[1]});
    run_to(3 * 1000);
    z80_mem_write(nullptr, 0xF900, 0x42);
    // The fixture has reset the chip already, so the test compares with this count and not with
    // zero.
    int resets = ym_double.reset_calls;
    cpu_state.cycles = 3 * 5000;
    audio_select_rom(1);
    EXPECT_EQ(z80_time, 1008) << "no catch-up";
    EXPECT_EQ(audio_board.z80_ram[0x100], 0x42);
    EXPECT_EQ(ym_double.reset_calls, resets);
    EXPECT_EQ(audio_board.system_sound_rom, 1);
}

// Everything a reset could touch is given a value other than its reset value first, so what is
// kept and what is cleared can be told apart.
TEST_F(AudioRomSwitch, switch_runs_the_old_rom_then_resets_keeping_the_latches) {
    place(sm1, 0, {spin[0], spin[1]});
    place(m1, 0, {0x3E, 0x33, 0xD3, 0x0C, 0x18, 0xFE});  // reply 33h, spin
    run_to(3 * 1000);
    audio_write_command(0x12);
    out(0x0C, 0x34);
    out(0x08, 0);
    z80_mem_write(nullptr, 0xF800, 0x99);
    ym_register(0x27, 0x05);

    cpu_state.cycles = 3 * 2000;
    audio_select_rom(0);
    EXPECT_EQ(audio_board.system_sound_rom, 0);
    EXPECT_EQ(z80_time, 2000);
    EXPECT_EQ(z80_state.pc, 0);
    EXPECT_EQ(audio_board.sound_command, 0x12);
    EXPECT_EQ(audio_board.sound_reply, 0x34);
    // The command byte stays readable in the latch, but it no longer counts as pending.
    EXPECT_EQ(audio_board.command_pending, 0);
    EXPECT_EQ(audio_board.nmi_enabled, 0);
    EXPECT_EQ(audio_board.z80_ram[0], 0);
    EXPECT_EQ(ym_mirror.ym_timer_a_due, timer_stopped);
    EXPECT_EQ(read(0x0000), 0x3E) << "the memory map shows the M1";
    EXPECT_EQ(read(0x8000), m1[0x8000]);

    // The M1 program needs only 7 + 11 T-states to send its reply, so 100 are ample. The 33h
    // replaces the kept 34h, which shows that the new ROM really runs.
    run_to(3 * 2100);
    EXPECT_EQ(audio_read_reply(), 0x33);
}

// Unlike a reset or a ROM switch, which keep the command and reply latches, audio_init clears
// both.
TEST_F(AudioRomSwitch, init_clears_the_latches_and_sets_up_the_chip) {
    out(0x0C, 0x55);
    audio_write_command(0x66);
    const uint8_t* regions[9] = {};
    uint64_t sizes[9] = {};
    EXPECT_EQ(audio_init(m1.data(), m1.size(), sm1.data(), regions, sizes, 9), 0);
    EXPECT_EQ(audio_board.sound_command, 0);
    EXPECT_EQ(audio_board.sound_reply, 0);
    EXPECT_EQ(ym_double.setup_count, 9) << "the count is passed on as given";
    EXPECT_EQ(ym_double.reset_calls, 2);
    EXPECT_EQ(audio_trace, 0);
}

}  // namespace
