// The interpreter's side of the machine: the exchange of the 68000 state
// between cpu_state and the interpreter, and its memory callbacks, which in
// compare mode answer from a native block's bus log instead of the bus.
#pragma once

#include <cstdint>

#include "core/bus.h"
#include "core/machine.h"

// 1 while the interpreter's record holds the live 68000 state.
extern int interp_active;

void cpu_state_to_interp();
void cpu_state_from_interp();
// interp_execute with the budget, its cycles added to cpu_state.cycles. A
// device reached meanwhile sees cycles counted to the end of the accessing
// instruction.
void interp_run(int32_t budget);

// The level presented to the interpreter for the pending requests: 3, 2, 1
// or 0 by the highest bit of pending_irq.
inline int pending_irq_level() {
    if (pending_irq & irq_reset) return 3;
    if (pending_irq & irq_timer) return 2;
    return pending_irq & irq_vblank;
}

// ---- compare mode (verify replay)
extern int32_t verify_compare;
extern const bus_log_entry* native_log;
extern uint64_t native_log_len;
extern uint64_t native_log_pos;
constexpr int interp_log_size = 64;
extern bus_log_entry interp_log[interp_log_size];
extern uint64_t interp_log_count;
extern char verify_message[256];
extern int32_t verify_message_set;

// One compared access of size 1 or 2 at a 24-bit address (bit 0 kept). A read
// answers from the log (0 when it does not match); a write is only compared.
uint32_t verify_check_read(uint32_t address, uint32_t size);
void verify_check_write(uint32_t address, uint32_t size, uint32_t value);
