// Memory map, page tables, bank window and the device decode.
#include <gtest/gtest.h>

#include "tests/core/core_fixture.h"

namespace {

using Bus = core_fixture;

// Because the images store their own offsets, the expected value identifies both the ROM that
// answered and the place in it.
struct map_case {
    size_t p_rom_size;
    uint32_t address;
    uint32_t expected;  // long read there: tag | image offset
};

// Checks the mirroring arithmetic row by row. For 0xCF1234 the offset into the system ROM area is
// 0xF1234, which modulo 128 KB is 0x11234; the tag bit proves that the P-ROM did not answer.
TEST_F(Bus, reads_follow_the_memory_map) {
    const map_case cases[] = {
        // 2 MB: vectors from the system ROM, the rest from the P-ROM
        {0x200000, 0x000000, system_tag | 0x0000},
        {0x200000, 0x00007C, system_tag | 0x007C},
        {0x200000, 0x000080, 0x000080},
        {0x200000, 0x010000, 0x010000},
        {0x200000, 0x0FFFFC, 0x0FFFFC},
        {0x200000, 0x200000, 0x100000},
        {0x200000, 0x2FFFF0, 0x1FFFF0},
        // system ROM: first 128 KB repeated
        {0x200000, 0xC00000, system_tag | 0x00000},
        {0x200000, 0xC10000, system_tag | 0x10000},
        {0x200000, 0xC20000, system_tag | 0x00000},
        {0x200000, 0xCF1234, system_tag | 0x11234},
        // 512 KB repeats through the first megabyte and the window
        {0x80000, 0x080000, 0x000000},
        {0x80000, 0x0C1000, 0x041000},
        {0x80000, 0x280000, 0x000000},
        {0x80000, 0x2FFFFC, 0x07FFFC},
        // 3 MB, bank 0: the window starts at image offset 1 MB
        {0x300000, 0x200000, 0x100000},
        {0x300000, 0x2F0000, 0x1F0000},
        // unmapped space reads all ones
        {0x200000, 0x800000, 0xFFFFFFFF},
        {0x200000, 0xE00000, 0xFFFFFFFF},
        {0x200000, 0xBFFFFC, 0xFFFFFFFF},
    };
    for (const map_case& c : cases) {
        // The bus is rebuilt for each row because the rows use different P-ROM sizes.
        build_bus(c.p_rom_size);
        EXPECT_EQ(bus_read32(c.address), c.expected)
            << std::hex << "P-ROM size " << c.p_rom_size << " address " << c.address;
    }
}

// The window shows image offset 1 MB plus the bank offset, wrapped to the size of the image behind
// its first megabyte. With 3 MB that size is 2 MB, so bank 3 wraps to 1 MB and reads 0x200000.
// bank_offset itself keeps the unwrapped value.
TEST_F(Bus, bank_register_selects_the_window_of_a_large_p_rom) {
    build_bus(0x300000);
    bus_write8(0x2FFFF1, 1);
    EXPECT_EQ(bank_offset, 0x100000u);
    EXPECT_EQ(bus_read32(0x200000), 0x200000u);
    EXPECT_EQ(bus_read32(0x2FFFFC), 0x2FFFFCu);  // the image's last long
    // The even byte address selects a bank just as the odd one does.
    bus_write8(0x2FFFF0, 2);
    EXPECT_EQ(bus_read32(0x200000), 0x100000u);  // (2 MB) mod 2 MB
    bus_write16(0x2FFFF0, 0x0103);               // low three bits of the word
    EXPECT_EQ(bank_offset, 0x300000u);
    EXPECT_EQ(bus_read32(0x200000), 0x200000u);
    // The low three bits of 0xFFF8 are zero, so this selects bank 0 although the other bits are
    // set.
    bus_write16(0x2FFFFE, 0xFFF8);
    EXPECT_EQ(bank_offset, 0u);
    bus_reset();
    // Bank 5 is selected first so that the second reset has something to undo.
    bus_write8(0x2FFFF1, 5);
    bus_reset();
    EXPECT_EQ(bank_offset, 0u);
    EXPECT_EQ(bus_read32(0x200000), 0x100000u);
}

TEST_F(Bus, all_three_bank_bits_select_a_bank_of_a_9_mb_p_rom) {
    build_bus(0x900000);  // eight banks behind the first megabyte
    for (uint32_t bank = 0; bank < 8; ++bank) {
        // The upper five bits are set on purpose, to show that only the low three choose the bank.
        bus_write8(0x2FFFF1, static_cast<uint8_t>(0xF8 | bank));
        EXPECT_EQ(bank_offset, bank << 20);
        EXPECT_EQ(bus_read32(0x200000), 0x100000 + (bank << 20)) << bank;
        // Checks the far end of the window as well; for bank 7 this is 0x8FFFFC, the last long of
        // the image.
        EXPECT_EQ(bus_read32(0x2FFFFC), 0x1FFFFC + (bank << 20)) << bank;
    }
}

TEST_F(Bus, bank_register_decodes_only_its_sixteen_addresses) {
    build_bus(0x300000);
    // These writes probe the nearest addresses on either side of the register, then the same low
    // address bits in work RAM. None of them may move the bank.
    bus_write8(0x2FFFEF, 1);
    bus_write16(0x2FFFEE, 1);
    bus_write8(0x300000, 1);
    bus_write8(0x1FFFF1, 1);  // work RAM, not the register
    EXPECT_EQ(bank_offset, 0u);
    // A word read of the register area returns ROM data.
    EXPECT_EQ(bus_read16(0x2FFFF0), 0x001F);
    // Bank 0 maps this area to image offset 0x1FFFF0, whose long is 0x001FFFF0. The two word reads
    // return its halves.
    EXPECT_EQ(bus_read16(0x2FFFF2), 0xFFF0);
}

TEST_F(Bus, small_p_roms_ignore_the_bank_register) {
    for (size_t size : {size_t{0x80000}, size_t{0x100000}, size_t{0x200000}}) {
        build_bus(size);
        uint32_t before = bus_read32(0x240000);
        bus_write8(0x2FFFF1, 1);
        // The offset is checked only up to 1 MB. For 2 MB the test requires just that the visible
        // data stay the same, since wrapping by 1 MB cancels any bank.
        if (size <= 0x100000) {
            EXPECT_EQ(bank_offset, 0u);
        }
        // every bank of a 2 MB P-ROM maps the same second megabyte
        EXPECT_EQ(bus_read32(0x240000), before) << std::hex << size;
    }
}

TEST_F(Bus, work_ram_repeats_through_its_megabyte) {
    bus_write8(0x100000, 0x5A);
    EXPECT_EQ(bus_read8(0x110000), 0x5A);
    EXPECT_EQ(bus_read8(0x1F0000), 0x5A);
    // The odd address is rounded down to 0x1FFFFE, which the 64 KB repeat maps to 0x10FFFE.
    bus_write16(0x1FFFFF, 0x1234);  // made even
    EXPECT_EQ(bus_read16(0x10FFFE), 0x1234);
}

TEST_F(Bus, rom_writes_are_dropped) {
    // Covers the system vectors, both P-ROM areas, the system ROM and two unmapped addresses, so a
    // write must vanish in each kind of range.
    for (uint32_t address : {0x000000u, 0x010000u, 0x200000u, 0xC00000u, 0x800000u, 0xE00000u}) {
        uint16_t before = bus_read16(address);
        bus_write16(address, 0x1234);
        // Targets the other half of the same word, so the read below notices a stray byte write
        // too.
        bus_write8(address + 1, 0x56);
        EXPECT_EQ(bus_read16(address), before) << std::hex << address;
    }
    EXPECT_TRUE(devices::calls.empty());
}

// Locking affects writes only. Reads must keep returning the last value stored while unlocked,
// including through the 64 KB repeat at 0xD10000.
TEST_F(Bus, backup_ram_lock) {
    bus_write16(0xD00000, 0x0000);  // locked after init: ignored
    backup_ram_lock(0);
    bus_write16(0xD00000, 0x4321);
    EXPECT_EQ(bus_read16(0xD00000), 0x4321);
    EXPECT_EQ(bus_read16(0xD10000), 0x4321);
    backup_ram_lock(1);
    bus_write16(0xD00000, 0x1111);
    EXPECT_EQ(bus_read16(0xD00000), 0x4321);  // still reads while locked
    // Unlocked before the reset, so the ignored write afterwards shows that the reset itself
    // restored the lock.
    backup_ram_lock(0);
    bus_reset();  // locks again, keeps the contents
    bus_write16(0xD00000, 0x2222);
    EXPECT_EQ(bus_read16(0xD00000), 0x4321);
}

TEST_F(Bus, without_backup_ram_the_range_is_unmapped) {
    build_bus(0x200000, 0);
    EXPECT_EQ(bus_read16(0xD00000), 0xFFFF);
    backup_ram_lock(0);
    // Unlocking must not create a write page when there is no RAM behind it. Page numbers are the
    // address divided by 64 KB, hence 0xD0.
    EXPECT_EQ(write_pages[0xD0], nullptr);
    bus_write16(0xD00000, 0x1234);
    EXPECT_EQ(bus_read16(0xD00000), 0xFFFF);
}

// Only the vector area switches: address 0x80 reads the P-ROM under both settings. The cartridge
// vectors are selected before the reset to show that it brings the system ones back.
TEST_F(Bus, vector_switch) {
    select_vectors(0);
    EXPECT_EQ(bus_read32(0x000000), 0x000000u);
    EXPECT_EQ(bus_read32(0x000080), 0x000080u);
    select_vectors(1);
    EXPECT_EQ(bus_read32(0x000000), system_tag);
    EXPECT_EQ(bus_read32(0x000080), 0x000080u);
    select_vectors(0);
    bus_reset();
    EXPECT_EQ(bus_read32(0x000000), system_tag);
}

// ---- device decode

TEST_F(Bus, byte_writes_to_video_registers_fill_both_halves) {
    // The device must see one word write at the even address, with 0x12 copied into both halves.
    bus_write8(0x3C0003, 0x12);
    bus_write8(0x3DFFF0, 0x34);  // the chip repeats through its 128 KB
    std::vector<device_call> expected = {
        {device_op::video_write, 0x3C0002, 0x1212},
        {device_op::video_write, 0x3DFFF0, 0x3434},
    };
    EXPECT_EQ(devices::calls, expected);
}

TEST_F(Bus, byte_reads_of_video_registers_take_one_half) {
    EXPECT_EQ(bus_read8(0x3C0007), devices::video_value(0x3C0006) & 0xFF);
    EXPECT_EQ(bus_read8(0x3C0006), devices::video_value(0x3C0006) >> 8);
    EXPECT_EQ(bus_read16(0x3C000E), devices::video_value(0x3C000E));
    // One device read per access: video_value supplies the expected numbers without adding to the
    // record.
    ASSERT_EQ(devices::calls.size(), 3u);
    EXPECT_EQ(devices::calls[0].address, 0x3C0006u);
    EXPECT_EQ(devices::calls[1].address, 0x3C0006u);
}

// A byte write becomes a read of the whole word, a merge and a write back. The even address
// replaces the high byte, so 0xAB over 0x1234 gives 0xAB34, and the odd address gives 0x12AB.
TEST_F(Bus, byte_writes_to_the_palette_merge_into_the_word) {
    struct palette_case {
        uint32_t address;
        uint8_t byte;
        uint16_t expected;
    } cases[] = {
        {0x400001, 0xAB, 0x12AB},
        {0x400000, 0xAB, 0xAB34},
        {0x402001, 0xCD, 0x12CD},  // the 8 KB repeat
        {0x7FE000, 0xEF, 0xEF34},
    };
    for (const palette_case& c : cases) {
        // Every row starts from the same word and an empty record, so neither the merge nor the
        // call list depends on the row before.
        devices::palette_ram[0] = 0x1234;
        devices::calls.clear();
        bus_write8(c.address, c.byte);
        EXPECT_EQ(devices::palette_ram[0], c.expected) << std::hex << c.address;
        std::vector<device_call> expected = {
            {device_op::palette_read, c.address & 0xFFFFFE, 0x1234},
            {device_op::palette_write, c.address & 0xFFFFFE, c.expected},
        };
        EXPECT_EQ(devices::calls, expected);
    }
    devices::palette_ram[0] = 0x1234;
    EXPECT_EQ(bus_read8(0x400000), 0x12);
    EXPECT_EQ(bus_read8(0x7FE001), 0x34);
    EXPECT_EQ(bus_read16(0x402000), 0x1234);
}

// The even byte forms the high half of a word. Order matters because each byte is a separate
// device access, while a byte access must touch its own address and not the neighbour.
TEST_F(Bus, io_words_are_two_byte_accesses_even_first) {
    devices::io_values[0x320000] = 0x11;  // reply
    devices::io_values[0x320001] = 0x22;  // status
    EXPECT_EQ(bus_read16(0x320000), 0x1122);
    bus_write16(0x300000, 0x1234);
    std::vector<device_call> expected = {
        {device_op::io_read, 0x320000, 0x11},
        {device_op::io_read, 0x320001, 0x22},
        {device_op::io_write, 0x300000, 0x12},
        {device_op::io_write, 0x300001, 0x34},
    };
    EXPECT_EQ(devices::calls, expected);
    devices::calls.clear();
    EXPECT_EQ(bus_read8(0x320001), 0x22);
    bus_write8(0x380051, 0x07);
    expected = {{device_op::io_read, 0x320001, 0x22}, {device_op::io_write, 0x380051, 0x07}};
    EXPECT_EQ(devices::calls, expected);
}

TEST_F(Bus, video_range_is_decoded_before_the_io_range) {
    bus_read16(0x3C0000);
    bus_read16(0x3BFFFE);
    bus_read16(0x3E0000);
    // One call for the video word and two for each I/O word make five, so index 3 is the first
    // byte of the last read.
    ASSERT_EQ(devices::calls.size(), 5u);
    EXPECT_EQ(devices::calls[0].op, device_op::video_read);
    EXPECT_EQ(devices::calls[1].op, device_op::io_read);
    EXPECT_EQ(devices::calls[3].op, device_op::io_read);
    EXPECT_EQ(bus_read8(0x3E0000), 0xFF);  // the I/O decode answers nothing there
}

// Logging empties the page tables so that every access takes the slow path, which must still reach
// the real target exactly once. The accesses cover RAM, ROM, a device and backup RAM.
TEST_F(Bus, slow_paths_log_and_perform_each_access_once) {
    // Needed before logging starts, or the backup RAM write below would be ignored and the later
    // read would fail.
    backup_ram_lock(0);
    bus_write16(0x100010, 0xBEEF);
    bus_log_begin();
    for (int p = 0; p < 256; ++p) {
        ASSERT_EQ(read_pages[p], nullptr);
        ASSERT_EQ(write_pages[p], nullptr);
    }
    EXPECT_EQ(bus_read16(0x100010), 0xBEEF);  // from the saved table
    bus_write8(0x000000, 0x77);               // logged, then dropped
    EXPECT_EQ(bus_read16(0x3C0006), devices::video_value(0x3C0006));
    bus_write16(0xD00002, 0x1357);
    EXPECT_EQ(bus_read8(0x000001), uint8_t(system_tag >> 16));
    const bus_log_entry* log;
    uint64_t count = bus_log_end(&log);
    ASSERT_EQ(count, 5u);
    struct expected_entry {
        uint8_t is_write, size;
        uint32_t address, value;
    } expected[] = {
        {0, 2, 0x100010, 0xBEEF},
        {1, 1, 0x000000, 0x77},
        {0, 2, 0x3C0006, devices::video_value(0x3C0006)},
        {1, 2, 0xD00002, 0x1357},
        {0, 1, 0x000001, uint8_t(system_tag >> 16)},
    };
    for (uint64_t i = 0; i < count; ++i) {
        EXPECT_EQ(log[i].is_write, expected[i].is_write) << i;
        EXPECT_EQ(log[i].size, expected[i].size) << i;
        EXPECT_EQ(log[i].address, expected[i].address) << i;
        EXPECT_EQ(log[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(devices::calls.size(), 1u);  // the video register once
    // With logging over, the logged write is still in memory, the ROM is unchanged and the direct
    // pages are back.
    EXPECT_EQ(bus_read16(0xD00002), 0x1357);
    EXPECT_EQ(bus_read32(0x000000), system_tag);
    EXPECT_NE(read_pages[0x10], nullptr);
}

TEST_F(Bus, longs_are_logged_as_two_words_high_first) {
    bus_log_begin();
    bus_write32(0x100020, 0x11223344);
    uint32_t value = bus_read32(0x100020);
    const bus_log_entry* log;
    ASSERT_EQ(bus_log_end(&log), 4u);
    EXPECT_EQ(value, 0x11223344u);
    const uint32_t addresses[] = {0x100020, 0x100022, 0x100020, 0x100022};
    const uint32_t values[] = {0x1122, 0x3344, 0x1122, 0x3344};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].is_write, i < 2 ? 1 : 0) << i;
        EXPECT_EQ(log[i].size, 2) << i;
        EXPECT_EQ(log[i].address, addresses[i]) << i;
        EXPECT_EQ(log[i].value, values[i]) << i;
    }
}

// A long is two word accesses, high word first (low word first when written
// descending), each through its own page; within one mapped page it is one
// host access.
TEST_F(Bus, longs_take_each_word_from_its_own_page) {
    // The long straddles two 64 KB pages: its high word ends page 0x10, and its low word falls on
    // page 0x11, which wraps to the start of work RAM.
    bus_write32(0x10FFFE, 0x11223344);
    EXPECT_EQ(bus_read16(0x10FFFE), 0x1122);
    EXPECT_EQ(bus_read16(0x100000), 0x3344);  // page 0x11 repeats work RAM
    // In plain memory a descending write leaves the same bytes as an ascending one; only the
    // device record further down can show the order.
    bus_write32_descending(0x10FFFE, 0x55667788);
    EXPECT_EQ(bus_read32(0x10FFFE), 0x55667788u);
    bus_write32_descending(0x100100, 0x99AABBCC);
    EXPECT_EQ(bus_read32(0x100100), 0x99AABBCCu);
    uint8_t other[0x10000] = {0x12, 0x34};
    // Pointing the second page elsewhere proves that each word uses its own page: 0x5566 still
    // comes from work RAM, and 0x1234 from the array.
    read_pages[0x11] = other;
    EXPECT_EQ(bus_read32(0x10FFFE), 0x55661234u);
    // Restores the tables, dropping the pointer to the local array before it goes out of scope.
    rebuild_bus();
    bus_write32(0x3C0000, 0xAABBCCDD);
    bus_write32_descending(0x3C0004, 0x11223344);
    const std::vector<device_call> expected = {
        {device_op::video_write, 0x3C0000, 0xAABB},
        {device_op::video_write, 0x3C0002, 0xCCDD},
        {device_op::video_write, 0x3C0006, 0x3344},
        {device_op::video_write, 0x3C0004, 0x1122},
    };
    EXPECT_EQ(devices::calls, expected);
}

// Bank, vector and lock changes must take effect at once for logged accesses, yet leave the live
// tables empty. Filling a live page here would let later accesses bypass the log.
TEST_F(Bus, switches_during_logging_land_in_the_saved_tables) {
    build_bus(0x300000);
    bus_log_begin();
    bus_write8(0x2FFFF1, 1);
    EXPECT_EQ(bus_read16(0x200000), 0x0020);  // image offset 0x200000
    select_vectors(0);
    backup_ram_lock(0);
    // The P-ROM holds zero here, while the system ROM would give 0x8000, so the value shows which
    // vectors are active.
    EXPECT_EQ(bus_read16(0x000000), 0x0000);
    for (int p = 0; p < 256; ++p) ASSERT_EQ(read_pages[p], nullptr);
    const bus_log_entry* log;
    bus_log_end(&log);
    // Ending the log must bring back tables that include the switches made meanwhile, not the ones
    // from before.
    EXPECT_EQ(bus_read32(0x200000), 0x200000u);
    EXPECT_EQ(bus_read32(0x000000), 0x000000u);
    EXPECT_NE(write_pages[0xD0], nullptr);
}

TEST_F(Bus, banked_reads_through_the_slow_decode_match_the_window) {
    build_bus(0x300000);
    // Bank 3 lies past the end of a 3 MB image, so the slow decode has to wrap the offset just as
    // the mapped window does.
    bus_write8(0x2FFFF1, 3);
    for (uint32_t address : {0x2F0000u, 0x2F1234u, 0x2FFFFEu}) {
        EXPECT_EQ(bus_read16_decode(address), bus_read16(address)) << std::hex << address;
        EXPECT_EQ(bus_read8_decode(address + 1), bus_read8(address + 1)) << std::hex << address;
        EXPECT_EQ(verify_read_imm(address), bus_read16(address));
    }
    build_bus(0x100000);
    EXPECT_EQ(bus_read16_decode(0x2F0000), 0xFFFF);
    // An immediate read from a video register must give all ones without touching the device, as
    // the empty record confirms.
    EXPECT_EQ(verify_read_imm(0x3C0000), 0xFFFF);
    EXPECT_TRUE(devices::calls.empty());
}

TEST_F(Bus, bus_log_grows_past_its_first_allocation) {
    bus_log_begin();
    // 10000 words take 20000 bytes, so the addresses stay within the 64 KB of work RAM and do not
    // repeat.
    for (uint32_t i = 0; i < 10000; ++i) bus_write16(0x100000 + 2 * i, static_cast<uint16_t>(i));
    const bus_log_entry* log;
    uint64_t count = bus_log_end(&log);
    ASSERT_EQ(count, 10000u);
    EXPECT_EQ(log[9999].address, 0x100000u + 2 * 9999);
    EXPECT_EQ(log[9999].value, 9999u);
    // An entry from the middle shows that earlier records survive when the log grows.
    EXPECT_EQ(log[4096].value, 4096u);
    bus_log_begin();  // reused from the start for the next block
    bus_read8(0x100000);
    // The count is 1 and not 10001, because beginning a log discards the previous entries.
    EXPECT_EQ(bus_log_end(&log), 1u);
}

}  // namespace
