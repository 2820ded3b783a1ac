// Single-instruction 68000 test vectors: reading a file and checking one
// vector against the interpreter (over the flat test memory).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct vector_state {
    uint32_t d[8];
    uint32_t a[7];
    uint32_t usp, ssp, sr, pc;
    std::vector<std::pair<uint32_t, uint16_t>> ram;  // even address, word
};

struct m68k_vector {
    std::string name;
    vector_state initial, final;
    bool address_error = false;  // a transaction of kind 4 or 5
};

// Reads a whole file; false with a message in *error when it is unreadable
// or malformed (nothing is appended then).
bool load_vector_file(const std::string& path, std::vector<m68k_vector>* out, std::string* error);

enum vector_outcome {
    vector_pass,
    vector_fail,
    vector_skip,  // a case where this machine differs on purpose
};

// Runs one vector; on failure *why says what differed, on a skip why.
vector_outcome check_vector(const m68k_vector& v, std::string* why);
