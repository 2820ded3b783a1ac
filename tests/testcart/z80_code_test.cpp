// The sound programs run on the Z80 interpreter over a small model of the
// sound board: ROM with bank windows, RAM, the command latch and NMI, the
// reply latch, and the YM2610's ports, whose writes are logged. Timer B is
// modelled by the test: its flag raises INT until the program clears it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "lib/z80_core/z80_core.h"

namespace {

// One data write to the YM2610, stored with the register address latched for that part at the
// time.
struct ym_write {
    int part;
    uint8_t reg, value;
};

struct board {
    std::vector<uint8_t> rom;
    uint8_t ram[2048] = {};
    // Each window starts on the ROM offset equal to its own address, so before any bank select the
    // Z80 reads the first 64 KB straight through.
    uint32_t bank[4] = {0xF000, 0xE000, 0xC000, 0x8000};
    uint8_t command = 0, reply = 0;
    bool nmi_enabled = false;
    uint8_t address[2] = {};
    uint8_t timer_b_flag = 0;
    std::vector<ym_write> writes;
    std::vector<uint32_t> bank_selects;  // window << 24 | offset
};

// The callbacks find the board here, so start() must set it before the first instruction runs.
board* current = nullptr;

const uint32_t window_base[4] = {0xF000, 0xE000, 0xC000, 0x8000};
const uint32_t window_size[4] = {0x800, 0x1000, 0x2000, 0x4000};

// RAM is tested before the windows and repeats every 2 KB from 0xF800. The four windows cover
// 0x8000 to 0xF7FF without a gap. The modulo needs a ROM that is not empty, which start() checks.
uint8_t mem_read(void*, uint16_t a) {
    board& b = *current;
    if (a < 0x8000) return b.rom[a % b.rom.size()];
    if (a >= 0xF800) return b.ram[a & 0x7FF];
    for (int w = 0; w < 4; w++)
        if (a >= window_base[w] && a < window_base[w] + window_size[w])
            return b.rom[(b.bank[w] + (a - window_base[w])) % b.rom.size()];
    return 0xFF;
}

void mem_write(void*, uint16_t a, uint8_t v) {
    if (a >= 0xF800) current->ram[a & 0x7FF] = v;
}

uint8_t port_in(z80_state* z, uint8_t port) {
    board& b = *current;
    switch (port & 15) {
    case 0x0: return b.command;
    case 0x4: return b.timer_b_flag ? 2 : 0;
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB: {
        int w = port & 3;
        // The bank number is the high half of the Z80's port address: A for IN A,(n), opcode 0xDB,
        // and B for IN r,(C). Looking back two bytes relies on pc already being past the
        // instruction when the port is read.
        uint8_t opcode = mem_read(nullptr, uint16_t(z->pc - 2));
        uint8_t high = opcode == 0xDB ? z->a : z->b;
        // Banks count in units of the window's own size. Bank 4 through port 0xB gives 4 * 0x4000
        // = 0x10000.
        b.bank[w] = high * window_size[w];
        b.bank_selects.push_back(uint32_t(w) << 24 | b.bank[w]);
        return 0;
    }
    default: return 0;
    }
}

void port_out(z80_state*, uint8_t port, uint8_t v) {
    board& b = *current;
    int p = port & 15;
    if (p >= 4 && p <= 7) {
        // Ports 4 and 5 give part 0, 6 and 7 part 1. The even port of each pair latches the
        // register address and the odd one writes the data.
        int part = (p >> 1) & 1;
        if ((p & 1) == 0) {
            b.address[part] = v;
        } else {
            b.writes.push_back({part, b.address[part], v});
            // Bit 5 of register 0x27 resets timer B's flag, which is how the program drops its
            // interrupt request.
            if (part == 0 && b.address[0] == 0x27 && (v & 0x20)) b.timer_b_flag = 0;
        }
    } else if (p == 8) {
        // Address bit 4 decides, not the data: port 0x08 enables the NMI and 0x18 disables it.
        b.nmi_enabled = !(port & 0x10);
    } else if (p == 0xC) {
        b.reply = v;
    }
}

std::vector<uint8_t> read_rom(const std::string& name) {
    std::ifstream f(std::string(TESTCART_ROM_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

class TestcartSound : public ::testing::Test {
protected:
    void start(const std::string& rom) {
        b.rom = read_rom(rom);
        ASSERT_EQ(b.rom.size(), 0x20000u) << rom;
        current = &b;
        z80_reset_state(&z);
        // The callbacks are set after the reset so that they stand whatever the reset does to the
        // state.
        z.mem_read = mem_read;
        z.mem_write = mem_write;
        z.port_in = port_in;
        z.port_out = port_out;
    }

    // Runs for the given T-states; timer B, when the program has started
    // it, sets its flag every period.
    void run(uint64_t t_states) {
        uint64_t end = z.cycles + t_states;
        while (z.cycles < end) {
            if (timer_b_period && z.cycles >= next_timer_b) {
                b.timer_b_flag = 1;
                // Stepping from the previous due time, not from the current cycle, keeps a long
                // instruction from delaying all later ticks.
                next_timer_b += timer_b_period;
            }
            // INT follows the flag as a level and is refreshed before every instruction, so it
            // stays raised until the program clears the flag.
            z.int_pending = b.timer_b_flag;
            z80_step_one(&z);
        }
    }

    // The latch is filled before the NMI because the handler reads it. The program then has 20000
    // T-states to answer with bit 7 set, so 0x24 must return 0xA4.
    void send(uint8_t command) {
        b.command = command;
        ASSERT_TRUE(b.nmi_enabled) << "command sent before the NMI was enabled";
        z80_raise_nmi(&z);
        run(20000);
        EXPECT_EQ(b.reply, command | 0x80) << "reply to " << int(command);
    }

    bool written(int part, uint8_t reg, uint8_t value) const {
        for (const ym_write& w : b.writes)
            if (w.part == part && w.reg == reg && w.value == value) return true;
        return false;
    }

    board b;
    z80_state z{};
    uint64_t timer_b_period = 0, next_timer_b = 0;
};

TEST_F(TestcartSound, SystemProgramPlaysTheChimeAndFallsSilent) {
    start("sm1.sm1");
    run(20000);
    EXPECT_TRUE(b.nmi_enabled);
    EXPECT_TRUE(written(0, 0x07, 0x3F)) << "SSG muted at start";
    // Dropping the start-up writes keeps them from satisfying the checks below, since written()
    // searches the whole log.
    b.writes.clear();
    send(0x02);
    run(4000000);  // one second
    EXPECT_TRUE(written(0, 0x00, 127)) << "B5 on SSG channel A";
    EXPECT_TRUE(written(0, 0x00, 95)) << "E6 on SSG channel A";
    EXPECT_TRUE(written(0, 0x08, 0x0D));
    ASSERT_FALSE(b.writes.empty());
    // The order matters here: the volume write of 0 has to be the very last one, not just present.
    EXPECT_EQ(b.writes.back().reg, 0x08);
    EXPECT_EQ(b.writes.back().value, 0) << "the chime ends silent";
    send(0x01);
    // 0xBF is the stop bit 0x80 plus 0x3F for all six ADPCM-A channels.
    EXPECT_TRUE(written(1, 0x00, 0xBF)) << "prepare: ADPCM-A stopped";
}

TEST_F(TestcartSound, CartridgeProgramSetsUpAndAnswers) {
    start("417-m1.m1");
    run(50000);
    EXPECT_TRUE(b.nmi_enabled);
    EXPECT_TRUE(written(0, 0x26, 198)) << "timer B about 60 Hz";
    EXPECT_TRUE(written(0, 0x27, 0x2A)) << "timer B running with its flag";
    ASSERT_FALSE(b.bank_selects.empty());
    // Port 0xB is window 3, and bank 4 of 16 KB starts at 0x10000.
    EXPECT_EQ(b.bank_selects[0], 3u << 24 | 0x10000) << "the tune's bank in the 16 KB window";
    // Sound effects.
    b.writes.clear();
    send(0x24);
    EXPECT_TRUE(written(1, 0x00, 0x10)) << "ADPCM-A channel 4 keyed on";
    send(0x20);
    EXPECT_TRUE(written(1, 0x00, 0x01)) << "ADPCM-A channel 0 keyed on";
    send(0x30);
    EXPECT_TRUE(written(0, 0x10, 0x80)) << "ADPCM-B started";
    send(0x40);
    EXPECT_TRUE(written(0, 0x28, 0xF6)) << "FM channel 2 of part 1 keyed on";
}

TEST_F(TestcartSound, TimerDrivesTheTune) {
    start("417-m1.m1");
    run(50000);
    // 58 counts of 1152 T-states make 66816, about 59.9 ticks a second at 4 MHz.
    timer_b_period = (256 - 198) * 1152;
    next_timer_b = z.cycles + timer_b_period;
    send(0x10);
    // send() runs only about 20000 T-states and the first tick is due after 66816, so clearing the
    // log here loses nothing of the tune.
    b.writes.clear();
    run(8000000);  // two seconds, about 120 ticks
    // The first row: C5 on FM channel 1 (block 5, F-number 617), C4 on FM
    // channel 2, C3 on the SSG, kick and hat, A4 on ADPCM-B.
    EXPECT_TRUE(written(0, 0xA5, 5 << 3 | (617 >> 8)));
    EXPECT_TRUE(written(0, 0xA1, 617 & 0xFF));
    EXPECT_TRUE(written(0, 0x28, 0xF1));
    // 617 is 0x269, so its high part is 2. C4 keeps C5's F-number one block lower: 0x22 here
    // against 0x2A.
    EXPECT_TRUE(written(0, 0xA6, 4 << 3 | (617 >> 8)));
    EXPECT_TRUE(written(0, 0x28, 0xF2));
    // Each low bit keys one channel: 0x05 is channels 0 and 2, 0x06 channels 1 and 2.
    EXPECT_TRUE(written(1, 0x00, 0x05));
    EXPECT_TRUE(written(1, 0x00, 0x06)) << "snare and hat on the third row";
    EXPECT_TRUE(written(0, 0x10, 0x80));
    int ticks = 0, key_ons = 0;
    for (const ym_write& w : b.writes) {
        ticks += w.part == 0 && w.reg == 0x27 && w.value == 0x2A;
        // Writes with bit 7 set stop channels, so they are left out of the drum count.
        key_ons += w.part == 1 && w.reg == 0x00 && !(w.value & 0x80);
    }
    EXPECT_GE(ticks, 110) << "every timer B interrupt is acknowledged";
    // 8000000 / 66816 is about 119.7 ticks; the bounds leave room for where the run starts and
    // ends. At eight ticks a row that is nearly 15 rows.
    EXPECT_LE(ticks, 125);
    EXPECT_GE(key_ons, 14) << "a drum on every row, eight ticks a row";
    send(0x11);
    EXPECT_TRUE(written(1, 0x00, 0xBF)) << "tune off silences ADPCM-A";
}

}  // namespace
