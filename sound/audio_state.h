// The sound side's state records (module audio), open to its tests and
// benchmarks. The rest of the program goes through sound/audio.h.
#pragma once

#include <cstdint>

#include "core/machine.h"
#include "lib/z80_core/z80_core.h"

constexpr uint64_t sample_ring_size = 16384;  // stereo frames
constexpr int z80_cycles_per_sample = 72;
constexpr int64_t timer_stopped = INT64_MAX;

// The Z80's view of the board and the two latches.
struct audio_board_state {
    const uint8_t* m1_image;  // cartridge sound program
    uint64_t m1_size;
    const uint8_t* sm1_image;      // system sound ROM, 131072 bytes
    int32_t system_sound_rom = 1;  // 1: the Z80 sees sm1_image, 0: m1_image
    uint8_t z80_ram[2048];
    uint32_t z80_bank[4];     // ROM offset shown by each bank window
    uint8_t sound_command;    // 68000 -> Z80
    uint8_t sound_reply;      // Z80 -> 68000
    int32_t command_pending;  // written and not yet read from port 0
    int32_t nmi_enabled;
    int32_t nmi_raised;  // the pending command already had its NMI
    int32_t command_trace_count;
};

// The YM2610 registers as the Z80 wrote them, and timers A and B.
struct ym_mirror {
    uint8_t ym_address_latch[2];
    uint8_t ym_registers[2][256];
    uint8_t ym_timer_control;  // last value written to register 0x27
    uint8_t ym_timer_status;   // bit 0 timer A flag, bit 1 timer B flag
    int64_t ym_timer_a_due;    // z80_time of the next overflow, or timer_stopped
    int64_t ym_timer_b_due;
};

// Samples produced and not yet handed out.
struct sample_ring {
    int64_t ring_position;  // number of the next sample: z80_time / 72
    uint64_t ring_count;
    uint64_t ring_head;
    stereo_frame ring_frames[sample_ring_size];
};

extern audio_board_state audio_board;
extern struct ym_mirror ym_mirror;
extern struct sample_ring sample_ring;
extern struct z80_state z80_state;
extern int64_t z80_time;     // the Z80's clock in T-states
extern int32_t audio_trace;  // print the "[audio]" lines
extern int64_t last_status_frame;
// Catch-up one z80_step_one at a time, with every read through z80_mem_read:
// the plain form the batched catch-up must match. Set before audio_init.
extern int32_t z80_single_step;

// The interpreter's callbacks: the Z80's memory map and ports.
uint8_t z80_mem_read(void* user, uint16_t address);
void z80_mem_write(void* user, uint16_t address, uint8_t value);
uint8_t z80_port_in(struct z80_state* z, uint8_t port);
void z80_port_out(struct z80_state* z, uint8_t port, uint8_t value);
