// Every public single-instruction vector: registers (flag bits 3 and 5
// included, with wz and q modelled), memory, port writes and T-states.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/z80_core/tests/z80_vector_check.h"

#ifndef QUILLON_TESTDATA_DIR
#define QUILLON_TESTDATA_DIR "../shared/testdata"
#endif

TEST(Z80Conformance, every_vector_passes) {
    std::string dir = std::string(QUILLON_TESTDATA_DIR) + "/z80";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no Z80 test vectors at " << dir;
    std::vector<std::string> files = z80_vector_files(dir);
    if (files.empty()) GTEST_SKIP() << "no .json files in " << dir;

    z80_vector_result result;
    for (const auto& path : files) {
        std::string error;
        EXPECT_TRUE(z80_check_vector_file(path, result, error)) << error;
    }
    for (const auto& line : result.failures) ADD_FAILURE() << line;
    EXPECT_EQ(result.failed, 0);
    EXPECT_GT(result.passed, 0);
}
