/*
 * Turns the argument vector into a run_settings. read_command_line writes the defaults, then walks
 * the arguments from left to right, finds each one in option_table and stores its value through a
 * switch on the row's id. The first bad argument ends the walk through usage_error and leaves the
 * settings partly filled, so they are complete only when command_line_ok is returned. A new option
 * needs an enumerator, a table row, a case in the switch and a line in the usage text.
 */
#include "driver/command_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Used as a printf format with the program name as its one argument, so a literal percent sign
// added here must be doubled.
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

namespace {

// The values only tie a table row to its case in read_command_line, so their order is free.
enum option_id {
    opt_rom_path,
    opt_bios_path,
    opt_bios,
    opt_headless,
    opt_record,
    opt_frames,
    opt_screenshot,
    opt_input,
    opt_interp,
    opt_verify,
    opt_dump_misses,
    opt_scale,
    opt_fullscreen,
    opt_wav,
    opt_mute,
};

struct option_row {
    const char* name;
    option_id id;
    bool takes_value;
};

// Names are matched exactly; a value option takes the next argument.
const option_row option_table[] = {
    {"--rom-path", opt_rom_path, true},
    {"--bios-path", opt_bios_path, true},
    {"--bios", opt_bios, true},
    {"--headless", opt_headless, false},
    {"--record", opt_record, true},
    {"--frames", opt_frames, true},
    {"--screenshot", opt_screenshot, true},
    {"--input", opt_input, true},
    {"--interp", opt_interp, false},
    {"--verify", opt_verify, false},
    {"--dump-misses", opt_dump_misses, true},
    {"--scale", opt_scale, true},
    {"--fullscreen", opt_fullscreen, false},
    {"--wav", opt_wav, true},
    {"--mute", opt_mute, false},
};

// The whole argument must equal a name, so --scale=2 finds no row and is reported as unknown.
const option_row* find_option(const char* arg) {
    for (const option_row& row : option_table)
        if (strcmp(arg, row.name) == 0) return &row;
    return nullptr;
}

// Base 10 in the manner of strtol: blanks and a sign first, then digits up to
// the first other character; no digits read as 0.
long number_of(const char* text) { return strtol(text, nullptr, 10); }

// The line that says what was wrong, then the usage text.
[[gnu::format(printf, 2, 3)]] command_line_result usage_error(char** argv, const char* format,
                                                              ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "error: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    print_usage(argv[0]);
    // Returning the result here lets a caller print the message and leave in one statement.
    return command_line_usage_error;
}

}  // namespace

void print_usage(const char* program_name) {
    // argv[0] can be null when the program is started with an empty argument vector.
    fprintf(stderr, usage_format, program_name ? program_name : "quillon");
}

command_line_result read_command_line(int32_t argc, char** argv, run_settings* settings) {
    *settings = run_settings{};
    settings->rom_path = "roms";
    settings->bios_path = nullptr;
    settings->bios_name = "sp-s2.sp1";
    // Zero cannot stand for no limit, because run_frames takes it as a run without frames.
    settings->frames = -1;
    settings->scale = 3;

    for (int32_t i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Looked up before the option is known; it is null when arg is the last argument, and only
        // options that take a value care.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Tested before the table, but only where an option is expected: in --wav --help the
        // second word is taken as the file name.
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            print_usage(argv[0]);
            return command_line_help;
        }
        const option_row* row = find_option(arg);
        if (!row) return usage_error(argv, "unknown argument '%s'", arg);
        if (row->takes_value && !value) return usage_error(argv, "%s needs a value", arg);
        // Steps over the value so that the next pass does not read it as an option.
        if (row->takes_value) ++i;
        // A repeated option overwrites the earlier value, except --screenshot, which adds an entry
        // each time.
        switch (row->id) {
        case opt_rom_path: settings->rom_path = value; break;
        case opt_bios_path: settings->bios_path = value; break;
        case opt_bios: settings->bios_name = value; break;
        case opt_headless: settings->headless = 1; break;
        case opt_record: settings->record_path = value; break;
        // Text without digits is not refused: --frames abc stores 0, and the run then has no
        // frames.
        case opt_frames: settings->frames = number_of(value); break;
        case opt_input: settings->input_path = value; break;
        case opt_interp: settings->interp = 1; break;
        case opt_verify: settings->verify = 1; break;
        case opt_dump_misses: settings->miss_file = value; break;
        case opt_scale: settings->scale = static_cast<int32_t>(number_of(value)); break;
        case opt_fullscreen: settings->fullscreen = 1; break;
        case opt_wav: settings->wav_path = value; break;
        case opt_mute: settings->mute = 1; break;
        case opt_screenshot: {
            // The frame number stops at the first colon; the path is the rest.
            const char* colon = strchr(value, ':');
            if (!colon) return usage_error(argv, "--screenshot '%s' is not N:FILE", value);
            if (colon[1] == '\0')
                return usage_error(argv, "--screenshot '%s' names no file", value);
            // Checked before the store, so a 65th request is refused instead of being written past
            // the end of the array.
            if (settings->screenshot_count == max_screenshots)
                return usage_error(argv, "more than %d --screenshot options", max_screenshots);
            // 120:out:1.png gives frame 120 and the path out:1.png, as later colons belong to the
            // path.
            settings->screenshots[settings->screenshot_count++] = {number_of(value), colon + 1};
            break;
        }
        }
    }
    // Done after the loop because --rom-path may come anywhere: --rom-path games alone makes games
    // the system ROM directory too, while an explicit --bios-path is kept in either order.
    if (!settings->bios_path) settings->bios_path = settings->rom_path;
    return command_line_ok;
}
