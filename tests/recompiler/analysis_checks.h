// Checks shared by the analysis tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/recompiler/analysis.h"

bool contains(const std::vector<uint32_t>& v, uint32_t x);

// The invariants that exits and deadline tests rely on, for every routine.
// Certain and guessed routines are checked apart: guessed ones may hold
// copies of certain code, entered only where a guessed routine leaves for
// them or loops back to them and no certain routine is entered.
void expect_plan_invariants(const program_analysis& analysis);
