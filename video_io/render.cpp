// The line renderer: backdrop, up to 96 sprites with shrinking, chaining,
// flips and auto-animation, then the fix layer.
//
// A line is composed as colour indices into the selected palette bank
// (palette * 16 + pixel, 4095 the backdrop) and converted to host colours
// once at the end. What is worked out from VRAM (the sprites' placement
// after chaining, each sprite's current tile row) is kept between lines
// until VRAM or the animation frame changes. Sprites are located first and
// drawn after, by the widest loop the processor runs (AVX2, SSSE3 or SSE2).
#include <cstdint>
#include <cstring>

#include "video_io/video.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr int sprite_count = 381;
constexpr int sprite_slots = 384;  // padded to whole groups of 16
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

// For each shrink: the pixels taken, in drawing order; hs + 1 of them.
struct shrink_picks {
    uint8_t pick[16][16];
};

constexpr shrink_picks make_shrink_picks() {
    shrink_picks p{};
    for (int hs = 0; hs < 16; hs++) {
        int k = 0;
        for (int j = 0; j < 16; j++) {
            if (shrink_rows[hs] & (0x8000 >> j)) p.pick[hs][k++] = uint8_t(j);
        }
    }
    return p;
}

constexpr shrink_picks picks = make_shrink_picks();

// What drawing a sprite's line needs besides its tile map.
struct sprite_shape {
    int16_t y0;         // 1 to 512
    int16_t start;      // first drawing position: x, or x - 512 when it wraps
    uint16_t zoom_row;  // vs * 256, its row of the zoom table
    uint8_t hs;
    uint8_t banded;  // size over 32: a band of 2 * vs + 2 lines repeats
};

// The rest of a sprite's running values, for updating the placement.
struct sprite_chain_values {
    uint16_t x;    // 0 to 511
    uint8_t size;  // in tiles, 0 to 63
    uint8_t vs;
};

// The sprites' placement with chaining resolved, one entry per sprite. The
// lines a sprite covers are kept apart for the per-line search; height 0
// marks a sprite of size 0, which is on no line. Entries from dirty_from on
// are out of date (a change can move every later sprite of a chain).
struct sprite_placement {
    int dirty_from;
    alignas(16) int16_t y0[sprite_slots];      // 1 to 512
    alignas(16) int16_t height[sprite_slots];  // min(size, 32) * 16
    uint16_t hidden[sprite_slots / 16];        // bit i: sprite 16k + i has x 320 to 496
    uint32_t active_groups;                    // bit k: a sprite 16k to 16k + 15 has a size
    sprite_shape shape[sprite_slots];
    sprite_chain_values chain[sprite_slots];
};

sprite_placement placement;  // dirty from sprite 0 at load

// What a sprite's current tile row resolves to, kept while the same row is
// drawn on the following lines. Valid while generation matches
// cache_generation, which every invalidation moves on (0 is never valid);
// a write to a sprite's tile map clears its entry alone.
struct tile_row_cache {
    uint32_t generation;
    uint32_t tile_row;
    const uint8_t* tile;     // the decoded tile
    uint16_t colour_base;    // palette * 16
    uint8_t flip;            // horizontal flip << 4
    uint8_t pixel_line_xor;  // 15 with vertical flip
};

tile_row_cache row_cache[sprite_slots];
uint32_t cache_generation = 1;

