// A flat 16 MB memory behind the interpreter's thirteen callbacks, with a
// log of every access, for the tests, the vector runner and the fuzzer.
#pragma once

#include <cstdint>
#include <vector>

enum bus_kind : uint8_t {
    bus_read,   // data read
    bus_write,  // data write
    bus_fetch,  // instruction-stream read
    bus_pcrel,  // read through a PC-relative mode
};

// One access as the system's bus sees it: longs appear as two words, the
// high word first.
struct bus_access {
    bus_kind kind;
    uint8_t size;  // 1 or 2 bytes
    uint32_t address;
    uint32_t value;
    bool operator==(const bus_access&) const = default;
};

namespace test_memory {

constexpr uint32_t size = 0x1000000;

void clear();  // all memory to 0, log emptied
void poke8(uint32_t address, uint32_t value);
void poke16(uint32_t address, uint32_t value);
void poke32(uint32_t address, uint32_t value);
uint32_t peek8(uint32_t address);
uint32_t peek16(uint32_t address);
uint32_t peek32(uint32_t address);

// Access log; fetches are logged only when log_fetches is set.
extern std::vector<bus_access> log;
extern bool log_fetches;
// Called after each logged access (not for the disassembler's reads).
extern void (*on_access)(const bus_access& access);
// Callback calls with an address above 24 bits, or odd for a word or long.
extern uint64_t bad_addresses;

}  // namespace test_memory
