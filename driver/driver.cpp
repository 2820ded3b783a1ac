#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/bus.h"
#include "core/executor.h"
#include "core/irq.h"
#include "driver/command_line.h"
#include "driver/input_script.h"
#include "driver/output_clash.h"
#include "frontend/frontend.h"
#include "frontend/png_writer.h"
#include "host/checked_file.h"
#include "host/quit_signal.h"
#include "sound/audio.h"
#include "video_io/io.h"
#include "video_io/video.h"

stereo_frame audio_block[audio_block_frames];

namespace {

// Lines are numbered from -16; line 0 is the first drawn one.
constexpr int first_line = -16;
constexpr int last_line = 247;
constexpr int drawn_lines = screen_height;
constexpr int vblank_line = 224;

// The loaded images stay here until the process ends.
rom_set roms;

// An output file (a screenshot) could not be written: the run ends with
// status 1.
bool output_failed = false;

// The screenshot requests whose frame has run, by index in the settings.
bool screenshot_served[max_screenshots];

int64_t line_start(int64_t frame_start, int line) {
    return frame_start + (line - first_line) * cycles_per_line;
}

void save_screenshots(const run_settings& settings, int64_t frame) {
    for (int32_t s = 0; s < settings.screenshot_count; ++s) {
        const screenshot_request& request = settings.screenshots[s];
        if (request.frame != frame) continue;
        screenshot_served[s] = true;
        if (png_write(request.path, frame_buffer, screen_width, screen_height) != 0) {
            fprintf(stderr, "error: cannot write %s\n", request.path);
            output_failed = true;
        } else
            fprintf(stderr, "[quillon] frame %ld -> %s\n", static_cast<long>(frame), request.path);
    }
}

void run_lines() {
    int64_t start = frame_start_cycle;
    for (int line = first_line; line < last_line; ++line) {
        run_until(line_start(start, line));
        if (line >= 0 && line < drawn_lines) render_line(line, frame_buffer + line * screen_width);
        if (line == vblank_line) {
            run_until(line_start(start, line) + vblank_offset_in_line);
            video_vblank();
        }
    }
    run_until(line_start(start, last_line));
    frame_start_cycle = start + cycles_per_frame;
    run_until(start + cycles_per_frame);
}

// Hands the images to the devices, opens the outputs and resets the machine.
// Returns 0, or 1 when the run cannot go on.
int set_up(const run_settings& settings, const game_descriptor* game,
           const entry_table_row* entries, uint64_t entry_count) {
    bus_config config{roms.p_rom, game->p_rom_size, roms.system_rom, 1};
    bus_init(&config);
    io_reset(1);
    if (gfx_decode(roms.c_rom, game->c_rom_size, roms.s_rom, roms.s_rom_size, roms.system_fix,
                   roms.zoom_table, static_cast<int32_t>(game->fix_bank_type)) != 0)
        return 1;
    free(roms.c_rom);
    roms.c_rom = nullptr;
    if (audio_init(roms.m1, roms.m1_size, roms.system_sound, roms.v_roms, roms.v_rom_sizes,
                   roms.v_rom_count) != 0)
        return 1;
    int interp_only = settings.interp || entry_count == 0;
    if (!interp_only && !recompiled_images_match(roms.p_rom, game->p_rom_size, roms.system_rom)) {
        fprintf(stderr,
                "warning: the recompiled routines were made from other ROM images; "
                "everything runs in the interpreter\n");
        interp_only = 1;
    }
    dispatch_init(entries, entry_count, interp_only);
    set_verify(settings.verify);
    // On a failure the front end is closed again: an encoder that --record
    // has already started then gets the end of its input and is waited for.
    if (frontend_open(game->title, settings.scale, settings.fullscreen, settings.headless,
                      settings.record_path) != 0) {
        frontend_close();
        return 1;
    }
    if (settings.mute) frontend_mute();
    if (settings.wav_path && wav_open(settings.wav_path) != 0) {
        frontend_close();
        return 1;
    }

    fprintf(stderr, "[quillon] %s: %zu recompiled entry points%s\n", game->set_name,
            static_cast<size_t>(entry_count), interp_only ? ", interpreter only" : "");

    cpu_state.cycles = 0;
    frame_start_cycle = 0;
    machine_reset();
    return 0;
}

// A quit signal ends the loop between frames, as a quit from the window does.
void run_frames(const run_settings& settings) {
    if (settings.frames == 0) return;
    for (int64_t frame = 0; !quit_requested(); ++frame) {
        if (run_frame(frame, &settings) == 0) return;
        if (frame + 1 == settings.frames) return;
    }
}

// 0, or 1 when an output could not be written or a screenshot's frame never
// ran.
int shut_down(const run_settings& settings) {
    input_state inputs{};
    frontend_frame(frame_buffer, &inputs);
    print_stats();
    if (settings.miss_file && dump_misses(settings.miss_file) != 0) output_failed = true;
    // A file the user asked for and did not get fails the run.
    for (int32_t s = 0; s < settings.screenshot_count; ++s) {
        if (screenshot_served[s]) continue;
        fprintf(stderr, "error: %s not written: frame %ld never ran\n",
                settings.screenshots[s].path, static_cast<long>(settings.screenshots[s].frame));
        output_failed = true;
    }
    if (frontend_close() != 0) output_failed = true;
    gfx_free();
    audio_shutdown();
    return output_failed ? 1 : 0;
}

}  // namespace