// Brings the placement up to date from sprite dirty_from on, starting from
// the running values that the sprite before it left.
void update_placement() {
    const uint16_t* vram = video.vram;
    int from = placement.dirty_from;
    int y0 = 0, size = 0, vs = 0, x = 0, hs = 0;
    if (from > 0) {
        y0 = placement.shape[from - 1].y0;
        hs = placement.shape[from - 1].hs;
        x = placement.chain[from - 1].x;
        size = placement.chain[from - 1].size;
        vs = placement.chain[from - 1].vs;
    }
    for (int n = from; n < sprite_count; n++)
        placement.hidden[n / 16] &= uint16_t(~(1u << (n % 16)));
    for (int n = from; n < sprite_count; n++) {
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
        placement.shape[n] = {
            .y0 = int16_t(y0),
            .start = int16_t(x < 320 ? x : x - 512),
            .zoom_row = uint16_t(vs * 256),
            .hs = uint8_t(hs),
            .banded = uint8_t(size > 32),
        };
        placement.chain[n] = {.x = uint16_t(x), .size = uint8_t(size), .vs = uint8_t(vs)};
        if (x >= 320 && x <= 496) placement.hidden[n / 16] |= uint16_t(1u << (n % 16));
    }
    placement.active_groups = 0;
    for (int group = 0; group < sprite_slots / 16; group++) {
        for (int i = 0; i < 16; i++) {
            if (placement.height[group * 16 + i]) {
                placement.active_groups |= 1u << group;
                break;
            }
        }
    }
    placement.dirty_from = sprite_count;
}

// Bit i of the result: sprite base + i (i = 0 to 15) is on raster line t.
// A sprite covers the lines y0 to y0 + height - 1, modulo 512.
uint32_t sprites_on_line(int base, int t) {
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
        if (d < placement.height[base + i]) bits |= 1u << i;
    }
    return bits;
#endif
}

#if defined(__SSE2__)
// The 16 pixels of a tile row, reversed when flip is 1, without a branch.
inline __m128i load_row(const uint8_t* pixels, uint32_t flip) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    __m128i r = _mm_shuffle_epi32(v, 0x4E);
    r = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, 0x1B), 0x1B);
    r = _mm_or_si128(_mm_slli_epi16(r, 8), _mm_srli_epi16(r, 8));
    __m128i select = _mm_set1_epi8(char(-int(flip)));
    return _mm_or_si128(_mm_and_si128(select, r), _mm_andnot_si128(select, v));
}

// Draws 16 pixels (0 = transparent) as colour indices base | pixel.
inline void blend16(uint16_t* dst, __m128i v, uint16_t base) {
    __m128i zero = _mm_setzero_si128();
    __m128i clear = _mm_cmpeq_epi8(v, zero);
    __m128i b = _mm_set1_epi16(int16_t(base));
    __m128i lo = _mm_or_si128(_mm_unpacklo_epi8(v, zero), b);
    __m128i hi = _mm_or_si128(_mm_unpackhi_epi8(v, zero), b);
    __m128i keep_lo = _mm_unpacklo_epi8(clear, clear);
    __m128i keep_hi = _mm_unpackhi_epi8(clear, clear);
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    __m128i old_lo = _mm_loadu_si128(d);
    __m128i old_hi = _mm_loadu_si128(d + 1);
    _mm_storeu_si128(d,
                     _mm_or_si128(_mm_and_si128(keep_lo, old_lo), _mm_andnot_si128(keep_lo, lo)));
    _mm_storeu_si128(d + 1,
                     _mm_or_si128(_mm_and_si128(keep_hi, old_hi), _mm_andnot_si128(keep_hi, hi)));
}
#endif

// Draws the row's pixels, taken in order (or reversed with flip) and
// thinned by shrink row hs, from dst on.
inline void draw_row(uint16_t* dst, const uint8_t* pixels, uint32_t flip, int hs, uint16_t base) {
    alignas(16) uint8_t taken[16];
#if defined(__SSE2__)
    __m128i row = load_row(pixels, flip);
    if (hs == 15) {
        blend16(dst, row, base);
        return;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(taken), row);
#else
    for (int j = 0; j < 16; j++) taken[j] = pixels[flip ? 15 - j : j];
#endif
    const uint8_t* pick = picks.pick[hs];
    for (int k = 0; k <= hs; k++) {
        uint8_t v = taken[pick[k]];
        dst[k] = v ? uint16_t(base | v) : dst[k];
    }
}

