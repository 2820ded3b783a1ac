// The two sample units. ADPCM-A: six channels of 4-bit adaptive samples at
// master / 432 (one nibble every third output sample), 12-bit accumulator.
// ADPCM-B: one channel at a rate of delta-N / 65536 of the output rate,
// 16-bit accumulator, interpolated between decoded samples. Both fetch
// their bytes from the host, high nibble first.
#include <cmath>
#include <cstring>

#include "lib/ym2610/ym2610_internal.h"

namespace {

// Indexed by step_index, which adpcm_a_decode holds within 0 to 48.
constexpr int16_t adpcm_a_steps[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,   66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307,  337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};
// Indexed by the nibble's three magnitude bits: small codes shrink the step slowly, large ones
// raise it fast.
constexpr int8_t adpcm_a_index_change[8] = {-1, -1, -1, -1, 2, 5, 7, 9};

// Step multipliers in 64ths: 57 shrinks the step to about 0.89 of its size, 153 grows it to about
// 2.39.
constexpr int32_t adpcm_b_step_scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
constexpr int32_t adpcm_b_step_min = 127;
constexpr int32_t adpcm_b_step_max = 24576;

// ADPCM-A gain by attenuation in 0.75 dB steps (total level and channel
// level added), 256 = unity; full scale is twice the 12-bit sample.
int32_t adpcm_a_gain[96];

uint8_t fetch(ym2610_chip* chip, uint32_t access_class, uint32_t address) {
    return chip->host->on_external_read(access_class, address & 0xFFFFFF);
}

// The change is step * (2m + 1) / 8 for magnitude m, with bit 3 as the sign. From step 16 a nibble
// of 7 adds 30 and moves the index from 0 to 9, where the step is 37.
void adpcm_a_decode(ym2610_adpcm_a_channel& ch, uint32_t nibble) {
    int32_t step = adpcm_a_steps[ch.step_index];
    int32_t delta = (step * static_cast<int32_t>(2 * (nibble & 7) + 1)) >> 3;
    int32_t acc = ch.accumulator + ((nibble & 8) ? -delta : delta);
    // The accumulator is 12 bits wide and wraps.
    ch.accumulator = ((acc & 0xFFF) ^ 0x800) - 0x800;
    int32_t index = ch.step_index + adpcm_a_index_change[nibble & 7];
    ch.step_index = index < 0 ? 0 : index > 48 ? 48 : index;
}

void adpcm_a_step(ym2610_chip* chip, uint32_t c) {
    ym2610_adpcm_a_channel& ch = chip->adpcm_a.ch[c];
    uint32_t nibble;
    if (ch.high_nibble) {
        // Tested only before a high nibble, so the byte at the end address is still played in
        // full.
        if (ch.address > ch.end) {
            ch.playing = 0;
            // The caller computes the output after this step, so a zero accumulator also takes the
            // channel's last value out of the mix.
            ch.accumulator = 0;
            adpcm_set_end_flag(chip, static_cast<uint8_t>(1u << c));
            return;
        }
        ch.data = fetch(chip, ym2610_access_adpcm_a, ch.address);
        nibble = ch.data >> 4;
    } else {
        nibble = ch.data & 15;
        ch.address++;
    }
    ch.high_nibble ^= 1;
    adpcm_a_decode(ch, nibble);
}

// A channel's sample scaled by its level and the total level.
inline int32_t adpcm_a_output(const ym2610_adpcm_a& a, const ym2610_adpcm_a_channel& ch) {
    // Higher levels are louder. With levels of at most 63 and 31 the index stays within 0 to 94,
    // inside the table.
    return (ch.accumulator * adpcm_a_gain[(63 - a.total_level) + (31 - ch.level)]) >> 8;
}

// Unlike ADPCM-A, the accumulator saturates and the step is scaled directly. From step 127 a
// nibble of 7 adds 238 and raises the step to 303; a nibble of 0 would give 113, which is held at
// 127.
void adpcm_b_decode(ym2610_adpcm_b& b, uint32_t nibble) {
    int32_t delta = (b.step * static_cast<int32_t>(2 * (nibble & 7) + 1)) >> 3;
    int32_t acc = b.accumulator + ((nibble & 8) ? -delta : delta);
    b.accumulator = acc < -32768 ? -32768 : acc > 32767 ? 32767 : acc;
    int32_t step = (b.step * adpcm_b_step_scale[nibble & 7]) >> 6;
    b.step = step < adpcm_b_step_min   ? adpcm_b_step_min
             : step > adpcm_b_step_max ? adpcm_b_step_max
                                       : step;
}

// Leaves previous and current alone, so a repeat interpolates from the last sample into the first
// one of the new pass. A key-on clears them separately.
void adpcm_b_restart(ym2610_adpcm_b& b) {
    b.address = b.start;
    b.high_nibble = 1;
    b.accumulator = 0;
    b.step = adpcm_b_step_min;
}

// Decodes the next sample; false when playback has stopped.
bool adpcm_b_next(ym2610_chip* chip) {
    ym2610_adpcm_b& b = chip->adpcm_b;
    if (b.high_nibble && b.address > b.end) {
        // The flag is raised at the end of each pass, also when the sample repeats.
        adpcm_set_end_flag(chip, 0x80);
        if (!b.repeat) {
            b.playing = 0;
            b.previous = b.current = 0;
            return false;
        }
        adpcm_b_restart(b);
    }
    uint32_t nibble;
    if (b.high_nibble) {
        b.data = fetch(chip, ym2610_access_adpcm_b, b.address);
        nibble = b.data >> 4;
    } else {
        nibble = b.data & 15;
        b.address++;
    }
    b.high_nibble ^= 1;
    adpcm_b_decode(b, nibble);
    b.previous = b.current;
    b.current = b.accumulator;
    return true;
}

}  // namespace

