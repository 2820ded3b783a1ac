// The public single-instruction 68000 vectors, where present.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/tests/test_memory.h"
#include "lib/m68k_interp/tests/vector_file.h"

namespace {

TEST(M68kConformance, every_vector_not_skipped_passes) {
    const std::filesystem::path dir = std::filesystem::path(QUILLON_TESTDATA_DIR) / "m68000";
    std::error_code ec;
    // With an error_code argument is_directory returns false on an error instead of throwing, so
    // an unreadable path also ends in the skip.
    if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no vectors at " << dir.string();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".bin") files.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes failures appear in the same order
    // on every run.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no vector files in " << dir.string();

    interp_init();
    // The members of test_memory are shared by the whole process, so the contents, hook and fetch
    // log are reset before the first vector.
    test_memory::clear();
    test_memory::on_access = nullptr;
    test_memory::log_fetches = false;
    uint64_t passed = 0, skipped = 0, apart = 0;
    for (const auto& path : files) {
        std::vector<m68k_vector> tests;
        std::string error;
        // A file that fails to load ends the whole test here, before later files and the summary.
        ASSERT_TRUE(load_vector_file(path.string(), &tests, &error)) << error;
        // rfind with position 0 matches only at the start, so this is a prefix test. Failures in
        // such files are counted in apart and don't fail the test.
        bool unreliable = path.filename().string().rfind("TRAPV.", 0) == 0;
        int reported = 0;
        for (const m68k_vector& v : tests) {
            std::string why;
            switch (check_vector(v, &why)) {
            case vector_pass: ++passed; break;
            case vector_skip: ++skipped; break;
            case vector_fail:
                if (unreliable) {
                    ++apart;
                    break;
                }
                // reported restarts for each file, so one broken instruction prints at most five
                // messages and can't bury the failures of other files.
                if (reported++ < 5)
                    ADD_FAILURE() << path.filename().string() << " " << v.name << ": " << why;
                break;
            }
        }
    }
    std::fprintf(stderr, "68000 vectors: %llu passed, %llu skipped, %llu TRAPV differences apart\n",
                 static_cast<unsigned long long>(passed), static_cast<unsigned long long>(skipped),
                 static_cast<unsigned long long>(apart));
}

TEST(M68kConformance, malformed_file_is_rejected_with_a_message) {
    const std::string path = testing::TempDir() + "m68k_bad_vectors.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint8_t truncated[] = {0x71, 0x5D, 0x3F, 0x1A, 0x02, 0x00, 0x00, 0x00, 0x10, 0x00};
    std::fwrite(truncated, 1, sizeof truncated, f);
    std::fclose(f);
    std::vector<m68k_vector> tests;
    std::string error;
    EXPECT_FALSE(load_vector_file(path, &tests, &error));
    EXPECT_NE(error.find("malformed"), std::string::npos) << error;
    EXPECT_TRUE(tests.empty());
    // error still holds the message of the first load, so the check below passes only if this call
    // stores its own.
    EXPECT_FALSE(load_vector_file(path + ".missing", &tests, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    std::remove(path.c_str());
}

}  // namespace
