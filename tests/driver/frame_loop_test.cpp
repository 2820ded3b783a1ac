// runtime_main from the command line to the shutdown, around stand-ins of the
// other modules that record every call with the cycle counter at the call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/driver/doubles/machine_doubles.h"
#include "tests/driver/rom_fixture.h"

namespace {

const entry_table_row some_rows[] = {{0xC00100, nullptr}, {0xC00200, nullptr}, {0xC00300, nullptr}};

// The calls of a power-on reset, in the order the driver must make them. They come after the
// outputs are opened and before the first frame, with cpu_reset last.
const std::vector<std::string> reset_chain = {
    "bus_reset",        "video_reset", "palette_select_bank", "fix_select_system",
    "audio_select_rom", "audio_reset", "cpu_reset",
};

// One frame is 264 lines of 768 cycles. Line j starts at (j + 16) * 768 cycles into the frame, so
// the lines run from -16 to 247.
constexpr int64_t frame_cycles = 202752;

struct FrameLoop : testing::Test {
    // One ROM set serves the whole suite: it is written once before the first test, and the tests
    // only pass its path on.
    static std::unique_ptr<temp_dir> roms;
    std::string err;
    temp_dir out;

    static void SetUpTestSuite() {
        roms = std::make_unique<temp_dir>();
        write_rom_set(*roms);
    }
    static void TearDownTestSuite() { roms.reset(); }

    void SetUp() override {
        doubles::reset();
        // A run without frames hands this buffer to the front end at shutdown, and the tests
        // expect its first pixel to be 0. Pixels left by an earlier test would break that.
        memset(frame_buffer, 0, sizeof frame_buffer);
    }

    // Puts the program name and the ROM path before the given arguments, calls runtime_main and
    // returns its status. The text written to stderr replaces err, so it holds the last run only.
    int run(std::vector<std::string> args, const entry_table_row* rows = some_rows,
            uint64_t count = 3) {
        args.insert(args.begin(), {"quillon", "--rom-path", roms->path});
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change after this loop.
        // With {"--frames", "0"} argc is 5, and argv has a sixth entry, the closing null pointer
        // that argc does not count.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        int status = runtime_main(static_cast<int32_t>(args.size()), argv.data(),
                                  &varnock_descriptor, rows, count);
        err = testing::internal::GetCapturedStderr();
        return status;
    }
};

std::unique_ptr<temp_dir> FrameLoop::roms;

// Joins the lists in order, so that an expected call log can take in reset_chain as one piece.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Pins the whole call log of a run with no frames, where the single frontend_frame is the one made
// by the shutdown. Most optional outputs are switched on, so their place in the order is checked
// too.
TEST_F(FrameLoop, SetUpResetAndShutdownInOrder) {
    temp_dir files;
    ASSERT_EQ(run({"--frames", "0", "--mute", "--wav", files.file("a.wav"), "--dump-misses",
                   files.file("m.txt"), "--headless", "--scale", "2"}),
              0);
    std::vector<std::string> expected = concat({
        {"frontend_preinit", "bus_init", "io_reset", "gfx_decode", "audio_init", "dispatch_init",
         "set_verify", "frontend_open", "frontend_mute", "wav_open"},
        reset_chain,
        {"frontend_frame", "print_stats", "dump_misses", "frontend_close", "gfx_free",
         "audio_shutdown"},
    });
    EXPECT_EQ(doubles::names(), expected);
    EXPECT_EQ(err, "[quillon] varnock: 3 recompiled entry points\n");
    EXPECT_EQ(doubles::calls_named("io_reset")[0].arg, 1);
    EXPECT_EQ(doubles::calls_named("gfx_decode")[0].arg, 0x1000000);  // the descriptor's C-ROM size
    EXPECT_EQ(doubles::calls_named("audio_init")[0].arg, 2);          // two V-ROMs
    // The argument packs the row count times two plus a low bit for interpreter only: three rows
    // without --interp give 6.
    EXPECT_EQ(doubles::calls_named("dispatch_init")[0].arg, 3 * 2 + 0);
    EXPECT_EQ(doubles::calls_named("set_verify")[0].arg, 0);
    // The argument is the scale times eight plus flag bits. Headless adds 2, so scale 2 gives 18.
    EXPECT_EQ(doubles::calls_named("frontend_open")[0].arg, 2 * 8 + 2);  // scale 2, headless
    // Power-on: the counter and the frame start at zero, the reset pending.
    EXPECT_EQ(doubles::calls_named("cpu_reset")[0].cycles, 0);
    EXPECT_EQ(pending_irq, irq_reset);
    // With the counter at zero the deadline is the watchdog period itself, 1622015 cycles.
    EXPECT_EQ(watchdog_deadline, 1622015);
    EXPECT_EQ(frame_start_cycle, 0);
    // The shutdown hands over the (still blank) frame buffer.
    EXPECT_EQ(doubles::pictures_seen, (std::vector<int64_t>{0}));
}

