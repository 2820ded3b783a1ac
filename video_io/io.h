// The I/O ports (buttons, status, sound latch, watchdog), the system latches
// and the calendar chip.
#pragma once

#include <cstdint>

#include "core/machine.h"

void io_reset(int32_t system_type);
void io_set_inputs(const input_state* inputs);
uint8_t io_read8(uint32_t address);
void io_write8(uint32_t address, uint8_t value);

// Host local time packed for the calendar: year, month, day, weekday, hour,
// minute, second as BCD bytes.
uint64_t rtc_host_time();
