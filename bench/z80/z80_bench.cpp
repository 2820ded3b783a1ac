// z80_instructions: a mix of loads, arithmetic, memory, stack, calls and
// branches on a flat 64 KB memory, counted in instructions per second.
// sound_frame: one video frame of the sound side (catch-up, timers, INT,
// YM2610 port traffic, sample ring and fetch) with a silent chip.
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "lib/z80_core/z80_core.h"
#include "sound/audio.h"
#include "sound/audio_state.h"

namespace {

uint8_t flat_memory[65536];

uint8_t flat_read(void*, uint16_t a) { return flat_memory[a]; }
void flat_write(void*, uint16_t a, uint8_t v) { flat_memory[a] = v; }
uint8_t flat_in(struct z80_state*, uint8_t) { return 0; }
void flat_out(struct z80_state*, uint8_t, uint8_t) {}

void place(uint8_t* image, uint32_t at, std::initializer_list<uint8_t> code) {
    for (uint8_t b : code) image[at++] = b;
}

void z80_instructions(benchmark::State& state) {
    std::memset(flat_memory, 0, sizeof flat_memory);
    place(flat_memory, 0x0000,
          {
              0x31, 0x00, 0x00,  // LD SP,0000h
              0x21, 0x00, 0x80,  // loop: LD HL,8000h
              0x06, 0x40,        //   LD B,64
              0x7E,              // inner: LD A,(HL)
              0xC6, 0x03,        //   ADD A,3
              0x77,              //   LD (HL),A
              0x23,              //   INC HL
              0xCB, 0x3F,        //   SRL A
              0xDD, 0x77, 0x05,  //   LD (IX+5),A
              0xE5,              //   PUSH HL
              0xCD, 0x00, 0x01,  //   CALL 0100h
              0xE1,              //   POP HL
              0x10, 0xEF,        //   DJNZ inner
              0x18, 0xE8,        //   JR loop
          });
    place(flat_memory, 0x0100, {0x5F, 0xA8, 0xB1, 0xC9});  // LD E,A; XOR B; OR C; RET
    struct z80_state z;
    z80_reset_state(&z);
    z.mem_read = flat_read;
    z.mem_write = flat_write;
    z.port_in = flat_in;
    z.port_out = flat_out;
    z.ixh = 0x90;
    uint64_t instructions = 0;
    for (auto _ : state) {
        for (int k = 0; k < 10000; ++k) z80_step_one(&z);
        instructions += 10000;
    }
    benchmark::DoNotOptimize(z.a);
    state.SetItemsProcessed(int64_t(instructions));
    state.counters["emulated_MHz"] =
        benchmark::Counter(double(z.cycles) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(z80_instructions);

// A sound driver in miniature: timer A (NA 960) interrupts, the handler
// resets the flag and writes a few chip registers; the main loop polls the
// command latch and writes the chip now and then.
void sound_frame(benchmark::State& state) {
    std::vector<uint8_t> sm1(0x20000, 0);
    place(sm1.data(), 0x0000,
          {
              0x31, 0x00, 0x00, 0xED, 0x56,                    // LD SP,0; IM 1
              0x3E, 0x24, 0xD3, 0x04, 0x3E, 0xF0, 0xD3, 0x05,  // NA high = F0h
              0x3E, 0x27, 0xD3, 0x04, 0x3E, 0x05, 0xD3, 0x05,  // run A with flag
              0xD3, 0x08, 0xFB,                                // NMI on; EI
              0xDB, 0x00,                                      // main: IN A,(00h)
              0xD3, 0x0C,                                      //   OUT (0Ch),A
              0x06, 0x20,                                      //   LD B,32
              0x10, 0xFE,                                      //   DJNZ $
              0x3E, 0x10, 0xD3, 0x06, 0x3E, 0x01, 0xD3, 0x07,  //   part 1 reg 10h
              0x18, 0xEE,                                      //   JR main
          });
    place(sm1.data(), 0x0038,
          {
              0xF5,                                            // PUSH AF
              0x3E, 0x27, 0xD3, 0x04, 0x3E, 0x15, 0xD3, 0x05,  // reset A's flag
              0x3E, 0xA0, 0xD3, 0x04, 0x3E, 0x42, 0xD3, 0x05,  // an FM register
              0xF1, 0xFB, 0xC9,                                // POP AF; EI; RET
          });
    place(sm1.data(), 0x0066, {0xED, 0x45});  // RETN
    cpu_state = {};
    audio_init(sm1.data(), sm1.size(), sm1.data(), nullptr, nullptr, 0);
    std::vector<stereo_frame> block(audio_block_frames);
    uint64_t frames = 0;
    for (auto _ : state) {
        cpu_state.cycles += cycles_per_frame;
        audio_sync();
        benchmark::DoNotOptimize(audio_fetch_samples(block.data(), block.size()));
        ++frames;
    }
    state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(sound_frame);

}  // namespace

BENCHMARK_MAIN();