// Has to run before any output: until then the gains are 0 and ADPCM-A is silent. Entry 0 is 512
// and entry 8, 6 dB lower, is 257.
void adpcm_build_tables() {
    for (int i = 0; i < 96; i++)
        adpcm_a_gain[i] =
            static_cast<int32_t>(std::lround(512.0 * std::pow(10.0, -i * 0.75 / 20.0)));
}

void adpcm_reset(ym2610_chip* chip) {
    std::memset(&chip->adpcm_a, 0, sizeof chip->adpcm_a);
    std::memset(&chip->adpcm_b, 0, sizeof chip->adpcm_b);
    chip->adpcm_b.step = adpcm_b_step_min;
    chip->end_flags = 0;
    chip->flag_mask = 0;
}

void adpcm_set_end_flag(ym2610_chip* chip, uint8_t bit) {
    // A masked end is dropped, not remembered, so unmasking later does not bring it up.
    chip->end_flags |= bit & ~chip->flag_mask;
}

// Start and end addresses are put together from chip->regs, not from value, so the register file
// must already hold the new byte when this is called.
void adpcm_a_write(ym2610_chip* chip, uint8_t reg, uint8_t value) {
    ym2610_adpcm_a& a = chip->adpcm_a;
    // The sums are rebuilt at the next adpcm_clock, so several writes between two samples cost one
    // rebuild.
    a.mix_stale = 1;
    const uint8_t* r = chip->regs[1];
    if (reg == 0x00) {
        for (uint32_t c = 0; c < 6; c++) {
            // Bits 0 to 5 pick the channels: 0x03 starts channels 0 and 1, 0x83 stops them, and
            // the rest play on.
            if (!(value & (1u << c))) continue;
            ym2610_adpcm_a_channel& ch = a.ch[c];
            if (value & 0x80) {  // dump
                ch.playing = 0;
                ch.accumulator = 0;
                continue;
            }
            ch.playing = 1;
            // The start address is taken over only here, while a new end address acts on a playing
            // channel at once.
            ch.address = ch.start;
            ch.high_nibble = 1;
            ch.accumulator = 0;
            ch.step_index = 0;
        }
        return;
    }
    if (reg == 0x01) {
        a.total_level = value & 0x3F;
        return;
    }
    uint32_t c = reg & 7;
    if (c > 5) return;
    ym2610_adpcm_a_channel& ch = a.ch[c];
    switch (reg & 0xF8) {
    case 0x08:
        ch.pan = value >> 6;
        ch.level = value & 31;
        break;
    case 0x10:
    // Addresses are in units of 256 bytes: 0x34 and 0x12 give a start of 0x123400, and as an end
    // 0x1234FF, the last byte of that block.
    case 0x18: ch.start = static_cast<uint32_t>(r[0x10 + c] | (r[0x18 + c] << 8)) << 8; break;
    case 0x20:
    case 0x28:
        ch.end = (static_cast<uint32_t>(r[0x20 + c] | (r[0x28 + c] << 8)) << 8) | 0xFF;
        break;
    }
}

