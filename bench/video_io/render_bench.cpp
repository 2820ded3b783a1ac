// Cost of rendering whole frames: a busy one with 96 sprites on every line
// under a full fix layer, and one with the fix layer alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/machine.h"
#include "video_io/video.h"

namespace {

uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// 4096 sprite tiles and 4096 fix tiles of random pixels, about a quarter
// of them transparent, and an identity zoom table.
void load_graphics() {
    uint32_t seed = 12345;
    std::vector<uint8_t> sprites(4096 * 128), fix(4096 * 32), sfix(131072), zoom(65536);
    for (uint8_t& b : sprites) b = uint8_t(next_random(seed));
    for (uint8_t& b : fix) b = uint8_t(next_random(seed));
    for (uint8_t& b : sfix) b = uint8_t(next_random(seed));
    for (size_t i = 0; i < zoom.size(); i++) zoom[i] = uint8_t(i);
    gfx_decode(sprites.data(), sprites.size(), fix.data(), fix.size(), sfix.data(), zoom.data(), 0);
    for (uint32_t i = 0; i < 4096; i++)
        palette_write(0x400000 + 2 * i, uint16_t(next_random(seed)));
}

void fill_fix_layer(uint32_t& seed) {
    for (int i = 0; i < 40 * 32; i++) video.vram[0x7000 + i] = uint16_t(next_random(seed) & 0xFFFF);
}

// 96 sprites of full height (so on every line) with mixed flips, palettes
// and a quarter of them shrunk; the rest of the sprites are off.
void fill_sprites(uint32_t& seed) {
    for (int n = 0; n < 96; n++) {
        uint32_t r = next_random(seed);
        int hs = (r & 3) == 0 ? int((r >> 2) & 15) : 15;
        video.vram[0x8000 + n] = uint16_t(hs << 8 | 0xFF);
        video.vram[0x8200 + n] = uint16_t(((512 - 16) << 7) | 32);
        video.vram[0x8400 + n] = uint16_t(((n * 37) % 336) << 7);
        for (int row = 0; row < 32; row++) {
            uint32_t a = next_random(seed);
            video.vram[n * 64 + 2 * row] = uint16_t(a & 0xFFF);
            video.vram[n * 64 + 2 * row + 1] = uint16_t((a & 0xFF00) | ((a >> 16) & 3));
        }
    }
}

void render_frame(benchmark::State& state, bool with_sprites) {
    load_graphics();
    video_reset();
    uint32_t seed = 777;
    fill_fix_layer(seed);
    if (with_sprites) fill_sprites(seed);
    static uint32_t frame[screen_width * screen_height];
    for (auto _ : state) {
        // The game rewrites the sprite control words once a frame.
        video_cache_invalidate();
        for (int line = 0; line < screen_height; line++)
            render_line(line, frame + line * screen_width);
        benchmark::DoNotOptimize(frame);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    gfx_free();
}

// The argument selects the sprite drawing loop: 2 AVX2, 1 SSSE3, 0 the
// baseline (clamped to what the processor runs).
void busy_frame(benchmark::State& state) {
    int saved = render_sprite_path();
    render_select_sprite_path(int(state.range(0)));
    const char* names[] = {"baseline", "ssse3", "avx2"};
    state.SetLabel(names[render_sprite_path()]);
    render_frame(state, true);
    render_select_sprite_path(saved);
}

void fix_only_frame(benchmark::State& state) { render_frame(state, false); }

// Decode of a 16 MB sprite ROM image (131072 tiles) with the fix ROMs.
void decode_graphics(benchmark::State& state) {
    uint32_t seed = 99;
    std::vector<uint8_t> sprites(16u << 20), fix(128 * 1024), sfix(131072), zoom(65536);
    for (uint8_t& b : sprites) b = uint8_t(next_random(seed));
    for (auto _ : state) {
        gfx_decode(sprites.data(), sprites.size(), fix.data(), fix.size(), sfix.data(), zoom.data(),
                   0);
        benchmark::DoNotOptimize(gfx.sprite_tiles);
        gfx_free();
    }
}

BENCHMARK(decode_graphics)->Unit(benchmark::kMillisecond);
BENCHMARK(busy_frame)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(fix_only_frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
