/* Video helpers of the test game: sprites, palettes and the fix layer. */
#ifndef GAME_VIDEO_H
#define GAME_VIDEO_H

#include "../common/hw.h"

#define MAX_SPRITES 381

/* Attribute word bits */
#define ATTR_HFLIP 0x0001
#define ATTR_VFLIP 0x0002
#define ATTR_ANIM4 0x0004
#define ATTR_ANIM8 0x0008
#define ATTR_PALETTE(p) ((u16)((p) << 8))
#define ATTR_TILE_HIGH(t) ((u16)(((t) >> 12) & 0xF0))

/* SCB3: Y position 0-511 counted from the top of the 512-line space, 16
 * lines above the first visible line. */
#define SCB3_CHAIN 0x0040
#define scb3_of(y, size) ((u16)(((496 - (y)) & 0x1FF) << 7 | (size)))

void vram_write(u16 address, u16 value);
void vram_fill(u16 address, u16 count, u16 value);

/* Column sprite n: rows tiles from the list (null entries end it; the rest
 * of the 32 rows are cleared), all with the attribute word. */
void sprite_tiles(int n, const u32* tiles, int count, u16 attr);
void sprite_tile_row(int n, int row, u32 tile, u16 attr);
void sprite_place(int n, int x, int y, int size, int hs, int vs);
void sprite_chain(int n, int hs, int vs);
void sprite_hide_all(void);

void palette_load(int first_colour, const u16* colours, int count);

/* Cartridge fix layer */
void text(int col, int row, int palette, const char* s);
void text_dec(int col, int row, int palette, u32 value, int digits);
void text_fill(int col, int row, int count, u16 tile);

#endif
