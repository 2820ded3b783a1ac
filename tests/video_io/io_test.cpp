// The I/O ports, status bytes, sound latches, watchdog kick and system
// latches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/video_io/doubles.h"
#include "video_io/io.h"
#include "video_io/video.h"

namespace {

// Checks how single bytes read and written between 0x300000 and 0x3E0001 map to buttons, sound
// latches, the watchdog and the system latches. A test sets inputs through press or presets the
// doubles, calls io_read8 or io_write8, then looks at the returned byte, the calls record or the
// global state. That state outlives a test, so SetUp resets the doubles and ports and TearDown
// puts back the palette bank and fix source. Several cases use a second address in the same region
// to pin down mirroring.
class Io : public ::testing::Test {
protected:
    void SetUp() override {
        reset_doubles();
        io_reset(1);
    }
    // Bank 0 and fix source 1 are also the values WritesElsewhereChangeNothing expects to find
    // without selecting them itself.
    void TearDown() override {
        palette_select_bank(0);
        fix_select_system(1);
    }

    // The pointer refers to this by-value parameter, so it is valid only during the call.
    static void press(input_state in) { io_set_inputs(&in); }

    // Status A without the calendar's bits 6 and 7.
    static uint8_t status_a_buttons() { return io_read8(0x320001) & 0x3F; }
};

TEST_F(Io, NothingPressed) {
    struct read_case {
        uint32_t address;
        uint8_t value;
    };
    // Address bit 7 matters at odd addresses of the first region: 0x300081, 0x300181 and 0x31FF81
    // read 0xBF (bit 6 low), while 0x300001 and 0x300101 read 0xFF.
    const read_case cases[] = {
        {0x300000, 0xFF}, {0x300001, 0xFF}, {0x300081, 0xBF}, {0x340000, 0xFF}, {0x340001, 0xFF},
        {0x380000, 0xFF}, {0x380001, 0xFF}, {0x3A0000, 0xFF}, {0x3E0001, 0xFF}, {0x360000, 0xFF},
        {0x300101, 0xFF}, {0x300181, 0xBF}, {0x31FF81, 0xBF}, {0x35FFFE, 0xFF},
    };
    for (const read_case& c : cases)
        EXPECT_EQ(io_read8(c.address), c.value) << std::hex << c.address;
    EXPECT_EQ(status_a_buttons(), 0x3F);
    // System type 0 pulls bit 7 of 0x380000 low, giving 0x7F instead of 0xFF.
    io_reset(0);
    EXPECT_EQ(io_read8(0x380000), 0x7F);
}

// A pressed button reads as 0, so player 1 input 0x11 gives 0xEE. On 0x380000 the start and select
// buttons share the low four bits, and the test switch clears bit 7 of 0x300081: 0xBF becomes
// 0x3F.
TEST_F(Io, ButtonsReadActiveLow) {
    struct button_case {
        input_state in;
        uint32_t address;
        uint8_t value;
    };
    // p1, p2, start1, start2, select1, select2, coin1, coin2, service, test
    const button_case cases[] = {
        {{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x300000, 0xEE},
        {{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x300000, 0x00},
        {{0, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}, 0x340000, 0x7E},
        {{0, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}, 0x35FFFE, 0x7E},  // mirrored through the region
        {{0, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}, 0x340001, 0xFF},  // the odd byte stays all ones
        {{0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, 0x35FFFF, 0xFF},
        {{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x300001, 0xFF},
        {{0, 0, 1, 1, 1, 1, 0, 0, 0, 0}, 0x380001, 0xFF},
        {{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x340000, 0xFF},
        {{0, 0, 1, 0, 0, 1, 0, 0, 0, 0}, 0x380000, 0xF6},
        {{0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, 0x380000, 0xF9},
        {{0, 0, 1, 1, 1, 1, 0, 0, 0, 0}, 0x380000, 0xF0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0x300081, 0x3F},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0x300001, 0xFF},  // the DIP switches
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0x300181, 0x3F},
    };
    for (const button_case& c : cases) {
        // No reset comes between cases, so the expected values hold only if each press replaces
        // the whole earlier input state.
        press(c.in);
        EXPECT_EQ(io_read8(c.address), c.value) << std::hex << c.address;
    }
}

// Coin 1, coin 2 and service clear bits 0, 1 and 2, so all three give 0x38. The last case shows
// that player 1, start 1 and test leave these bits alone.
TEST_F(Io, StatusABits) {
    struct status_case {
        input_state in;
        uint8_t buttons;
    };
    // p1, p2, start1, start2, select1, select2, coin1, coin2, service, test
    const status_case cases[] = {
        {{}, 0x3F},
        {{0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 0x3E},
        {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 0x3D},
        {{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x3B},
        {{0, 0, 0, 0, 0, 0, 1, 1, 1, 0}, 0x38},
        {{0xFF, 0, 1, 0, 0, 0, 0, 0, 0, 1}, 0x3F},
    };
    for (const status_case& c : cases) {
        press(c.in);
        EXPECT_EQ(status_a_buttons(), c.buttons);
    }
}

// A button and a coin are pressed first so that the reset has something to clear on both ports.
TEST_F(Io, ResetClearsButtonsAndSetsTheSystemType) {
    press({1, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    io_reset(1);
    EXPECT_EQ(io_read8(0x300000), 0xFF);
    EXPECT_EQ(status_a_buttons(), 0x3F);
    EXPECT_EQ(io_ports.system_type, 1);
}

TEST_F(Io, SoundLatches) {
    calls.sound_reply = 0x5A;
    EXPECT_EQ(io_read8(0x320000), 0x5A);
    EXPECT_EQ(io_read8(0x33FFFE), 0x5A);
    EXPECT_EQ(calls.reply_reads, 2);
    io_read8(0x320001);  // status A does not touch the reply latch
    EXPECT_EQ(calls.reply_reads, 2);

    io_write8(0x320000, 0x12);
    io_write8(0x320001, 0x34);  // odd: ignored
    io_write8(0x33FFF0, 0x56);
    EXPECT_EQ(calls.sound_commands, (std::vector<uint8_t>{0x12, 0x56}));
}

// Each kick counts from the current cycle, not from the previous deadline: at cycle 2000 the
// deadline becomes 2000 plus the period.
TEST_F(Io, WatchdogKickOnOddAddressesOfTheFirstRegion) {
    cpu_state.cycles = 1000;
    io_write8(0x300000, 0);  // even: ignored
    EXPECT_EQ(watchdog_deadline, 0);
    io_write8(0x300001, 0);
    EXPECT_EQ(watchdog_deadline, 1000 + watchdog_period);
    cpu_state.cycles = 2000;
    io_write8(0x31FFFF, 0xAB);
    EXPECT_EQ(watchdog_deadline, 2000 + watchdog_period);
}

TEST_F(Io, WritesElsewhereChangeNothing) {
    const uint32_t addresses[] = {0x300000, 0x320001, 0x340000, 0x340001, 0x380000,
                                  0x380001, 0x380050, 0x3A0002, 0x3E0001, 0x360001};
    // Copies taken before the writes let the memcmp calls below catch a change in any field, not
    // just the ones a test names.
    io_state ports_before = io_ports;
    rtc_state rtc_before = rtc;
    for (uint32_t address : addresses) io_write8(address, 0xFF);
    EXPECT_EQ(watchdog_deadline, 0);
    EXPECT_TRUE(calls.sound_commands.empty());
    EXPECT_TRUE(calls.events.empty());
    EXPECT_EQ(0, std::memcmp(&ports_before, &io_ports, sizeof io_ports));
    EXPECT_EQ(0, std::memcmp(&rtc_before, &rtc, sizeof rtc));
    EXPECT_EQ(palette.palette_bank, 0);
    EXPECT_EQ(gfx.fix_source, 1);
}

TEST_F(Io, SystemLatches) {
    struct latch_case {
        uint32_t address;
        std::vector<std::string> events;
        int32_t palette_bank;
        int32_t fix_source;
    };
    // Address bit 4 is the value latched and the lower bits pick the latch: 0x3A0003 gives 1 and
    // 0x3A0013 gives 0. Only the low five bits count, so 0x3BFFF3 acts like 0x3A0013.
    const latch_case cases[] = {
        {0x3A0003, {"vectors 1"}, 0, 1},
        {0x3A0013, {"vectors 0"}, 0, 1},
        {0x3A0023, {"vectors 1"}, 0, 1},
        {0x3BFFF3, {"vectors 0"}, 0, 1},
        {0x3A000B, {"sound rom 1 with fix source 1"}, 0, 1},
        {0x3A001B, {"sound rom 0 with fix source 0"}, 0, 0},
        {0x3A000D, {"backup lock 1"}, 0, 1},
        {0x3A001D, {"backup lock 0"}, 0, 1},
        {0x3A000F, {}, 1, 1},
        {0x3A001F, {}, 0, 1},
        {0x3A0001, {}, 0, 1},
        {0x3A0005, {}, 0, 1},
        {0x3A0007, {}, 0, 1},
        {0x3A0009, {}, 0, 1},
        {0x3A0011, {}, 0, 1},
        {0x3A0019, {}, 0, 1},
    };
    for (const latch_case& c : cases) {
        // Both extremes of the data byte must give the same result, because the address alone
        // carries the setting.
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
            reset_doubles();
            // These two cases start from the opposite setting; otherwise the expected bank 0 or
            // fix source 1 would already be in place and a dead latch would pass.
            palette_select_bank(c.address == 0x3A001F ? 1 : 0);
            fix_select_system(c.address == 0x3A000B ? 0 : 1);
            io_write8(c.address, value);
            EXPECT_EQ(calls.events, c.events) << std::hex << c.address;
            EXPECT_EQ(palette.palette_bank, c.palette_bank) << std::hex << c.address;
            EXPECT_EQ(gfx.fix_source, c.fix_source) << std::hex << c.address;
        }
    }
}

// A word write arrives as two byte writes, even address first: only the
// odd byte reaches the latch.
TEST_F(Io, WordWriteReachesALatchThroughItsOddByte) {
    // This is the word 0x1234 split in two: 0x12 at the even address records nothing, and 0x34 at
    // the odd one records a single event.
    io_write8(0x3A000A, 0x12);
    EXPECT_TRUE(calls.events.empty());
    io_write8(0x3A000B, 0x34);
    EXPECT_EQ(calls.events, std::vector<std::string>{"sound rom 1 with fix source 1"});
}

}  // namespace
