// PNG writer: one IDAT chunk holding a zlib stream of stored (uncompressed)
// deflate blocks, so no compression library is needed.
#include "frontend/png_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/checked_file.h"

namespace {

constexpr uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t stored_block_max = 65535;
constexpr uint32_t adler_modulus = 65521;
constexpr uint64_t chunk_length_max = 0x7FFFFFFF;

// Reflected CRC-32, polynomial 0xEDB88320; built on first use.
uint32_t crc_table[256];

void build_crc_table() {
    if (crc_table[1] != 0) return;
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

// Running CRC register, before the final inversion.
uint32_t crc_update(uint32_t c, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; i++) c = crc_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Length, type, data and CRC of the type and data; false when a write fails.
bool write_chunk(int fd, const char type[4], const uint8_t* data, uint32_t length) {
    uint8_t head[8];
    put_be32(head, length);
    memcpy(head + 4, type, 4);
    uint32_t c = crc_update(0xFFFFFFFFu, head + 4, 4);
    c = crc_update(c, data, length);
    uint8_t tail[4];
    put_be32(tail, c ^ 0xFFFFFFFFu);
    return write_output(fd, head, sizeof head) && write_output(fd, data, length) &&
           write_output(fd, tail, sizeof tail);
}

}  // namespace

uint32_t png_crc32(const uint8_t* data, size_t n) {
    build_crc_table();
    return crc_update(0xFFFFFFFFu, data, n) ^ 0xFFFFFFFFu;
}

uint32_t png_adler32(const uint8_t* data, size_t n) {
    // The sums are reduced every 5552 bytes, the longest run whose s2 cannot
    // overflow 32 bits; the result equals reducing after every byte.
    constexpr size_t run_max = 5552;
    uint32_t s1 = 1, s2 = 0;
    while (n > 0) {
        size_t run = n < run_max ? n : run_max;
        n -= run;
        for (size_t i = 0; i < run; i++) {
            s1 += data[i];
            s2 += s1;
        }
        data += run;
        s1 %= adler_modulus;
        s2 %= adler_modulus;
    }
    return (s2 << 16) | s1;
}

int32_t png_write(const char* path, const uint32_t* pixels, int32_t width, int32_t height) {
    if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0) return -1;
    const uint64_t row_bytes = 3 * uint64_t(width) + 1;
    const uint64_t raw_size = row_bytes * uint64_t(height);
    const uint64_t blocks = (raw_size + stored_block_max - 1) / stored_block_max;
    const uint64_t stream_size = raw_size + 5 * blocks + 6;
    if (stream_size > chunk_length_max) return -1;

    uint8_t* raw = static_cast<uint8_t*>(malloc(raw_size));
    uint8_t* stream = static_cast<uint8_t*>(malloc(stream_size));
    int fd = (raw && stream) ? create_output(path) : -1;
    if (fd < 0) {
        free(raw);
        free(stream);
        return -1;
    }
    build_crc_table();

    bool ok = write_output(fd, png_signature, sizeof png_signature);
    uint8_t ihdr[13];
    put_be32(ihdr, uint32_t(width));
    put_be32(ihdr + 4, uint32_t(height));
    ihdr[8] = 8;   // bits per sample
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // filter method 0
    ihdr[12] = 0;  // not interlaced
    ok = ok && write_chunk(fd, "IHDR", ihdr, sizeof ihdr);

    // Raw image: each row a filter byte 0 and red, green, blue per pixel.
    uint8_t* out = raw;
    for (int32_t y = 0; y < height; y++) {
        const uint32_t* row = pixels + size_t(y) * size_t(width);
        *out++ = 0;
        for (int32_t x = 0; x < width; x++) {
            uint32_t p = row[x];
            out[0] = uint8_t(p >> 16);
            out[1] = uint8_t(p >> 8);
            out[2] = uint8_t(p);
            out += 3;
        }
    }

    // zlib stream: header, stored blocks of up to 65535 bytes, Adler-32.
    uint8_t* s = stream;
    *s++ = 0x78;
    *s++ = 0x01;
    for (uint64_t done = 0; done < raw_size;) {
        uint64_t left = raw_size - done;
        uint32_t len = left > stored_block_max ? stored_block_max : uint32_t(left);
        uint32_t nlen = len ^ 0xFFFFu;
        *s++ = (done + len == raw_size) ? 1 : 0;
        *s++ = uint8_t(len);
        *s++ = uint8_t(len >> 8);
        *s++ = uint8_t(nlen);
        *s++ = uint8_t(nlen >> 8);
        memcpy(s, raw + done, len);
        s += len;
        done += len;
    }
    put_be32(s, png_adler32(raw, raw_size));
    ok = ok && write_chunk(fd, "IDAT", stream, uint32_t(stream_size));
    ok = ok && write_chunk(fd, "IEND", nullptr, 0);

    free(raw);
    free(stream);
    if (!ok) discard_output(path, fd);
    ok = close_output(fd) && ok;
    return ok ? 0 : -1;
}
