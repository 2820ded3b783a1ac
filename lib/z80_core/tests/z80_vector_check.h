// Runs single-instruction test vectors (JSON files, one array of tests per
// file) against the interpreter and reports the differences.
#pragma once

#include <string>
#include <vector>

struct z80_vector_result {
    int passed = 0;
    int failed = 0;
    std::vector<std::string> failures;  // one line per failed test, at most a few per file
};

// Checks every test of one file. Returns false when the file cannot be read
// or parsed (the reason is in `error`).
bool z80_check_vector_file(const std::string& path, z80_vector_result& result, std::string& error);

// The .json files of a directory, sorted by name.
std::vector<std::string> z80_vector_files(const std::string& dir);
