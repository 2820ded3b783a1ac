// Knobs of the idle machine around the driver in the benchmark.
#pragma once

#include <cstdint>

// Cycles by which every slice overshoots its end (an instruction's tail).
extern int64_t idle_overshoot;
// Raster timer: first due cycle and period (0: off).
extern int64_t idle_raster_due;
extern int64_t idle_raster_period;
