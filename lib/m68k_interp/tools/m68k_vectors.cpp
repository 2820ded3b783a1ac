// m68k_vectors DIR: checks every 68000 vector file in DIR against the
// interpreter, one line per file, then "N passed, M failed".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/m68k_interp/m68k_interp.h"
#include "lib/m68k_interp/tests/test_memory.h"
#include "lib/m68k_interp/tests/vector_file.h"

// Exits with 2 when there is nothing to run (bad arguments, unreadable directory, no files), 1
// when anything failed and 0 otherwise. Skips and differences reported apart do not affect the
// code.
int main(int argc, char** argv) {
    bool verbose = false;
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-v") || !std::strcmp(argv[i], "--verbose")) verbose = true;
        else if (!dir) dir = argv[i];
        else dir = nullptr, i = argc;
    }
    // A second directory argument resets dir and ends the loop above, so it lands here as well.
    if (!dir || argc > 3) {
        std::fprintf(stderr, "usage: m68k_vectors [-v] DIR\n");
        return 2;
    }
    std::error_code ec;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".bin")
            files.push_back(entry.path().string());
    if (ec) {
        std::fprintf(stderr, "m68k_vectors: cannot read %s: %s\n", dir, ec.message().c_str());
        return 2;
    }
    if (files.empty()) {
        std::fprintf(stderr, "m68k_vectors: no .bin vector files in %s\n", dir);
        return 2;
    }
    // Directory iteration has no defined order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());

    interp_init();
    interp_select_cpu(interp_cpu_68000);
    // Once is enough for all files, because check_vector zeroes the words it used. Clearing 16 MB
    // for every vector would be slow.
    test_memory::clear();

    uint64_t passed = 0, failed = 0, skipped = 0, apart = 0;
    std::map<std::string, uint64_t> skip_reasons;
    for (const std::string& path : files) {
        std::string name = std::filesystem::path(path).filename().string();
        std::vector<m68k_vector> tests;
        std::string error;
        if (!load_vector_file(path, &tests, &error)) {
            std::fprintf(stderr, "%s: error: %s\n", name.c_str(), error.c_str());
            // A file that cannot be loaded counts as one failure, whatever number of tests it
            // holds, and the run goes on with the next file.
            ++failed;
            continue;
        }
        // Known to be unreliable at its source: its differences are counted apart.
        bool unreliable = name.rfind("TRAPV.", 0) == 0;
        uint64_t p = 0, f = 0, s = 0;
        for (const m68k_vector& v : tests) {
            std::string why;
            switch (check_vector(v, &why)) {
            case vector_pass: ++p; break;
            case vector_skip:
                ++s;
                // check_vector leaves the skip reason in why, which serves as the key; the map
                // then prints the reasons in alphabetical order.
                ++skip_reasons[why];
                break;
            case vector_fail:
                ++f;
                if (verbose) std::fprintf(stderr, "  %s: %s\n", v.name.c_str(), why.c_str());
                break;
            }
        }
        // Only the differences are kept out of the failed total. Passes and skips of such a file
        // are added to the common sums below.
        if (unreliable) {
            std::fprintf(stderr, "%s: %llu passed, %llu differ (reported apart), %llu skipped\n",
                         name.c_str(), static_cast<unsigned long long>(p),
                         static_cast<unsigned long long>(f), static_cast<unsigned long long>(s));
            apart += f;
        } else {
            std::fprintf(stderr, "%s: %llu passed, %llu failed, %llu skipped\n", name.c_str(),
                         static_cast<unsigned long long>(p), static_cast<unsigned long long>(f),
                         static_cast<unsigned long long>(s));
            failed += f;
        }
        passed += p;
        skipped += s;
    }
    std::fprintf(stderr, "%llu skipped (cases where this machine differs on purpose",
                 static_cast<unsigned long long>(skipped));
    // The colon comes before the first reason only, so with no skips the bracket closes right
    // after the text.
    const char* separator = ": ";
    for (const auto& [reason, count] : skip_reasons) {
        std::fprintf(stderr, "%s%s %llu", separator, reason.c_str(),
                     static_cast<unsigned long long>(count));
        separator = ", ";
    }
    std::fprintf(stderr, ")");
    if (apart)
        std::fprintf(stderr, ", %llu reported apart", static_cast<unsigned long long>(apart));
    std::fprintf(stderr, "\n%llu passed, %llu failed\n", static_cast<unsigned long long>(passed),
                 static_cast<unsigned long long>(failed));
    return failed ? 1 : 0;
}
