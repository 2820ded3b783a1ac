// The vector checker itself: it must notice every kind of difference, and
// say clearly when a file cannot be used.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/z80_core/tests/z80_vector_check.h"

namespace {

// OUT (12h),A at 0100h with A = 34h: 11 T-states, port write 34h to 12h.
std::string out_vector(const std::string& final_pc, const std::string& ram_after, int t_states,
                       const std::string& port_byte) {
    // The list holds one entry per T-state, so t_states = 10 describes a run one T-state shorter
    // than the 11 the instruction takes. The comma goes before every entry but the first.
    std::string cycles;
    for (int k = 0; k < t_states; ++k) cycles += std::string(k ? "," : "") + "[256,null,\"----\"]";
    // OUT (n),A changes none of these registers, so one text serves the initial and the final
    // state. PC, R and WZ do change and are written separately.
    const std::string regs =
        "\"sp\":0,\"a\":52,\"b\":0,\"c\":0,\"d\":0,\"e\":0,\"f\":0,\"h\":0,\"l\":0,\"i\":0,"
        "\"ix\":0,\"iy\":0,\"af_\":0,\"bc_\":0,\"de_\":0,\"hl_\":0,\"im\":0,\"iff1\":0,\"iff2\":0,"
        "\"ei\":0,\"p\":0,\"q\":0";
    // The numbers are decimal: 211 and 18 are the bytes D3h 12h, and the port address 13330 is
    // 3412h, with A in its high half. WZ ends as 3413h, which is 13331.
    return "[{\"name\":\"D3 test\",\"initial\":{\"pc\":256,\"r\":0,\"wz\":0," + regs +
           ",\"ram\":[[256,211],[257,18]]},\"final\":{\"pc\":" + final_pc +
           ",\"r\":1,\"wz\":13331," + regs + ",\"ram\":[[256,211],[257," + ram_after +
           "]]},\"cycles\":[" + cycles + "],\"ports\":[[13330," + port_byte + ",\"w\"]]}]";
}

class Z80VectorChecker : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        // The test's own name is part of the path, so TearDown of one test cannot delete the files
        // of another that runs at the same time.
        dir = std::filesystem::temp_directory_path() /
              ("z80_vector_checker_" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) {
        // Binary mode puts the text on disk byte for byte, without newline translation.
        std::string path = (dir / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
};

TEST_F(Z80VectorChecker, notices_every_kind_of_difference) {
    struct vector_case {
        const char* what;
        std::string text;
        bool passes;
    };
    // Each failing case changes a single argument of the passing one, so its failure can come from
    // that difference alone.
    const vector_case cases[] = {
        {"all as the chip does", out_vector("258", "18", 11, "52"), true},
        {"wrong PC", out_vector("259", "18", 11, "52"), false},
        {"wrong memory", out_vector("258", "19", 11, "52"), false},
        {"wrong T-states", out_vector("258", "18", 10, "52"), false},
        {"wrong port byte", out_vector("258", "18", 11, "53"), false},
    };
    for (const auto& c : cases) {
        z80_vector_result result;
        std::string error;
        ASSERT_TRUE(z80_check_vector_file(write("v.json", c.text), result, error))
            << c.what << ": " << error;
        EXPECT_EQ(result.passed, c.passes ? 1 : 0) << c.what;
        EXPECT_EQ(result.failed, c.passes ? 0 : 1) << c.what;
        EXPECT_EQ(result.failures.size(), c.passes ? 0u : 1u) << c.what;
    }
}

TEST_F(Z80VectorChecker, unusable_files_are_reported) {
    // Both calls share this result, and the last check shows that an unusable file adds to neither
    // count.
    z80_vector_result result;
    std::string error;
    EXPECT_FALSE(z80_check_vector_file((dir / "missing.json").string(), result, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    EXPECT_FALSE(z80_check_vector_file(write("bad.json", "[{\"name\": "), result, error));
    EXPECT_NE(error.find("cannot parse"), std::string::npos);
    EXPECT_EQ(result.passed + result.failed, 0);
}

TEST_F(Z80VectorChecker, lists_only_json_files_in_name_order) {
    // Written in reverse, so that creation order cannot pass for name order.
    write("b.json", "[]");
    write("a.json", "[]");
    write("notes.txt", "");
    auto files = z80_vector_files(dir.string());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(std::filesystem::path(files[0]).filename(), "a.json");
    EXPECT_EQ(std::filesystem::path(files[1]).filename(), "b.json");
    // A missing directory gives an empty list, not an exception.
    EXPECT_TRUE(z80_vector_files((dir / "none").string()).empty());
}

}  // namespace
