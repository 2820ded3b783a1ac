// Shared set-up for the core tests: ROM images whose every aligned long
// holds its own offset (plus a tag), the bus built over them, and a clean
// CPU, executor and device record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/executor.h"
#include "core/interp_bus.h"
#include "tests/core/device_doubles.h"

constexpr uint32_t system_tag = 0x80000000;

// Each aligned long of the image is tag | its offset, big-endian.
inline std::vector<uint8_t> tagged_image(size_t size, uint32_t tag) {
    std::vector<uint8_t> image(size);
    for (size_t o = 0; o + 4 <= size; o += 4) {
        uint32_t v = tag | static_cast<uint32_t>(o);
        image[o] = static_cast<uint8_t>(v >> 24);
        image[o + 1] = static_cast<uint8_t>(v >> 16);
        image[o + 2] = static_cast<uint8_t>(v >> 8);
        image[o + 3] = static_cast<uint8_t>(v);
    }
    return image;
}

inline void store16(std::vector<uint8_t>& image, uint32_t offset, uint16_t value) {
    image[offset] = static_cast<uint8_t>(value >> 8);
    image[offset + 1] = static_cast<uint8_t>(value);
}

inline void store32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
    store16(image, offset, static_cast<uint16_t>(value >> 16));
    store16(image, offset + 2, static_cast<uint16_t>(value));
}

// Field-by-field equality of two CPU records (the record has padding).
inline bool same_cpu_state(const struct cpu_state& a, const struct cpu_state& b) {
    return a.native_instructions == b.native_instructions && a.run_target == b.run_target &&
           a.cycles == b.cycles && memcmp(a.d_reg, b.d_reg, sizeof a.d_reg) == 0 &&
           memcmp(a.a_reg, b.a_reg, sizeof a.a_reg) == 0 && a.other_sp == b.other_sp &&
           a.pc == b.pc && a.flag_x == b.flag_x && a.flag_n == b.flag_n && a.flag_z == b.flag_z &&
           a.flag_v == b.flag_v && a.flag_c == b.flag_c && a.flag_s == b.flag_s &&
           a.flag_t == b.flag_t && a.int_mask == b.int_mask && a.stopped == b.stopped;
}

// Clears every piece of core state that persists between tests.
inline void clear_core_state() {
    memset(&cpu_state, 0, sizeof cpu_state);
    pending_irq = 0;
    interp_active = 0;
    uncovered_count = 0;
    memset(miss_profile, 0, sizeof miss_profile);
    stat_native_blocks = stat_native_instructions = stat_interpreted_instructions = 0;
    verify_enabled = 0;
    stat_verify_blocks = stat_verify_mismatches = 0;
    verify_compare = 0;
    devices::clear();
}

class core_fixture : public ::testing::Test {
protected:
    std::vector<uint8_t> p_rom;
    std::vector<uint8_t> system_rom;

    // A 2 MB P-ROM unless the test asks for another size.
    void build_bus(size_t p_rom_size = 0x200000, uint32_t has_backup_ram = 1) {
        p_rom = tagged_image(p_rom_size, 0);
        system_rom = tagged_image(0x20000, system_tag);
        rebuild_bus(has_backup_ram);
    }

    // Rebuilds the tables after the test changed the images.
    void rebuild_bus(uint32_t has_backup_ram = 1) {
        bus_config config{p_rom.data(), p_rom.size(), system_rom.data(), has_backup_ram};
        bus_init(&config);
    }

    void SetUp() override {
        clear_core_state();
        build_bus();
    }
};