// The calls for muting, the WAV file and the miss file must be missing from the log when their
// options are not given, not merely be made with an empty argument.
TEST_F(FrameLoop, OptionalCallsOnlyWhenAsked) {
    ASSERT_EQ(run({"--frames", "0", "--verify", "--fullscreen", "--record", "x.mp4"}), 0);
    std::vector<std::string> names = doubles::names();
    for (const char* absent : {"frontend_mute", "wav_open", "dump_misses"})
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    EXPECT_EQ(doubles::calls_named("set_verify")[0].arg, 1);
    // Without --scale the scale is 3. The 4 and the 1 are the bits for --fullscreen and --record,
    // which gives 29 in all.
    EXPECT_EQ(doubles::calls_named("frontend_open")[0].arg, 3 * 8 + 4 + 1);
}

// An empty table has the same effect as --interp: the banner says interpreter only and the low bit
// of the dispatch_init argument is set. Three rows give 6 or 7, no rows give 1.
TEST_F(FrameLoop, BannerAndInterpreterOnly) {
    const struct {
        std::vector<std::string> args;
        uint64_t count;
        std::string banner;
        int64_t dispatch_arg;
    } rows[] = {
        {{}, 3, "[quillon] varnock: 3 recompiled entry points\n", 6},
        {{"--interp"}, 3, "[quillon] varnock: 3 recompiled entry points, interpreter only\n", 7},
        {{}, 0, "[quillon] varnock: 0 recompiled entry points, interpreter only\n", 1},
    };
    for (const auto& r : rows) {
        // The log grows from run to run, so without this the [0] below would go on showing the
        // first row's call.
        doubles::reset();
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"--frames", "0"});
        ASSERT_EQ(run(args, some_rows, r.count), 0);
        EXPECT_EQ(err, r.banner);
        EXPECT_EQ(doubles::calls_named("dispatch_init")[0].arg, r.dispatch_arg);
    }
}

TEST_F(FrameLoop, FailingOutputsEndWithStatusOne) {
    // The front end is closed again, so an encoder it started is waited for;
    // nothing runs and nothing else is shut down.
    doubles::frontend_open_result = -1;
    // There is no --frames here, so only the failed open ends this run: the frame count has no
    // limit and the front end never reports a quit.
    EXPECT_EQ(run({"--wav", "a.wav", "--record", "x.mp4"}), 1);
    EXPECT_EQ(err, "");
    std::vector<std::string> names = doubles::names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"frontend_open", "frontend_close"}));

    // Also puts frontend_open_result back to its default. Otherwise the run would stop there again
    // and never reach wav_open.
    doubles::reset();
    doubles::wav_open_result = -1;
    EXPECT_EQ(run({"--wav", "a.wav", "--record", "x.mp4"}), 1);
    EXPECT_EQ(err, "");
    names = doubles::names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"wav_open", "frontend_close"}));
}

