// The line renderer: backdrop, up to 96 sprites with shrinking, chaining,
// flips and auto-animation, then the fix layer.
//
// A line is composed as colour indices into the selected palette bank
// (palette * 16 + pixel, 4095 the backdrop) and converted to host colours
// once at the end. The sprites' placement after chaining is kept between
// lines and rebuilt only after the sprite control words changed.
#include <cstdint>
#include <cstring>

#include "video_io/video.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int sprite_count = 381;
constexpr int sprite_slots = 384;        // padded to whole groups of 16
constexpr int sprites_per_line = 96;
constexpr uint16_t backdrop_colour = 4095;

constexpr uint32_t scb2 = 0x8000;
constexpr uint32_t scb3 = 0x8200;
constexpr uint32_t scb4 = 0x8400;
constexpr uint32_t fix_map = 0x7000;
constexpr uint32_t fix_bank_words = 0x7500;

// Row hs lists which of the 16 source pixels are used (bit 15 = position 0).
constexpr uint16_t shrink_rows[16] = {
    0b0000000010000000, 0b0000100010000000, 0b0000100010001000, 0b0010100010001000,
    0b0010100010001010, 0b0010101010001010, 0b0010101010101010, 0b1010101010101010,
    0b1010101011101010, 0b1011101011101010, 0b1011101011101011, 0b1011101111101011,
    0b1011101111101111, 0b1111101111101111, 0b1111101111111111, 0b1111111111111111,
};

// For each flip and shrink: the source pixel of each drawn pixel, in drawing
// order; 16 (a transparent pad byte) after the last one.
struct shrink_picks {
    uint8_t pick[2][16][16];
};

constexpr shrink_picks make_shrink_picks()
{
    shrink_picks p{};
    for (int flip = 0; flip < 2; flip++) {
        for (int hs = 0; hs < 16; hs++) {
            int k = 0;
            for (int j = 0; j < 16; j++) {
                if (shrink_rows[hs] & (0x8000 >> j))
                    p.pick[flip][hs][k++] = uint8_t(flip ? 15 - j : j);
            }
            while (k < 16)
                p.pick[flip][hs][k++] = 16;
        }
    }
    return p;
}

constexpr shrink_picks picks = make_shrink_picks();

// The sprites' placement with chaining resolved, one entry per sprite.
// height 0 marks a sprite of size 0, which is on no line.
struct sprite_placement {
    bool valid;
    alignas(16) int16_t y0[sprite_slots];      // 1 to 512
    alignas(16) int16_t height[sprite_slots];  // min(size, 32) * 16
    uint16_t x[sprite_slots];                  // 0 to 511
    uint8_t hs[sprite_slots];
    uint8_t vs[sprite_slots];
    uint8_t size[sprite_slots];
};

sprite_placement placement;

void build_placement()
{
    const uint16_t* vram = video.vram;
    int y0 = 0, size = 0, vs = 0, x = 0, hs = 0;
    for (int n = 0; n < sprite_count; n++) {
        uint16_t control = vram[scb3 + n];
        uint16_t shrink = vram[scb2 + n];
        int previous_hs = hs;
        hs = (shrink >> 8) & 0xF;
        if (control & 0x40) {
            x = (x + previous_hs + 1) & 0x1FF;
        } else {
            y0 = 512 - (control >> 7);
            size = control & 0x3F;
            x = vram[scb4 + n] >> 7;
            vs = shrink & 0xFF;
        }
        placement.y0[n] = int16_t(y0);
        placement.height[n] = int16_t((size < 32 ? size : 32) * 16);
        placement.x[n] = uint16_t(x);
        placement.hs[n] = uint8_t(hs);
        placement.vs[n] = uint8_t(vs);
        placement.size[n] = uint8_t(size);
    }
    for (int n = sprite_count; n < sprite_slots; n++) {
        placement.y0[n] = 0;
        placement.height[n] = 0;
    }
    placement.valid = true;
}

