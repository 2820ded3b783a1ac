/*
 * Answers the register, palette and I/O accesses of the bus code from plain memory and appends
 * each one to a single shared list, so that a test can compare the exact order of device traffic.
 * Reads are listed with the value they returned. Tests fill io_values, palette_ram and the two
 * hooks beforehand. This state is global, so clear() has to run between tests.
 */
#include "tests/core/device_doubles.h"

#include <cstring>

#include "video_io/io.h"
#include "video_io/video.h"

namespace devices {
std::vector<device_call> calls;
uint16_t palette_ram[4096];
std::map<uint32_t, uint8_t> io_values;
void (*on_video_write)(uint32_t, uint16_t);
void (*on_io_read)(uint32_t);

void clear() {
    calls.clear();
    memset(palette_ram, 0, sizeof palette_ram);
    io_values.clear();
    on_video_write = nullptr;
    on_io_read = nullptr;
}

uint16_t video_value(uint32_t address) {
    // The answer carries the low 12 address bits, so a read of 0x3C0006 gives 0xA006 and a wrong
    // address shows up in the value.
    return static_cast<uint16_t>(0xA000 | (address & 0x0FFF));
}
}  // namespace devices

uint16_t video_reg_read(uint32_t address) {
    uint16_t value = devices::video_value(address);
    devices::calls.push_back({device_op::video_read, address, value});
    return value;
}

void video_reg_write(uint32_t address, uint16_t value) {
    devices::calls.push_back({device_op::video_write, address, value});
    // The hook runs after the write is listed, so accesses it makes itself come later in the list.
    if (devices::on_video_write) devices::on_video_write(address, value);
}

uint16_t palette_read(uint32_t address) {
    // Turns a byte address into a word index that wraps every 0x2000 bytes.
    uint16_t value = devices::palette_ram[(address >> 1) & 0xFFF];
    devices::calls.push_back({device_op::palette_read, address, value});
    return value;
}

void palette_write(uint32_t address, uint16_t value) {
    devices::palette_ram[(address >> 1) & 0xFFF] = value;
    devices::calls.push_back({device_op::palette_write, address, value});
}

uint8_t io_read8(uint32_t address) {
    auto it = devices::io_values.find(address);
    uint8_t value = it == devices::io_values.end() ? 0xFF : it->second;
    devices::calls.push_back({device_op::io_read, address, value});
    // The value is already fixed here; a hook that changes io_values affects later reads only.
    if (devices::on_io_read) devices::on_io_read(address);
    return value;
}

void io_write8(uint32_t address, uint8_t value) {
    devices::calls.push_back({device_op::io_write, address, value});
}