// The composed line: positions -16 to 335, of which 0 to 319 are shown.
// A sprite's 16 drawn pixels always land inside it: from x below 320, or,
// when it wraps past 511, from x - 512 (-15 to -1).
struct line_indices {
    alignas(16) uint16_t storage[16 + 320 + 32];
    uint16_t* at() { return storage + 16; }
};

// Zoom table entry of line d (0-511) of a sprite of size over 32, which
// repeats a band of 2 * vs + 2 lines; mirrored is set to 0 or 1.
uint32_t banded_zoom_entry(const sprite_shape& shape, uint32_t upper, uint32_t l,
                           uint32_t* mirrored) {
    const uint8_t* zoom_row = gfx.zoom_table + shape.zoom_row;
    uint32_t vs = shape.zoom_row >> 8;
    uint32_t w = 2 * vs + 2;
    uint32_t r = l % w;
    if (r <= vs) {
        *mirrored = upper;
        return zoom_row[r];
    }
    *mirrored = upper ^ 1;
    return zoom_row[w - 1 - r];
}

// One sprite's share of a line, located but not yet drawn.
struct sprite_row {
    const uint8_t* source;  // the 16 pixels of the tile row
    uint16_t* dst;          // where the first drawn pixel goes
    uint16_t colour_base;   // palette * 16
    uint8_t arrangement;    // flip << 4 | hs
};

// Low tile bits replaced by the animation frame, by attribute bits 2-3.
constexpr uint32_t animation_bits[4] = {0, 3, 7, 7};

// Tile row r of sprite n from its SCB1 words: tile number (with the
// animation frame and the mask applied), palette and flips.
void resolve_tile_row(int n, uint32_t r, tile_row_cache* cached) {
    const uint16_t* map = video.vram + n * 64 + r * 2;
    uint32_t attributes = map[1];
    uint32_t tile = map[0] | ((attributes << 12) & 0xF0000);
    uint32_t animated = animation_bits[(attributes >> 2) & 3];
    tile = ((tile & ~animated) | (video.anim_frame & animated)) & gfx.sprite_tile_mask;
    cached->generation = cache_generation;
    cached->tile_row = r;
    cached->tile = gfx.sprite_tiles + size_t(tile) * 256;
    cached->colour_base = uint16_t((attributes >> 8) << 4);
    cached->flip = uint8_t((attributes & 1) << 4);
    cached->pixel_line_xor = (attributes & 2) ? 0xF : 0;
}

inline sprite_row locate_sprite_row(int n, int t, uint16_t* line) {
    const sprite_shape& shape = placement.shape[n];
    // Line d of the sprite; its lower half reads the zoom row backwards
    // and mirrored.
    uint32_t d = uint32_t(t - shape.y0) & 0x1FF;
    uint32_t upper = d >> 8;
    uint32_t l = (d ^ (0u - upper)) & 0xFF;
    uint32_t mirrored = upper;
    uint32_t zoom = shape.banded ? banded_zoom_entry(shape, upper, l, &mirrored)
                                 : gfx.zoom_table[shape.zoom_row + l];
    uint32_t mirror = 0u - mirrored;  // all ones when mirrored
    uint32_t tile_row = (zoom >> 4) ^ (mirror & 0x1F);
    uint32_t pixel_line = (zoom ^ mirror) & 0xF;

    tile_row_cache& cached = row_cache[n];
    if (cached.generation != cache_generation || cached.tile_row != tile_row) [[unlikely]]
        resolve_tile_row(n, tile_row, &cached);
    return {
        .source = cached.tile + (pixel_line ^ cached.pixel_line_xor) * 16,
        .dst = line + shape.start,
        .colour_base = cached.colour_base,
        .arrangement = uint8_t(cached.flip | shape.hs),
    };
}

