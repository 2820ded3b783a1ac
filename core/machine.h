// Types, constants and state shared by every part of the emulated machine.
#pragma once

#include <cstdint>

// ---- the 68000 state shared by recompiled routines, executor and interpreter.
// Every user reaches the fields by name: generated code is compiled with this
// header, and the interpreter exchange copies register by register.
struct cpu_state {
    uint64_t native_instructions;  // instructions run by recompiled routines
    int64_t run_target;            // cycle at which a recompiled routine must return
    int64_t cycles;                // 68000 cycles since power-on (the master clock)
    uint32_t d_reg[8];
    uint32_t a_reg[8];  // a_reg[7] is the active stack pointer
    uint32_t other_sp;  // USP while S is set, SSP otherwise
    uint32_t pc;
    uint8_t flag_x, flag_n, flag_z, flag_v, flag_c, flag_s, flag_t;  // 0 or 1
    uint8_t int_mask;                                                // 0..7
    uint8_t stopped;
};

// The one instance.
extern struct cpu_state cpu_state;

// Pending interrupt requests: bit 0 VBLANK (level 1), bit 1 raster timer
// (level 2), bit 2 reset (level 3). Changed only through core/irq.h.
extern uint8_t pending_irq;
enum : uint8_t {
    irq_vblank = 0x01,
    irq_timer = 0x02,
    irq_reset = 0x04,
};

// ---- buttons, filled by the front end and the input script once a frame.
struct input_state {
    uint8_t p1;  // bit 0 up, 1 down, 2 left, 3 right, 4 A, 5 B, 6 C, 7 D
    uint8_t p2;
    uint8_t start1, start2;
    uint8_t select1, select2;
    uint8_t coin1, coin2;
    uint8_t service;
    uint8_t test;  // non-zero means pressed
};
static_assert(sizeof(input_state) == 10);

// ---- sound: one stereo frame at 55555 Hz; a frame's block holds up to 4096.
struct stereo_frame {
    int16_t left;
    int16_t right;
};
constexpr int audio_block_frames = 4096;
constexpr int audio_sample_rate = 55555;

// ---- video frame and timing.
constexpr int screen_width = 320;
constexpr int screen_height = 224;
constexpr int64_t cycles_per_line = 768;
constexpr int lines_per_frame = 264;
constexpr int64_t cycles_per_frame = cycles_per_line * lines_per_frame;  // 202752
constexpr int64_t vblank_offset_in_line = 574;                           // into line 224
constexpr int64_t watchdog_period = 1622015;
constexpr int64_t m68k_clock_hz = 12000000;

// ---- the frame under way and the watchdog, kept by the driver.
extern int64_t frame_start_cycle;  // cycle at which the current frame began
extern int64_t watchdog_deadline;  // cycle at which the watchdog resets the machine
extern uint32_t frame_buffer[screen_width * screen_height];  // the picture, row by row

// Moves the watchdog deadline to watchdog_period cycles from now.
void watchdog_kick();
