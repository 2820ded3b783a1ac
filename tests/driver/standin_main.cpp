// The program's entry with every other module replaced by quiet stand-ins:
// command line, ROM loading, set-up order and frame loop run for real.
#include "driver/driver.h"

namespace {
const entry_table_row no_rows[1] = {};
}

int main(int argc, char** argv) {
    return runtime_main(argc, argv, &varnock_descriptor, no_rows, 0);
}
