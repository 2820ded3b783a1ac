/*
 * Implements the interpreter's memory callbacks over one static byte array and records what they
 * do. A logged callback counts a bad address, touches the array with the address cut to 24 bits
 * and passes the access to record, which appends it to the log and then calls the hook. The poke
 * and peek functions and the disassembler's reads reach the same bytes without leaving a trace, so
 * memory can be set up and inspected without disturbing the log. All of this state is global.
 */
#include "lib/m68k_interp/tests/test_memory.h"

#include <cstring>

#include "lib/m68k_interp/m68k_interp.h"

namespace test_memory {

std::vector<bus_access> log;
bool log_fetches = false;
void (*on_access)(const bus_access& access) = nullptr;
uint64_t bad_addresses = 0;

namespace {

uint8_t memory[size];

// Only counts: the access still goes ahead at the masked address. A long is checked once, by its
// first address, so it adds at most one.
void check(uint32_t address, bool word) {
    if (address > 0xFFFFFF || (word && (address & 1))) ++bad_addresses;
}

void record(bus_kind kind, uint8_t bytes, uint32_t address, uint32_t value) {
    if (kind == bus_fetch && !log_fetches) return;
    bus_access a{kind, bytes, address, value};
    // The entry is in the log before the hook runs, and the hook gets the local copy, so its
    // reference stays valid even if the hook empties the log.
    log.push_back(a);
    if (on_access) on_access(a);
}

uint32_t word_at(uint32_t address) {
    address &= 0xFFFFFE;
    return static_cast<uint32_t>(memory[address] << 8 | memory[address + 1]);
}

uint32_t read_word(bus_kind kind, uint32_t address) {
    check(address, true);
    uint32_t v = word_at(address);
    record(kind, 2, address & 0xFFFFFE, v);
    return v;
}

// The high word is recorded, and the hook called, before the low word is read. The second address
// wraps: a long at 0xFFFFFE takes its low word from address 0.
uint32_t read_long(bus_kind kind, uint32_t address) {
    check(address, true);
    uint32_t high = word_at(address);
    record(kind, 2, address & 0xFFFFFE, high);
    uint32_t low = word_at(address + 2);
    record(kind, 2, (address + 2) & 0xFFFFFE, low);
    return high << 16 | low;
}

uint32_t read_byte(bus_kind kind, uint32_t address) {
    check(address, false);
    uint32_t v = memory[address & 0xFFFFFF];
    record(kind, 1, address & 0xFFFFFF, v);
    return v;
}

void write_word(uint32_t address, uint32_t value) {
    address &= 0xFFFFFE;
    memory[address] = static_cast<uint8_t>(value >> 8);
    memory[address + 1] = static_cast<uint8_t>(value);
    record(bus_write, 2, address, value & 0xFFFF);
}

}  // namespace

// The hook, log_fetches and the bad_addresses count are left as they are.
void clear() {
    std::memset(memory, 0, sizeof memory);
    log.clear();
}

void poke8(uint32_t address, uint32_t value) {
    memory[address & 0xFFFFFF] = static_cast<uint8_t>(value);
}
void poke16(uint32_t address, uint32_t value) {
    poke8(address, value >> 8);
    poke8(address + 1, value);
}
void poke32(uint32_t address, uint32_t value) {
    poke16(address, value >> 16);
    poke16(address + 2, value);
}
uint32_t peek8(uint32_t address) { return memory[address & 0xFFFFFF]; }
uint32_t peek16(uint32_t address) { return word_at(address); }
uint32_t peek32(uint32_t address) { return word_at(address) << 16 | word_at(address + 2); }

}  // namespace test_memory

using namespace test_memory;

uint32_t interp_read_8(uint32_t address) { return read_byte(bus_read, address); }
uint32_t interp_read_16(uint32_t address) { return read_word(bus_read, address); }
uint32_t interp_read_32(uint32_t address) { return read_long(bus_read, address); }
uint32_t interp_read_imm_16(uint32_t address) { return read_word(bus_fetch, address); }
uint32_t interp_read_imm_32(uint32_t address) { return read_long(bus_fetch, address); }
uint32_t interp_read_pcrel_8(uint32_t address) { return read_byte(bus_pcrel, address); }
uint32_t interp_read_pcrel_16(uint32_t address) { return read_word(bus_pcrel, address); }
uint32_t interp_read_pcrel_32(uint32_t address) { return read_long(bus_pcrel, address); }
uint32_t interp_read_dasm_16(uint32_t address) { return word_at(address); }
uint32_t interp_read_dasm_32(uint32_t address) {
    return word_at(address) << 16 | word_at(address + 2);
}

void interp_write_8(uint32_t address, uint32_t value) {
    check(address, false);
    memory[address & 0xFFFFFF] = static_cast<uint8_t>(value);
    record(bus_write, 1, address & 0xFFFFFF, value & 0xFF);
}

void interp_write_16(uint32_t address, uint32_t value) {
    check(address, true);
    write_word(address, value);
}

void interp_write_32(uint32_t address, uint32_t value) {
    check(address, true);
    write_word(address, value >> 16);
    write_word(address + 2, value);
}
