// Writes the test cartridge's graphics ROMs: the sprite ROMs 417-c1..c4, the
// fix ROMs sfix.sfix (system) and 417-s1.s1 (cartridge), and the zoom table
// 000-lo.lo.
//   testcart_gfx OUTDIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testcart/host/font.h"
#include "testcart/host/tile_encode.h"
#include "testcart/m68k/common/tiles.h"

namespace {

constexpr uint32_t sprite_image_size = 0x1000000;  // 16 MB, two pairs of 4 MB files
constexpr uint32_t fix_rom_size = 0x20000;
constexpr uint32_t zoom_rom_size = 0x10000;

using sprite_pixels = uint8_t[16][16];
using fix_pixels = uint8_t[8][8];

void put_sprite(std::vector<uint8_t>& image, uint32_t tile, const sprite_pixels& px) {
    encode_sprite_tile(px, &image[size_t(tile) * 128]);
}

void put_fix(std::vector<uint8_t>& rom, uint32_t tile, const fix_pixels& px) {
    encode_fix_tile(px, &rom[size_t(tile) * 32]);
}

// A 32x32 ball in colours 1-6, lit from the top left.
void make_ball(std::vector<uint8_t>& image) {
    for (int tx = 0; tx < 2; tx++) {
        for (int ty = 0; ty < 2; ty++) {
            sprite_pixels px = {};
            for (int y = 0; y < 16; y++) {
                for (int x = 0; x < 16; x++) {
                    double dx = tx * 16 + x - 15.5, dy = ty * 16 + y - 15.5;
                    double r = std::sqrt(dx * dx + dy * dy);
                    if (r > 15.0) continue;
                    double lx = tx * 16 + x - 10.0, ly = ty * 16 + y - 10.0;
                    double light = std::sqrt(lx * lx + ly * ly) / 30.0;
                    int c = 1 + int(light * 5.0);
                    px[y][x] = uint8_t(c > 6 ? 6 : c);
                    if (r > 14.0) px[y][x] = 7;  // outline
                }
            }
            put_sprite(image, TILE_BALL + tx * 2 + ty, px);
        }
    }
}

// An arrow pointing up and to the right with a tail mark at the bottom
// left, so every flip looks different.
void make_arrow(std::vector<uint8_t>& image) {
    sprite_pixels px = {};
    for (int i = 0; i < 12; i++) {
        px[14 - i][2 + i] = 1;  // shaft
        px[13 - i][2 + i] = 1;
    }
    for (int i = 0; i < 7; i++) {
        px[1][8 + i] = 2;   // head, top edge
        px[1 + i][14] = 2;  // head, right edge
    }
    for (int y = 12; y < 16; y++)
        for (int x = 0; x < 3; x++) px[y][x] = 3;  // tail block
    put_sprite(image, TILE_ARROW, px);
}

// Glyph c drawn in a sprite tile at twice its height.
void draw_big_glyph(sprite_pixels& px, int c, uint8_t colour, int ox, int oy) {
    const uint8_t* g = font_glyph(c);
    for (int row = 0; row < 7; row++)
        for (int col = 0; col < 5; col++)
            if (g[row] & (0x10 >> col))
                for (int sy = 0; sy < 2; sy++) {
                    int y = oy + row * 2 + sy, x = ox + col;
                    if (y >= 0 && y < 16 && x >= 0 && x < 16) px[y][x] = colour;
                }
}

void make_animations(std::vector<uint8_t>& image) {
    for (int f = 0; f < 8; f++) {
        sprite_pixels px = {};
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                double dx = x - 7.5, dy = y - 7.5;
                if (dx * dx + dy * dy <= 60.0) px[y][x] = uint8_t(1 + f % 4);
            }
        draw_big_glyph(px, '0' + f, 15, 6, 1);
        put_sprite(image, TILE_ANIM8 + f, px);
    }
    for (int f = 0; f < 4; f++) {
        sprite_pixels px = {};
        double a = f * M_PI / 4.0;
        for (int s = -70; s <= 70; s++) {
            double t = s / 10.0;
            int x = int(std::lround(7.5 + t * std::cos(a)));
            int y = int(std::lround(7.5 - t * std::sin(a)));
            for (int w = 0; w < 2; w++)
                if (x + w < 16 && y >= 0 && y < 16 && x >= 0) px[y][x + w] = uint8_t(5 + f);
        }
        put_sprite(image, TILE_ANIM4 + f, px);
    }
}

// A 64x64 picture: a framed checkerboard with a diagonal and a corner mark.
void make_picture(std::vector<uint8_t>& image) {
    for (int tr = 0; tr < 4; tr++)
        for (int tc = 0; tc < 4; tc++) {
            sprite_pixels px = {};
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    int gx = tc * 16 + x, gy = tr * 16 + y;
                    uint8_t c = ((gx / 8 + gy / 8) & 1) ? 2 : 3;
                    if (gx < 3 || gy < 3 || gx > 60 || gy > 60) c = 1;
                    if (gx == gy || gx + 1 == gy) c = 4;
                    if (gx < 16 && gy < 16 && gx > 4 && gy > 4 && gx < 12 && gy < 12) c = 5;
                    px[y][x] = c;
                }
            put_sprite(image, TILE_PICTURE + tr * 4 + tc, px);
        }
}

