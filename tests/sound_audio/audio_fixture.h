// A sound side set up on a pattern-filled system sound ROM and M1, with the
// 68000 clock at 0 and tracing off; Z80 programs are placed in the images.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "sound/audio.h"
#include "sound/audio_state.h"
#include "tests/sound_audio/ym_double.h"

// A byte that differs between nearby offsets and between the two images.
inline uint8_t pattern_byte(uint64_t offset, uint8_t salt) {
    return uint8_t(((offset * 2654435761u) >> 13) ^ (offset >> 8) ^ salt);
}

// Program start: the state audio_init finds in a fresh process.
inline void audio_start(const std::vector<uint8_t>& m1, const std::vector<uint8_t>& sm1) {
    cpu_state = {};
    audio_board.system_sound_rom = 1;
    audio_board.command_trace_count = 0;
    last_status_frame = -1;
    std::memset(&sample_ring, 0, sizeof sample_ring);
    ym_double_clear();
    audio_init(m1.data(), m1.size(), sm1.data(), nullptr, nullptr, 0);
}

class audio_fixture : public ::testing::Test {
protected:
    std::vector<uint8_t> sm1 = std::vector<uint8_t>(0x20000);
    std::vector<uint8_t> m1 = std::vector<uint8_t>(0x10000);

    void SetUp() override {
        unsetenv("NG_AUDIO_TRACE");
        fill(sm1, 0x00);
        fill(m1, 0x5A);
        start();
    }

    static void fill(std::vector<uint8_t>& image, uint8_t salt) {
        for (size_t k = 0; k < image.size(); ++k) image[k] = pattern_byte(k, salt);
    }

    void start() { audio_start(m1, sm1); }

    static void place(std::vector<uint8_t>& image, uint32_t at,
                      std::initializer_list<uint8_t> code) {
        for (uint8_t b : code) image[at++] = b;
    }

    // The 68000 clock moves to `cycles` and the Z80 catches up.
    static void run_to(int64_t cycles) {
        cpu_state.cycles = cycles;
        audio_sync();
    }

    static uint8_t read(uint16_t a) { return z80_mem_read(nullptr, a); }
    static uint8_t in(uint8_t port) { return z80_port_in(&z80_state, port); }
    static void out(uint8_t port, uint8_t v) { z80_port_out(&z80_state, port, v); }
    static void ym_register(uint8_t reg, uint8_t v) {
        out(0x04, reg);
        out(0x05, v);
    }
};
