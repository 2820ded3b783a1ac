// The SSG: three square-wave tone channels, a noise source, the mixer and
// the volume envelope. It ticks at master / 32 (250 kHz at 8 MHz), 4.5 ticks
// an output sample; a tone toggles every `period` ticks.
#include <cmath>
#include <cstring>

#include "lib/ym2610/ym2610_internal.h"

namespace {

// Output of one channel by 5-bit level: 1.5 dB a step, level 0 silent.
constexpr int32_t ssg_full_scale = 5461;
int32_t volume_table[32];

inline uint32_t envelope_level(const ym2610_ssg& ssg) {
    if (ssg.env_holding) return ssg.env_hold_level;
    return ssg.env_attack ? ssg.env_step : 31u - ssg.env_step;
}

void envelope_advance(ym2610_ssg& ssg) {
    if (ssg.env_holding || ++ssg.env_step < 32) return;
    uint8_t shape = ssg.regs[13];
    bool cont = shape & 8, alternate = shape & 2, hold = shape & 1;
    if (!cont) {
        ssg.env_holding = 1;
        ssg.env_hold_level = 0;
    } else if (hold) {
        ssg.env_holding = 1;
        ssg.env_hold_level = (alternate ? !ssg.env_attack : ssg.env_attack) ? 31 : 0;
    } else {
        if (alternate) ssg.env_attack ^= 1;
        ssg.env_step = 0;
    }
}

// One tick; true when anything that the output depends on changed.
bool tick(ym2610_ssg& ssg) {
    bool changed = false;
    for (uint32_t c = 0; c < 3; c++) {
        if (++ssg.tone_count[c] >= ssg.tone_period[c]) {
            ssg.tone_count[c] = 0;
            ssg.tone_out[c] ^= 1;
            changed |= (ssg.tone_heard >> c) & 1;
        }
    }
    if (++ssg.noise_count >= ssg.noise_period) {
        ssg.noise_count = 0;
        uint32_t feedback = (ssg.noise_lfsr ^ (ssg.noise_lfsr >> 3)) & 1;
        ssg.noise_lfsr = (ssg.noise_lfsr >> 1) | (feedback << 16);
        changed |= ssg.noise_heard;
    }
    if (++ssg.env_count >= ssg.env_period) {
        ssg.env_count = 0;
        changed |= ssg.env_heard && !ssg.env_holding;  // a held level stays
        envelope_advance(ssg);
    }
    return changed;
}

// The tick, counted from 1, on which a counter next reaches its period.
inline uint32_t ticks_to_fire(uint32_t count, uint32_t period) {
    return count >= period ? 1 : period - count;
}

// Runs a counter `ticks` ticks ahead; returns how often it reached its period.
template <typename counter>
uint32_t advance_counter(counter& count, uint32_t period, uint32_t ticks) {
    uint32_t first = ticks_to_fire(count, period);
    if (ticks < first) {
        count = static_cast<counter>(count + ticks);
        return 0;
    }
    uint32_t rest = ticks - first;
    if (rest < period) {  // the usual case: once within a sample's few ticks
        count = static_cast<counter>(rest);
        return 1;
    }
    count = static_cast<counter>(rest % period);
    return 1 + rest / period;
}

// How many ticks can pass without changing what is heard: one less than
// the nearest tick on which a heard source moves.
uint32_t quiet_span(const ym2610_ssg& ssg) {
    uint32_t span = 1u << 30;
    auto nearest = [&span](uint32_t count, uint32_t period) {
        uint32_t quiet = ticks_to_fire(count, period) - 1;
        span = quiet < span ? quiet : span;
    };
    for (uint32_t c = 0; c < 3; c++)
        if ((ssg.tone_heard >> c) & 1) nearest(ssg.tone_count[c], ssg.tone_period[c]);
    if (ssg.noise_heard) nearest(ssg.noise_count, ssg.noise_period);
    if (ssg.env_heard && !ssg.env_holding) nearest(ssg.env_count, ssg.env_period);
    return span;
}

// Runs `ticks` ticks, none of which changes what is heard, at once.
void run_quiet_ticks(ym2610_ssg& ssg, uint32_t ticks) {
    for (uint32_t c = 0; c < 3; c++)
        ssg.tone_out[c] ^= advance_counter(ssg.tone_count[c], ssg.tone_period[c], ticks) & 1;
    for (uint32_t n = advance_counter(ssg.noise_count, ssg.noise_period, ticks); n > 0; n--) {
        uint32_t feedback = (ssg.noise_lfsr ^ (ssg.noise_lfsr >> 3)) & 1;
        ssg.noise_lfsr = (ssg.noise_lfsr >> 1) | (feedback << 16);
    }
    for (uint32_t n = advance_counter(ssg.env_count, ssg.env_period, ticks); n > 0; n--)
        envelope_advance(ssg);
}

// Which of tone, noise and envelope the output follows now.
void update_heard(ym2610_ssg& ssg) {
    uint32_t mixer = ssg.regs[7];
    ssg.tone_heard = ssg.noise_heard = ssg.env_heard = 0;
    for (uint32_t c = 0; c < 3; c++) {
        uint8_t v = ssg.regs[8 + c] & 0x1F;
        if (!v) continue;  // a fixed level of 0 adds nothing whatever the gates say
        if (!((mixer >> c) & 1)) ssg.tone_heard |= static_cast<uint8_t>(1u << c);
        if (!((mixer >> (c + 3)) & 1)) ssg.noise_heard = 1;
        if (v & 0x10) ssg.env_heard = 1;
    }
}

int32_t compute_output(const ym2610_ssg& ssg) {
    uint32_t mixer = ssg.regs[7];
    uint32_t noise = ssg.noise_lfsr & 1;
    int32_t sum = 0;
    for (uint32_t c = 0; c < 3; c++) {
        uint32_t tone_off = (mixer >> c) & 1, noise_off = (mixer >> (c + 3)) & 1;
        if (!((ssg.tone_out[c] | tone_off) & (noise | noise_off))) continue;
        uint8_t v = ssg.regs[8 + c];
        uint32_t level = (v & 0x10) ? envelope_level(ssg) : (v & 15) ? (v & 15) * 2u + 1 : 0;
        sum += volume_table[level];
    }
    return sum;
}

// Brings the counters up to the ticks already run.
void catch_up(ym2610_ssg& ssg) {
    if (ssg.pending_ticks) {
        run_quiet_ticks(ssg, ssg.pending_ticks);
        ssg.quiet_ticks -= ssg.pending_ticks;
        ssg.pending_ticks = 0;
    }
}

}  // namespace

