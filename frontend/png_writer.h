// PNG files of 32-bit 0xFFRRGGBB pictures: RGB, stored deflate blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes rows of width words from the top. 0 when the file was written
// whole, -1 when it could not be created or written (or the picture has no
// pixels or is too large for one PNG chunk); nothing is printed. A file
// that could not be written whole is not left behind broken.
int32_t png_write(const char* path, const uint32_t* pixels, int32_t width, int32_t height);

// The checksums inside the file: a PNG chunk's CRC-32 and the zlib stream's
// Adler-32, each over n bytes.
uint32_t png_crc32(const uint8_t* data, size_t n);
uint32_t png_adler32(const uint8_t* data, size_t n);