void make_stripes_and_ramp(std::vector<uint8_t>& image) {
    sprite_pixels solid;
    std::memset(solid, 1, sizeof solid);
    put_sprite(image, TILE_SOLID, solid);

    sprite_pixels stripe = {};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) stripe[y][x] = uint8_t(x == 0 ? 0 : x);
    put_sprite(image, TILE_STRIPE, stripe);

    for (int r = 0; r < 16; r++) {
        sprite_pixels ramp = {};
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) ramp[y][x] = uint8_t(1 + (r * 16 + y) / 18);
        put_sprite(image, TILE_RAMP + r, ramp);
    }
}

// Marker tiles at the start of the second sprite ROM pair and at the end.
void make_markers(std::vector<uint8_t>& image) {
    sprite_pixels high = {};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) high[y][x] = (x == 0 || y == 0 || x == 15 || y == 15) ? 2 : 0;
    draw_big_glyph(high, 'H', 1, 2, 1);
    draw_big_glyph(high, 'I', 1, 8, 1);
    put_sprite(image, TILE_HIGH, high);

    sprite_pixels last = {};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) last[y][x] = uint8_t(((x ^ y) & 1) ? 3 : 0);
    put_sprite(image, TILE_LAST, last);
}

// The font in a fix ROM, colour 1 with a colour 2 shadow one pixel down and
// to the right. The system's letters are plain; the cartridge's are twice
// as thick, so the two layers can be told apart.
void make_fix_rom(std::vector<uint8_t>& rom, bool bold) {
    for (int c = 0x20; c <= 0x7E; c++) {
        const uint8_t* g = font_glyph(c);
        bool body[8][8] = {};
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (g[row] & (0x10 >> col)) {
                    body[row][col + 1] = true;
                    if (bold) body[row][col + 2] = true;
                }
        fix_pixels px = {};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                if (body[y][x]) px[y][x] = 1;
                else if (y > 0 && x > 0 && body[y - 1][x - 1]) px[y][x] = 2;
            }
        put_fix(rom, uint32_t(c), px);
    }
    for (int c = 1; c < 16; c++) {
        fix_pixels px;
        std::memset(px, c, sizeof px);
        put_fix(rom, FIX_BLOCK + uint32_t(c), px);
    }
    // Box pieces in colour 3.
    for (int piece = 0; piece < 8; piece++) {
        fix_pixels px = {};
        bool top = piece <= 2, bottom = piece >= 5;
        bool left = piece == 0 || piece == 3 || piece == 5;
        bool right = piece == 2 || piece == 4 || piece == 7;
        for (int i = 0; i < 8; i++) {
            if (top) px[3][i] = 3;
            if (bottom) px[4][i] = 3;
            if (left) px[i][3] = 3;
            if (right) px[i][4] = 3;
        }
        if (piece == 0) {
            for (int i = 0; i < 3; i++) {
                px[3][i] = 0;
                px[i][3] = 0;
            }
        }
        if (piece == 2) {
            for (int i = 5; i < 8; i++) px[3][i] = 0;
            for (int i = 0; i < 3; i++) px[i][4] = 0;
        }
        if (piece == 5) {
            for (int i = 0; i < 3; i++) px[4][i] = 0;
            for (int i = 5; i < 8; i++) px[i][3] = 0;
        }
        if (piece == 7) {
            for (int i = 5; i < 8; i++) {
                px[4][i] = 0;
                px[i][4] = 0;
            }
        }
        put_fix(rom, FIX_FRAME + uint32_t(piece), px);
    }
}

// Zoom table: for vertical shrink vs, line L of the sprite's upper half shows
// source line L x 256 / (vs + 1) of 256 (tile row in the high nibble, pixel
// line in the low); lines past the shrunk height show the last source line.
void make_zoom_table(std::vector<uint8_t>& rom) {
    for (int vs = 0; vs < 256; vs++)
        for (int line = 0; line < 256; line++) {
            int source = line * 256 / (vs + 1);
            rom[size_t(vs) * 256 + size_t(line)] = uint8_t(source > 255 ? 255 : source);
        }
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: testcart_gfx OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];

    std::vector<uint8_t> sprites(sprite_image_size, 0);
    make_stripes_and_ramp(sprites);
    make_ball(sprites);
    make_arrow(sprites);
    make_animations(sprites);
    make_picture(sprites);
    make_markers(sprites);

    // Split the interleaved image into its two pairs of files.
    const size_t half = sprite_image_size / 2, file_size = half / 2;
    std::vector<uint8_t> file(file_size);
    static const char* names[4] = {"417-c1.c1", "417-c2.c2", "417-c3.c3", "417-c4.c4"};
    for (int i = 0; i < 4; i++) {
        size_t base = (i / 2) * half, odd = size_t(i % 2);
        for (size_t k = 0; k < file_size; k++) file[k] = sprites[base + 2 * k + odd];
        if (!write_file(dir + "/" + names[i], file.data(), file.size())) return 1;
    }

    std::vector<uint8_t> sfix(fix_rom_size, 0), s1(fix_rom_size, 0), zoom(zoom_rom_size, 0);
    make_fix_rom(sfix, false);
    make_fix_rom(s1, true);
    make_zoom_table(zoom);
    if (!write_file(dir + "/sfix.sfix", sfix.data(), sfix.size())) return 1;
    if (!write_file(dir + "/417-s1.s1", s1.data(), s1.size())) return 1;
    if (!write_file(dir + "/000-lo.lo", zoom.data(), zoom.size())) return 1;
    return 0;
}
