// The FM part: six channel slots (the channel mask says which exist) of four
// operators each, with the envelope generator, the LFO and the third
// channel's special frequency mode.
#include <cmath>
#include <cstring>

#include "lib/ym2610/ym2610_internal.h"

namespace {

// Sine over a whole period as attenuation in 1/256 octaves (at most 2137),
// with negative_half added on the negative half, and 2^-x back to linear
// with 13 bits of magnitude.
constexpr uint32_t negative_half = 8192;
uint16_t sine_log[1024];
uint16_t exp_table[256];

// The two together for an operator: a sine value plus its attenuation * 4
// (at most 4092) to the signed output, exp_table[l & 0xFF] >> (l >> 8) for
// the magnitude l.
int16_t attenuation_to_linear[2 * negative_half];

// Pitch modulation as a 16.16 multiplier change, by sensitivity and LFO step.
int32_t pm_multiplier[8][128];

// Detune in phase-increment units, by detune (1..3) and key code.
constexpr uint8_t detune_table[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Envelope increments over eight envelope ticks, by the low two rate bits;
// rates below 44 apply them every 2^(11 - rate/4) ticks, faster rates on
// every tick, doubled for each step of four above 48.
constexpr uint8_t eg_slow[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
constexpr uint8_t eg_fast[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
};

// Output samples per LFO step (128 steps a period): 3.98, 5.56, 6.02, 6.37,
// 6.88, 9.63, 48.1 and 72.2 Hz.
constexpr uint16_t lfo_period[8] = {109, 78, 72, 68, 63, 45, 9, 6};

// AM depth: the 0..126 triangle shifted right by this (0, 1.4, 5.9, 11.8 dB).
constexpr uint8_t am_shift[4] = {8, 3, 1, 0};

// PM depth in cents for each sensitivity.
constexpr double pm_cents[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};

// Register slot order within a channel is S1, S3, S2, S4.
constexpr uint8_t slot_to_op[4] = {0, 2, 1, 3};

uint32_t key_code(uint32_t fnum, uint32_t block) {
    uint32_t f11 = (fnum >> 10) & 1, f10 = (fnum >> 9) & 1, f9 = (fnum >> 8) & 1,
             f8 = (fnum >> 7) & 1;
    uint32_t n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    return (block << 2) | (f11 << 1) | n3;
}

uint8_t effective_rate(uint32_t rate, uint32_t kc, uint32_t ks) {
    if (rate == 0) return 0;
    uint32_t r = rate * 2 + (kc >> (3 - ks));
    return static_cast<uint8_t>(r > 63 ? 63 : r);
}

uint32_t eg_increment_of(uint32_t rate, uint32_t counter) {
    if (rate == 0) return 0;
    uint32_t q = rate >> 2;
    if (q < 11) {
        uint32_t shift = 11 - q;
        if (counter & ((1u << shift) - 1)) return 0;
        return eg_slow[rate & 3][(counter >> shift) & 7];
    }
    if (q == 11) return eg_slow[rate & 3][counter & 7];
    if (q >= 15) return 8;
    return static_cast<uint32_t>(eg_fast[rate & 3][counter & 7]) << (q - 12);
}

// The same as a table: for each rate, how many low counter bits must be
// zero for it to step, and the increments by the next three bits.
struct eg_rate_steps {
    uint32_t wait_mask;
    uint32_t shift;
    uint8_t increment[8];
};
eg_rate_steps eg_steps[64];

void build_eg_steps() {
    for (uint32_t rate = 0; rate < 64; rate++) {
        uint32_t shift = (rate >> 2) < 11 ? 11 - (rate >> 2) : 0;
        eg_steps[rate].wait_mask = (1u << shift) - 1;
        eg_steps[rate].shift = shift;
        for (uint32_t k = 0; k < 8; k++)
            eg_steps[rate].increment[k] = static_cast<uint8_t>(eg_increment_of(rate, k << shift));
    }
}

inline uint32_t eg_increment(uint32_t rate, uint32_t counter) {
    const eg_rate_steps& steps = eg_steps[rate];
    if (counter & steps.wait_mask) return 0;
    return steps.increment[(counter >> steps.shift) & 7];
}

void refresh_attenuation(ym2610_fm_operator& op) {
    uint32_t att = op.ssg_inverted ? (0x200u - op.att) & 0x3FF : op.att;
    att += op.total_level << 3;
    op.out_att = static_cast<uint16_t>(att > 0x3FF ? 0x3FF : att);
}

void update_operator(ym2610_fm_operator& op, uint32_t fnum, uint32_t block, int32_t pm) {
    uint32_t kc = key_code(fnum, block);
    op.key_code = static_cast<uint8_t>(kc);
    int32_t base = static_cast<int32_t>((fnum << block) >> 1);
    if (pm) base += static_cast<int32_t>((static_cast<int64_t>(base) * pm) >> 16);
    int32_t d = detune_table[op.detune & 3][kc];
    base = (base + ((op.detune & 4) ? -d : d)) & 0x1FFFF;
    uint32_t inc =
        op.multiple ? static_cast<uint32_t>(base) * op.multiple : static_cast<uint32_t>(base) >> 1;
    op.phase_inc = inc & 0xFFFFF;
    op.eg_rate[ym2610_eg_attack] = effective_rate(op.attack_rate, kc, op.key_scale);
    op.eg_rate[ym2610_eg_decay] = effective_rate(op.decay_rate, kc, op.key_scale);
    op.eg_rate[ym2610_eg_sustain] = effective_rate(op.sustain_rate, kc, op.key_scale);
    op.eg_rate[ym2610_eg_release] = effective_rate(op.release_rate * 2u + 1, kc, op.key_scale);
    refresh_attenuation(op);
}

void update_channel(ym2610_fm& fm, uint32_t index, uint32_t lfo_step) {
    ym2610_fm_channel& ch = fm.ch[index];
    int32_t pm = fm.lfo_enable ? pm_multiplier[ch.pms][lfo_step] : 0;
    bool special = index == 2 && (fm.mode & 0xC0);
    for (uint32_t o = 0; o < 4; o++) {
        if (special && o < 3)
            update_operator(ch.op[o], fm.special_fnum[o], fm.special_block[o], pm);
        else update_operator(ch.op[o], ch.fnum, ch.block, pm);
    }
    ch.dirty = 0;
}

void key_operator(ym2610_fm_operator& op, bool on) {
    if (on && !op.keyed) {
        op.phase = 0;
        op.ssg_held = 0;
        op.ssg_inverted = (op.ssg_eg & 8) ? (op.ssg_eg >> 2) & 1 : 0;
        if (op.eg_rate[ym2610_eg_attack] >= 62) {
            op.att = 0;
            op.eg_state = ym2610_eg_decay;
        } else {
            op.eg_state = ym2610_eg_attack;
        }
    } else if (!on && op.keyed) {
        if (op.ssg_inverted) {
            op.att = (0x200 - op.att) & 0x3FF;
            op.ssg_inverted = 0;
        }
        op.ssg_held = 0;
        op.eg_state = ym2610_eg_release;
    }
    op.keyed = on;
    refresh_attenuation(op);
}

// The SSG-type envelope's turn at the end of a slope.
void ssg_envelope_turn(ym2610_fm_operator& op) {
    uint8_t shape = op.ssg_eg;
    if (shape & 1) {  // hold
        if (shape & 2) op.ssg_inverted ^= 1;
        op.att = op.ssg_inverted ? 0x200 : 0x3FF;
        op.ssg_held = 1;
    } else if (shape & 2) {  // alternate: the next slope runs the other way
        op.ssg_inverted ^= 1;
        op.att = 0;
        op.eg_state = ym2610_eg_decay;
    } else {  // repeat from the attack
        op.eg_state = ym2610_eg_attack;
    }
}

void envelope_step(ym2610_fm_operator& op, uint32_t counter) {
    bool ssg = (op.ssg_eg & 8) && op.eg_state != ym2610_eg_release;
    if (ssg && op.att >= 0x200 && op.eg_state != ym2610_eg_attack) {
        if (op.ssg_held) return;
        ssg_envelope_turn(op);
        if (op.ssg_held) return;
    }
    uint32_t rate = op.eg_rate[op.eg_state];
    if (op.eg_state == ym2610_eg_attack) {
        if (rate >= 62) {
            op.att = 0;
        } else {
            int32_t a = op.att;
            uint32_t inc = eg_increment(rate, counter);
            if (inc) a += (~a * static_cast<int32_t>(inc)) >> 4;
            op.att = static_cast<uint16_t>(a < 0 ? 0 : a);
        }
        if (op.att == 0) op.eg_state = ym2610_eg_decay;
        return;
    }
    if (op.eg_state == ym2610_eg_decay) {
        uint32_t sl = op.sustain_level == 15 ? 0x3E0u : op.sustain_level * 32u;
        if (op.att >= sl) {
            op.eg_state = ym2610_eg_sustain;
            rate = op.eg_rate[ym2610_eg_sustain];
        }
    }
    uint32_t inc = eg_increment(rate, counter);
    if (ssg && op.att < 0x200) inc *= 4;
    uint32_t a = op.att + inc;
    op.att = static_cast<uint16_t>(a > 0x3FF ? 0x3FF : a);
}

// With_am false: the channel has no amplitude modulation (am is 0).
template <bool with_am>
inline int32_t operator_output(const ym2610_fm_operator& op, int32_t modulation, uint32_t am) {
    uint32_t att = op.out_att;
    if constexpr (with_am) {
        att += am & (0u - op.am_on);
        att = att > 0x3FF ? 0x3FF : att;
    }
    uint32_t index = ((op.phase >> 10) + static_cast<uint32_t>(modulation)) & 0x3FF;
    return attenuation_to_linear[sine_log[index] + (att << 2)];
}

template <bool with_am>
int32_t channel_output(ym2610_fm_channel& ch, uint32_t am) {
    const ym2610_fm_operator* op = ch.op;
    int32_t fb = ch.feedback ? (ch.feedback_out[0] + ch.feedback_out[1]) >> (10 - ch.feedback) : 0;
    int32_t o1 = operator_output<with_am>(op[0], fb, am);
    ch.feedback_out[1] = ch.feedback_out[0];
    ch.feedback_out[0] = o1;
    int32_t o2, o3, o4, out;
    switch (ch.algorithm) {
    case 0:
        o2 = operator_output<with_am>(op[1], o1 >> 1, am);
        o3 = operator_output<with_am>(op[2], o2 >> 1, am);
        out = operator_output<with_am>(op[3], o3 >> 1, am);
        break;
    case 1:
        o2 = operator_output<with_am>(op[1], 0, am);
        o3 = operator_output<with_am>(op[2], (o1 + o2) >> 1, am);
        out = operator_output<with_am>(op[3], o3 >> 1, am);
        break;
    case 2:
        o2 = operator_output<with_am>(op[1], 0, am);
        o3 = operator_output<with_am>(op[2], o2 >> 1, am);
        out = operator_output<with_am>(op[3], (o1 + o3) >> 1, am);
        break;
    case 3:
        o2 = operator_output<with_am>(op[1], o1 >> 1, am);
        o3 = operator_output<with_am>(op[2], 0, am);
        out = operator_output<with_am>(op[3], (o2 + o3) >> 1, am);
        break;
    case 4:
        o2 = operator_output<with_am>(op[1], o1 >> 1, am);
        o3 = operator_output<with_am>(op[2], 0, am);
        o4 = operator_output<with_am>(op[3], o3 >> 1, am);
        out = o2 + o4;
        break;
    case 5:
        o2 = operator_output<with_am>(op[1], o1 >> 1, am);
        o3 = operator_output<with_am>(op[2], o1 >> 1, am);
        o4 = operator_output<with_am>(op[3], o1 >> 1, am);
        out = o2 + o3 + o4;
        break;
    case 6:
        o2 = operator_output<with_am>(op[1], o1 >> 1, am);
        o3 = operator_output<with_am>(op[2], 0, am);
        o4 = operator_output<with_am>(op[3], 0, am);
        out = o2 + o3 + o4;
        break;
    default:
        o2 = operator_output<with_am>(op[1], 0, am);
        o3 = operator_output<with_am>(op[2], 0, am);
        o4 = operator_output<with_am>(op[3], 0, am);
        out = o1 + o2 + o3 + o4;
        break;
    }
    return out < -8192 ? -8192 : out > 8191 ? 8191 : out;
}

// Every operator at full attenuation: each one's output is 0 whatever its
// phase, modulation or AM, so the channel's output is 0 too.
inline bool channel_silent(const ym2610_fm_channel& ch) {
    return (ch.op[0].out_att & ch.op[1].out_att & ch.op[2].out_att & ch.op[3].out_att) == 0x3FF;
}

// Every operator released to full attenuation.
inline bool channel_idle(const ym2610_fm_channel& ch) {
    for (const auto& op : ch.op)
        if (op.eg_state != ym2610_eg_release || op.att != 0x3FF) return false;
    return true;
}

void write_operator(ym2610_fm_operator& op, uint8_t reg, uint8_t value) {
    switch (reg & 0xF0) {
    case 0x30:
        op.detune = (value >> 4) & 7;
        op.multiple = value & 15;
        break;
    case 0x40: op.total_level = value & 0x7F; break;
    case 0x50:
        op.key_scale = value >> 6;
        op.attack_rate = value & 31;
        break;
    case 0x60:
        op.am_on = value >> 7;
        op.decay_rate = value & 31;
        break;
    case 0x70: op.sustain_rate = value & 31; break;
    case 0x80:
        op.sustain_level = value >> 4;
        op.release_rate = value & 15;
        break;
    case 0x90: op.ssg_eg = value & 15; break;
    }
}

}  // namespace

void fm_build_tables() {
    build_eg_steps();
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 256; i++) {
        double s = std::sin((i + 0.5) * pi / 512.0);
        auto quarter = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
        sine_log[i] = sine_log[511 - i] = quarter;
        sine_log[512 + i] = sine_log[1023 - i] = static_cast<uint16_t>(quarter + negative_half);
        exp_table[i] = static_cast<uint16_t>(std::lround(8191.0 * std::exp2(-i / 256.0)));
    }
    for (uint32_t l = 0; l < negative_half; l++) {
        attenuation_to_linear[l] = static_cast<int16_t>(exp_table[l & 0xFF] >> (l >> 8));
        attenuation_to_linear[negative_half + l] = static_cast<int16_t>(-attenuation_to_linear[l]);
    }
    for (int p = 0; p < 8; p++) {
        for (int step = 0; step < 128; step++) {
            int w = step < 32 ? step : step < 96 ? 64 - step : step - 128;
            double ratio = std::exp2(pm_cents[p] * (w / 32.0) / 1200.0) - 1.0;
            pm_multiplier[p][step] = static_cast<int32_t>(std::lround(ratio * 65536.0));
        }
    }
}

void fm_reset(ym2610_chip* chip) {
    ym2610_fm& fm = chip->fm;
    uint8_t mask = fm.channel_mask;
    std::memset(&fm, 0, sizeof fm);
    fm.channel_mask = mask;
    for (auto& ch : fm.ch) {
        ch.pan = 3;
        ch.dirty = 1;
        ch.idle = 1;
        for (auto& op : ch.op) {
            op.att = 0x3FF;
            op.out_att = 0x3FF;
            op.eg_state = ym2610_eg_release;
        }
    }
}

void fm_key_special_channel(ym2610_chip* chip, bool on) {
    ym2610_fm_channel& ch = chip->fm.ch[2];
    update_channel(chip->fm, 2, chip->fm.lfo_step);
    for (auto& op : ch.op) key_operator(op, on);
    ch.idle = 0;  // until the next envelope step looks
}

void ym2610_chip_mode_write(ym2610_chip* chip, uint8_t value) {
    ym2610_fm& fm = chip->fm;
    uint8_t previous = fm.mode;
    fm.mode = value;
    if ((previous ^ value) & 0xC0) fm.ch[2].dirty = 1;
    ym2610_interface* host = chip->host;
    if ((value & 1) && !(previous & 1)) {
        uint32_t na = chip->regs[0][0x24] * 4u + (chip->regs[0][0x25] & 3);
        host->on_timer_request(ym2610_timer_a, static_cast<int32_t>((1024 - na) * 144));
    } else if (!(value & 1) && (previous & 1)) {
        host->on_timer_request(ym2610_timer_a, -1);
    }
    if ((value & 2) && !(previous & 2)) {
        uint32_t nb = chip->regs[0][0x26];
        host->on_timer_request(ym2610_timer_b, static_cast<int32_t>((256 - nb) * 2304));
    } else if (!(value & 2) && (previous & 2)) {
        host->on_timer_request(ym2610_timer_b, -1);
    }
    if (value & 0x10) fm.status &= ~1;
    if (value & 0x20) fm.status &= ~2;
    host->on_interrupt_check();
}

void fm_write(ym2610_chip* chip, uint32_t part, uint8_t reg, uint8_t value) {
    ym2610_fm& fm = chip->fm;
    if (reg < 0x30) {
        if (part != 0) return;
        switch (reg) {
        case 0x22:
            fm.lfo_enable = (value >> 3) & 1;
            fm.lfo_rate = value & 7;
            if (!fm.lfo_enable) {
                fm.lfo_step = 0;
                fm.lfo_counter = 0;
            }
            for (auto& ch : fm.ch) ch.dirty = 1;
            break;
        case 0x27: chip->host->on_mode_write(value); break;
        case 0x28: {
            uint32_t c = value & 7;
            if ((c & 3) == 3) break;
            uint32_t index = (c & 4) ? 3 + (c & 3) : c;
            if (!(fm.channel_mask & (1u << index))) break;
            // Always brought up to date: an idle channel does not follow
            // the LFO.
            ym2610_fm_channel& ch = fm.ch[index];
            update_channel(fm, index, fm.lfo_step);
            for (uint32_t o = 0; o < 4; o++) key_operator(ch.op[o], (value >> (4 + o)) & 1);
            ch.idle = 0;  // until the next envelope step looks
            break;
        }
        }
        return;
    }
    uint32_t c = reg & 3;
    if (c == 3 || reg > 0xB6) return;
    uint32_t index = part * 3 + c;
    ym2610_fm_channel& ch = fm.ch[index];
    if (reg < 0xA0) {
        write_operator(ch.op[slot_to_op[(reg >> 2) & 3]], reg, value);
        ch.dirty = 1;
        return;
    }
    switch (reg & 0xFC) {
    case 0xA0:
        ch.fnum = static_cast<uint16_t>(((fm.fnum_latch[part] & 7) << 8) | value);
        ch.block = (fm.fnum_latch[part] >> 3) & 7;
        ch.dirty = 1;
        break;
    case 0xA4: fm.fnum_latch[part] = value & 0x3F; break;
    case 0xA8:
        if (part == 0) {
            constexpr uint8_t special_op[3] = {2, 0, 1};
            uint32_t o = special_op[c];
            fm.special_fnum[o] = static_cast<uint16_t>(((fm.special_latch & 7) << 8) | value);
            fm.special_block[o] = (fm.special_latch >> 3) & 7;
            fm.ch[2].dirty = 1;
        }
        break;
    case 0xAC:
        if (part == 0) fm.special_latch = value & 0x3F;
        break;
    case 0xB0:
        ch.feedback = (value >> 3) & 7;
        ch.algorithm = value & 7;
        break;
    case 0xB4:
        ch.pan = value >> 6;
        ch.ams = (value >> 4) & 3;
        ch.pms = value & 7;
        ch.dirty = 1;
        break;
    }
}

namespace {

// What the channels share in a sample: the LFO step and whether it moved
// on, and whether the envelope steps and with which counter.
struct sample_timing {
    uint32_t eg_counter;
    uint8_t lfo_step;
    uint8_t lfo_moved;
    uint8_t eg_tick;
};

// Runs one channel through n samples and adds its output to theirs. An
// idle channel stays so until a key on, which restarts the phases and
// brings the derived values up to date first; its last outputs were 0.
void run_channel(ym2610_fm& fm, uint32_t index, const sample_timing* timing, ym2610_output* output,
                 uint32_t n) {
    ym2610_fm_channel& ch = fm.ch[index];
    for (uint32_t i = 0; i < n && !ch.idle; i++) {
        const sample_timing& t = timing[i];
        if (t.lfo_moved && ch.pms) ch.dirty = 1;
        if (ch.dirty) update_channel(fm, index, t.lfo_step);
        if (t.eg_tick) {
            for (auto& op : ch.op) {
                // Released to full attenuation: only a key on changes it.
                if (op.eg_state == ym2610_eg_release && op.att == 0x3FF) continue;
                envelope_step(op, t.eg_counter);
                refresh_attenuation(op);
            }
            ch.idle = channel_idle(ch);
        }
        int32_t out;
        if (channel_silent(ch)) {
            ch.feedback_out[1] = ch.feedback_out[0];
            ch.feedback_out[0] = 0;
            out = 0;
        } else if (fm.lfo_enable && ch.ams) {
            uint32_t triangle = t.lfo_step < 64 ? t.lfo_step * 2u : (127u - t.lfo_step) * 2u;
            out = channel_output<true>(ch, triangle >> am_shift[ch.ams]);
        } else {
            out = channel_output<false>(ch, 0);
        }
        for (auto& op : ch.op) op.phase = (op.phase + op.phase_inc) & 0xFFFFF;
        if (ch.pan & 2) output[i].data[0] += out;
        if (ch.pan & 1) output[i].data[1] += out;
    }
}

}  // namespace

// The channels share only the LFO and the envelope counter: those are run
// through a stretch of samples first, then each channel through all of it.
void fm_generate(ym2610_chip* chip, ym2610_output* output, uint32_t count) {
    ym2610_fm& fm = chip->fm;
    constexpr uint32_t stretch = 256;
    sample_timing timing[stretch];
    while (count) {
        uint32_t n = count < stretch ? count : stretch;
        for (uint32_t i = 0; i < n; i++) {
            sample_timing& t = timing[i];
            t.lfo_moved = 0;
            if (fm.lfo_enable && ++fm.lfo_counter >= lfo_period[fm.lfo_rate]) {
                fm.lfo_counter = 0;
                fm.lfo_step = (fm.lfo_step + 1) & 127;
                t.lfo_moved = 1;
            }
            t.lfo_step = fm.lfo_step;
            t.eg_tick = 0;
            if (++fm.eg_divider >= 3) {
                fm.eg_divider = 0;
                fm.eg_counter++;
                t.eg_tick = 1;
            }
            t.eg_counter = fm.eg_counter;
        }
        for (uint32_t index = 0; index < 6; index++)
            if (fm.channel_mask & (1u << index)) run_channel(fm, index, timing, output, n);
        output += n;
        count -= n;
    }
}
