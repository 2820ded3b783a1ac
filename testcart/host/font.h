// The test cartridge's own 5x7 font, drawn here for this project.
#pragma once

#include <cstdint>

// Rows of glyph c (0x20-0x7E; lower case shares the capitals' shapes):
// seven rows, bit 4 the leftmost of five pixels.
const uint8_t* font_glyph(int c);