void adpcm_b_write(ym2610_chip* chip, uint8_t reg, uint8_t value) {
    ym2610_adpcm_b& b = chip->adpcm_b;
    const uint8_t* r = chip->regs[0];
    switch (reg) {
    case 0x10:
        b.repeat = (value >> 4) & 1;
        // Bit 0 wins over the start bit: 0x80 starts, 0x90 starts with repeat, 0x81 stops.
        if ((value & 1) || !(value & 0x80)) {
            b.playing = 0;
            b.previous = b.current = 0;
        } else {
            adpcm_b_restart(b);
            b.position = 0;
            b.previous = b.current = 0;
            b.playing = 1;
        }
        break;
    case 0x11: b.pan = value >> 6; break;
    case 0x12:
    case 0x13: b.start = static_cast<uint32_t>(r[0x12] | (r[0x13] << 8)) << 8; break;
    case 0x14:
    case 0x15: b.end = (static_cast<uint32_t>(r[0x14] | (r[0x15] << 8)) << 8) | 0xFF; break;
    case 0x19:
    case 0x1A: b.delta_n = static_cast<uint16_t>(r[0x19] | (r[0x1A] << 8)); break;
    case 0x1B: b.level = value; break;
    case 0x1C:
        chip->flag_mask = value & 0xBF;
        // Masking a flag also clears it if it is already set.
        chip->end_flags &= ~chip->flag_mask;
        break;
    }
}

static inline void adpcm_clock(ym2610_chip* chip, int32_t* left, int32_t* right) {
    ym2610_adpcm_a& a = chip->adpcm_a;
    if (++a.divider >= 3) {
        a.divider = 0;
        for (auto& ch : a.ch) {
            if (!ch.playing) continue;
            adpcm_a_step(chip, static_cast<uint32_t>(&ch - a.ch));
            // The rebuild below covers every channel with its new accumulator, so an incremental
            // update here would be wasted.
            if (a.mix_stale) continue;
            // Only this channel's share of the sums changes.
            int32_t out = adpcm_a_output(a, ch);
            int32_t change = out - ch.output;
            ch.output = out;
            a.mix_left += (ch.pan & 2) ? change : 0;
            a.mix_right += (ch.pan & 1) ? change : 0;
        }
    }
    if (a.mix_stale) {  // levels, pans or key states were written
        a.mix_stale = 0;
        a.mix_left = a.mix_right = 0;
        for (auto& ch : a.ch) {
            ch.output = adpcm_a_output(a, ch);
            a.mix_left += (ch.pan & 2) ? ch.output : 0;
            a.mix_right += (ch.pan & 1) ? ch.output : 0;
        }
    }
    int32_t l = a.mix_left, r = a.mix_right;

    ym2610_adpcm_b& b = chip->adpcm_b;
    if (b.playing) {
        b.position += b.delta_n;
        // Both position and delta_n are below 0x10000 here, so at most one sample is decoded per
        // output sample.
        while (b.position >= 0x10000) {
            b.position -= 0x10000;
            if (!adpcm_b_next(chip)) break;
        }
        // Halfway (position 0x8000) between 100 and 200 this gives 150. The product needs 64 bits,
        // as the difference and the position can each take about 16.
        int32_t value =
            b.previous +
            static_cast<int32_t>((static_cast<int64_t>(b.current - b.previous) * b.position) >> 16);
        int32_t out = (value * b.level) >> 9;
        if (b.pan & 2) l += out;
        if (b.pan & 1) r += out;
    }
    *left += l;
    *right += r;
}

// Adds to what output already holds, so the caller must have set the samples beforehand.
void adpcm_generate(ym2610_chip* chip, ym2610_output* output, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) adpcm_clock(chip, &output[i].data[0], &output[i].data[1]);
}