// Number of set bits in a 16-bit value (no call into the runtime library
// on processors without a population count instruction).
inline int count_bits16(uint32_t v) {
    v = v - ((v >> 1) & 0x5555);
    v = (v & 0x3333) + ((v >> 2) & 0x3333);
    v = (v + (v >> 4)) & 0x0F0F;
    return int((v + (v >> 8)) & 0x1F);
}

// Locates the rows of the first 96 sprites on raster line t, in sprite
// order, leaving out those in the hidden x range; returns their number.
int locate_sprite_rows(int t, uint16_t* line, sprite_row* rows) {
    int visible = 0;
    int count = 0;
    for (uint32_t groups = placement.active_groups; groups && visible < sprites_per_line;
         groups &= groups - 1) {
        int base = __builtin_ctz(groups) * 16;
        uint32_t on = sprites_on_line(base, t);
        if (!on) continue;
        int here = count_bits16(on);
        if (visible + here > sprites_per_line) {
            // Keep the first sprites up to the limit.
            uint32_t beyond = on;
            for (int k = visible; k < sprites_per_line; k++) beyond &= beyond - 1;
            on &= ~beyond;
        }
        visible += here;
        on &= ~uint32_t(placement.hidden[base / 16]);
        while (on) {
            int n = base + __builtin_ctz(on);
            on &= on - 1;
            rows[count++] = locate_sprite_row(n, t, line);
        }
    }
    return count;
}

void draw_sprite_rows(const sprite_row* rows, int count) {
    for (int i = 0; i < count; i++) {
        const sprite_row& r = rows[i];
        draw_row(r.dst, r.source, r.arrangement >> 4, r.arrangement & 15, r.colour_base);
    }
}

#if defined(__SSE2__)
// For each flip and shrink: the byte shuffle that takes a tile row's
// pixels in drawing order, leaving zeros (transparent) after the last.
struct arrangement_masks {
    alignas(16) uint8_t mask[32][16];
};

constexpr arrangement_masks make_arrangement_masks() {
    arrangement_masks m{};
    for (int flip = 0; flip < 2; flip++) {
        for (int hs = 0; hs < 16; hs++) {
            for (int k = 0; k < 16; k++) {
                int j = picks.pick[hs][k];
                m.mask[flip << 4 | hs][k] = k <= hs ? uint8_t(flip ? 15 - j : j) : 0x80;
            }
        }
    }
    return m;
}

constexpr arrangement_masks arrangements = make_arrangement_masks();

[[gnu::target("ssse3")]] void draw_sprite_rows_ssse3(const sprite_row* rows, int count) {
    for (int i = 0; i < count; i++) {
        const sprite_row& r = rows[i];
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.source));
        __m128i order =
            _mm_load_si128(reinterpret_cast<const __m128i*>(arrangements.mask[r.arrangement]));
        blend16(r.dst, _mm_shuffle_epi8(pixels, order), r.colour_base);
    }
}

[[gnu::target("avx2")]] void draw_sprite_rows_avx2(const sprite_row* rows, int count) {
    for (int i = 0; i < count; i++) {
        const sprite_row& r = rows[i];
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.source));
        __m128i order =
            _mm_load_si128(reinterpret_cast<const __m128i*>(arrangements.mask[r.arrangement]));
        __m256i wide = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(pixels, order));
        __m256i opaque = _mm256_cmpgt_epi16(wide, _mm256_setzero_si256());
        __m256i colours = _mm256_or_si256(wide, _mm256_set1_epi16(int16_t(r.colour_base)));
        __m256i* dst = reinterpret_cast<__m256i*>(r.dst);
        _mm256_storeu_si256(dst, _mm256_blendv_epi8(_mm256_loadu_si256(dst), colours, opaque));
    }
}

#endif

// The widest drawing loop the processor runs: 2 AVX2, 1 SSSE3, 0 the
// baseline.
int best_sprite_path() {
#if defined(__SSE2__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return 2;
    if (__builtin_cpu_supports("ssse3")) return 1;
#endif
    return 0;
}

