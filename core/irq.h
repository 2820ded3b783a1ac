// Interrupt requests: the only writers of pending_irq. Each change presents
// the new level to the interpreter while it holds the 68000, so a request
// raised or cleared by a device inside a slice is seen from the next
// instruction on.
#pragma once

#include <cstdint>

#include "core/machine.h"

// Sets request bits (irq_vblank, irq_timer).
void irq_raise(uint8_t bits);
// Clears request bits; the level is presented even when none was set.
void irq_clear(uint8_t bits);
// At a machine reset: the reset request alone.
void irq_machine_reset();
