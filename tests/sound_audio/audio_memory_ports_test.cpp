// The Z80's memory map, bank windows, ports and the command NMI.
#include "tests/sound_audio/audio_fixture.h"

namespace {

using AudioMemory = audio_fixture;
using AudioPorts = audio_fixture;
using AudioNmi = audio_fixture;

TEST_F(AudioMemory, after_reset_every_window_shows_its_own_address) {
    const uint16_t rom_addresses[] = {0x0000, 0x7FFF, 0x8000, 0x8123, 0xBFFF, 0xC000,
                                      0xDFFF, 0xE000, 0xEFFF, 0xF000, 0xF7FF};
    for (uint16_t a : rom_addresses) EXPECT_EQ(read(a), sm1[a]) << std::hex << a;

    z80_mem_write(nullptr, 0xF800, 0x11);
    z80_mem_write(nullptr, 0xFFFF, 0x22);
    EXPECT_EQ(read(0xF800), 0x11);
    EXPECT_EQ(read(0xFFFF), 0x22);
    EXPECT_EQ(audio_board.z80_ram[0], 0x11);
    EXPECT_EQ(audio_board.z80_ram[0x7FF], 0x22);
}

TEST_F(AudioMemory, writes_below_the_ram_are_ignored) {
    const uint16_t addresses[] = {0x0000, 0x4000, 0x8123, 0xC000, 0xE000, 0xF7FF};
    for (uint16_t a : addresses) {
        uint8_t before = read(a);
        z80_mem_write(nullptr, a, uint8_t(~before));
        EXPECT_EQ(read(a), before) << std::hex << a;
    }
    for (uint8_t b : audio_board.z80_ram) ASSERT_EQ(b, 0);
}

TEST_F(AudioMemory, bank_offsets_are_masked_then_wrapped_by_the_rom_size) {
    struct bank_case {
        const char* what;
        int32_t system;
        uint64_t m1_size;
        int window;
        uint32_t bank;
        uint16_t address;
        uint64_t image_offset;
    };
    const bank_case cases[] = {
        {"system ROM, mask 0x1FFFF", 1, 0, 3, 0x24000, 0x9000, 0x5000},
        {"64 KB M1, mask 0xFFFF", 0, 0x10000, 3, 0x14000, 0x8000, 0x4000},
        {"512 KB M1 wraps above 256 KB", 0, 0x80000, 3, 0x44000, 0x8010, 0x4010},
        {"512 KB M1 below 256 KB", 0, 0x80000, 3, 0x3C000, 0xBFFF, 0x3FFFF},
        {"84 KB M1: masked, then modulo the size", 0, 0x15000, 3, 0x14000, 0xBFFF, 0x2FFF},
        {"window 0 is 2 KB", 0, 0x20000, 0, 0x1F800, 0xF7FF, 0x1FFFF},
        {"window 1 is 4 KB", 0, 0x20000, 1, 0x3000, 0xE123, 0x3123},
        {"fixed area wraps a small M1", 0, 0x4000, 3, 0x8000, 0x4001, 0x0001},
    };
    for (const auto& c : cases) {
        m1.assign(c.m1_size ? c.m1_size : 0x10000, 0);
        fill(m1, 0x5A);
        if (c.system == 0) {
            audio_init(m1.data(), m1.size(), sm1.data(), nullptr, nullptr, 0);
            audio_select_rom(0);
        } else {
            start();
        }
        const std::vector<uint8_t>& image = c.system ? sm1 : m1;
        audio_board.z80_bank[c.window] = c.bank;
        uint16_t fixed = c.address < 0x8000 ? c.address : 0;
        uint64_t expect_offset = c.address < 0x8000 ? fixed % image.size() : c.image_offset;
        EXPECT_EQ(read(c.address), image[expect_offset]) << c.what;
        audio_board.system_sound_rom = 1;
    }
}

TEST_F(AudioMemory, bank_select_takes_the_high_byte_from_the_instruction) {
    // LD A,3; IN A,(0Bh)      -> window 3 at 3 * 16 KB
    // LD B,5; LD C,1Ah; IN D,(C) -> window 2 (port 1A decodes as 0A) at 5 * 8 KB
    // LD B,0FFh; LD C,08h; IN A,(C) -> window 0 at 255 * 2 KB
    // LD A,7; LD B,2; IN A,(09h) -> window 1 from A, not B
    place(sm1, 0x0000, {0x3E, 0x03, 0xDB, 0x0B, 0x06, 0x05, 0x0E, 0x1A, 0xED, 0x50, 0x06, 0xFF,
                        0x0E, 0x08, 0xED, 0x78, 0x3E, 0x07, 0x06, 0x02, 0xDB, 0x09, 0x18, 0xFE});
    z80_state.d = 0x77;
    run_to(3 * 200);
    EXPECT_EQ(audio_board.z80_bank[3], 0xC000u);
    EXPECT_EQ(audio_board.z80_bank[2], 0xA000u);
    EXPECT_EQ(audio_board.z80_bank[0], 0x7F800u);
    EXPECT_EQ(audio_board.z80_bank[1], 0x7000u);
    EXPECT_EQ(z80_state.d, 0) << "the bank-select IN returns 0";
    EXPECT_EQ(z80_state.a, 0);
    EXPECT_EQ(read(0x8000), sm1[0xC000]);
}

TEST_F(AudioMemory, block_in_selects_with_b_before_its_decrement) {
    // INI and INIR take the high byte from B as it was before the
    // instruction counts it down. The byte two before INIR is an IN A,(n)
    // opcode, so a PC that pointed back at INIR during the port call would
    // take A (0) instead.
    place(sm1, 0x0000,
          {0x21, 0x00, 0xF8,  // LD HL,F800h
           0x06, 0x04,        // LD B,4
           0x0E, 0x0B,        // LD C,0Bh
           0xED, 0xA2,        // INI        -> window 3 at 4 * 16 KB
           0x06, 0x03,        // LD B,3
           0x0E, 0x0A,        // LD C,0Ah
           0xDB, 0x01,        // IN A,(01h): A = 0
           0xED, 0xB2,        // INIR: B 3, 2, 1 -> window 2 last at 1 * 8 KB
           0x18, 0xFE});
    // INIR's first pass leaves B = 2 behind it: window 2 was set from B = 3.
    run_to(3 * (10 + 7 + 7 + 16 + 7 + 7 + 11 + 21));
    EXPECT_EQ(audio_board.z80_bank[3], 0x10000u);
    EXPECT_EQ(z80_state.b, 2);
    EXPECT_EQ(audio_board.z80_bank[2], 0x6000u);
    run_to(3 * 400);
    EXPECT_EQ(z80_state.b, 0);
    EXPECT_EQ(audio_board.z80_bank[2], 0x2000u);
    EXPECT_EQ(audio_board.z80_bank[3], 0x10000u);
}

TEST_F(AudioPorts, mirrors_decode_the_low_four_bits) {
    audio_write_command(0x42);
    EXPECT_EQ(in(0x10), 0x42);
    audio_write_command(0x43);
    EXPECT_EQ(in(0xF0), 0x43);

    out(0x1C, 0x99);
    EXPECT_EQ(audio_read_reply(), 0x99);
    out(0x0C, 0x98);
    EXPECT_EQ(audio_read_reply(), 0x98);

    const uint8_t zero_ports[] = {0x01, 0x02, 0x03, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x31};
    for (uint8_t p : zero_ports) EXPECT_EQ(in(p), 0) << std::hex << int(p);

    // Unlisted OUT ports change nothing.
    const uint8_t ignored[] = {0x01, 0x02, 0x03, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F};
    for (uint8_t p : ignored) out(p, 0xEE);
    EXPECT_EQ(audio_board.sound_reply, 0x98);
    EXPECT_EQ(audio_board.nmi_enabled, 0);
    EXPECT_TRUE(ym_double.writes.empty());
}

TEST_F(AudioPorts, ym_writes_reach_the_chip_and_read_back_from_port_5) {
    out(0x04, 0x30);
    out(0x05, 0x55);
    EXPECT_EQ(in(0x05), 0x55);
    out(0x06, 0x30);  // part 1, same register number
    out(0x07, 0x66);
    EXPECT_EQ(in(0x05), 0x55) << "port 5 reads part 0 only";
    EXPECT_EQ(ym_mirror.ym_registers[1][0x30], 0x66);
    out(0x14, 0x31);  // mirror of port 4
    out(0x35, 0x77);  // mirror of port 5
    EXPECT_EQ(ym_mirror.ym_registers[0][0x31], 0x77);
    EXPECT_EQ(in(0x15), 0x77);

    const ym_write_call expected[] = {
        {0, 0x30, 0, 0}, {1, 0x55, 0, 0}, {2, 0x30, 0, 0},
        {3, 0x66, 0, 0}, {0, 0x31, 0, 0}, {1, 0x77, 0, 0},
    };
    ASSERT_EQ(ym_double.writes.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        EXPECT_EQ(ym_double.writes[k].port, expected[k].port);
        EXPECT_EQ(ym_double.writes[k].value, expected[k].value);
    }
}

TEST_F(AudioPorts, samples_are_produced_up_to_a_chip_access) {
    // Z80 at T-state 10000: 138 samples are due before the write or read.
    z80_time = 10000;
    out(0x04, 0x10);
    ASSERT_EQ(ym_double.writes.size(), 1u);
    EXPECT_EQ(ym_double.writes[0].ring_position, 10000 / 72);
    EXPECT_EQ(sample_ring.ring_count, uint64_t(10000 / 72));

    z80_time = 20000;
    EXPECT_EQ(in(0x06), 0xA5) << "port 6 reads the chip's ADPCM flags";
    ASSERT_EQ(ym_double.read_positions.size(), 1u);
    EXPECT_EQ(ym_double.read_positions[0], 20000 / 72);

    // Ports 4, 5 and 7 bring the timers up but produce nothing.
    z80_time = 30000;
    in(0x04);
    in(0x05);
    in(0x07);
    EXPECT_EQ(sample_ring.ring_position, 20000 / 72);
}

TEST_F(AudioNmi, one_nmi_per_pending_command) {
    out(0x08, 0);
    audio_write_command(0x01);
    EXPECT_EQ(z80_state.nmi_pending, 1);
    z80_state.nmi_pending = 0;

    audio_write_command(0x02);
    EXPECT_EQ(z80_state.nmi_pending, 0) << "the Z80 has not read port 0 yet";
    out(0x08, 0);
    EXPECT_EQ(z80_state.nmi_pending, 0) << "enabling again does not repeat it";

    EXPECT_EQ(in(0x00), 0x02);
    EXPECT_EQ(audio_board.command_pending, 0);
    audio_write_command(0x03);
    EXPECT_EQ(z80_state.nmi_pending, 1);
}

TEST_F(AudioNmi, a_command_while_disabled_waits_for_the_enable) {
    struct enable_case {
        const char* what;
        bool clear_with_out_0;
        uint8_t enable_port;
    };
    const enable_case cases[] = {
        {"OUT 08", false, 0x08},
        {"OUT 28 mirrors 08", false, 0x28},
        {"OUT to port 0 keeps the command pending", true, 0x08},
    };
    for (const auto& c : cases) {
        start();
        audio_write_command(0x21);
        EXPECT_EQ(z80_state.nmi_pending, 0) << c.what;
        if (c.clear_with_out_0) {
            out(0x00, 0xFF);
            EXPECT_EQ(audio_board.sound_command, 0) << c.what;
            EXPECT_EQ(audio_board.command_pending, 1) << c.what;
        }
        out(c.enable_port, 0);
        EXPECT_EQ(z80_state.nmi_pending, 1) << c.what;
        EXPECT_EQ(audio_board.nmi_raised, 1) << c.what;
    }
}

TEST_F(AudioNmi, out_to_port_0_keeps_the_delivered_nmi) {
    // The command already had its NMI: clearing the latch from the Z80 side
    // neither ends the pending command nor allows a second NMI for it.
    out(0x08, 0);
    audio_write_command(0x31);
    ASSERT_EQ(z80_state.nmi_pending, 1);
    z80_state.nmi_pending = 0;
    out(0x00, 0x00);
    EXPECT_EQ(audio_board.sound_command, 0);
    EXPECT_EQ(audio_board.command_pending, 1);
    EXPECT_EQ(audio_board.nmi_raised, 1);
    out(0x08, 0);
    audio_write_command(0x32);
    EXPECT_EQ(z80_state.nmi_pending, 0);
    EXPECT_EQ(in(0x00), 0x32);
}

TEST_F(AudioNmi, disable_drops_the_raised_state) {
    out(0x08, 0);
    audio_write_command(0x10);
    z80_state.nmi_pending = 0;
    out(0x38, 0);  // mirror of 0x18
    EXPECT_EQ(audio_board.nmi_enabled, 0);
    EXPECT_EQ(audio_board.nmi_raised, 0);
    audio_write_command(0x11);
    EXPECT_EQ(z80_state.nmi_pending, 0);
    out(0x08, 0);
    EXPECT_EQ(z80_state.nmi_pending, 1) << "the still pending command gets its NMI";
}

TEST_F(AudioNmi, enable_without_a_command_raises_nothing) {
    out(0x08, 0);
    EXPECT_EQ(z80_state.nmi_pending, 0);
    EXPECT_EQ(audio_board.nmi_raised, 0);
}

TEST_F(AudioNmi, sound_program_answers_each_command) {
    // Set-up: SP, NMI enable, then spin. The NMI handler reads the command,
    // writes it + 1 as the reply and counts NMIs at F800.
    place(sm1, 0x0000,
          {0x31, 0x00, 0x00,  // LD SP,0000h
           0xD3, 0x08,        // OUT (08h),A
           0x18, 0xFE});      // JR $
    place(sm1, 0x0066,
          {0xF5,              // PUSH AF
           0xDB, 0x00,        // IN A,(00h)
           0x3C,              // INC A
           0xD3, 0x0C,        // OUT (0Ch),A
           0x21, 0x00, 0xF8,  // LD HL,F800h
           0x34,              // INC (HL)
           0xF1,              // POP AF
           0xED, 0x45});      // RETN
    run_to(3000);
    const uint8_t commands[] = {0x10, 0x20, 0x7F};
    int64_t clock = 3000;
    for (uint8_t c : commands) {
        cpu_state.cycles = clock;
        audio_write_command(c);
        cpu_state.cycles = clock += 600;
        EXPECT_EQ(audio_read_reply(), uint8_t(c + 1));
    }
    EXPECT_EQ(audio_board.z80_ram[0], 3);
}

}  // namespace
