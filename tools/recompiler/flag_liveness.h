// Which condition codes each instruction of a routine must compute: those
// that a later instruction reads before another writes them, on some path
// through the routine's code. Every flag is live wherever the routine can
// leave (exits, deadline tests, exceptions, SR writes), since the executor,
// interrupts and verify replay read cpu_state there.
#pragma once

#include <cstdint>
#include <map>

#include "tools/recompiler/analysis.h"

struct flag_effect {
    uint8_t reads = 0;   // read, or live because the instruction may leave
    uint8_t writes = 0;  // always written (a flag only sometimes written is kept)
};

// From the instruction table; where the instruction may leave the routine
// (it leaves, or may raise an exception) every flag is read.
flag_effect flag_effect_of(const m68k_insn& insn);

// For each instruction address of the routine: the flags live after it.
std::map<uint32_t, uint8_t> flags_live_after(const routine_plan& plan,
                                             const program_analysis& analysis);
