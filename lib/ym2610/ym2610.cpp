// The chip's ports, status, timers and interrupt line, and the output loop
// over its engines.
#include <cstring>

#include "lib/ym2610/ym2610_internal.h"

// ---- host interface defaults ----

ym2610_interface::~ym2610_interface() = default;

void ym2610_interface::on_mode_write(uint8_t value) {
    // The engine pointer is null until ym2610_chip_init binds a chip, so an earlier call is
    // dropped.
    if (engine) ym2610_chip_mode_write(engine, value);
}

void ym2610_interface::on_interrupt_check() {
    if (engine) ym2610_chip_check_interrupts(engine);
}

void ym2610_interface::on_timer_request(uint32_t, int32_t) {}
void ym2610_interface::on_busy_request(uint32_t) {}
bool ym2610_interface::on_busy_query() { return false; }
void ym2610_interface::on_irq_change(bool) {}
uint8_t ym2610_interface::on_external_read(uint32_t, uint32_t) { return 0; }
void ym2610_interface::on_external_write(uint32_t, uint32_t, uint8_t) {}

// ---- the chip ----

namespace {

// Master clocks the chip stays busy after a data write.
constexpr uint32_t busy_clocks = 32 * 6;

bool build_tables() {
    fm_build_tables();
    ssg_build_tables();
    adpcm_build_tables();
    return true;
}

}  // namespace

void ym2610_chip_init(ym2610_chip* chip, ym2610_interface* host, uint8_t channel_mask) {
    // A function-local static runs the builders once, on the first init; later chips reuse the
    // same tables.
    static const bool tables_built = build_tables();
    (void)tables_built;
    // Clears the host pointer and the fidelity too, so both are assigned after it, and before the
    // reset below, which calls the host.
    std::memset(chip, 0, sizeof *chip);
    chip->host = host;
    host->engine = chip;
    chip->fm.channel_mask = channel_mask & 0x3F;
    chip->fidelity = ym2610_fidelity_max;
    ym2610_chip_apply_fidelity(chip);
    ym2610_chip_reset(chip);
}

void ym2610_chip_apply_fidelity(ym2610_chip* chip) {
    // Generation settings follow the fidelity field only through this call; changing the field
    // alone leaves ssg_averaged as it was.
    chip->ssg_averaged = chip->fidelity >= ym2610_fidelity_max;
}

void ym2610_chip_reset(ym2610_chip* chip) {
    std::memset(chip->address, 0, sizeof chip->address);
    std::memset(chip->regs, 0, sizeof chip->regs);
    fm_reset(chip);
    ssg_reset(chip);
    adpcm_reset(chip);
    // Has to follow the memset above, which would wipe these values. Only the register copy is set
    // here, without going through fm_write.
    for (uint32_t part = 0; part < 2; part++)
        for (uint8_t reg = 0xB4; reg <= 0xB6; reg++) chip->regs[part][reg] = 0xC0;
    chip->host->on_timer_request(ym2610_timer_a, -1);
    chip->host->on_timer_request(ym2610_timer_b, -1);
    ym2610_chip_check_interrupts(chip);
}

void ym2610_chip_write(ym2610_chip* chip, uint32_t port, uint8_t value) {
    // Bit 1 picks the part and bit 0 address or data; higher bits are ignored, so port 5 acts as
    // port 1.
    uint32_t part = (port >> 1) & 1;
    if (!(port & 1)) {
        chip->address[part] = value;
        return;
    }
    uint8_t reg = chip->address[part];
    // Stored for every register before dispatch; the timer reload in ym2610_chip_timer_expired
    // reads its period from this copy.
    chip->regs[part][reg] = value;
    chip->host->on_busy_request(busy_clocks);
    if (part == 0) {
        if (reg < 0x10) ssg_write(chip, reg, value);
        else if (reg < 0x20) adpcm_b_write(chip, reg, value);
        else fm_write(chip, 0, reg, value);
    } else {
        if (reg < 0x30) adpcm_a_write(chip, reg, value);
        else fm_write(chip, 1, reg, value);
    }
}

uint8_t ym2610_chip_read(ym2610_chip* chip, uint32_t port) {
    switch (port & 3) {
    case 0:
        return static_cast<uint8_t>((chip->host->on_busy_query() ? 0x80 : 0) |
                                    (chip->fm.status & 3));
    // The latch can hold any byte, so the range check keeps the index inside the 16 SSG registers.
    case 1: return chip->address[0] < 0x10 ? chip->ssg.regs[chip->address[0]] : 0;
    case 2: return chip->end_flags;
    default: return 0;
    }
}

void ym2610_chip_check_interrupts(ym2610_chip* chip) {
    uint8_t irq = (chip->fm.status & 3) ? 1 : 0;
    // The host hears only changes. With both flags set, clearing one keeps the line asserted and
    // sends nothing.
    if (irq != chip->fm.irq) {
        chip->fm.irq = irq;
        chip->host->on_irq_change(irq);
    }
}

void ym2610_chip_timer_expired(ym2610_chip* chip, uint32_t timer) {
    ym2610_fm& fm = chip->fm;
    if (timer == ym2610_timer_a) {
        // A stopped timer returns before the new request below, which ends its chain of expiries.
        if (!(fm.mode & 1)) return;
        if (fm.mode & 4) fm.status |= 1;
        if ((fm.mode & 0xC0) == 0x80) {  // CSM: the third channel keys on and off
            fm_key_special_channel(chip, true);
            fm_key_special_channel(chip, false);
        }
        // The count is 10 bits: 0x24 = 0xFF with 0x25 = 3 gives 1023, so 144 clocks; all zero
        // gives 1024 * 144 = 147456.
        uint32_t na = chip->regs[0][0x24] * 4u + (chip->regs[0][0x25] & 3);
        chip->host->on_timer_request(ym2610_timer_a, static_cast<int32_t>((1024 - na) * 144));
    } else {
        if (!(fm.mode & 2)) return;
        if (fm.mode & 8) fm.status |= 2;
        uint32_t nb = chip->regs[0][0x26];
        // Register value 0xFF gives 2304 clocks, 0 gives 256 * 2304 = 589824.
        chip->host->on_timer_request(ym2610_timer_b, static_cast<int32_t>((256 - nb) * 2304));
    }
    // Goes through the host, so an override can choose when the line is recomputed.
    chip->host->on_interrupt_check();
}

// Register writes take effect between calls only, so a caller must end a block where a write is
// due.
void ym2610_chip_generate(ym2610_chip* chip, ym2610_output* output, uint32_t count) {
    // The engines do not meet within a call: each runs the whole block.
    for (uint32_t i = 0; i < count; i++) output[i].data[0] = output[i].data[1] = 0;
    fm_generate(chip, output, count);
    adpcm_generate(chip, output, count);
    ssg_generate(chip, output, count);
}
