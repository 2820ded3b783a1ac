// The core reads fixed memory through a page table: wherever a page is
// mapped it must show what the memory map callback reads, across ROM sizes,
// bank selects, ROM switches and resets.
#include "tests/sound_audio/audio_fixture.h"

namespace {

using AudioReadPages = audio_fixture;

// Every address whose page is mapped reads as z80_mem_read does; returns the
// number of mapped pages.
int check_pages(const char* what) {
    int mapped = 0;
    for (uint32_t a = 0; a < 0x10000; ++a) {
        const uint8_t* page = z80_state.read_pages[a >> 11];
        if (!page) continue;
        if ((a & 0x7FF) == 0) ++mapped;
        if (page[a & 0x7FF] != z80_mem_read(nullptr, uint16_t(a))) {
            ADD_FAILURE() << what << ": address " << std::hex << a;
            return mapped;
        }
    }
    return mapped;
}

// Bank select from the 68000-free side: IN from port 8 + w with B as the
// high byte (the byte before PC is not an IN A,(n) opcode).
void select_bank(int w, uint8_t high) {
    z80_state.pc = 0xF900;
    z80_state.b = high;
    z80_port_in(&z80_state, uint8_t(0x08 + w));
}

TEST_F(AudioReadPages, mapped_pages_read_as_the_memory_map_does) {
    struct rom_case {
        const char* what;
        int32_t system;
        uint64_t m1_size;
        int mapped_after_reset;  // pages mapped before any bank select
    };
    const rom_case cases[] = {
        {"system ROM", 1, 0x10000, 32},
        {"128 KB M1", 0, 0x20000, 32},
        {"512 KB M1, banks above 256 KB wrap", 0, 0x80000, 32},
        {"84 KB M1, wrapped offsets read through the callback", 0, 0x15000, 32},
        {"40 KB M1: window pages past its end unmapped", 0, 0xA000, 28},
        {"2 KB M1: page 0, one page a window and RAM", 0, 0x800, 6},
        {"1 KB M1: only RAM", 0, 0x400, 1},
        {"empty M1: only RAM", 0, 0, 1},
    };
    for (const auto& c : cases) {
        m1.assign(c.m1_size, 0);
        fill(m1, 0x5A);
        audio_board.system_sound_rom = 1;
        audio_init(m1.data(), m1.size(), sm1.data(), nullptr, nullptr, 0);
        if (!c.system) audio_select_rom(0);
        EXPECT_EQ(check_pages(c.what), c.mapped_after_reset) << c.what;
        for (int w = 0; w < 4; ++w) {
            for (int high : {0x00, 0x01, 0x07, 0x1F, 0x55, 0x80, 0xFF}) {
                select_bank(w, uint8_t(high));
                check_pages(c.what);
            }
        }
        audio_reset();
        EXPECT_EQ(check_pages(c.what), c.mapped_after_reset) << c.what << ", after reset";
    }
}

TEST_F(AudioReadPages, rom_switch_and_reset_remap_the_pages) {
    select_bank(3, 0x03);
    ASSERT_EQ(z80_state.read_pages[0x8000 >> 11], sm1.data() + 0xC000);
    audio_select_rom(0);
    EXPECT_EQ(z80_state.read_pages[0], m1.data()) << "the cartridge's program";
    EXPECT_EQ(z80_state.read_pages[0x8000 >> 11], m1.data() + 0x8000) << "banks back at reset";
    check_pages("cartridge");
    select_bank(0, 0x05);
    EXPECT_EQ(z80_state.read_pages[0xF000 >> 11], m1.data() + 5 * 0x800);
    audio_select_rom(1);
    EXPECT_EQ(z80_state.read_pages[0], sm1.data());
    EXPECT_EQ(z80_state.read_pages[0xF000 >> 11], sm1.data() + 0xF000);
    check_pages("system ROM again");
}

TEST_F(AudioReadPages, the_ram_page_is_the_live_ram) {
    z80_mem_write(nullptr, 0xF9AB, 0x3C);
    EXPECT_EQ(z80_state.read_pages[31], audio_board.z80_ram);
    EXPECT_EQ(z80_state.read_pages[31][0x1AB], 0x3C);
    // LD A,(0F9ABh) runs through the table.
    place(sm1, 0x0000, {0x3A, 0xAB, 0xF9, 0x18, 0xFE});
    run_to(3 * 13);
    EXPECT_EQ(z80_state.a, 0x3C);
}

}  // namespace
