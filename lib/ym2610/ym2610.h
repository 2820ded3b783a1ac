// The YM2610 (OPNB) sound chip: four-operator FM, the SSG, six ADPCM-A
// channels and the ADPCM-B channel, behind a host interface that serves the
// ADPCM sample bytes and hears about the chip's timers and interrupt line.
//
// Time: one output sample every 144 master clocks (55555 Hz at 8 MHz). FM
// and ADPCM are stepped once per output sample; the SSG runs at its own
// rate (master / 32) and is resampled.
#pragma once

#include <cstdint>

struct ym2610_chip;

// Access classes of external reads and writes.
enum : uint32_t {
    ym2610_access_io = 0,
    ym2610_access_adpcm_a = 1,
    ym2610_access_adpcm_b = 2,
    ym2610_access_pcm = 3,
};

// Timers as numbered in timer requests and expiries.
enum : uint32_t {
    ym2610_timer_a = 0,
    ym2610_timer_b = 1,
};

// The host side of the chip. `engine` is set by ym2610_chip_init. The
// defaults: mode writes and interrupt checks go straight back to the chip,
// timer and busy requests are ignored (so the chip's timers never expire
// unless the host calls ym2610_chip_timer_expired), the busy flag is never
// up, the interrupt line goes nowhere, external reads give 0 and external
// writes are dropped.
class ym2610_interface {
public:
    virtual ~ym2610_interface();
    virtual void on_mode_write(uint8_t value);
    virtual void on_interrupt_check();
    // duration_clocks is in master clocks; a negative duration stops the timer.
    virtual void on_timer_request(uint32_t timer, int32_t duration_clocks);
    virtual void on_busy_request(uint32_t duration_clocks);
    virtual bool on_busy_query();
    virtual void on_irq_change(bool asserted);
    virtual uint8_t on_external_read(uint32_t access_class, uint32_t address);
    virtual void on_external_write(uint32_t access_class, uint32_t address, uint8_t value);

    ym2610_chip* engine = nullptr;
};

constexpr uint32_t ym2610_master_clock = 8000000;
constexpr uint32_t ym2610_clocks_per_sample = 144;

// Fidelity: how the SSG is brought to the output rate. Below
// ym2610_fidelity_max it is point-sampled once per output sample; at
// ym2610_fidelity_max it is averaged over every half of its ticks.
constexpr uint8_t ym2610_fidelity_min = 0;
constexpr uint8_t ym2610_fidelity_max = 2;

// One output sample: FM + ADPCM left, FM + ADPCM right, SSG (mono).
struct ym2610_output {
    int32_t data[3];
};

// ---- FM ----

enum : uint8_t {
    ym2610_eg_attack = 0,
    ym2610_eg_decay = 1,
    ym2610_eg_sustain = 2,
    ym2610_eg_release = 3,
};

struct ym2610_fm_operator {
    uint32_t phase;      // 20 bits; the top 10 index the sine
    uint32_t phase_inc;  // per output sample
    uint16_t att;        // envelope attenuation, 0 (loud) .. 1023
    uint16_t out_att;    // what is heard: envelope as shaped, plus total level
    uint8_t eg_state;
    uint8_t keyed;
    uint8_t ssg_inverted;  // SSG-type envelope: output attenuation mirrored
    uint8_t ssg_held;      // SSG-type envelope: holding at the end of its slope
    uint8_t key_code;      // block and top fnum bits of this operator's pitch
    uint8_t eg_rate[4];    // effective rate (0..63) for each envelope state
    // registers
    uint8_t detune;         // 0..7
    uint8_t multiple;       // 0..15
    uint8_t total_level;    // 0..127
    uint8_t key_scale;      // 0..3
    uint8_t attack_rate;    // 0..31
    uint8_t am_on;          // 0 or 1
    uint8_t decay_rate;     // 0..31
    uint8_t sustain_rate;   // 0..31
    uint8_t sustain_level;  // 0..15
    uint8_t release_rate;   // 0..15
    uint8_t ssg_eg;         // 0..15; bit 3 enables
};

struct ym2610_fm_channel {
    ym2610_fm_operator op[4];  // S1, S2, S3, S4
    int32_t feedback_out[2];   // S1's last two outputs
    uint16_t fnum;             // 11 bits
    uint8_t block;             // 0..7
    uint8_t feedback;          // 0..7
    uint8_t algorithm;         // 0..7
    uint8_t pan;               // bit 1 left, bit 0 right
    uint8_t ams;               // 0..3
    uint8_t pms;               // 0..7
    uint8_t dirty;             // derived values need recomputing
    uint8_t idle;              // every operator released to full attenuation
};

