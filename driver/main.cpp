/*
 * Runs runtime_main on varnock_descriptor and entry_table; its result becomes the exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) {
    return runtime_main(argc, argv, &varnock_descriptor, entry_table, entry_table_count);
}
