// The video chip (VRAM, registers, raster timer, VBLANK, auto-animation),
// the palette, the decoded sprite and fix graphics, and the line renderer.
#pragma once

#include <cstdint>

// ---- registers, raster timer and VBLANK
void video_reset();
int64_t raster_timer_due();
void raster_timer_expire();
void video_vblank();
uint16_t video_reg_read(uint32_t address);
void video_reg_write(uint32_t address, uint16_t value);

// ---- palette
uint16_t palette_read(uint32_t address);
void palette_write(uint32_t address, uint16_t value);
void palette_select_bank(int32_t bank);

// ---- graphics decode
int32_t gfx_decode(const uint8_t* sprite_image, uint64_t sprite_size,
                   const uint8_t* fix_image, uint64_t fix_size,
                   const uint8_t* system_fix_image, const uint8_t* zoom_table_image,
                   int32_t fix_bank_type);
void fix_select_system(int32_t system);
void gfx_free();

// ---- renderer: draws line 0..223 into its 320-pixel row of the frame buffer
void render_line(int32_t line, uint32_t* row);
