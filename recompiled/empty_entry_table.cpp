// An entry table without rows: every address falls back to the interpreter.
#include "recompiled/entry_table.h"

extern const entry_table_row entry_table[] = {{0, nullptr}};
extern const uint64_t entry_table_count = 0;
