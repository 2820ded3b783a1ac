// Entry points that the ROMs themselves name.
#include "tools/recompiler/analysis.h"

namespace {

// The cartridge header's jumps, and the system ROM's jump table (JMP
// (xxx).L every 6 bytes).
constexpr uint32_t header_jumps[] = {0x122, 0x128, 0x12E, 0x134};
constexpr uint32_t system_jump_table = 0xC00402;
constexpr uint16_t jmp_abs_l = 0x4EF9;

}  // namespace

std::vector<entry_seed> rom_entry_points(const code_image& image) {
    std::vector<entry_seed> seeds;
    // Exception vectors 1 (reset PC) to 63 of both vector tables.
    for (uint32_t vector = 1; vector < 64; ++vector) {
        seeds.push_back(
            {image.longword(memory_map::system_rom + vector * 4), entry_source::vector});
        seeds.push_back({image.cartridge_vector(vector), entry_source::vector});
    }
    for (uint32_t address : header_jumps) seeds.push_back({address, entry_source::header});
    for (uint32_t address = system_jump_table; image.word(address) == jmp_abs_l; address += 6)
        seeds.push_back({address, entry_source::system_table});
    return seeds;
}
