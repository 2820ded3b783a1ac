#include "driver/command_line.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char usage_format[] =
    "usage: %s [options]\n"
    "  --rom-path DIR        game ROM files (default: roms)\n"
    "  --bios-path DIR       system ROM files (default: the ROM path)\n"
    "  --bios FILE           system ROM (default: sp-s2.sp1, MVS Asia/Europe)\n"
    "  --headless            no window; run as fast as possible\n"
    "  --record FILE.mp4     pipe frames to ffmpeg\n"
    "  --frames N            stop after N frames\n"
    "  --screenshot N:FILE   save frame N as PNG (repeatable)\n"
    "  --input FILE          scripted input (see docs/running.md)\n"
    "  --interp              run everything in the interpreter\n"
    "  --verify              re-run every recompiled block in the interpreter and compare\n"
    "  --dump-misses FILE    write interpreted entry points for the recompiler\n"
    "  --scale N             window scale (default 3)\n"
    "  --fullscreen          fullscreen, 4:3 letterboxed\n"
    "  --wav FILE            write the audio to a WAV file\n"
    "  --mute                no sound from the window\n";

enum option_kind { flag_option, text_option, frames_option, scale_option, screenshot_option };

struct option_row {
    const char* name;
    option_kind kind;
    size_t field;  // offset of the setting in run_settings
};

#define SETTING(member) offsetof(run_settings, member)

const option_row option_table[] = {
    {"--rom-path", text_option, SETTING(rom_path)},
    {"--bios-path", text_option, SETTING(bios_path)},
    {"--bios", text_option, SETTING(bios_name)},
    {"--headless", flag_option, SETTING(headless)},
    {"--record", text_option, SETTING(record_path)},
    {"--frames", frames_option, SETTING(frames)},
    {"--screenshot", screenshot_option, 0},
    {"--input", text_option, SETTING(input_path)},
    {"--interp", flag_option, SETTING(interp)},
    {"--verify", flag_option, SETTING(verify)},
    {"--dump-misses", text_option, SETTING(miss_file)},
    {"--scale", scale_option, SETTING(scale)},
    {"--fullscreen", flag_option, SETTING(fullscreen)},
    {"--wav", text_option, SETTING(wav_path)},
    {"--mute", flag_option, SETTING(mute)},
};

#undef SETTING

const option_row* find_option(const char* arg) {
    for (const option_row& row : option_table)
        if (strcmp(arg, row.name) == 0) return &row;
    return nullptr;
}

template <typename T>
T* field_of(run_settings* settings, const option_row* row) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(settings) + row->field);
}

command_line_result usage_error(char** argv) {
    print_usage(argv[0]);
    return command_line_usage_error;
}

}  // namespace

void print_usage(const char* program_name) {
    fprintf(stderr, usage_format, program_name ? program_name : "quillon");
}

command_line_result read_command_line(int32_t argc, char** argv, run_settings* settings) {
    *settings = run_settings{};
    settings->rom_path = "roms";
    settings->bios_path = nullptr;
    settings->bios_name = "sp-s2.sp1";
    settings->frames = -1;
    settings->scale = 3;

    for (int32_t i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            print_usage(argv[0]);
            return command_line_help;
        }
        const option_row* row = find_option(arg);
        if (!row) return usage_error(argv);
        if (row->kind == flag_option) {
            *field_of<int32_t>(settings, row) = 1;
            continue;
        }
        if (!value) return usage_error(argv);
        ++i;
        switch (row->kind) {
        case text_option:
            *field_of<const char*>(settings, row) = value;
            break;
        case frames_option:
            *field_of<int64_t>(settings, row) = strtol(value, nullptr, 10);
            break;
        case scale_option:
            *field_of<int32_t>(settings, row) = static_cast<int32_t>(strtol(value, nullptr, 10));
            break;
        case screenshot_option: {
            const char* colon = strchr(value, ':');
            if (!colon || settings->screenshot_count == max_screenshots) return usage_error(argv);
            screenshot_request& request = settings->screenshots[settings->screenshot_count++];
            request.frame = strtol(value, nullptr, 10);
            request.path = colon + 1;
            break;
        }
        case flag_option:
            break;
        }
    }
    if (!settings->bios_path) settings->bios_path = settings->rom_path;
    return command_line_ok;
}
