// The execution core as the driver sees it.
#include "core/bus.h"
#include "core/executor.h"
#include "tests/driver/doubles/machine_doubles.h"

void bus_init(const bus_config*) { doubles::record("bus_init"); }
void bus_reset() { doubles::record("bus_reset"); }
void cpu_reset() { doubles::record("cpu_reset"); }

void dispatch_init(const entry_table_row*, uint64_t row_count, int interp_only) {
    doubles::record("dispatch_init", static_cast<int64_t>(row_count) * 2 + interp_only);
}

void execute_until(int64_t target) {
    doubles::record("execute_until", target);
    if (doubles::execute) doubles::execute(target);
    else if (cpu_state.cycles < target) cpu_state.cycles = target;
}

// The interpreter never holds the 68000 here: a request change has no one to
// present the level to.
void interp_sync_irq() {}

void set_verify(int32_t setting) { doubles::record("set_verify", setting); }
void print_stats() { doubles::record("print_stats"); }

int dump_misses(const char*) {
    doubles::record("dump_misses");
    return doubles::dump_misses_result;
}