// An output that cannot be written (the miss file, or the recording or WAV
// file that the front end closes) does not stop the shutdown, and the run
// ends with status 1.
TEST_F(FrameLoop, FailedOutputsEndWithStatusOne) {
    const struct {
        const char* name;
        int dump_misses_result;
        int32_t frontend_close_result;
        int status;
    } rows[] = {
        {"all written", 0, 0, 0},
        {"miss file", -1, 0, 1},
        {"front end", 0, -1, 1},
    };
    // The status turns to 1 when either result is negative, while the log must still end with
    // audio_shutdown, the last step of the shutdown.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        doubles::reset();
        doubles::dump_misses_result = r.dump_misses_result;
        doubles::frontend_close_result = r.frontend_close_result;
        EXPECT_EQ(run({"--frames", "1", "--headless", "--dump-misses", "m.txt"}), r.status);
        EXPECT_EQ(doubles::names().back(), "audio_shutdown");
    }
}

// Follows one frame through the log: when each line is drawn, which targets execute_until gets,
// and what comes after the last line. The default execute_until lands exactly on each target, so
// the recorded cycles equal the planned ones.
TEST_F(FrameLoop, LineTimingOfOneFrame) {
    // Below the block size of 4096, so the count must reach frontend_audio unchanged.
    doubles::samples_per_frame = 917;
    ASSERT_EQ(run({"--frames", "1", "--headless"}), 0);
    // Each visible line is drawn once the 68000 has reached its first cycle.
    auto lines = doubles::calls_named("render_line");
    ASSERT_EQ(lines.size(), 224u);
    for (int j = 0; j < 224; ++j) {
        EXPECT_EQ(lines[j].arg, j);
        EXPECT_EQ(lines[j].cycles, 12288 + j * 768) << "line " << j;
    }
    auto vblank = doubles::calls_named("video_vblank");
    ASSERT_EQ(vblank.size(), 1u);
    EXPECT_EQ(vblank[0].cycles, 184894);
    // Targets: every line start from -15 on, VBLANK, the frame's end.
    std::vector<int64_t> targets;
    for (const auto& c : doubles::calls_named("execute_until")) targets.push_back(c.arg);
    std::vector<int64_t> expected;
    for (int j = -15; j <= 247; ++j) {
        expected.push_back((j + 16) * 768);
        if (j == 224) expected.push_back((j + 16) * 768 + 574);
    }
    expected.push_back(frame_cycles);
    EXPECT_EQ(targets, expected);
    EXPECT_EQ(frame_start_cycle, frame_cycles);
    EXPECT_EQ(cpu_state.cycles, frame_cycles);

    // After the lines: sound of the frame, then the shutdown.
    std::vector<std::string> tail = doubles::names();
    // Keeps the last nine names, from the execute_until that finishes the frame to the end of the
    // log.
    tail.erase(tail.begin(), tail.end() - 9);
    EXPECT_EQ(tail, (std::vector<std::string>{"execute_until", "audio_sync", "audio_fetch_samples",
                                              "frontend_audio", "frontend_frame", "print_stats",
                                              "frontend_close", "gfx_free", "audio_shutdown"}));
    EXPECT_EQ(doubles::calls_named("audio_fetch_samples")[0].arg, 4096);
    EXPECT_EQ(doubles::calls_named("frontend_audio")[0].arg, 917);
    // No picture at the first frame's start; the shutdown hands frame 0's.
    EXPECT_EQ(doubles::pictures_seen, (std::vector<int64_t>{-1, 0xFF000000}));
}

TEST_F(FrameLoop, NeverMoreSamplesThanTheBlockHolds) {
    doubles::samples_per_frame = 5000;
    ASSERT_EQ(run({"--frames", "1", "--headless"}), 0);
    EXPECT_EQ(doubles::calls_named("frontend_audio")[0].arg, 4096);
}

