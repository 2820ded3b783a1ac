// Temporary directories holding small ROM sets for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    void write_text(const std::string& name, const std::string& text) const;
    void remove(const std::string& name) const;
};

// The byte that fixture file name holds at offset i: different for every
// file and every offset within 256 bytes.
uint8_t fixture_byte(const std::string& name, uint64_t i);
std::vector<uint8_t> fixture_bytes(const std::string& name, uint64_t size);

// Sizes of a complete set that the loader accepts.
constexpr uint64_t fixture_p_rom_size = 0x200000;
constexpr uint64_t fixture_c_rom_size = 0x100;  // each of the four files
constexpr uint64_t fixture_system_size = 0x20000;

// Writes a complete set: every game and system file. The system ROM's reset
// vectors start the 68000 at 0xC00100 with its stack at 0x10F300; program
// goes there (by default an endless loop). The file holds it byte-pair
// swapped, as system ROM files are.
void write_rom_set(const temp_dir& dir, const std::vector<uint8_t>& program = {0x60, 0xFE});

// Runs a program with the arguments in the directory cwd; collects its exit
// status (or 128 + signal), standard output and standard error.
struct program_result {
    int status;
    std::string out;
    std::string err;
};
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd);
