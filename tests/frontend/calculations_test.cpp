// The front end's calculations: letterbox, audio queue limits, pacing,
// keyboard and controller mapping, WAV header.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "frontend/frontend.h"

namespace {

// Checks the front end's pure calculations by passing plain numbers, filled key arrays and filled
// structs, so the tests themselves open no window, audio device or controller. Most cases are
// tables: a row holds the input and the result worked out by hand, and a loop calls the function
// and prints the row's identity when a value differs. EXPECT is used rather than ASSERT, so one
// bad row does not hide the rows after it. The tests share no state and can run in any order.
// Within the pacing tests the order of calls matters, because the deadline returned by one call is
// the input of the next.
TEST(PictureRect, FullscreenLetterboxesAndWindowStretches) {
    struct row {
        int32_t w, h, fullscreen;
        present_rect want;
    };
    // Fullscreen keeps 4:3 by limiting the longer direction and halving what is left over. For
    // 1920x1080 the width is 1080 * 4 / 3 = 1440 and x is (1920 - 1440) / 2 = 240; for 1280x1024
    // the height is 1280 * 3 / 4 = 960 and y is 32. A zero height gives back the output size
    // unchanged.
    const row rows[] = {
        {1920, 1080, 1, {240, 0, 1440, 1080}},  // bars left and right
        {1280, 1024, 1, {0, 32, 1280, 960}},    // bars above and below
        {1024, 768, 1, {0, 0, 1024, 768}},      // exactly 4:3
        {1366, 768, 1, {171, 0, 1024, 768}},    // odd margin rounds down
        {800, 600, 0, {0, 0, 800, 600}},        // a window is filled whatever its shape
        {1920, 1080, 0, {0, 0, 1920, 1080}},   {0, 0, 1, {0, 0, 0, 0}},  // output size unknown
        {1920, 0, 1, {0, 0, 1920, 0}},
    };
    for (const row& r : rows) {
        present_rect got = picture_rect(r.w, r.h, r.fullscreen);
        EXPECT_EQ(got.x, r.want.x) << r.w << "x" << r.h << " fullscreen " << r.fullscreen;
        EXPECT_EQ(got.y, r.want.y) << r.w << "x" << r.h << " fullscreen " << r.fullscreen;
        EXPECT_EQ(got.w, r.want.w) << r.w << "x" << r.h << " fullscreen " << r.fullscreen;
        EXPECT_EQ(got.h, r.want.h) << r.w << "x" << r.h << " fullscreen " << r.fullscreen;
    }
}

// Both limits are byte counts, derived from sample size * channels * frequency. The expected
// values are 15% and 6% of that rate, or 150 ms and 60 ms of sound, with fractions dropped: mono
// 8-bit at 22050 Hz gives 3307.5, stored as 3307, and 1323.
TEST(AudioLimits, ClearAndStartThresholdsFollowTheDeviceByteRate) {
    struct row {
        uint16_t format;
        int32_t channels, freq;
        uint32_t clear_above, start_at;
    };
    const row rows[] = {
        {AUDIO_S16LSB, 2, 55555, 33333, 13333},  // 222220 bytes a second
        {AUDIO_F32LSB, 2, 44100, 52920, 21168},  // 352800 bytes a second
        {AUDIO_S16LSB, 2, 48000, 28800, 11520},  {AUDIO_U8, 1, 22050, 3307, 1323},
        {AUDIO_S32LSB, 6, 48000, 172800, 69120},
    };
    for (const row& r : rows) {
        audio_queue_limits got = audio_limits(r.format, r.channels, r.freq);
        EXPECT_EQ(got.clear_above, r.clear_above) << r.freq << " Hz, " << r.channels << " channels";
        EXPECT_EQ(got.start_at, r.start_at) << r.freq << " Hz, " << r.channels << " channels";
    }
}

// The deadline passed in is the previous frame's; the one returned is a step later, and the sleep
// is the whole milliseconds from now until then. On time, 16896000 ns is left, which truncates to
// 16.
TEST(Pacing, SleepsWhenEarlyCatchesUpWhenSlightlyLateRestartsAfterAStall) {
    const uint64_t f = 1000000000;   // a nanosecond counter
    const uint64_t step = 16896000;  // f / 59.185606, truncated
    struct row {
        const char* what;
        uint64_t deadline, now;
        uint64_t want_deadline;
        uint32_t want_sleep_ms;
    };
    // Well above zero, so that a now of t + step - 50000000, which lies before t, does not wrap
    // the unsigned counter.
    const uint64_t t = 5000000000;
    // Up to 100 ms late the deadline still moves by one step from the old one, so the lost time is
    // made up by frames that do not sleep. At 200 ms late it becomes now, which drops the backlog.
    // The rows leave the exact limit between those two open.
    const row rows[] = {
        {"on time", t, t, t + step, 16},
        {"50 ms early", t, t + step - 50000000, t + step, 50},
        {"less than a millisecond early", t, t + step - 999999, t + step, 0},
        {"due exactly now", t, t + step, t + step, 0},
        {"30 ms late: made up later", t, t + step + 30000000, t + step, 0},
        {"100 ms late: still made up", t, t + step + 100000000, t + step, 0},
        {"200 ms late: schedule restarts", t, t + step + 200000000, t + step + 200000000, 0},
    };
    for (const row& r : rows) {
        pace_step got = pace_next(r.deadline, r.now, f);
        EXPECT_EQ(got.deadline, r.want_deadline) << r.what;
        EXPECT_EQ(got.sleep_ms, r.want_sleep_ms) << r.what;
    }
    // After a restart the next deadline is one frame from then.
    pace_step restarted = pace_next(t, t + step + 200000000, f);
    EXPECT_EQ(pace_next(restarted.deadline, restarted.deadline, f).deadline,
              restarted.deadline + step);
}

TEST(Pacing, AverageRateHoldsOverASecond) {
    // Frames that take no time: the deadlines advance by a fixed step and
    // 59 or 60 of them fit in one second of counter.
    const uint64_t f = 1000000;
    uint64_t deadline = 0;
    int frames = 0;
    while (deadline < f) {
        // Passing the deadline as now too makes every call exactly on time, so no restart can
        // disturb the sum. With this microsecond counter the step is 16896: 59 steps reach 996864,
        // still below one second, so a 60th is taken and ends at 1013760.
        deadline = pace_next(deadline, deadline, f).deadline;
        frames++;
    }
    EXPECT_EQ(frames, 60);
    EXPECT_EQ(deadline, 60u * 16896u);
}

TEST(Keyboard, KeysSetTheirBitsAndBytes) {
    struct row {
        SDL_Scancode key;
        input_state want;
    };
    // The first byte collects directions in its low four bits and Z, X, C, V in its high four; the
    // other bound keys each set a byte of their own to 1.
    const row rows[] = {
        {SDL_SCANCODE_UP, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_DOWN, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_LEFT, {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_RIGHT, {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_Z, {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_X, {0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_C, {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_V, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_2, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_3, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {SDL_SCANCODE_5, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {SDL_SCANCODE_6, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {SDL_SCANCODE_9, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {SDL_SCANCODE_F2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {SDL_SCANCODE_4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // no binding
        {SDL_SCANCODE_A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
        keys[r.key] = 1;
        input_state got = {};
        keyboard_to_inputs(keys.data(), SDL_NUM_SCANCODES, &got);
        // Comparing the whole struct also catches a key that sets a field besides its own.
        EXPECT_EQ(memcmp(&got, &r.want, sizeof got), 0) << "scancode " << r.key;
    }
}

TEST(Keyboard, SeveralKeysCombineAndAShortStateArrayIsSafe) {
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
    for (SDL_Scancode k :
         {SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z, SDL_SCANCODE_1, SDL_SCANCODE_5})
        keys[k] = 1;
    input_state got = {};
    keyboard_to_inputs(keys.data(), SDL_NUM_SCANCODES, &got);
    // UP 0x01, RIGHT 0x08 and Z 0x10 together.
    EXPECT_EQ(got.p1, 0x19);
    EXPECT_EQ(got.start1, 1);
    EXPECT_EQ(got.coin1, 1);
    EXPECT_EQ(got.p2, 0);

    // A state array of only 40 scancodes, all down: the arrow keys (79 to
    // 82) and F2 (59) lie beyond it and read as up.
    std::vector<uint8_t> few(40, 1);
    input_state partial = {};
    // The count passed in must bound the lookups, since the vector ends after scancode 39.
    keyboard_to_inputs(few.data(), int32_t(few.size()), &partial);
    // The letter and digit keys lie below 40, so Z, X, C and V give 0xF0 and the digits 1, 2, 3,
    // 5, 6 and 9 set their bytes. The second and sixth bytes stay 0 because no key in the table
    // above sets them.
    const input_state want = {0xF0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
    EXPECT_EQ(memcmp(&partial, &want, sizeof want), 0);
}

TEST(Gamepad, StickThresholdsAreStrictAndButtonsMap) {
    struct row {
        const char* what;
        gamepad_reading pad;
        uint8_t joystick, start, coin, select;
    };
    auto stick = [](int16_t x, int16_t y) {
        gamepad_reading r = {};
        r.left_x = x;
        r.left_y = y;
        return r;
    };
    // Takes a plain function pointer, which the lambdas in the rows convert to because they
    // capture nothing.
    auto buttons = [](void (*set)(gamepad_reading&)) {
        gamepad_reading r = {};
        set(r);
        return r;
    };
    // Thresholds are tested one count either side of 12000. Negative y is up, and the full corner
    // uses both ends of int16_t: left 0x04 and down 0x02 make 0x06. The bits match the keyboard's
    // layout.
    const row rows[] = {
        {"centre", stick(0, 0), 0, 0, 0, 0},
        {"y -12000 is not up", stick(0, -12000), 0, 0, 0, 0},
        {"y -12001 is up", stick(0, -12001), 0x01, 0, 0, 0},
        {"y 12000 is not down", stick(0, 12000), 0, 0, 0, 0},
        {"y 12001 is down", stick(0, 12001), 0x02, 0, 0, 0},
        {"x -12001 is left", stick(-12001, 0), 0x04, 0, 0, 0},
        {"x 12001 is right", stick(12001, 0), 0x08, 0, 0, 0},
        {"full corner", stick(-32768, 32767), 0x06, 0, 0, 0},
        {"dpad", buttons([](gamepad_reading& r) {
             r.dpad_up = r.dpad_down = r.dpad_left = r.dpad_right = 1;
         }),
         0x0F, 0, 0, 0},
        {"face buttons", buttons([](gamepad_reading& r) { r.a = r.b = r.x = r.y = 1; }), 0xF0, 0, 0,
         0},
        {"a", buttons([](gamepad_reading& r) { r.a = 1; }), 0x10, 0, 0, 0},
        {"y", buttons([](gamepad_reading& r) { r.y = 1; }), 0x80, 0, 0, 0},
        {"start", buttons([](gamepad_reading& r) { r.start = 1; }), 0, 1, 0, 0},
        {"back is coin", buttons([](gamepad_reading& r) { r.back = 1; }), 0, 0, 1, 0},
        {"left shoulder is select", buttons([](gamepad_reading& r) { r.left_shoulder = 1; }), 0, 0,
         0, 1},
    };
    for (const row& r : rows) {
        // Must start at zero, because the call only adds bits to what is already there.
        uint8_t joystick = 0, start = 0, coin = 0, select = 0;
        gamepad_to_inputs(&r.pad, &joystick, &start, &coin, &select);
        EXPECT_EQ(joystick, r.joystick) << r.what;
        EXPECT_EQ(start, r.start) << r.what;
        EXPECT_EQ(coin, r.coin) << r.what;
        EXPECT_EQ(select, r.select) << r.what;
    }
}

TEST(Gamepad, ControllerOrsIntoWhatTheKeyboardSet) {
    gamepad_reading pad = {};
    pad.b = 1;
    // 0x11 stands for bits set earlier by the keyboard; button b adds 0x20, giving 0x31.
    uint8_t joystick = 0x11, start = 1, coin = 0, select = 0;
    gamepad_to_inputs(&pad, &joystick, &start, &coin, &select);
    EXPECT_EQ(joystick, 0x31);
    EXPECT_EQ(start, 1);  // a released START does not clear the keyboard's press
}

// The top byte is widened before the shift, because a value of 0x80 or more shifted by 24 would
// not fit in a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

TEST(WavHeader, FieldsAndSizes) {
    uint8_t h[wav_header_bytes];
    // 3756 bytes are 939 stereo frames of 4 bytes. The RIFF size counts 36 header bytes more,
    // 3792, stored low byte first as D0 0E.
    wav_header(h, 3756);
    const uint8_t want[wav_header_bytes] = {
        'R',  'I', 'F', 'F', 0xD0, 0x0E, 0,   0,   'W', 'A',  'V',  'E',  'f', 'm',  't',
        ' ',  16,  0,   0,   0,    1,    0,   2,   0,   0x03, 0xD9, 0,    0,   0x0C, 0x64,
        0x03, 0,   4,   0,   16,   0,    'd', 'a', 't', 'a',  0xAC, 0x0E, 0,   0,
    };
    // The buffer starts uninitialised, so a match also shows that every header byte was written.
    EXPECT_EQ(memcmp(h, want, sizeof h), 0);
    EXPECT_EQ(le32(h + 24), 55555u);
    EXPECT_EQ(le32(h + 28), 222220u);
}

TEST(WavHeader, SizesStopAtTheirMaximumInsteadOfWrapping) {
    struct row {
        uint64_t data_bytes;
        uint32_t riff, data;
    };
    // The RIFF size is the data size plus 36 and must fit 32 bits, so the data can be at most
    // 4294967295 - 36 = 4294967259. Rounded down to whole 4-byte frames that is 4294967256, and
    // anything larger is held there.
    const row rows[] = {
        {0, 36, 0},
        {3752, 3788, 3752},
        {4294967256ull, 4294967292u, 4294967256u},  // the largest whole number of frames
        {4294967260ull, 4294967292u, 4294967256u},  // would wrap the RIFF size
        {4294967296ull, 4294967292u, 4294967256u},  // would wrap the data size
        {10000000000ull, 4294967292u, 4294967256u},
    };
    for (const row& r : rows) {
        uint8_t h[wav_header_bytes];
        wav_header(h, r.data_bytes);
        EXPECT_EQ(le32(h + 4), r.riff) << r.data_bytes;
        EXPECT_EQ(le32(h + 40), r.data) << r.data_bytes;
    }
}

}  // namespace
