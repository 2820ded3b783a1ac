// Every module around the driver, doing nothing but what the driver's timing
// needs: the 68000 reaches each target, the raster timer re-arms itself.
#include "bench/driver/idle_machine.h"
#include "core/bus.h"
#include "core/executor.h"
#include "frontend/frontend.h"
#include "frontend/png_writer.h"
#include "sound/audio.h"
#include "video_io/io.h"
#include "video_io/video.h"

// With 13, a slice from cycle 0 to target 768 ends at 781.
int64_t idle_overshoot = 0;
// INT64_MAX stands for a timer that never comes due.
int64_t idle_raster_due = INT64_MAX;
int64_t idle_raster_period = 0;

void execute_until(int64_t target) {
    // A target already reached changes nothing, so the clock never runs backwards and a slice that
    // is already over adds no second overshoot.
    if (cpu_state.cycles < target) cpu_state.cycles = target + idle_overshoot;
}

int64_t raster_timer_due() { return idle_raster_due; }
void raster_timer_expire() {
    // The next due cycle counts from the previous one and not from the CPU's clock, so late slices
    // do not make the timer drift: due 100 with period 768 gives 868, then 1636. Period 0 switches
    // the timer off at its first expiry.
    idle_raster_due = idle_raster_period ? idle_raster_due + idle_raster_period : INT64_MAX;
}

void bus_init(const bus_config*) {}
void bus_reset() {}
void cpu_reset() {}
void dispatch_init(const entry_table_row*, uint64_t, int) {}
void interp_sync_irq() {}
void set_verify(int32_t) {}
void print_stats() {}
int dump_misses(const char*) { return 0; }

void video_reset() {}
void video_vblank() {}
void palette_select_bank(int32_t) {}
void fix_select_system(int32_t) {}
void gfx_free() {}
int32_t gfx_decode(const uint8_t*, uint64_t, const uint8_t*, uint64_t, const uint8_t*,
                   const uint8_t*, int32_t) {
    return 0;
}
void render_line(int32_t, uint32_t*) {}
void io_reset(int32_t) {}
void io_set_inputs(const input_state*) {}

int32_t audio_init(const uint8_t*, uint64_t, const uint8_t*, const uint8_t* const*, const uint64_t*,
                   int32_t) {
    return 0;
}
void audio_reset() {}
void audio_select_rom(int32_t) {}
void audio_sync() {}
// Zero samples fetched, and the caller's buffer stays as it was.
uint64_t audio_fetch_samples(stereo_frame*, uint64_t) { return 0; }
void audio_shutdown() {}

void frontend_preinit() {}
int32_t frontend_open(const char*, int32_t, int32_t, int32_t, const char*) { return 0; }
void frontend_mute() {}
// The caller's inputs are left untouched, so they keep what they held before the call.
int32_t frontend_frame(const uint32_t*, input_state*) { return 1; }
void frontend_audio(const stereo_frame*, uint64_t) {}
int32_t frontend_close() { return 0; }
int32_t wav_open(const char*) { return 0; }
int32_t png_write(const char*, const uint32_t*, int32_t, int32_t) { return 0; }