// Bit i of the result: sprite base + i (i = 0 to 15) is on raster line t.
// A sprite covers the lines y0 to y0 + height - 1, modulo 512.
uint32_t sprites_on_line(int base, int t)
{
#if defined(__SSE2__)
    __m128i tv = _mm_set1_epi16(int16_t(t));
    __m128i wrap = _mm_set1_epi16(0x1FF);
    __m128i y_a = _mm_load_si128(reinterpret_cast<const __m128i*>(placement.y0 + base));
    __m128i y_b = _mm_load_si128(reinterpret_cast<const __m128i*>(placement.y0 + base + 8));
    __m128i h_a = _mm_load_si128(reinterpret_cast<const __m128i*>(placement.height + base));
    __m128i h_b = _mm_load_si128(reinterpret_cast<const __m128i*>(placement.height + base + 8));
    __m128i d_a = _mm_and_si128(_mm_sub_epi16(tv, y_a), wrap);
    __m128i d_b = _mm_and_si128(_mm_sub_epi16(tv, y_b), wrap);
    __m128i on = _mm_packs_epi16(_mm_cmplt_epi16(d_a, h_a), _mm_cmplt_epi16(d_b, h_b));
    return uint32_t(_mm_movemask_epi8(on));
#else
    uint32_t bits = 0;
    for (int i = 0; i < 16; i++) {
        int d = (t - placement.y0[base + i]) & 0x1FF;
        if (d < placement.height[base + i])
            bits |= 1u << i;
    }
    return bits;
#endif
}

// Draws 16 pixels (0 = transparent) as colour indices base | pixel.
inline void blend16(uint16_t* dst, const uint8_t* pixels, uint16_t base)
{
#if defined(__SSE2__)
    __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    __m128i clear = _mm_cmpeq_epi8(v, zero);
    __m128i b = _mm_set1_epi16(int16_t(base));
    __m128i lo = _mm_or_si128(_mm_unpacklo_epi8(v, zero), b);
    __m128i hi = _mm_or_si128(_mm_unpackhi_epi8(v, zero), b);
    __m128i keep_lo = _mm_unpacklo_epi8(clear, clear);
    __m128i keep_hi = _mm_unpackhi_epi8(clear, clear);
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    __m128i old_lo = _mm_loadu_si128(d);
    __m128i old_hi = _mm_loadu_si128(d + 1);
    _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(keep_lo, old_lo), _mm_andnot_si128(keep_lo, lo)));
    _mm_storeu_si128(d + 1, _mm_or_si128(_mm_and_si128(keep_hi, old_hi), _mm_andnot_si128(keep_hi, hi)));
#else
    for (int i = 0; i < 16; i++) {
        if (pixels[i])
            dst[i] = uint16_t(base | pixels[i]);
    }
#endif
}

// The composed line: positions -16 to 335, of which 0 to 319 are shown.
// A sprite's 16 drawn pixels always land inside it: from x below 320, or,
// when it wraps past 511, from x - 512 (-15 to -1).
struct line_indices {
    alignas(16) uint16_t storage[16 + 320 + 32];
    uint16_t* at() { return storage + 16; }
};

// Zoom table entry of a sprite line, in plain or mirrored form.
inline uint32_t sprite_zoom_entry(int n, int d, bool* mirrored)
{
    int lo = d & 0xFF;
    bool upper = (d >> 8) != 0;
    int l = upper ? lo ^ 0xFF : lo;
    int vs = placement.vs[n];
    if (placement.size[n] <= 32) {
        *mirrored = upper;
        return gfx.zoom_table[vs * 256 + l];
    }
    int w = 2 * vs + 2;
    int r = l % w;
    if (r <= vs) {
        *mirrored = upper;
        return gfx.zoom_table[vs * 256 + r];
    }
    *mirrored = !upper;
    return gfx.zoom_table[vs * 256 + (w - 1 - r)];
}

