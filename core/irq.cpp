/*
 * Edits the shared request mask, bit by bit or whole at a reset, then syncs the interpreter.
 */
#include "core/irq.h"

#include "core/executor.h"

void irq_raise(uint8_t bits) {
    pending_irq |= bits;
    interp_sync_irq();
}

void irq_clear(uint8_t bits) {
    pending_irq &= uint8_t(~bits);
    interp_sync_irq();
}

void irq_machine_reset() {
    pending_irq = irq_reset;
    interp_sync_irq();
}
