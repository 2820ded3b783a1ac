// One output sample with every source playing: four FM channels (LFO on),
// three SSG tones with noise and envelope, six ADPCM-A channels and ADPCM-B.
// Reported per output sample; a frame is 939 of them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lib/ym2610/ym2610.h"
#include "sound/neogeo_ym.h"

namespace {

// Measures sample generation twice, once on a bare chip object and once through the ym_setup,
// ym_write and ym_render layer. Both runs share one pseudo-random ROM and the register script in
// play_everything, so their figures can be compared. Each sets up its target first, then starts
// the voices, and times only the loop that fills a buffer of frame_samples outputs.
constexpr uint32_t frame_samples = 939;

// Built on first use and kept until the process ends, so pointers into it stay valid for both
// benchmarks. The fixed seed gives the same 16 MB on each run.
std::vector<uint8_t>& sample_rom() {
    static std::vector<uint8_t> rom = [] {
        std::vector<uint8_t> v(16 << 20);
        std::mt19937 rng(7);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return rom;
}

// Starts everything through a port-write function.
template <typename write_fn>
void play_everything(write_fn write) {
    // Each part has an address port and a data port: part 1 selects the register on port 2, then
    // sends the value on port 3.
    auto reg = [&](uint32_t part, uint8_t r, uint8_t v) {
        write(part * 2, r);
        write(part * 2 + 1, v);
    };
    reg(0, 0x22, 0x0B);
    const uint8_t channels[4][2] = {{0, 1}, {0, 2}, {1, 1}, {1, 2}};
    for (const auto& pc : channels) {
        uint32_t part = pc[0];
        uint8_t off = pc[1];
        for (uint8_t slot : {0, 4, 8, 12}) {
            reg(part, static_cast<uint8_t>(0x30 + slot + off), static_cast<uint8_t>(0x11 + slot));
            reg(part, static_cast<uint8_t>(0x40 + slot + off), static_cast<uint8_t>(0x10 + slot));
            reg(part, static_cast<uint8_t>(0x50 + slot + off), 0x1F);
            reg(part, static_cast<uint8_t>(0x60 + slot + off), 0x85);
            reg(part, static_cast<uint8_t>(0x70 + slot + off), 0x00);
            reg(part, static_cast<uint8_t>(0x80 + slot + off), 0x2F);
        }
        reg(part, static_cast<uint8_t>(0xB0 + off), 0x3C);
        reg(part, static_cast<uint8_t>(0xB4 + off), 0xF3);
        // The high frequency byte goes first because the chip latches it and applies it with the
        // low byte at 0xA0.
        reg(part, static_cast<uint8_t>(0xA4 + off), static_cast<uint8_t>(0x22 + off));
        reg(part, static_cast<uint8_t>(0xA0 + off), 0x69);
        // Key-on is in part 0 for both parts, and comes after the voice is set up. Part 1 with
        // offset 2 gives 0xF6: all four operators of channel code 6.
        reg(0, 0x28, static_cast<uint8_t>(0xF0 | (part * 4 + off)));
    }
    for (uint8_t c = 0; c < 3; c++) {
        reg(0, static_cast<uint8_t>(c * 2), static_cast<uint8_t>(80 + 30 * c));
        reg(0, static_cast<uint8_t>(c * 2 + 1), 1);
    }
    reg(0, 0x06, 0x05);
    // Enable bits are active low: 0x30 leaves the three tones on and noise on the first channel
    // only.
    reg(0, 0x07, 0x30);
    reg(0, 0x08, 0x0F);
    reg(0, 0x09, 0x0C);
    reg(0, 0x0A, 0x10);
    reg(0, 0x0B, 0x40);
    reg(0, 0x0D, 0x0E);
    reg(1, 0x01, 0x3F);
    for (uint8_t c = 0; c < 6; c++) {
        reg(1, static_cast<uint8_t>(0x08 + c), 0xDF);
        reg(1, static_cast<uint8_t>(0x10 + c), 0);
        // Addresses count 256-byte units, so channel 1 starts at 0x200000 and its end registers
        // give 0x3FFFFF.
        reg(1, static_cast<uint8_t>(0x18 + c), static_cast<uint8_t>(c * 0x20));
        reg(1, static_cast<uint8_t>(0x20 + c), 0xFF);
        reg(1, static_cast<uint8_t>(0x28 + c), static_cast<uint8_t>(c * 0x20 + 0x1F));
    }
    reg(1, 0x00, 0x3F);
    reg(0, 0x12, 0x00);
    reg(0, 0x13, 0xC0);
    reg(0, 0x14, 0xFF);
    reg(0, 0x15, 0xFF);
    reg(0, 0x19, 0x00);
    reg(0, 0x1A, 0xC0);
    reg(0, 0x1B, 0xFF);
    reg(0, 0x11, 0xC0);
    // Start with repeat, written last so that the range 0xC00000 to 0xFFFFFF, rate and level are
    // already set.
    reg(0, 0x10, 0x90);
}

class rom_host : public ym2610_interface {
public:
    uint8_t on_external_read(uint32_t, uint32_t address) override {
        auto& rom = sample_rom();
        return address < rom.size() ? rom[address] : 0;
    }
};

void bm_chip_generate(benchmark::State& state) {
    rom_host host;
    static ym2610_chip chip;
    ym2610_chip_init(&chip, &host, 0x36);
    chip.fidelity = 2;
    ym2610_chip_apply_fidelity(&chip);
    ym2610_chip_reset(&chip);
    play_everything([&](uint32_t port, uint8_t value) { ym2610_chip_write(&chip, port, value); });
    std::vector<ym2610_output> out(frame_samples);
    for (auto _ : state) {
        ym2610_chip_generate(&chip, out.data(), frame_samples);
        benchmark::DoNotOptimize(out.data());
    }
    // Inverted rate, that is, time per sample: an iteration of 939 microseconds reports 1
    // microsecond.
    state.counters["per_sample"] = benchmark::Counter(
        frame_samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bm_chip_generate);

void bm_ym_render(benchmark::State& state) {
    const uint8_t* region = sample_rom().data();
    uint64_t size = sample_rom().size();
    ym_setup(&region, &size, 1);
    play_everything(
        [](uint32_t port, uint8_t value) { ym_write(static_cast<int32_t>(port), value); });
    std::vector<stereo_frame> out(frame_samples);
    for (auto _ : state) {
        ym_render(out.data(), frame_samples);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["per_sample"] = benchmark::Counter(
        frame_samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bm_ym_render);

}  // namespace

BENCHMARK_MAIN();
