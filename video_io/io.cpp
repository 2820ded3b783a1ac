// The byte-wide I/O ports: joysticks, buttons, status bytes, the sound
// latches, the watchdog kick, the calendar lines and the system latches.
#include "video_io/io.h"

#include <cstdint>

#include "core/bus.h"
#include "core/machine.h"
#include "sound/audio.h"
#include "video_io/video.h"

io_state io_ports;

void io_reset(int32_t system_type) {
    io_ports.port_inputs = input_state{};
    io_ports.system_type = system_type;
    rtc_reset();
}

void io_set_inputs(const input_state* inputs) { io_ports.port_inputs = *inputs; }

// Active-low bit: 1 while the button is up.
static uint8_t released(uint8_t button, int bit) { return uint8_t((button ? 0 : 1) << bit); }

static uint8_t status_a() {
    const input_state& in = io_ports.port_inputs;
    return uint8_t(released(in.coin1, 0) | released(in.coin2, 1) | released(in.service, 2) | 0x38 |
                   rtc_outputs());
}

static uint8_t status_b() {
    const input_state& in = io_ports.port_inputs;
    return uint8_t(released(in.start1, 0) | released(in.select1, 1) | released(in.start2, 2) |
                   released(in.select2, 3) | 0x70 | (io_ports.system_type ? 0x80 : 0));
}

enum : uint32_t {
    region_p1 = 0x300000,
    region_sound = 0x320000,
    region_p2 = 0x340000,
    region_status_b = 0x380000,
    region_latches = 0x3A0000,
};

uint8_t io_read8(uint32_t address) {
    bool odd = address & 1;
    switch (address & 0xFE0000) {
    case region_p1:
        if (!odd) return uint8_t(~io_ports.port_inputs.p1);
        if (address & 0x80) return io_ports.port_inputs.test ? 0x3F : 0xBF;
        return 0xFF;  // DIP switches, all off
    case region_sound: return odd ? status_a() : audio_read_reply();
    case region_p2: return odd ? 0xFF : uint8_t(~io_ports.port_inputs.p2);
    case region_status_b: return odd ? 0xFF : status_b();
    default: return 0xFF;
    }
}

// Odd addresses of 0x3A0000-0x3BFFFF: latch (address >> 1) & 7, set by
// address bit 4 clear, reset by it set; the byte written does not matter.
static void system_latch_write(uint32_t address) {
    int32_t setting = (address & 0x10) ? 0 : 1;
    switch ((address >> 1) & 7) {
    case 1: select_vectors(setting); break;
    case 5:
        fix_select_system(setting);
        audio_select_rom(setting);
        break;
    case 6: backup_ram_lock(setting); break;
    case 7: palette_select_bank(setting); break;
    default: break;
    }
}

void io_write8(uint32_t address, uint8_t value) {
    bool odd = address & 1;
    switch (address & 0xFE0000) {
    case region_p1:
        if (odd) watchdog_kick();
        break;
    case region_sound:
        if (!odd) audio_write_command(value);
        break;
    case region_status_b:
        if (odd && (address & 0x7F) == 0x51) rtc_control_write(value);
        break;
    case region_latches:
        if (odd) system_latch_write(address);
        break;
    default: break;
    }
}
