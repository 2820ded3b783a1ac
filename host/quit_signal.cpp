#include "host/quit_signal.h"

#include <csignal>

namespace {

volatile sig_atomic_t quit_signals = 0;

void on_quit_signal(int) { quit_signals = quit_signals + 1; }

}  // namespace

void quit_signal_install() {
    // No SA_RESTART: a wait that a quit signal interrupts returns, so the
    // caller can look at the request.
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

uint32_t quit_signal_count() { return uint32_t(quit_signals); }
