/*
 * Turns one table of hand-assembled opcode words into the ROM images and the list of translation
 * seeds. Both images start as all 0xFF and take the same exception vectors; the P-ROM then gets a
 * handler for each vector and, last, the programs. Code and seeds come from the same table, so a
 * new entry reaches both, but nothing checks that its words stay clear of its neighbours.
 */
#include "tests/recompiler/contract_programs.h"

#include <initializer_list>

namespace contract {
namespace {

struct program {
    uint32_t address;
    std::initializer_list<uint16_t> words;
};

const program programs[] = {
    {loop, {0x7000, 0x5280, 0x60FC}},
    {dbra, {0x7205, 0x5242, 0x51C9, 0xFFFC, 0x4E75}},
    // The words after the BRA.S are data that must never be translated.
    {straight,
     {0x7001, 0x7202, 0x600C, 0xFFFF, 0x4AFC, 0xA000, 0x4E75, 0x60FE, 0x0000, 0x7403, 0x4EF8,
      0x1300}},
    {lone_rts, {0x4E75}},
    {device, {0x7000, 0x33C0, 0x003C, 0x0000, 0x33FC, 0x1234, 0x003C, 0x0002, 0x4E75}},
    {lowered, {0x33C0, 0x003C, 0x0000, 0x5281, 0x60F6}},
    {trap, {0x7007, 0x4E43}},
    {divide, {0x82FC, 0x0000}},
    {illegal, {0x4AFC}},
    {line_a, {0xA123}},
    {line_f0, {0xF000}},
    {line_ff, {0xFF00}},
    {invalid, {0x4E7B}},
    {chk, {0x4D82, 0x4E75}},
    {widths, {0xD041, 0x1602, 0x5304, 0x3A10, 0x4E75}},
    {empty_movem, {0x48D0, 0x0000, 0x4CD0, 0x0000, 0x4E75}},
    {straddle, {0x2039, 0x0010, 0xFFFE, 0x23C1, 0x0010, 0xFFFE, 0x2101, 0x4E75}},
    {park, {0x4E72, 0x2700, 0x60FA}},
};

void put16(std::vector<uint8_t>& image, uint32_t offset, uint16_t value) {
    image[offset] = uint8_t(value >> 8);
    image[offset + 1] = uint8_t(value);
}

void put_vectors(std::vector<uint8_t>& image) {
    // Vectors 0 and 1, the reset stack pointer and PC, keep the 0xFF fill. Vector 35, for example,
    // goes to offset 140 and holds 0x00001E8C.
    for (uint32_t vector = 2; vector < 64; ++vector) {
        put16(image, vector * 4, uint16_t(handler_of(vector) >> 16));
        put16(image, vector * 4 + 2, uint16_t(handler_of(vector)));
    }
}

}  // namespace

std::vector<uint8_t> p_rom_image() {
    std::vector<uint8_t> image(p_rom_size, 0xFF);
    put_vectors(image);
    for (uint32_t vector = 2; vector < 64; ++vector) {
        put16(image, handler_of(vector), 0x4E73);  // RTE
        // With the RTE, this NOP fills the handler's 4-byte slot; the last slot ends at 0x1F00,
        // below park.
        put16(image, handler_of(vector) + 2, 0x4E71);
    }
    for (const program& p : programs) {
        uint32_t address = p.address;
        for (uint16_t w : p.words) {
            put16(image, address, w);
            address += 2;
        }
    }
    return image;
}

std::vector<uint8_t> system_rom_image() {
    std::vector<uint8_t> image(system_rom_size, 0xFF);
    put_vectors(image);
    return image;
}

std::vector<uint32_t> seeds() {
    std::vector<uint32_t> out;
    for (const program& p : programs) out.push_back(p.address);
    return out;
}

}  // namespace contract
