// Recording stand-ins for the video chip, palette and I/O ports that the
// bus decode calls.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

enum class device_op { video_read, video_write, palette_read, palette_write, io_read, io_write };

struct device_call {
    device_op op;
    uint32_t address;
    uint32_t value;  // value written, or value returned by a read
    bool operator==(const device_call&) const = default;
};

namespace devices {
extern std::vector<device_call> calls;
extern uint16_t palette_ram[4096];
extern std::map<uint32_t, uint8_t> io_values;  // io_read8 answers, 0xFF elsewhere
// Called inside video_reg_write / io_write8 when set (to reach the executor
// from a device, as the video chip does).
extern void (*on_video_write)(uint32_t address, uint16_t value);
extern void (*on_io_read)(uint32_t address);
void clear();
// What video_reg_read answers for an address.
uint16_t video_value(uint32_t address);
}  // namespace devices
