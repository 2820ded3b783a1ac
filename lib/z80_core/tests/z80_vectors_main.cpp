// z80_vectors DIR: checks every .json test-vector file of DIR against the
// interpreter, prints each failure on stderr and ends with the totals.
#include <cstdio>

#include "lib/z80_core/tests/z80_vector_check.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: z80_vectors DIR\n");
        return 2;
    }
    std::vector<std::string> files = z80_vector_files(argv[1]);
    if (files.empty()) {
        std::fprintf(stderr, "error: no .json files in %s\n", argv[1]);
        std::fprintf(stderr, "0 passed, 0 failed\n");
        return 1;
    }
    z80_vector_result result;
    int unreadable = 0;
    for (const auto& path : files) {
        std::string error;
        if (!z80_check_vector_file(path, result, error)) {
            std::fprintf(stderr, "error: %s\n", error.c_str());
            ++unreadable;
        }
    }
    for (const auto& line : result.failures) std::fprintf(stderr, "FAIL %s\n", line.c_str());
    std::fprintf(stderr, "%d passed, %d failed\n", result.passed, result.failed + unreadable);
    return result.failed == 0 && unreadable == 0 ? 0 : 1;
}