inline void draw_sprite(int n, int t, uint16_t* line)
{
    int x = placement.x[n];
    if (x >= 320 && x <= 496)
        return;
    int d = (t - placement.y0[n]) & 0x1FF;
    bool mirrored;
    uint32_t zoom = sprite_zoom_entry(n, d, &mirrored);
    uint32_t tile_row = zoom >> 4;
    uint32_t pixel_line = zoom & 0xF;
    if (mirrored) {
        tile_row ^= 0x1F;
        pixel_line ^= 0xF;
    }
    const uint16_t* map = video.vram + n * 64 + tile_row * 2;
    uint32_t attributes = map[1];
    uint32_t tile = map[0] | ((attributes << 12) & 0xF0000);
    if (attributes & 8)
        tile = (tile & ~7u) | (video.anim_frame & 7);
    else if (attributes & 4)
        tile = (tile & ~3u) | (video.anim_frame & 3);
    if (attributes & 2)
        pixel_line ^= 0xF;
    tile &= gfx.sprite_tile_mask;
    const uint8_t* source = gfx.sprite_tiles + size_t(tile) * 256 + pixel_line * 16;
    uint16_t colour_base = uint16_t((attributes >> 8) << 4);
    uint16_t* dst = line + (x < 320 ? x : x - 512);
    int hs = placement.hs[n];
    int flip = attributes & 1;
    if (hs == 15 && !flip) {
        blend16(dst, source, colour_base);
        return;
    }
    alignas(16) uint8_t padded[17];
    std::memcpy(padded, source, 16);
    padded[16] = 0;
    alignas(16) uint8_t drawn[16];
    const uint8_t* pick = picks.pick[flip][hs];
    for (int k = 0; k < 16; k++)
        drawn[k] = padded[pick[k]];
    blend16(dst, drawn, colour_base);
}

void draw_sprites(int t, uint16_t* line)
{
    if (!gfx.sprite_tiles)
        return;
    if (!placement.valid)
        build_placement();
    int visible = 0;
    for (int base = 0; base < sprite_slots; base += 16) {
        uint32_t on = sprites_on_line(base, t);
        while (on) {
            int n = base + __builtin_ctz(on);
            on &= on - 1;
            if (++visible > sprites_per_line)
                return;
            draw_sprite(n, t, line);
        }
    }
}

// Scheme 1: one bank value per fix row, gathered from the bank words.
void fill_bank_table(uint8_t table[33])
{
    const uint16_t* vram = video.vram;
    int held = 0;
    uint8_t m = 0;
    for (int k = 0; held <= 31; k++) {
        uint16_t select = vram[fix_bank_words + 0x80 + 2 * k];
        if (vram[fix_bank_words + 2 * k] == 0x0200 && (select >> 8) == 0xFF) {
            m = uint8_t(select & 3);
            table[held++] = m;
        }
        table[held++] = m;
    }
}

void draw_fix(int t, uint16_t* line)
{
    const uint8_t* tiles;
    uint64_t count;
    int scheme = 0;
    if (gfx.fix_source) {
        tiles = gfx.sfix_tiles;
        count = 4096;
    } else {
        tiles = gfx.fix_tiles;
        count = gfx.fix_tile_count;
        if (gfx.fix_banking)
            scheme = gfx.fix_bank_type;
    }
    if (!tiles)
        return;
    int row = t >> 3;
    int pixel_line = t & 7;
    uint32_t scheme1_bank = 0;
    if (scheme == 1) {
        uint8_t table[33];
        fill_bank_table(table);
        scheme1_bank = uint32_t(table[(row - 2) & 31] ^ 3) * 4096;
    }
    const uint16_t* vram = video.vram;
    for (int c = 0; c < 40; c++) {
        uint16_t word = vram[fix_map + c * 32 + row];
        uint32_t tile = word & 0xFFF;
        if (scheme == 1) {
            tile += scheme1_bank;
        } else if (scheme == 2) {
            uint16_t bank_word = vram[fix_bank_words + 32 * (c / 6) + ((row - 1) & 31)];
            tile += (((bank_word >> (2 * (5 - c % 6))) & 3) ^ 3) * 4096;
        }
        if (tile >= count)
            continue;
        const uint8_t* pixels = tiles + size_t(tile) * 64 + pixel_line * 8;
        uint16_t colour_base = uint16_t((word >> 12) << 4);
        uint16_t* dst = line + c * 8;
        for (int p = 0; p < 8; p++) {
            if (pixels[p])
                dst[p] = uint16_t(colour_base | pixels[p]);
        }
    }
}

}  // namespace

void sprite_placement_changed()
{
    placement.valid = false;
}

void render_line(int32_t line, uint32_t* row)
{
    int t = line + 16;
    static line_indices composed;
    uint16_t* indices = composed.at();
    for (int i = 0; i < 320; i++)
        indices[i] = backdrop_colour;
    draw_sprites(t, indices);
    draw_fix(t, indices);
    const uint32_t* colours = palette.palette_rgb + palette.palette_bank * 4096;
    for (int i = 0; i < 320; i++)
        row[i] = colours[indices[i]];
}
