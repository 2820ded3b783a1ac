// Palette RAM: two banks of 4096 colour words, each converted to a host
// colour when it is written.
#include <cstdint>

#include "video_io/video.h"

palette_state palette;

// Colour word: bit 15 dark, bits 14/13/12 the low bits of red/green/blue,
// bits 11-8, 7-4, 3-0 their four high bits. The dark bit, inverted, is the
// lowest bit of each six-bit channel.
uint32_t palette_convert(uint16_t colour) {
    uint32_t not_dark = (colour & 0x8000) ? 0 : 1;
    uint32_t red = ((colour >> 8) & 0xF) << 2 | ((colour >> 14) & 1) << 1 | not_dark;
    uint32_t green = ((colour >> 4) & 0xF) << 2 | ((colour >> 13) & 1) << 1 | not_dark;
    uint32_t blue = (colour & 0xF) << 2 | ((colour >> 12) & 1) << 1 | not_dark;
    red = red * 255 / 63;
    green = green * 255 / 63;
    blue = blue * 255 / 63;
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

static uint32_t palette_index(uint32_t address) {
    return uint32_t(palette.palette_bank) * 4096 + ((address >> 1) & 0xFFF);
}

uint16_t palette_read(uint32_t address) { return palette.palette_ram[palette_index(address)]; }

void palette_write(uint32_t address, uint16_t value) {
    uint32_t i = palette_index(address);
    palette.palette_ram[i] = value;
    palette.palette_rgb[i] = palette_convert(value);
}

void palette_select_bank(int32_t bank) { palette.palette_bank = bank & 1; }
