// The translator's second phase for one routine: C++ source that applies
// the 68000 instructions of the routine to cpu_state.
#pragma once

#include <cstdint>
#include <string>

#include "tools/recompiler/analysis.h"
#include "tools/recompiler/code_writer.h"

// Base cycle charge of an opcode word (the interpreter's table).
using opcode_cycles_fn = uint8_t (*)(uint16_t opcode);

// The C++ name of a routine: r_ and its first entry address.
std::string routine_name(const routine_plan& plan);

// Writes the routine's definition.
void emit_routine(code_writer& out, const routine_plan& plan, const program_analysis& analysis,
                  opcode_cycles_fn opcode_cycles);