int runtime_main(int32_t argc, char** argv, const game_descriptor* game,
                 const entry_table_row* entries, uint64_t entry_count) {
    frontend_preinit();

    run_settings settings;
    switch (read_command_line(argc, argv, &settings)) {
    case command_line_help: exit(0);
    case command_line_usage_error: return 2;
    case command_line_ok: break;
    }

    // A miss file that could never be read back is refused before the run.
    if (settings.miss_file && refuse_non_regular(settings.miss_file)) return 1;
    // So is an output that would overwrite an input or another output.
    if (refuse_clashing_outputs(settings, game) != 0) return 1;

    input_script_clear();
    if (settings.input_path && input_script_read(settings.input_path) != 0) return 1;

    release_rom_set(&roms);
    if (load_rom_set(settings.rom_path, settings.bios_path, settings.bios_name, game, &roms) != 0)
        return 1;

    output_failed = false;
    std::fill(std::begin(screenshot_served), std::end(screenshot_served), false);
    if (set_up(settings, game, entries, entry_count) != 0) return 1;
    run_frames(settings);
    return shut_down(settings);
}

int32_t run_frame(int64_t frame, const run_settings* settings) {
    input_state inputs{};
    if (static_cast<uint8_t>(frontend_frame(frame == 0 ? nullptr : frame_buffer, &inputs)) == 0)
        return 0;
    input_script_apply(frame, &inputs);
    io_set_inputs(&inputs);
    run_lines();

    audio_sync();
    uint64_t n = audio_fetch_samples(audio_block, audio_block_frames);
    frontend_audio(audio_block, std::min<uint64_t>(n, audio_block_frames));

    save_screenshots(*settings, frame);
    return 1;
}

void run_until(int64_t target) {
    while (cpu_state.cycles < target) {
        int64_t slice_end = std::min({target, watchdog_deadline, raster_timer_due()});
        if (cpu_state.cycles < slice_end) execute_until(slice_end);
        if (raster_timer_due() <= cpu_state.cycles) raster_timer_expire();
        if (cpu_state.cycles >= watchdog_deadline) machine_reset();
    }
}

void machine_reset() {
    irq_machine_reset();
    bus_reset();
    video_reset();
    palette_select_bank(0);
    fix_select_system(1);
    audio_select_rom(1);
    audio_reset();
    cpu_reset();
    watchdog_kick();
}