int sprite_path = best_sprite_path();

void draw_sprites(int t, uint16_t* line) {
    if (!gfx.sprite_tiles) return;
    if (placement.dirty_from < sprite_count) update_placement();
    sprite_row rows[sprites_per_line];
    int count = locate_sprite_rows(t, line, rows);
#if defined(__SSE2__)
    if (sprite_path == 2) {
        draw_sprite_rows_avx2(rows, count);
        return;
    }
    if (sprite_path == 1) {
        draw_sprite_rows_ssse3(rows, count);
        return;
    }
#endif
    draw_sprite_rows(rows, count);
}

// Scheme 1: one bank value per fix row, gathered from the bank words.
void fill_bank_table(uint8_t table[33]) {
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

// Draws 8 fix pixels (0 = transparent) as colour indices base | pixel.
inline void blend8(uint16_t* dst, const uint8_t* pixels, uint16_t base) {
#if defined(__SSE2__)
    __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels));
    __m128i wide = _mm_or_si128(_mm_unpacklo_epi8(v, zero), _mm_set1_epi16(int16_t(base)));
    __m128i clear = _mm_cmpeq_epi16(_mm_unpacklo_epi8(v, zero), zero);
    __m128i* d = reinterpret_cast<__m128i*>(dst);
    __m128i old = _mm_loadu_si128(d);
    _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, wide)));
#else
    for (int p = 0; p < 8; p++) dst[p] = pixels[p] ? uint16_t(base | pixels[p]) : dst[p];
#endif
}

// One fix row resolved: the tile each column draws (a blank one when its
// number is beyond the source's tiles) and its palette. Valid while
// generation matches fix_generation, which moves on (never to 0) whenever
// the bank words, the source or the graphics change; a write to the fix
// map marks its column of its row stale alone.
struct fix_row_cache {
    uint32_t generation;
    uint64_t stale;     // bit c: column c to be resolved again
    uint64_t drawn[8];  // by pixel line: bit c when column c has a pixel there
    const uint8_t* tile[40];
    uint16_t colour_base[40];
};

fix_row_cache fix_rows[32];
uint32_t fix_generation = 1;
constexpr uint64_t all_fix_columns = (uint64_t(1) << 40) - 1;

constexpr uint8_t blank_fix_tile[64] = {};

// Resolves the row's stale columns.
void resolve_fix_columns(int row, fix_row_cache* cached) {
    const uint8_t* tiles;
    uint64_t count;
    int scheme = 0;
    if (gfx.fix_source) {
        tiles = gfx.sfix_tiles;
        count = 4096;
    } else {
        tiles = gfx.fix_tiles;
        count = gfx.fix_tile_count;
        if (gfx.fix_banking) scheme = gfx.fix_bank_type;
    }
    uint32_t scheme1_bank = 0;
    if (scheme == 1) {
        uint8_t table[33];
        fill_bank_table(table);
        scheme1_bank = uint32_t(table[(row - 2) & 31] ^ 3) * 4096;
    }
    const uint16_t* vram = video.vram;
    for (uint64_t stale = cached->stale; stale; stale &= stale - 1) {
        int c = __builtin_ctzll(stale);
        uint16_t word = vram[fix_map + c * 32 + row];
        uint32_t tile = word & 0xFFF;
        if (scheme == 1) {
            tile += scheme1_bank;
        } else if (scheme == 2) {
            uint16_t bank_word = vram[fix_bank_words + 32 * (c / 6) + ((row - 1) & 31)];
            tile += (((bank_word >> (2 * (5 - c % 6))) & 3) ^ 3) * 4096;
        }
        cached->tile[c] = (tiles && tile < count) ? tiles + size_t(tile) * 64 : blank_fix_tile;
        cached->colour_base[c] = uint16_t((word >> 12) << 4);
        uint64_t column = uint64_t(1) << c;
        for (int y = 0; y < 8; y++) {
            uint64_t pixels;
            std::memcpy(&pixels, cached->tile[c] + y * 8, 8);
            cached->drawn[y] = (cached->drawn[y] & ~column) | (pixels ? column : 0);
        }
    }
    cached->stale = 0;
}

