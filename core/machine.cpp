// The machine state shared by every module, defined once.
#include "core/machine.h"

struct cpu_state cpu_state;
uint8_t pending_irq;

int64_t frame_start_cycle;
int64_t watchdog_deadline;
uint32_t frame_buffer[screen_width * screen_height];

void watchdog_kick() { watchdog_deadline = cpu_state.cycles + watchdog_period; }
