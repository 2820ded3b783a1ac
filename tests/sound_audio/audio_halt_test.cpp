// A halted Z80 is run to the next timer overflow in one go: the sound side
// must end up exactly where single steps would have taken it.
#include "tests/sound_audio/audio_fixture.h"

namespace {

using AudioHalted = audio_fixture;

// Timer B (NB 0xF0: 16 * 1152 T-states) raises the IRQ; the main loop
// halts, and the handler counts its calls in RAM at 0xF800 and clears the
// flag. The NMI handler counts commands at 0xF801.
void place_program(std::vector<uint8_t>& rom) {
    const uint8_t main_code[] = {
        0x31, 0xF0, 0xFF,        // LD SP,0xFFF0
        0xED, 0x56,              // IM 1
        0x3E, 0x26, 0xD3, 0x04,  // LD A,0x26 : OUT (4),A
        0x3E, 0xF0, 0xD3, 0x05,  // LD A,0xF0 : OUT (5),A
        0x3E, 0x27, 0xD3, 0x04,  // LD A,0x27 : OUT (4),A
        0x3E, 0x2A, 0xD3, 0x05,  // LD A,0x2A : OUT (5),A
        0xD3, 0x08,              // OUT (8),A: NMI on
        0xFB,                    // EI
        0x76,                    // HALT
        0x18, 0xFD,              // JR to the HALT
    };
    const uint8_t irq_code[] = {
        0xF5,                    // PUSH AF
        0x3A, 0x00, 0xF8, 0x3C,  // LD A,(0xF800) : INC A
        0x32, 0x00, 0xF8,        // LD (0xF800),A
        0x3E, 0x27, 0xD3, 0x04,  // LD A,0x27 : OUT (4),A
        0x3E, 0x2A, 0xD3, 0x05,  // LD A,0x2A : OUT (5),A
        0xF1,                    // POP AF
        0xFB, 0xED, 0x4D,        // EI : RETI
    };
    const uint8_t nmi_code[] = {
        0xF5,                    // PUSH AF
        0xDB, 0x00,              // IN A,(0)
        0x3A, 0x01, 0xF8, 0x3C,  // LD A,(0xF801) : INC A
        0x32, 0x01, 0xF8,        // LD (0xF801),A
        0xF1,                    // POP AF
        0xED, 0x45,              // RETN
    };
    std::copy(std::begin(main_code), std::end(main_code), rom.begin());
    std::copy(std::begin(irq_code), std::end(irq_code), rom.begin() + 0x38);
    std::copy(std::begin(nmi_code), std::end(nmi_code), rom.begin() + 0x66);
}

// The catch-up loop one instruction at a time, as it was before halted
// stretches were skipped.
void single_step_to(int64_t cycles) {
    cpu_state.cycles = cycles;
    int64_t target = cycles / 3;
    while (z80_time < target) {
        z80_state.int_pending = (ym_mirror.ym_timer_status & 3) ? 1 : 0;
        uint64_t before = z80_state.cycles;
        z80_step_one(&z80_state);
        z80_time += int64_t(z80_state.cycles - before);
        ym_timers_advance();
    }
}

struct snapshot {
    int64_t time;
    uint64_t cycles;
    uint16_t pc, sp;
    uint8_t r, halted, iff1, q;
    uint8_t irq_count, nmi_count, status;
    int64_t b_due;

    bool operator==(const snapshot&) const = default;
};

snapshot take() {
    return {z80_time,
            z80_state.cycles,
            z80_state.pc,
            z80_state.sp,
            z80_state.r,
            z80_state.halted,
            z80_state.iff1,
            z80_state.q,
            audio_board.z80_ram[0],
            audio_board.z80_ram[1],
            ym_mirror.ym_timer_status,
            ym_mirror.ym_timer_b_due};
}

TEST_F(AudioHalted, catch_up_matches_single_steps_across_interrupts_and_commands) {
    place_program(sm1);
    start();
    // Uneven catch-up points, and commands (NMIs) arriving while halted.
    const int64_t points[] = {1000,   50000,   50001,   120000, 333333,
                              400000, 1000000, 1000003, 2500000};
    const int64_t command_at[] = {120000, 1000000};

    std::vector<snapshot> expected;
    for (int64_t p : points) {
        single_step_to(p);
        for (int64_t c : command_at)
            if (c == p) {
                audio_board.sound_command = 0x42;
                audio_board.command_pending = 1;
                if (audio_board.nmi_enabled && !audio_board.nmi_raised) z80_raise_nmi(&z80_state);
                audio_board.nmi_raised = audio_board.nmi_enabled;
            }
        expected.push_back(take());
    }
    ASSERT_GT(expected.back().irq_count, 30) << "the timer interrupt ran";
    ASSERT_EQ(expected.back().nmi_count, 2) << "both commands arrived";

    start();
    for (size_t k = 0; k < std::size(points); ++k) {
        cpu_state.cycles = points[k];
        bool command = std::find(std::begin(command_at), std::end(command_at), points[k]) !=
                       std::end(command_at);
        if (command) audio_write_command(0x42);
        else audio_sync();
        EXPECT_TRUE(take() == expected[k]) << "at 68000 cycle " << points[k];
    }
}

}  // namespace
