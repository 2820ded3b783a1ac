// Video chip registers, the raster timer, VBLANK and auto-animation.
#include "video_io/video.h"

#include <cstdint>
#include <cstring>

#include "core/executor.h"
#include "core/irq.h"
#include "core/machine.h"

video_chip video;

void video_reset() {
    std::memset(video.vram, 0, sizeof video.vram);
    video.vram_address = 0;
    video.vram_modulo = 1;
    video.anim_speed = 0;
    video.timer_control = 0;
    video.anim_disabled = 0;
    video.anim_countdown = 0;
    video.anim_frame = 0;
    video.timer_reload = 0;
    video.raster_timer_deadline = INT64_MAX;
    video_cache_invalidate();
}

int64_t raster_timer_due() { return video.raster_timer_deadline; }

// Arms the timer to expire 2 * (reload + 1) cycles after `from`; a reload of
// all ones switches it off instead.
static void arm_timer(int64_t from) {
    if (video.timer_reload == 0xFFFFFFFFu) {
        video.raster_timer_deadline = INT64_MAX;
        return;
    }
    video.raster_timer_deadline = from + 2 * (int64_t(video.timer_reload) + 1);
    lower_run_target(video.raster_timer_deadline);
}

void raster_timer_expire() {
    int64_t expired = video.raster_timer_deadline;
    video.raster_timer_deadline = INT64_MAX;
    if (video.timer_control & timer_irq_enable) irq_raise(irq_timer);
    if ((video.timer_control & timer_arm_on_expiry) && video.timer_reload != 0xFFFFFFFFu)
        arm_timer(expired);
}

void video_vblank() {
    irq_raise(irq_vblank);
    if (!video.anim_disabled) {
        if (video.anim_countdown == 0) {
            video.anim_frame++;
            video.anim_countdown = video.anim_speed;
            video_cache_invalidate();
        } else {
            video.anim_countdown--;
        }
    }
    if (video.timer_control & timer_arm_on_vblank) arm_timer(cpu_state.cycles);
}

// Bits 7-15: the raster position counted from 0x100 at the frame's first
// line (0xF8 and up for the last lines); bits 0-2: the animation frame.
static uint16_t line_counter() {
    int64_t q = (cpu_state.cycles - frame_start_cycle) / cycles_per_line;
    int64_t c = q + 0x100;
    if (c > 0x1FF) c = q - 8;
    return uint16_t((c << 7) | (video.anim_frame & 7));
}

uint16_t video_reg_read(uint32_t address) {
    switch ((address >> 1) & 3) {
    case 2:  // 0x3C0004, 0x3C000C
        return video.vram_modulo;
    case 3:  // 0x3C0006, 0x3C000E
        return line_counter();
    default: return video.vram[vram_index(video.vram_address)];
    }
}

static void vram_data_write(uint16_t value) {
    uint16_t a = video.vram_address;
    uint32_t index = vram_index(a);
    if (video.vram[index] != value) {  // the renderer keeps what it worked out
        video.vram[index] = value;
        video_vram_written(index);
    }
    video.vram_address = uint16_t(((a + video.vram_modulo) & 0x7FFF) | (a & 0x8000));
}

static void interrupt_acknowledge(uint16_t value) {
    uint8_t bits = 0;
    if (value & 1) bits |= irq_reset;
    if (value & 2) bits |= irq_timer;
    if (value & 4) bits |= irq_vblank;
    irq_clear(bits);
}

void video_reg_write(uint32_t address, uint16_t value) {
    switch ((address >> 1) & 7) {
    case 0:  // 0x3C0000
        video.vram_address = value;
        break;
    case 1:  // 0x3C0002
        vram_data_write(value);
        break;
    case 2:  // 0x3C0004
        video.vram_modulo = value;
        break;
    case 3:  // 0x3C0006: mode
        video.anim_speed = uint8_t(value >> 8);
        video.timer_control = uint8_t(value & 0xF0);
        video.anim_disabled = uint8_t((value >> 3) & 1);
        break;
    case 4:  // 0x3C0008: reload, high word
        video.timer_reload = (video.timer_reload & 0x0000FFFFu) | (uint32_t(value) << 16);
        break;
    case 5:  // 0x3C000A: reload, low word
        video.timer_reload = (video.timer_reload & 0xFFFF0000u) | value;
        if (video.timer_control & timer_arm_on_reload) arm_timer(cpu_state.cycles);
        break;
    case 6:  // 0x3C000C
        interrupt_acknowledge(value);
        break;
    default:  // 0x3C000E
        break;
    }
}
