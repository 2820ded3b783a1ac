// Which condition codes each instruction of a routine must compute: those
// that a later instruction reads before another writes them, on some path
// through the routine's code. Every flag is live wherever the routine can
// leave (exits, deadline tests, exceptions, SR writes), since the executor,
// interrupts and verify replay read cpu_state there.
#pragma once

#include <cstdint>
#include <map>

#include "tools/recompiler/analysis.h"

// Flag sets as bit masks.
enum : uint8_t {
    flag_bit_c = 1,
    flag_bit_v = 2,
    flag_bit_z = 4,
    flag_bit_n = 8,
    flag_bit_x = 16,
    flags_nzvc = 15,
    flags_all = 31,
};

struct flag_effect {
    uint8_t reads = 0;   // read, or live because the instruction may leave
    uint8_t writes = 0;  // always written (a flag only sometimes written is kept)
};

flag_effect flag_effect_of(const m68k_insn& insn);

// The flags read by a condition code's test (Bcc, DBcc, Scc).
uint8_t condition_flags(int cond);

// For each instruction address of the routine: the flags live after it.
std::map<uint32_t, uint8_t> flags_live_after(const routine_plan& plan,
                                             const program_analysis& analysis);