struct ym2610_fm {
    ym2610_fm_channel ch[6];
    uint16_t special_fnum[3];  // third channel's S1, S2, S3 in special mode
    uint8_t special_block[3];
    uint8_t fnum_latch[2];  // per part: high byte waiting for the low byte
    uint8_t special_latch;
    uint8_t channel_mask;  // bit n: channel n exists
    uint8_t lfo_enable;
    uint8_t lfo_rate;
    uint8_t lfo_step;  // 0..127
    uint16_t lfo_counter;
    uint8_t eg_divider;  // 0..2: the envelope steps every third sample
    uint32_t eg_counter;
    uint8_t mode;    // register 0x27
    uint8_t status;  // bit 0 timer A, bit 1 timer B
    uint8_t irq;
};

// ---- SSG ----

struct ym2610_ssg {
    uint8_t regs[16];
    uint16_t tone_period[3];  // from the registers, at least 1
    uint16_t noise_period;    // ticks per noise shift
    uint16_t env_period;      // ticks per envelope step
    int32_t output;           // the current output, kept up to date
    uint16_t tone_count[3];
    uint8_t tone_out[3];
    uint8_t noise_count;
    uint32_t noise_lfsr;  // 17 bits
    uint16_t env_count;
    uint8_t env_step;    // 0..31 within the current slope
    uint8_t env_attack;  // slope rising
    uint8_t env_holding;
    uint8_t env_hold_level;
    uint8_t half_tick;  // 0 or 1: half a tick is pending
    // What the output can depend on, from the mixer and volumes: bit n set
    // when channel n's tone is heard, and whether noise or envelope is.
    uint8_t tone_heard;
    uint8_t noise_heard;
    uint8_t env_heard;
    // Ticks run ahead of the counters above, and how many ticks from the
    // counters can pass without changing what is heard.
    uint32_t pending_ticks;
    uint32_t quiet_ticks;
};

// ---- ADPCM ----

struct ym2610_adpcm_a_channel {
    uint32_t start;  // byte addresses
    uint32_t end;
    uint32_t address;
    int32_t accumulator;  // 12-bit signed
    int32_t step_index;   // 0..48
    int32_t output;       // scaled by its level and the total level
    uint8_t playing;
    uint8_t high_nibble;  // the next nibble is a byte's high one
    uint8_t data;         // byte being played
    uint8_t level;        // 0..31
    uint8_t pan;          // bit 1 left, bit 0 right
};

struct ym2610_adpcm_a {
    ym2610_adpcm_a_channel ch[6];
    uint8_t total_level;  // 0..63
    uint8_t divider;      // 0..2: a nibble every third output sample
    uint8_t mix_stale;    // the channels' sums below need recomputing
    int32_t mix_left;
    int32_t mix_right;
};

struct ym2610_adpcm_b {
    uint32_t start;
    uint32_t end;
    uint32_t address;
    uint32_t position;    // 16-bit fraction of the current sample
    int32_t accumulator;  // 16-bit signed
    int32_t step;         // 127..24576
    int32_t previous;
    int32_t current;
    uint16_t delta_n;
    uint8_t playing;
    uint8_t repeat;
    uint8_t high_nibble;
    uint8_t data;
    uint8_t level;  // 0..255
    uint8_t pan;    // bit 1 left, bit 0 right
};

// ---- the chip ----

struct ym2610_chip {
    ym2610_interface* host;
    uint8_t fidelity;      // set, then ym2610_chip_apply_fidelity
    uint8_t ssg_averaged;  // applied fidelity
    uint8_t address[2];    // latched register address of part 0 and part 1
    uint8_t regs[2][256];  // last value written to each register
    uint8_t end_flags;     // bits 0-5 ADPCM-A channels, bit 7 ADPCM-B
    uint8_t flag_mask;     // end flags that may not be set
    ym2610_fm fm;
    ym2610_ssg ssg;
    ym2610_adpcm_a adpcm_a;
    ym2610_adpcm_b adpcm_b;
};

// Binds the chip to its host; channel_mask names the FM channels that exist
// (0x36 on the YM2610: the second and third of each part).
void ym2610_chip_init(ym2610_chip* chip, ym2610_interface* host, uint8_t channel_mask);
void ym2610_chip_apply_fidelity(ym2610_chip* chip);
void ym2610_chip_reset(ym2610_chip* chip);

// Ports: 0 address and 1 data of part 0, 2 address and 3 data of part 1.
void ym2610_chip_write(ym2610_chip* chip, uint32_t port, uint8_t value);
// Port 0: status (bit 7 busy, bits 1-0 timer flags); port 1: the selected SSG
// register; port 2: ADPCM end flags; port 3: 0.
uint8_t ym2610_chip_read(ym2610_chip* chip, uint32_t port);

void ym2610_chip_generate(ym2610_chip* chip, ym2610_output* output, uint32_t count);

// What the interface's defaults call: the mode register (0x27) taking effect,
// the interrupt line being recomputed, and a host-run timer expiring.
void ym2610_chip_mode_write(ym2610_chip* chip, uint8_t value);
void ym2610_chip_check_interrupts(ym2610_chip* chip);
void ym2610_chip_timer_expired(ym2610_chip* chip, uint32_t timer);