// When the last line is run, frame_start_cycle must already hold the start of the next frame.
// During the line before, it must still hold the old one.
TEST_F(FrameLoop, FrameStartMovesBeforeTheLastLineRuns) {
    std::vector<std::pair<int64_t, int64_t>> seen;  // target, frame start
    // Replaces the default, so it has to move the counter itself. It notes frame_start_cycle
    // first, as it stands when the driver makes the call.
    doubles::execute = [&seen](int64_t target) {
        seen.emplace_back(target, frame_start_cycle);
        cpu_state.cycles = target;
    };
    ASSERT_EQ(run({"--frames", "2", "--headless"}), 0);
    const int64_t last_line = 263 * 768;
    int checked = 0;
    for (auto [target, start] : seen) {
        // The minus one counts a frame's end as part of that frame: target 202752 gives frame 0,
        // not 1.
        int64_t frame = (target - 1) / frame_cycles;
        if (target % frame_cycles == last_line) {
            EXPECT_EQ(start, frame * frame_cycles);
            ++checked;
        }
        if (target % frame_cycles == 0) {
            EXPECT_EQ(start, target);
            ++checked;
        }
    }
    // Two frames with two matching targets each. The count makes sure that both conditions were
    // really met and the loop did not pass without checking.
    EXPECT_EQ(checked, 4);
}

// Covers how a run ends, by its frame count or by a quit from the front end, and which pictures
// are handed over. Each frame starts with a frontend_frame call that carries the picture of the
// frame before, and the shutdown hands over the latest one once more. After results 1, 1, 0 two
// frames have run, and frame 1's picture appears twice: at the quitting call and at shutdown.
TEST_F(FrameLoop, FramesCountAndPictures) {
    const struct {
        std::vector<std::string> args;
        std::vector<int32_t> frame_results;
        int64_t frames_run;
        std::vector<int64_t> pictures;
    } rows[] = {
        {{"--frames", "0"}, {}, 0, {0}},
        {{"--frames", "none"}, {}, 0, {0}},
        {{"--frames", "1"}, {}, 1, {-1, 0xFF000000}},
        {{"--frames", "3"}, {}, 3, {-1, 0xFF000000, 0xFF000001, 0xFF000002}},
        {{}, {0}, 0, {-1, 0}},  // quit on the first call
        {{"--frames", "9"}, {1, 1, 0}, 2, {-1, 0xFF000000, 0xFF000001, 0xFF000001}},
        {{"--frames", "-5"}, {1, 1, 1, 0}, 3, {-1, 0xFF000000, 0xFF000001, 0xFF000002, 0xFF000002}},
        {{}, {1, 0x100}, 1, {-1, 0xFF000000, 0xFF000000}},  // only the low byte counts
    };
    for (const auto& r : rows) {
        doubles::reset();
        // SetUp runs once for the whole table, so the picture of the row before must be wiped here
        // for rows that expect a first pixel of 0.
        memset(frame_buffer, 0, sizeof frame_buffer);
        doubles::frame_results = r.frame_results;
        ASSERT_EQ(run(r.args), 0);
        SCOPED_TRACE(r.frames_run);
        EXPECT_EQ(frame_start_cycle, r.frames_run * frame_cycles);
        EXPECT_EQ(cpu_state.cycles, r.frames_run * frame_cycles);
        // Sound and inputs are handled once per frame that ran. A frame start that reports a quit
        // adds neither.
        EXPECT_EQ(static_cast<int64_t>(doubles::calls_named("audio_sync").size()), r.frames_run);
        EXPECT_EQ(static_cast<int64_t>(doubles::inputs_seen.size()), r.frames_run);
        EXPECT_EQ(doubles::pictures_seen, r.pictures);
        if (r.frames_run == 0) {
            EXPECT_TRUE(doubles::calls_named("execute_until").empty());
        }
        EXPECT_EQ(doubles::names().back(), "audio_shutdown");
    }
}