void ssg_build_tables() {
    for (int i = 1; i < 32; i++)
        volume_table[i] = static_cast<int32_t>(
            std::lround(ssg_full_scale * std::pow(10.0, -(31 - i) * 1.5 / 20.0)));
}

void ssg_reset(ym2610_chip* chip) {
    ym2610_ssg& ssg = chip->ssg;
    std::memset(&ssg, 0, sizeof ssg);
    ssg.noise_lfsr = 1;
    ssg.tone_period[0] = ssg.tone_period[1] = ssg.tone_period[2] = 1;
    ssg.noise_period = 2;
    ssg.env_period = 1;
}

void ssg_write(ym2610_chip* chip, uint8_t reg, uint8_t value) {
    ym2610_ssg& ssg = chip->ssg;
    catch_up(ssg);
    reg &= 15;
    ssg.regs[reg] = value;
    if (reg < 6) {
        uint32_t c = reg >> 1;
        uint32_t p = ssg.regs[c * 2] | ((ssg.regs[c * 2 + 1] & 15) << 8);
        ssg.tone_period[c] = static_cast<uint16_t>(p ? p : 1);
    } else if (reg == 6) {
        uint32_t np = value & 31;
        ssg.noise_period = static_cast<uint16_t>((np ? np : 1) * 2);
    } else if (reg == 11 || reg == 12) {
        uint32_t ep = ssg.regs[11] | (ssg.regs[12] << 8);
        ssg.env_period = static_cast<uint16_t>(ep ? ep : 1);
    } else if (reg == 13) {
        ssg.env_step = 0;
        ssg.env_count = 0;
        ssg.env_holding = 0;
        ssg.env_attack = (value >> 2) & 1;
    }
    update_heard(ssg);
    ssg.output = compute_output(ssg);
    ssg.quiet_ticks = quiet_span(ssg);
}

// A sample with a heard change; the counters are up to date.
static int32_t changing_sample(ym2610_chip* chip) {
    ym2610_ssg& ssg = chip->ssg;
    if (!chip->ssg_averaged) {
        // 4.5 ticks a sample: four, then five.
        bool changed = tick(ssg);
        changed |= tick(ssg);
        changed |= tick(ssg);
        changed |= tick(ssg);
        ssg.half_tick ^= 1;
        if (!ssg.half_tick) changed |= tick(ssg);
        if (changed) ssg.output = compute_output(ssg);
        return ssg.output;
    }
    // Nine half ticks, each weighing the output once.
    int32_t sum = 0;
    for (int h = 0; h < 9; h++) {
        ssg.half_tick ^= 1;
        if (!ssg.half_tick && tick(ssg)) ssg.output = compute_output(ssg);
        sum += ssg.output;
    }
    return sum / 9;
}

static inline int32_t ssg_clock(ym2610_chip* chip) {
    ym2610_ssg& ssg = chip->ssg;
    // 4.5 ticks a sample: five when half a tick is pending, else four. Most
    // samples change nothing that is heard: the output stays, and their
    // ticks are counted to be run together later.
    uint32_t ticks = ssg.half_tick ? 5 : 4;
    if (ssg.pending_ticks + ticks <= ssg.quiet_ticks) {
        ssg.pending_ticks += ticks;
        ssg.half_tick ^= 1;
        return ssg.output;
    }
    catch_up(ssg);
    int32_t output = changing_sample(chip);
    ssg.quiet_ticks = quiet_span(ssg);
    return output;
}

void ssg_generate(ym2610_chip* chip, ym2610_output* output, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) output[i].data[2] = ssg_clock(chip);
}
