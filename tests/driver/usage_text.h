// The usage text as users see it, for a given program name.
#pragma once

#include <string>

inline std::string expected_usage(const std::string& program) {
    return "usage: " + program + " [options]\n"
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
}