// Screenshots follow the frame number first and the order on the command line second: 1:c is given
// first but written last. A failed write does not hold back the later ones, but it does make the
// status 1.
TEST_F(FrameLoop, Screenshots) {
    temp_dir shots;
    std::string a = shots.file("a.png"), b = shots.file("b.png"), c = shots.file("c.png");
    std::string bad = shots.file("no/such/dir.png");
    ASSERT_EQ(
        run({"--frames", "2", "--headless", "--screenshot", "1:" + c, "--screenshot", "0:" + a,
             "--screenshot", "0:" + bad, "--screenshot", "0:" + b, "--screenshot", "5:never.png"}),
        1);
    EXPECT_EQ(err,
              "[quillon] varnock: 3 recompiled entry points\n"
              "[quillon] frame 0 -> " +
                  a +
                  "\n"
                  "error: cannot write " +
                  bad +
                  "\n"
                  "[quillon] frame 0 -> " +
                  b +
                  "\n"
                  "[quillon] frame 1 -> " +
                  c +
                  "\n"
                  // A frame that never ran is named at the end.
                  "error: never.png not written: frame 5 never ran\n");
    // Each holds the picture drawn during its own frame.
    EXPECT_EQ(doubles::screenshot_pixels,
              (std::vector<int64_t>{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000001}));
    // Screenshots come after the frame's sound.
    std::vector<std::string> order = doubles::names({"frontend_audio", "png_write"});
    EXPECT_EQ(order, (std::vector<std::string>{"frontend_audio", "png_write", "png_write",
                                               "png_write", "frontend_audio", "png_write"}));
}

