// An image of erased ROM for the analysis tests: words put at addresses of
// the program ROM or (from 0xC00000) the system ROM, and assembled fixtures
// loaded into it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "tools/recompiler/code_image.h"

struct fixture_image {
    std::vector<uint8_t> p_rom = std::vector<uint8_t>(0x100000, 0xFF);
    std::vector<uint8_t> system_rom = std::vector<uint8_t>(0x20000, 0xFF);

    // Copies the binary at path to address; at least size bytes must be there.
    void load(const char* path, uint32_t address, size_t size) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_GE(bytes.size(), size) << path;
        std::copy(bytes.begin(), bytes.end(), p_rom.begin() + address);
    }
    void put(uint32_t address, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            uint8_t* p = address >= 0xC00000 ? &system_rom[address - 0xC00000] : &p_rom[address];
            p[0] = uint8_t(w >> 8);
            p[1] = uint8_t(w);
            address += 2;
        }
    }
    void put_long(uint32_t address, uint32_t value) {
        put(address, {uint16_t(value >> 16), uint16_t(value)});
    }
    code_image view() const { return code_image_of(p_rom, system_rom); }
};