void draw_fix(int t, uint16_t* line) {
    int row = t >> 3;
    int pixel_line = t & 7;
    fix_row_cache& cached = fix_rows[row];
    if (cached.generation != fix_generation) {
        cached.generation = fix_generation;
        cached.stale = all_fix_columns;
    }
    if (cached.stale) resolve_fix_columns(row, &cached);
    for (uint64_t drawn = cached.drawn[pixel_line]; drawn; drawn &= drawn - 1) {
        int c = __builtin_ctzll(drawn);
        blend8(line + c * 8, cached.tile[c] + pixel_line * 8, cached.colour_base[c]);
    }
}

// Sixteen colour indices to host colours; a span of one index (the
// backdrop, mostly) takes a single look-up.
inline void convert_span(const uint16_t* indices, const uint32_t* colours, uint32_t* row) {
#if defined(__SSE2__)
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(indices));
    __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(indices + 8));
    __m128i first = _mm_set1_epi16(int16_t(indices[0]));
    __m128i same = _mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, first));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
        __m128i colour = _mm_set1_epi32(int32_t(colours[indices[0]]));
        for (int k = 0; k < 4; k++) _mm_storeu_si128(reinterpret_cast<__m128i*>(row) + k, colour);
        return;
    }
#endif
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++) row[i] = colours[indices[i]];
}

}  // namespace

static void forget_fix_rows() {
    if (++fix_generation != 0) return;
    for (fix_row_cache& entry : fix_rows) entry.generation = 0;
    fix_generation = 1;
}

static void forget_tile_rows() {
    if (++cache_generation != 0) return;
    // After a wrap no old entry may match a reused generation.
    for (tile_row_cache& entry : row_cache) entry.generation = 0;
    cache_generation = 1;
}

void video_cache_invalidate() {
    placement.dirty_from = 0;
    forget_tile_rows();
    forget_fix_rows();
}

// A tile map word feeds its sprite's tile-row entry; shrink, control and x
// words the placement from their sprite on; a fix map word its column of
// its fix row, and bank words every fix row. The rest of VRAM is not read by the renderer.
void video_vram_written(uint32_t index) {
    if (index < uint32_t(sprite_count) * 64) {
        row_cache[index / 64].generation = 0;
        return;
    }
    if (index >= fix_map && index < fix_bank_words) {
        fix_rows[index % 32].stale |= uint64_t(1) << ((index - fix_map) / 32);
        return;
    }
    if (index >= fix_bank_words && index < fix_bank_words + 0x100) {
        forget_fix_rows();
        return;
    }
    static constexpr uint32_t tables[3] = {scb2, scb3, scb4};
    for (uint32_t table : tables) {
        if (index >= table && index < table + sprite_count) {
            int n = int(index - table);
            if (n < placement.dirty_from) placement.dirty_from = n;
            return;
        }
    }
}

int render_sprite_path() { return sprite_path; }

void render_select_sprite_path(int path) {
    int best = best_sprite_path();
    sprite_path = path < 0 ? 0 : path > best ? best : path;
}

void render_line(int32_t line, uint32_t* row) {
    if (line < 0 || line >= 224) return;
    int t = line + 16;
    static line_indices composed;
    uint16_t* indices = composed.at();
#pragma GCC unroll 8
    for (int i = 0; i < 320; i++) indices[i] = backdrop_colour;
    draw_sprites(t, indices);
    draw_fix(t, indices);
    const uint32_t* colours = palette.palette_rgb + palette.palette_bank * 4096;
    for (int i = 0; i < 320; i += 16) convert_span(indices + i, colours, row + i);
}
