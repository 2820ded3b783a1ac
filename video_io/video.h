// The video chip (VRAM, registers, raster timer, VBLANK, auto-animation),
// the palette, the decoded sprite and fix graphics, and the line renderer.
#pragma once

#include <cstdint>

// ---- registers, raster timer and VBLANK

struct video_chip {
    uint16_t vram[65536];   // host-order words
    uint16_t vram_address;  // bit 15 selects the upper bank
    uint16_t vram_modulo;   // added to the address after a data write
    uint8_t anim_speed;     // VBLANKs between animation steps, minus one
    uint8_t timer_control;  // bits 4-7 of the last mode write
    uint8_t anim_disabled;  // 0 or 1
    uint8_t anim_countdown;
    uint8_t anim_frame;                         // auto-animation frame, wraps at 256
    uint32_t timer_reload;                      // in units of 2 cycles
    int64_t raster_timer_deadline = INT64_MAX;  // INT64_MAX: the timer is off
};
extern video_chip video;

// timer_control bits
enum : uint8_t {
    timer_irq_enable = 0x10,     // an expiry raises the timer interrupt
    timer_arm_on_reload = 0x20,  // a write of the reload's low word arms
    timer_arm_on_vblank = 0x40,  // VBLANK arms
    timer_arm_on_expiry = 0x80,  // an expiry re-arms from its own deadline
};

void video_reset();
int64_t raster_timer_due();
void raster_timer_expire();
void video_vblank();
// address: even, anywhere in 0x3C0000-0x3DFFFF (writes repeat every 16
// bytes, reads every 8). A byte write arrives as the byte in both halves.
uint16_t video_reg_read(uint32_t address);
void video_reg_write(uint32_t address, uint16_t value);

// VRAM word index of an address register value: the lower bank is
// 0x0000-0x7FFF, the upper bank 0x8000-0x87FF.
inline uint32_t vram_index(uint16_t address) {
    return address < 0x8000 ? address : 0x8000u | (address & 0x7FFu);
}

// ---- palette

struct palette_state {
    uint16_t palette_ram[2 * 4096];  // bank b, colour i at b * 4096 + i
    uint32_t palette_rgb[2 * 4096];  // 0xFFRRGGBB of each palette_ram word
    int32_t palette_bank;            // 0 or 1, for the 68000 and the renderer
};
extern palette_state palette;

uint32_t palette_convert(uint16_t colour);
uint16_t palette_read(uint32_t address);
void palette_write(uint32_t address, uint16_t value);
void palette_select_bank(int32_t bank);

// ---- graphics decode

struct gfx_state {
    uint8_t* sprite_tiles;      // 256 bytes a 16x16 tile, one byte a pixel (0-15)
    uint32_t sprite_tile_mask;  // tile count - 1, the count a power of two
    uint8_t* fix_tiles;         // cartridge 8x8 tiles, 64 bytes each
    uint64_t fix_tile_count;
    uint8_t* sfix_tiles;        // the system's 4096 fix tiles
    uint8_t zoom_table[65536];  // vertical shrink: tile row << 4 | pixel line
    int32_t fix_bank_type;      // 0 none, 1 or 2 the two banking schemes
    int32_t fix_banking;        // 1: the fix ROM is over 128 KB and banked
    int32_t fix_source = 1;     // 1: the fix layer draws sfix_tiles
};
extern gfx_state gfx;

// Decodes the graphics once at set-up. Reads exactly 131072 bytes of the
// system fix image and 65536 bytes of the zoom table; the loader guarantees
// both. Returns 0, or -1 after printing "error: out of memory" when a tile
// buffer cannot be allocated (nothing is left allocated then); the caller
// ends the run with status 1.
int32_t gfx_decode(const uint8_t* sprite_image, uint64_t sprite_size, const uint8_t* fix_image,
                   uint64_t fix_size, const uint8_t* system_fix_image,
                   const uint8_t* zoom_table_image, int32_t fix_bank_type);
void fix_select_system(int32_t system);
void gfx_free();

// ---- renderer: draws line 0..223 into its 320-pixel row of the frame buffer
// (other line numbers draw nothing)
void render_line(int32_t line, uint32_t* row);

// The renderer keeps what it worked out from VRAM (the sprites' placement
// after chaining, each sprite's current tile row, the resolved fix rows)
// between lines. VRAM data writes, VBLANK, video_reset, the fix source
// switch and the graphics decode refresh it; code that changes vram or
// anim_frame directly (tests, tools) calls this afterwards.
void video_cache_invalidate();
// The VRAM data port's share of that: only the words the sprites read.
void video_vram_written(uint32_t index);

// The sprite drawing loop in use: 2 AVX2, 1 SSSE3, 0 the baseline. Chosen
// from the processor at start; tests and benchmarks may select a lower one
// (a higher one than the processor has is clamped).
int render_sprite_path();
void render_select_sprite_path(int path);
