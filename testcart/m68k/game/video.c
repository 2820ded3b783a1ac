/*
 * Streams sprite, tile and text words to video memory by setting VRAM_ADDR and then writing
 * VRAM_DATA repeatedly, while VRAM_MOD sets how far the address moves after each write. That step
 * persists between calls, so the multi-word helpers set it themselves, whereas vram_write leaves
 * it alone. Palette colours bypass this path and are stored directly as memory.
 */
#include "video.h"

void vram_write(u16 address, u16 value) {
    VRAM_ADDR = address;
    VRAM_DATA = value;
}

void vram_fill(u16 address, u16 count, u16 value) {
    VRAM_ADDR = address;
    VRAM_MOD = 1;
    while (count--) VRAM_DATA = value;
}

void sprite_tiles(int n, const u32* tiles, int count, u16 attr) {
    VRAM_ADDR = VRAM_SCB1(n);
    VRAM_MOD = 1;
    for (int row = 0; row < 32; row++) {
        u32 tile = row < count ? tiles[row] : 0;
        /* Tile 0x12345 is split here: the first word holds 0x2345, and the second carries bits
           16-19 as 0x10 in the attribute. */
        VRAM_DATA = (u16)tile;
        VRAM_DATA = attr | ATTR_TILE_HIGH(tile);
    }
}

void sprite_tile_row(int n, int row, u32 tile, u16 attr) {
    VRAM_ADDR = (u16)(VRAM_SCB1(n) + 2 * row);
    VRAM_MOD = 1;
    VRAM_DATA = (u16)tile;
    VRAM_DATA = attr | ATTR_TILE_HIGH(tile);
}

void sprite_place(int n, int x, int y, int size, int hs, int vs) {
    /* A step of 0x200 lands the three writes on entry n of SCB2, SCB3 and SCB4 in turn. */
    VRAM_MOD = 0x200;
    VRAM_ADDR = (u16)(VRAM_SCB2 + n);
    VRAM_DATA = (u16)((hs & 15) << 8 | (vs & 0xFF));
    VRAM_DATA = scb3_of(y, size);
    VRAM_DATA = (u16)((x & 0x1FF) << 7);
}

void sprite_chain(int n, int hs, int vs) {
    VRAM_MOD = 0x200;
    VRAM_ADDR = (u16)(VRAM_SCB2 + n);
    VRAM_DATA = (u16)((hs & 15) << 8 | (vs & 0xFF));
    VRAM_DATA = SCB3_CHAIN;
}

void sprite_hide_all(void) { vram_fill(VRAM_SCB3, MAX_SPRITES, 0); }

void palette_load(int first_colour, const u16* colours, int count) {
    volatile u16* p = PALETTE + first_colour;
    while (count--) *p++ = *colours++;
}

void text(int col, int row, int palette, const char* s) {
    VRAM_ADDR = FIX_AT(col, row);
    VRAM_MOD = 32;
    u16 attr = (u16)(palette << 12);
    while (*s) VRAM_DATA = attr | (u8)*s++;
}

void text_dec(int col, int row, int palette, u32 value, int digits) {
    char buffer[11];
    if (digits > 10) digits = 10;
    buffer[digits] = 0;
    /* Filled from the right, keeping the lowest digits: 12345 in 3 digits gives 345, and 7 gives
       007. */
    for (int i = digits - 1; i >= 0; i--) {
        buffer[i] = (char)('0' + value % 10);
        value /= 10;
    }
    text(col, row, palette, buffer);
}

void text_fill(int col, int row, int count, u16 tile) {
    VRAM_ADDR = FIX_AT(col, row);
    VRAM_MOD = 32;
    while (count--) VRAM_DATA = tile;
}
