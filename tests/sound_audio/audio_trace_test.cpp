// The "[audio]" trace lines under NG_AUDIO_TRACE and their limits.
#include "tests/sound_audio/audio_fixture.h"

#include <climits>
#include <string>

namespace {

constexpr int32_t command_trace_limit_for_tests = 400;

class AudioTraceLines : public audio_fixture {
protected:
    // The variable has to be in place before start(); the test that runs without it must therefore
    // unset it and call start() again.
    void SetUp() override {
        audio_fixture::SetUp();
        setenv("NG_AUDIO_TRACE", "", 1);  // set, even empty, turns tracing on
        start();
    }
    void TearDown() override { unsetenv("NG_AUDIO_TRACE"); }

    // Counts matches anywhere in the text, not just at line starts, since the search resumes one
    // character after the last match. A pattern that ends in a newline pins the whole rest of the
    // line.
    static int count_lines(const std::string& text, const std::string& prefix) {
        int n = 0;
        for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
            ++n;
        return n;
    }
};

TEST_F(AudioTraceLines, the_first_400_commands_are_traced) {
    // The 5 extra cycles check that the frame number is the quotient rounded down: still frame 3.
    cpu_state.cycles = 3 * cycles_per_frame + 5;
    testing::internal::CaptureStderr();
    // k runs from 0 to 400 and is cut to 8 bits, so commands 00 to 90 come twice. C8 (200) comes
    // once, because its repeat would be at k = 456. The 401st command is counted but prints
    // nothing.
    for (int k = 0; k < 401; ++k) audio_write_command(uint8_t(k));
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(text, "[audio] cmd "), 400);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "[audio] cmd 00 frame 3 bios=1\n");
    EXPECT_EQ(count_lines(text, "[audio] cmd C8 frame 3 bios=1\n"), 1);
    EXPECT_EQ(audio_board.command_trace_count, 401);

    // The count survives resets and ROM switches.
    audio_reset();
    testing::internal::CaptureStderr();
    audio_write_command(0x01);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Past INT32_MAX traced commands the count must not wrap and start printing
// again.
TEST_F(AudioTraceLines, a_long_run_of_commands_never_overflows_the_count) {
    audio_board.command_trace_count = INT32_MAX;
    testing::internal::CaptureStderr();
    audio_write_command(0x01);
    audio_write_command(0x02);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(audio_board.command_trace_count, command_trace_limit_for_tests);
}

TEST_F(AudioTraceLines, every_bank_switch_is_traced) {
    // DB 0B is IN A,(0Bh). With pc just past it the port's high byte is taken from A, so the bank
    // is 0x12 and raw is 0x12 * 0x4000 = 0x48000.
    place(sm1, 0x0100, {0xDB, 0x0B});
    z80_state.pc = 0x0102;
    z80_state.a = 0x12;
    cpu_state.cycles = 2 * cycles_per_frame;
    testing::internal::CaptureStderr();
    // Repeating the same bank still gives a line each time; the trace does not filter out
    // unchanged values.
    for (int k = 0; k < 3; ++k) in(0x0B);
    z80_state.b = 0xFF;
    z80_state.pc = 0x0200;  // not after an IN A,(n): the high byte is B
    // Window 0 has 2 KB banks: 0xFF * 0x800 = 0x7F800.
    in(0x08);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[audio] bank w=3 high=12 raw=48000 frame=2\n"
              "[audio] bank w=3 high=12 raw=48000 frame=2\n"
              "[audio] bank w=3 high=12 raw=48000 frame=2\n"
              "[audio] bank w=0 high=FF raw=7F800 frame=2\n");
}

TEST_F(AudioTraceLines, rom_switches_are_traced) {
    cpu_state.cycles = 7 * cycles_per_frame;
    testing::internal::CaptureStderr();
    audio_select_rom(1);  // already selected: silent
    audio_select_rom(0);
    audio_select_rom(0);
    audio_select_rom(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[audio] select cart frame 7\n"
              "[audio] select BIOS frame 7\n");
}

TEST_F(AudioTraceLines, status_line_once_per_sixtieth_frame) {
    // 18 FE is a jump to itself, which holds the Z80 at pc 0000 for the status line.
    place(sm1, 0, {0x18, 0xFE});
    std::vector<stereo_frame> block(audio_block_frames);
    testing::internal::CaptureStderr();
    // 125 frames pass the multiples 60 and 120, hence two status lines; the extra fetch in frame
    // 60 must not add a third.
    for (int frame = 1; frame <= 125; ++frame) {
        cpu_state.cycles = int64_t(frame) * cycles_per_frame;
        audio_sync();
        audio_fetch_samples(block.data(), block.size());
        if (frame == 60) audio_fetch_samples(block.data(), block.size());  // same frame again
    }
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(text, "[audio] f="), 2);
    EXPECT_EQ(count_lines(text,
                          "[audio] f=60 pc=0000 bios=1 banks=0F000/0E000/0C000/08000 cmd=00 rpy=00 "
                          "ring=939 n=56320\n"),
              1)
        << text;
    EXPECT_EQ(count_lines(text, "[audio] f=120 "), 1);
}

TEST_F(AudioTraceLines, nothing_without_the_variable) {
    // SetUp has already started with tracing on, so a second start() is needed after the variable
    // is gone.
    unsetenv("NG_AUDIO_TRACE");
    start();
    testing::internal::CaptureStderr();
    audio_write_command(0x01);
    audio_select_rom(0);
    in(0x0B);
    // Frame 60 is one where the status line would be due.
    cpu_state.cycles = 60 * cycles_per_frame;
    audio_fetch_samples(nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
