// SIGINT and SIGTERM ask the run to end; SIGPIPE and SIGXFSZ are ignored, so
// a write to a closed pipe or past the file-size limit fails like any other
// write instead of ending the process.
#pragma once

#include <cstdint>

void quit_signal_install();
// Quit signals received since quit_signal_install.
uint32_t quit_signal_count();
inline bool quit_requested() { return quit_signal_count() != 0; }
