// The run's settings and the reading of the command line into them.
#pragma once

#include <cstdint>

constexpr int max_screenshots = 64;

struct screenshot_request {
    int64_t frame;     // frame index, counted from 0
    const char* path;  // PNG file; may be empty
};

// Text values point into the argument vector; they are not copied.
struct run_settings {
    const char* rom_path;
    const char* bios_path;
    const char* bios_name;
    int32_t headless;
    const char* record_path;  // null: no recording
    int64_t frames;           // negative: no limit
    screenshot_request screenshots[max_screenshots];
    int32_t screenshot_count;
    const char* input_path;  // null: no input script
    int32_t interp;
    int32_t verify;
    const char* miss_file;  // null: no miss file
    int32_t scale;
    int32_t fullscreen;
    const char* wav_path;  // null: no WAV file
    int32_t mute;
};

enum command_line_result : int {
    command_line_ok = 0,
    command_line_help = 1,         // usage printed; the run ends with status 0
    command_line_usage_error = 2,  // usage printed; the run ends with status 2
};

// Fills settings from argv[1..argc-1]. Prints the usage text to stderr for
// --help/-h, and for every usage error after a line that says what was wrong.
command_line_result read_command_line(int32_t argc, char** argv, run_settings* settings);

void print_usage(const char* program_name);

// The usage text; "%s" is the program name.
extern const char usage_format[];
