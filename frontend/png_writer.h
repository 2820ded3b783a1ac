// PNG files of 32-bit 0xFFRRGGBB pictures: RGB, stored deflate blocks.
#pragma once

#include <cstdint>

int32_t png_write(const char* path, const uint32_t* pixels, int32_t width, int32_t height);