// Screenshots of frames that never ran, after a quit or before frame 0, are
// named and fail the run; one that was written does not.
TEST_F(FrameLoop, ScreenshotsOfFramesThatNeverRan) {
    temp_dir shots;
    const struct {
        std::vector<std::string> args;
        std::vector<int32_t> frame_results;
        int status;
        std::string tail;
    } rows[] = {
        {{"--screenshot", "0:" + shots.file("a.png")}, {1, 0}, 0, ""},
        {{"--screenshot", "1:x.png", "--screenshot", "0:" + shots.file("a.png")},
         {1, 0},
         1,
         "error: x.png not written: frame 1 never ran\n"},
        {{"--screenshot", "-1:n.png", "--screenshot", "3:y.png"},
         {1, 1},
         1,
         "error: n.png not written: frame -1 never ran\nerror: y.png not written: frame 3 "
         "never ran\n"},
    };
    for (const auto& r : rows) {
        doubles::reset();
        doubles::frame_results = r.frame_results;
        std::vector<std::string> args{"--headless", "--frames", "2"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(run(args), r.status) << err;
        // The banner comes first, so the search finds the line break before the first error, and
        // adding one skips it. Without an error, npos + 1 wraps to 0 and tail is the whole text,
        // which is why the next line compares an empty string in that case.
        const std::string tail = err.substr(err.find("\nerror:") + 1);
        EXPECT_EQ(err.find("\nerror:") == std::string::npos ? "" : tail, r.tail);
    }
}

TEST_F(FrameLoop, InputScriptRowsReachThePorts) {
    temp_dir files;
    // The range covers frames 1 and 2. The single number covers six frames, 2 to 7, so start stays
    // pressed to the end of this run.
    files.write_text("s.txt", "1-2 a\n2 start\n");
    ASSERT_EQ(run({"--frames", "4", "--headless", "--input", files.file("s.txt")}), 0);
    ASSERT_EQ(doubles::inputs_seen.size(), 4u);
    const uint8_t p1[] = {0, 0x10, 0x10, 0};
    const uint8_t start[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(doubles::inputs_seen[i].p1, p1[i]) << i;
        EXPECT_EQ(doubles::inputs_seen[i].start1, start[i]) << i;
    }
}

// The script's buttons are ORed into those of the window: 0x11 with b (0x20) gives 0x31, and 0x80
// with p2up (0x01) gives 0x81. Frame 2 lies outside the row and must show the window's state
// alone, so nothing the script added may stick.
TEST_F(FrameLoop, WindowButtonsStayWhenTheScriptAddsSome) {
    temp_dir files;
    files.write_text("s.txt", "0-1 b+p2up+coin\n");
    doubles::window_inputs = {0x11, 0x80, 1, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(run({"--frames", "3", "--headless", "--input", files.file("s.txt")}), 0);
    ASSERT_EQ(doubles::inputs_seen.size(), 3u);
    const input_state both = {0x31, 0x81, 1, 0, 0, 0, 1, 0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const input_state& expected = i < 2 ? both : doubles::window_inputs;
        EXPECT_EQ(memcmp(&doubles::inputs_seen[i], &expected, sizeof expected), 0) << i;
    }
}

TEST_F(FrameLoop, ScriptErrorsComeBeforeAnyRomFile) {
    temp_dir files;
    files.write_text("s.txt", "0 a\n0 jump\n");
    // The second --rom-path names a directory that holds only the script. The script's error must
    // still be the only message, and the log must stop before any module is set up.
    EXPECT_EQ(run({"--input", files.file("s.txt"), "--rom-path", files.path}), 1);
    EXPECT_EQ(err, files.file("s.txt") + ":2: unknown button 'jump'\n");
    EXPECT_EQ(doubles::names(), (std::vector<std::string>{"frontend_preinit"}));
}

// Twenty frames are 4055040 cycles, room for two expiries but not for a third at 4866045. The
// resets must fall on the exact deadline: 1622015 is one cycle before the end of the eighth frame,
// so rounding to a line start would show.
TEST_F(FrameLoop, WatchdogResetsAProgramThatNeverKicks) {
    ASSERT_EQ(run({"--frames", "20", "--headless"}), 0);
    auto resets = doubles::calls_named("cpu_reset");
    ASSERT_EQ(resets.size(), 3u);  // power-on, then every 1622015 cycles
    EXPECT_EQ(resets[0].cycles, 0);
    EXPECT_EQ(resets[1].cycles, 1622015);
    EXPECT_EQ(resets[2].cycles, 2 * 1622015);
    // Frame timing goes on unbroken.
    EXPECT_EQ(frame_start_cycle, 20 * frame_cycles);
    auto lines = doubles::calls_named("render_line");
    ASSERT_EQ(lines.size(), 20u * 224);
    // k / 224 is the frame a draw belongs to. A reset must not shift any line, neither in its own
    // frame nor in later ones.
    for (size_t k = 0; k < lines.size(); ++k)
        ASSERT_EQ(lines[k].cycles,
                  static_cast<int64_t>(k / 224) * frame_cycles + 12288 + lines[k].arg * 768);
    auto vblanks = doubles::calls_named("video_vblank");
    for (size_t f = 0; f < vblanks.size(); ++f)
        EXPECT_EQ(vblanks[f].cycles, static_cast<int64_t>(f) * frame_cycles + 184894);
}

// The kicks are 202752 cycles apart, well within the watchdog's 1622015, while the whole run lasts
// longer than that period. The only cpu_reset is therefore the one at power-on.
TEST_F(FrameLoop, ProgramThatKicksEveryFrameIsNeverReset) {
    // The kick: a byte write to the watchdog address as line 0 begins.
    doubles::execute = [](int64_t target) {
        cpu_state.cycles = target;
        if ((target - frame_start_cycle) == 12288) watchdog_kick();
    };
    ASSERT_EQ(run({"--frames", "40", "--headless"}), 0);
    EXPECT_EQ(doubles::calls_named("cpu_reset").size(), 1u);
    EXPECT_EQ(watchdog_deadline, 39 * frame_cycles + 12288 + 1622015);
}

}  // namespace
