// The batched catch-up, with its skipped idle stretches, against the plain
// one-step loop: the same state after every 68000-side event, the same chip
// writes and reads, samples and trace lines.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>

#include "core/machine.h"
#include "sound/audio.h"
#include "sound/audio_state.h"
#include "tests/sound_audio/audio_replay.h"
#include "tests/sound_audio/ym_double.h"

namespace {

using bytes = std::initializer_list<uint8_t>;

void place(std::vector<uint8_t>& image, uint32_t at, bytes code) {
    for (uint8_t b : code) image[at++] = b;
}

// The handlers and start-up every program shares: JP 0100h at reset; the
// timer handler counts in F800h and clears timer B's flag; the NMI handler
// answers the command with bit 7 set and leaves 1 in F802h.
std::vector<uint8_t> program_image(uint8_t fill) {
    std::vector<uint8_t> image(0x20000, fill);
    place(image, 0x0000, {0xC3, 0x00, 0x01});
    place(image, 0x0038, {0xF5, 0x3A, 0x00, 0xF8, 0x3C, 0x32, 0x00, 0xF8,  // PUSH AF; INC (F800h)
                          0x3E, 0x27, 0xD3, 0x04, 0x3E, 0x2A, 0xD3, 0x05,  // clear timer B's flag
                          0xF1, 0xFB, 0xED, 0x4D});                        // POP AF; EI; RETI
    place(image, 0x0066,
          {0xF5, 0xDB, 0x00, 0xF6, 0x80, 0xD3, 0x0C,  // PUSH AF; IN A,(0); OR 80h; OUT (0Ch),A
           0x3E, 0x01, 0x32, 0x02, 0xF8,              // LD A,1; LD (F802h),A
           0xF1, 0xED, 0x45});                        // POP AF; RETN
    return image;
}

// LD SP,FFF0h; IM 1; timer B (NB F0h) on with its IRQ; NMI on; EI.
constexpr uint8_t start_up[] = {0x31, 0xF0, 0xFF, 0xED, 0x56, 0x3E, 0x26, 0xD3,
                                0x04, 0x3E, 0xF0, 0xD3, 0x05, 0x3E, 0x27, 0xD3,
                                0x04, 0x3E, 0x2A, 0xD3, 0x05, 0xD3, 0x08, 0xFB};
constexpr uint32_t main_loop = 0x0100 + sizeof start_up;

// The start-up at 0100h, then `loop` right after it.
std::vector<uint8_t> with_loop(bytes loop, uint8_t fill = 0xFF) {
    std::vector<uint8_t> image = program_image(fill);
    std::copy(std::begin(start_up), std::end(start_up), image.begin() + 0x0100);
    place(image, main_loop, loop);
    return image;
}

// Events over `frames` frames: a sync at uneven points, a fetch at each
// frame's end, a few commands each followed by a burst of reply reads.
std::vector<replay_event> frames_of_events(int frames, bool rom_switches) {
    std::vector<replay_event> events;
    const int64_t f = cycles_per_frame;
    for (int k = 0; k < frames; ++k) {
        const int64_t base = k * f;
        events.push_back({base + f / 7, replay_action::sync, 0});
        if (k % 2 == 1) {
            events.push_back({base + f / 3, replay_action::command, uint8_t(0x10 + k)});
            for (int j = 1; j <= 12; ++j)
                events.push_back({base + f / 3 + 41 * j, replay_action::reply, 0});
        }
        events.push_back({base + f / 2 + 13 * k, replay_action::sync, 0});
        if (rom_switches && k % 3 == 2)
            events.push_back({base + 2 * f / 3, replay_action::select_rom, uint8_t(k % 2)});
        events.push_back({base + f - 1, replay_action::fetch, 0});
    }
    return events;
}

struct program_case {
    const char* what;
    std::vector<uint8_t> sm1;
    std::vector<uint8_t> m1;
    bool rom_switches;
};

std::vector<program_case> program_cases() {
    std::vector<uint8_t> zeros(0x20000, 0);
    std::vector<uint8_t> pattern(0x20000);
    for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = uint8_t(k * 7 + (k >> 9));
    std::vector<uint8_t> nop_sled = program_image(0x00);
    std::copy(std::begin(start_up), std::end(start_up), nop_sled.begin() + 0x0100);
    std::vector<uint8_t> banked = with_loop({
        0x3E, 0x05, 0xDB, 0x0B,  // L: LD A,5; IN A,(0Bh)
        0x3A, 0x00, 0x80,        //    LD A,(8000h)
        0x3E, 0x06, 0xDB, 0x0B,  //    LD A,6; IN A,(0Bh)
        0x3A, 0x00, 0x80,        //    LD A,(8000h)
        0xFE, 0x77, 0x20, 0xEE,  //    CP 77h; JR NZ,L
        0x18, 0xEC,              //    JR L
    });
    banked[5 * 0x4000] = 0x11;
    // The handler re-enables interrupts with timer B's flag still up; the
    // main loop clears it now and then.
    std::vector<uint8_t> standing_flag = with_loop({
        0x06, 0x40, 0x10, 0xFE,                          // L: LD B,64; DJNZ $
        0x3E, 0x27, 0xD3, 0x04, 0x3E, 0x2A, 0xD3, 0x05,  //    clear timer B's flag
        0x18, 0xF2,                                      //    JR L
    });
    place(standing_flag, 0x0038,
          {0xF5, 0x3A, 0x00, 0xF8, 0x3C, 0x32, 0x00, 0xF8, 0xF1, 0xFB, 0xED, 0x4D});
    banked[6 * 0x4000] = 0x77;
    return {
        {"NOP sled, all zero bytes", zeros, zeros, false},
        {"NOPs after start-up, timer IRQ and NMI", nop_sled, zeros, false},
        {"in a,(0); or a; jr z, answering through port 0Ch",
         with_loop({
             0xD3, 0x18,              // NMI off
             0xDB, 0x00, 0xB7,        // L: IN A,(0); OR A
             0x28, 0xFB,              //    JR Z,L
             0xF6, 0x80, 0xD3, 0x0C,  //    OR 80h; OUT (0Ch),A
             0xAF, 0xD3, 0x00,        //    XOR A; OUT (0),A
             0x18, 0xF2,              //    JR L
         }),
         zeros, false},
        {"ld a,(nn); cp 1; jr nz, the NMI setting the flag",
         with_loop({
             0x3A, 0x02, 0xF8, 0xFE, 0x01,  // L: LD A,(F802h); CP 1
             0x20, 0xF9,                    //    JR NZ,L
             0xAF, 0x32, 0x02, 0xF8,        //    XOR A; LD (F802h),A
             0x3E, 0x10, 0xD3, 0x06,        //    chip part 1, register 10h
             0x3E, 0x01, 0xD3, 0x07,        //    = 1
             0x18, 0xEB,                    //    JR L
         }),
         zeros, false},
        {"busy 16-bit countdown",
         with_loop({
             0x21, 0x00, 0x04,        // L: LD HL,0400h
             0x2B, 0x7C, 0xB5,        // D: DEC HL; LD A,H; OR L
             0x20, 0xFB,              //    JR NZ,D
             0x3E, 0x10, 0xD3, 0x06,  //    chip part 1, register 10h
             0x3E, 0x02, 0xDD, 0xD3,  //    = 2, the OUT behind a DD prefix
             0x07, 0x18, 0xED,        //    JR L
         }),
         zeros, false},
        {"busy DJNZ countdown", with_loop({0x06, 0x00, 0x10, 0xFE, 0x18, 0xFA}), zeros, false},
        {"loop incrementing a RAM byte",
         with_loop({0x21, 0x10, 0xF8, 0x34, 0x18, 0xFD}),  // LD HL,F810h; L: INC (HL); JR L
         zeros, false},
        {"loop storing a constant",
         with_loop({0x3E, 0x42, 0x32, 0x10, 0xF8, 0x18, 0xFB}),  // L: LD (F810h),A; JR L
         zeros, false},
        {"loop writing the same chip register",
         with_loop({0x3E, 0x10, 0xD3, 0x06, 0x3E, 0x05, 0xD3, 0x07, 0x18, 0xF6}), zeros, false},
        {"loop reading the chip's status port 6", with_loop({0xDB, 0x06, 0x18, 0xFC}), zeros,
         false},
        {"loop setting R from A",
         with_loop({0x3E, 0x85, 0xED, 0x4F, 0x18, 0xFC}),  // LD A,85h; L: LD R,A; JR L
         zeros, false},
        {"loop branching on the flags LD A,R leaves",
         with_loop({0xAF, 0xED, 0x4F,              // XOR A; LD R,A
                    0xED, 0x5F, 0x28, 0x05,        // L: LD A,R; JR Z,X
                    0x3E, 0x00, 0xB7, 0x18, 0xF7,  //    LD A,0; OR A; JR L
                    0x3E, 0x10, 0xD3, 0x06,        // X: chip part 1, register 10h
                    0x3E, 0x03, 0xD3, 0x07,        //    = 3
                    0x18, 0xED}),                  //    JR L
         zeros, false},
        {"loop reading the timer flags through port 4",
         with_loop({0xF3, 0xDB, 0x04, 0xE6, 0x02, 0x28, 0xFA, 0x3E, 0x27, 0xD3, 0x04, 0x3E, 0x2A,
                    0xD3, 0x05, 0x18, 0xF0}),  // DI; L: IN A,(4); AND 2; JR Z,L; clear
         zeros, false},
        {"loop reading port 0 with NMIs off", with_loop({0xD3, 0x18, 0xDB, 0x00, 0x18, 0xFC}),
         zeros, false},
        {"bank switches inside the loop", banked, zeros, false},
        {"timer flag left standing across interrupts", standing_flag, zeros, false},
        {"halted between interrupts", with_loop({0x76, 0x18, 0xFD}), zeros, false},
        {"ROM switches between two polling programs",
         with_loop({0x3A, 0x02, 0xF8, 0xFE, 0x01, 0x20, 0xF9, 0xAF, 0x32, 0x02, 0xF8, 0x18, 0xF3}),
         with_loop({0xDB, 0x00, 0xB7, 0x28, 0xFB, 0xD3, 0x0C, 0x18, 0xF7}), true},
        {"pattern-filled images", pattern, pattern, true},
    };
}

TEST(AudioBatch, every_program_runs_as_single_steps_do) {
    for (const program_case& c : program_cases()) {
        const std::vector<replay_event> events = frames_of_events(6, c.rom_switches);
        const replay_result expected = replay(c.sm1, c.m1, events, true);
        const replay_result actual = replay(c.sm1, c.m1, events, false);
        EXPECT_EQ(replay_difference(expected, actual), "") << c.what;
    }
}

// ---- random programs

// One piece of a random program, falling through to the next.
void random_piece(std::mt19937& rng, std::vector<uint8_t>& code) {
    auto any = [&rng](int n) { return int(rng() % unsigned(n)); };
    auto add = [&code](bytes b) { code.insert(code.end(), b); };
    const uint8_t n = uint8_t(1 + any(255));
    switch (any(16)) {
    case 0: code.insert(code.end(), size_t(1 + any(400)), 0x00); break;  // NOPs
    case 1: add({0xDB, 0x00, 0xB7, 0x28, 0xFB, 0xF6, 0x80, 0xD3, 0x0C}); break;
    case 2: add({0x3A, 0x02, 0xF8, 0xFE, 0x01, 0x20, 0xF9, 0xAF, 0x32, 0x02, 0xF8}); break;
    case 3: add({0x06, n, 0x10, 0xFE}); break;  // DJNZ countdown
    case 4: add({0x21, uint8_t(any(256)), 0xF8, 0x06, n, 0x34, 0x10, 0xFD}); break;
    case 5: {  // a chip register, the timer registers more often
        static const uint8_t regs[] = {0x24, 0x25, 0x26, 0x27, 0x27, 0x10, 0xA0, 0x1C};
        const uint8_t port = any(4) == 0 ? 0x06 : 0x04;
        add({0x3E, regs[any(8)], 0xD3, port, 0x3E, uint8_t(any(256)), 0xD3, uint8_t(port + 1)});
        break;
    }
    case 6:  // bank select, then a read from the window
        add({0x3E, uint8_t(any(256)), 0xDB, uint8_t(0x08 + any(4)), 0x3A, uint8_t(any(256)),
             uint8_t(0x80 + any(0x78))});
        break;
    case 7: add({0xDB, 0x04, 0xE6, uint8_t(1 + any(3)), 0x28, 0xFA}); break;  // timer flags
    case 8: add({0x06, n, 0xDB, 0x06, 0x10, 0xFC}); break;                    // chip status reads
    case 9:  // an idle loop reading R until the NMI's flag is set
        add({0xED, 0x5F, 0x3A, 0x02, 0xF8, 0xFE, 0x01, 0x20, 0xF7, 0xAF, 0x32, 0x02, 0xF8});
        break;
    case 10: add({0x76}); break;                                          // HALT
    case 11: add({any(2) ? uint8_t(0xFB) : uint8_t(0xF3)}); break;        // EI or DI
    case 12: add({0xD3, any(2) ? uint8_t(0x08) : uint8_t(0x18)}); break;  // NMI on or off
    case 13:  // a loop counting in C until a command comes: busy
        add({0x0C, 0xDB, 0x00, 0xB7, 0x28, 0xFA});
        break;
    case 14: add({0xDB, 0x00, 0xD3, 0x0C, 0xAF, 0xD3, 0x00}); break;  // answer, clear
    default:
        for (int k = any(6); k >= 0; --k) code.push_back(uint8_t(any(256)));  // anything
        break;
    }
}

std::vector<uint8_t> random_image(std::mt19937& rng) {
    std::vector<uint8_t> image = program_image(uint8_t(rng() % 2 ? 0x00 : 0xFF));
    for (size_t k = 0x4000; k < image.size(); k += 1 + rng() % 512) image[k] = uint8_t(rng());
    std::vector<uint8_t> code(std::begin(start_up), std::end(start_up));
    for (int pieces = 1 + int(rng() % 8); pieces > 0; --pieces) random_piece(rng, code);
    const uint16_t again = uint16_t(main_loop);
    code.insert(code.end(), {0xC3, uint8_t(again), uint8_t(again >> 8)});
    std::copy(code.begin(), code.end(), image.begin() + 0x0100);
    return image;
}

std::vector<replay_event> random_events(std::mt19937& rng, int frames) {
    std::vector<replay_event> events;
    int64_t t = 0;
    const int64_t end = frames * cycles_per_frame;
    while (t < end) {
        t += 1 + int64_t(rng() % (rng() % 4 == 0 ? 60000u : 300u));
        const unsigned kind = rng() % 16;
        replay_action action = replay_action::sync;
        uint8_t value = 0;
        if (kind < 3) action = replay_action::command, value = uint8_t(rng());
        else if (kind < 9) action = replay_action::reply;
        else if (kind == 9 && rng() % 8 == 0) action = replay_action::select_rom, value = rng() % 2;
        else if (kind < 12) action = replay_action::fetch;
        events.push_back({t, action, value});
    }
    return events;
}

TEST(AudioBatch, random_programs_and_68000_traffic_run_as_single_steps_do) {
    std::mt19937 rng(20261218);
    for (int k = 0; k < 400; ++k) {
        const std::vector<uint8_t> sm1 = random_image(rng);
        const std::vector<uint8_t> m1 = random_image(rng);
        const std::vector<replay_event> events = random_events(rng, 4);
        const replay_result expected = replay(sm1, m1, events, true);
        const replay_result actual = replay(sm1, m1, events, false);
        const std::string difference = replay_difference(expected, actual);
        EXPECT_EQ(difference, "") << "random program " << k;
        if (!difference.empty()) break;
    }
}

// The clock moved past a running timer's due time from outside (as tests
// and a debugger may do): the next catch-up runs one instruction, then the
// timers, as the single steps do.
TEST(AudioBatch, a_due_time_already_passed_is_taken_after_one_instruction) {
    std::vector<uint8_t> sm1 = with_loop({0x18, 0xFE});  // JR $
    std::vector<replay_point> after[2];
    for (int single = 0; single < 2; ++single) {
        z80_single_step = single;
        cpu_state = {};
        audio_board.system_sound_rom = 1;
        std::memset(&sample_ring, 0, sizeof sample_ring);
        ym_double_clear();
        audio_init(sm1.data(), sm1.size(), sm1.data(), nullptr, nullptr, 0);
        cpu_state.cycles = 3 * 2000;
        audio_sync();
        z80_time += 50000;  // past timer B's due time
        for (int64_t c : {3 * 60000, 3 * 60001, 3 * 90000}) {
            cpu_state.cycles = c;
            audio_sync();
            after[single].push_back(replay_snapshot());
        }
        z80_single_step = 0;
    }
    EXPECT_TRUE(after[0] == after[1]);
    EXPECT_GT(after[1][0].ram[0], 0) << "the timer interrupt ran";
}

}  // namespace
