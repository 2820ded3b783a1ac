// The video chip and the I/O ports as the driver sees them.
#include "core/machine.h"
#include "tests/driver/doubles/machine_doubles.h"
#include "video_io/io.h"
#include "video_io/video.h"

void video_reset() { doubles::record("video_reset"); }
int64_t raster_timer_due() { return doubles::raster_due; }

void raster_timer_expire() {
    doubles::record("raster_timer_expire", doubles::raster_due);
    if (doubles::raster_expire) doubles::raster_expire();
    else doubles::raster_due = INT64_MAX;
}

void video_vblank() { doubles::record("video_vblank"); }
void palette_select_bank(int32_t bank) { doubles::record("palette_select_bank", bank); }
void fix_select_system(int32_t system) { doubles::record("fix_select_system", system); }
void gfx_free() { doubles::record("gfx_free"); }

int32_t gfx_decode(const uint8_t*, uint64_t sprite_size, const uint8_t*, uint64_t, const uint8_t*,
                   const uint8_t*, int32_t) {
    doubles::record("gfx_decode", static_cast<int64_t>(sprite_size));
    return 0;
}

// Each drawn row holds the index of the frame it belongs to.
void render_line(int32_t line, uint32_t* row) {
    doubles::record("render_line", line);
    uint32_t frame = static_cast<uint32_t>(cpu_state.cycles / cycles_per_frame);
    for (int x = 0; x < screen_width; ++x) row[x] = 0xFF000000u | frame;
}

// Register access: nothing behind it.
uint16_t video_reg_read(uint32_t) { return 0xFFFF; }
void video_reg_write(uint32_t, uint16_t) {}
uint16_t palette_read(uint32_t) { return 0; }
void palette_write(uint32_t, uint16_t) {}

void io_reset(int32_t system_type) { doubles::record("io_reset", system_type); }

void io_set_inputs(const input_state* inputs) {
    doubles::record("io_set_inputs");
    doubles::inputs_seen.push_back(*inputs);
}

uint8_t io_read8(uint32_t) { return 0xFF; }

// An odd byte of 0x300000-0x31FFFF is the watchdog.
void io_write8(uint32_t address, uint8_t) {
    if ((address & 0xFE0000) == 0x300000 && (address & 1)) watchdog_kick();
}
