// The SDL layer on SDL's dummy video and audio drivers: opening, events,
// the audio queue, controllers through SDL's virtual joysticks.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/frontend_parts.h"

namespace {

// Each test gets a front end of its own, opened at scale 1, windowed, not headless and without
// recording. Events, pads and queued sound therefore start fresh for each test.
class SdlLayer : public testing::Test {
protected:
    void SetUp() override {
        // SDL reads both variables when its subsystems start, so they must be set before
        // frontend_open. The last argument 1 also replaces a driver already set in the caller's
        // environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(frontend_open("test", 1, 0, 0, nullptr), 0);
    }
    void TearDown() override { frontend_close(); }

    // The device as the program wants it, or a reason to skip.
    static bool device_is_s16_stereo_55555() {
        // The tests that count queued bytes rely on this format: two 16-bit channels make 4 bytes
        // per sample frame. With another format their expected sizes would not hold, so they skip.
        sdl_layer_view s = sdl_layer_state();
        return s.audio_device != 0 && s.audio_obtained.freq == 55555 &&
               s.audio_obtained.format == AUDIO_S16LSB && s.audio_obtained.channels == 2;
    }

    // Sends a key down and no key up, so each call counts as one press. SDL_PushEvent copies the
    // event, which lets it live on the stack.
    static void push_key(SDL_Keycode key, SDL_Scancode code) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    }
};

TEST_F(SdlLayer, OpensWindowAndLeavesTheSoundDevicePaused) {
    sdl_layer_view s = sdl_layer_state();
    EXPECT_NE(s.window, nullptr);
    ASSERT_NE(s.audio_device, 0u) << SDL_GetError();
    EXPECT_EQ(SDL_GetAudioDeviceStatus(s.audio_device), SDL_AUDIO_PAUSED);
    EXPECT_EQ(s.fullscreen, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(s.window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 224);
    input_state in = {};
    // A null picture must be accepted, since a frame loop asks for input before it has drawn
    // anything. The second call passes a full picture of 320 * 224 pixels.
    EXPECT_EQ(frontend_frame(nullptr, &in), 1);
    std::vector<uint32_t> picture(320 * 224, 0xFF00FF00u);
    EXPECT_EQ(frontend_frame(picture.data(), &in), 1);
}

TEST_F(SdlLayer, PlaybackStartsWithTheFourthFrameOf939Values) {
    if (!device_is_s16_stereo_55555())
        GTEST_SKIP() << "the dummy audio device did not take 55555 Hz S16 stereo";
    const SDL_AudioDeviceID dev = sdl_layer_state().audio_device;
    std::vector<stereo_frame> block(939, stereo_frame{100, -100});
    // One block is 939 * 4 = 3756 bytes, and each entry is the total after that many blocks. The
    // fourth, 15024, is not compared, because playback has begun by then and may already have
    // drained part of the queue.
    const uint32_t want_queued[] = {3756, 7512, 11268, 15024};
    for (int frame = 0; frame < 4; frame++) {
        // Still paused before the fourth block, with 11268 bytes queued, so playback must start
        // somewhere above 11268 and at or below 15024 bytes.
        EXPECT_EQ(SDL_GetAudioDeviceStatus(dev), SDL_AUDIO_PAUSED) << "before frame " << frame;
        frontend_audio(block.data(), block.size());
        if (frame < 3) {
            EXPECT_EQ(SDL_GetQueuedAudioSize(dev), want_queued[frame]) << "frame " << frame;
        }
    }
    EXPECT_EQ(sdl_layer_state().playback_started, 1);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(dev), SDL_AUDIO_PLAYING);
}

TEST_F(SdlLayer, BacklogAboveThresholdIsDroppedBeforeQueuing) {
    if (!device_is_s16_stereo_55555())
        GTEST_SKIP() << "the dummy audio device did not take 55555 Hz S16 stereo";
    const SDL_AudioDeviceID dev = sdl_layer_state().audio_device;
    std::vector<stereo_frame> block(4096, stereo_frame{1, 2});  // 16384 bytes
    // One block of 16384 bytes is more than the 15024 that start playback, so a single call gets
    // past the start. Later calls then do not unpause the device again.
    frontend_audio(block.data(), block.size());
    ASSERT_EQ(sdl_layer_state().playback_started, 1);
    // Hold the device so nothing drains; the queue then only grows by our calls.
    SDL_PauseAudioDevice(dev, 1);
    SDL_ClearQueuedAudio(dev);
    // The third call finds 32768 bytes, which is not above 33333, and adds its block to make
    // 49152. The fourth finds 49152, drops it all and queues its own 16384, so the newest block is
    // never the one lost.
    const uint32_t want[] = {16384, 32768, 49152, 16384, 32768};  // 49152 > 33333: cleared first
    for (uint32_t w : want) {
        frontend_audio(block.data(), block.size());
        EXPECT_EQ(SDL_GetQueuedAudioSize(dev), w);
    }
}

TEST_F(SdlLayer, MutedQueuesNothingButTheWavFileGetsEverySample) {
    const SDL_AudioDeviceID dev = sdl_layer_state().audio_device;
    if (dev == 0) GTEST_SKIP() << "no dummy audio device";
    frontend_mute();
    char name[] = "/tmp/quillon-mute-XXXXXX.wav";
    // The 4 is the length of the ".wav" suffix that mkstemps must leave alone. Only the unique
    // name is needed, so the descriptor is closed before wav_open opens the file by path.
    int fd = mkstemps(name, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(wav_open(name), 0);
    std::vector<stereo_frame> block(4096, stereo_frame{7, 8});
    for (int i = 0; i < 5; i++) frontend_audio(block.data(), block.size());
    // Five blocks come to 81920 bytes, far more than playback needs to start, so an empty queue
    // and a paused device can only come from muting.
    EXPECT_EQ(SDL_GetQueuedAudioSize(dev), 0u);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(dev), SDL_AUDIO_PAUSED);
    wav_finish();
    FILE* f = fopen(name, "rb");
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_END);
    // A 44-byte header and 5 * 16384 bytes of samples, 81964 in all. wav_finish has to run first,
    // or the size on disk might not be final.
    EXPECT_EQ(ftell(f), 44 + 5 * 16384);
    fclose(f);
    unlink(name);
}

TEST_F(SdlLayer, QuitAndEscapeEndTheRunBeforeInputIsRead) {
    struct row {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; push_key is
        // static, so they can call it without the fixture object.
        void (*push)();
    };
    const row rows[] = {
        {"window closed",
         [] {
             SDL_Event e = {};
             e.type = SDL_QUIT;
             SDL_PushEvent(&e);
         }},
        {"Escape", [] { push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }},
        {"F11 then Escape",
         [] {
             // Both keys are in the queue before the frame runs, so handling F11 must not end the
             // event loop before Escape is seen.
             push_key(SDLK_F11, SDL_SCANCODE_F11);
             push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
         }},
    };
    for (const row& r : rows) {
        r.push();
        input_state in = {};
        EXPECT_EQ(frontend_frame(nullptr, &in), 0) << r.what;
        // The events are gone: the next frame goes on.
        EXPECT_EQ(frontend_frame(nullptr, &in), 1) << r.what;
    }
}

TEST_F(SdlLayer, F11FlipsFullscreenOnEveryKeyDown) {
    std::vector<uint32_t> picture(320 * 224, 0xFF0000FFu);
    input_state in = {};
    // The run opens windowed, so the first press gives 1, the second 0 and the third 1.
    const int32_t want[] = {1, 0, 1};
    for (int32_t w : want) {
        push_key(SDLK_F11, SDL_SCANCODE_F11);
        EXPECT_EQ(frontend_frame(picture.data(), &in), 1);
        EXPECT_EQ(sdl_layer_state().fullscreen, w);
    }
}

// Controllers: SDL's virtual joysticks, typed as game controllers.
class Gamepads : public SdlLayer {
protected:
    void SetUp() override {
        // The dummy window never has keyboard focus, and SDL drops presses of
        // an unfocused program unless told otherwise.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        // Runs last because it opens SDL, and the variable above must be in place by then.
        SdlLayer::SetUp();
    }
    static int attach(const char* name) {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Axis and button counts cover SDL's whole controller enums, so the tests can use the
        // SDL_CONTROLLER_ constants directly as joystick indices. The result is a device index, or
        // negative on failure.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        return SDL_JoystickAttachVirtualEx(&desc);
    }
    // Runs one frame, returning the record and what was printed.
    static input_state frame(std::string* printed) {
        input_state in = {};
        // The capture surrounds just this one call, so the tests can compare the whole text
        // exactly, including that nothing was printed.
        testing::internal::CaptureStderr();
        frontend_frame(nullptr, &in);
        *printed = testing::internal::GetCapturedStderr();
        return in;
    }
};

TEST_F(Gamepads, SlotsFillInOrderAndAFreedSlotIsTakenFirst) {
    const int first = attach("pad one");
    if (first < 0 || !SDL_IsGameController(first))
        GTEST_SKIP() << "a virtual joystick cannot be opened as a game controller here: "
                     << SDL_GetError();
    std::string printed;
    frame(&printed);
    EXPECT_EQ(printed, "gamepad: pad one is player 1\n");

    const int second = attach("pad two");
    frame(&printed);
    EXPECT_EQ(printed, "gamepad: pad two is player 2\n");

    const int third = attach("pad three");  // both slots taken: ignored
    frame(&printed);
    EXPECT_EQ(printed, "");
    ASSERT_GE(third, 0);

    // Buttons and sticks of each pad reach its own player.
    ASSERT_GE(second, 0);
    ASSERT_NE(sdl_layer_state().pads[1], nullptr);
    // The virtual setters take the joystick beneath the controller. Going through pads[1] also
    // proves that the second slot holds the pad whose input is read as player 2.
    SDL_Joystick* two = SDL_GameControllerGetJoystick(sdl_layer_state().pads[1]);
    SDL_JoystickSetVirtualButton(two, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(two, SDL_CONTROLLER_BUTTON_START, 1);
    // One step past the dead zone: -12001 counts as up (0x01), and with A (0x10) gives 0x11. At
    // -12000 below, up is released and 0x10 remains, since A is still held.
    SDL_JoystickSetVirtualAxis(two, SDL_CONTROLLER_AXIS_LEFTY, -12001);
    input_state in = frame(&printed);
    EXPECT_EQ(in.p1, 0);
    EXPECT_EQ(in.p2, 0x11);
    EXPECT_EQ(in.start2, 1);
    EXPECT_EQ(in.start1, 0);
    SDL_JoystickSetVirtualAxis(two, SDL_CONTROLLER_AXIS_LEFTY, -12000);
    SDL_JoystickSetVirtualButton(two, SDL_CONTROLLER_BUTTON_BACK, 1);
    in = frame(&printed);
    EXPECT_EQ(in.p2, 0x10);
    EXPECT_EQ(in.coin2, 1);

    // Player 1's pad goes; the next one plugged in becomes player 1.
    sdl_layer_view before = sdl_layer_state();
    SDL_JoystickDetachVirtual(first);
    frame(&printed);
    sdl_layer_view after = sdl_layer_state();
    // The slot stays empty although pad three is still plugged in, and pad two is not moved up.
    // Only a pad that arrives later takes the free slot.
    EXPECT_EQ(after.pads[0], nullptr);
    EXPECT_EQ(after.pads[1], before.pads[1]);
    attach("pad four");
    frame(&printed);
    EXPECT_EQ(printed, "gamepad: pad four is player 1\n");
    EXPECT_NE(sdl_layer_state().pads[0], nullptr);
}

TEST(HeadlessFrontEnd, NeverTouchesSdl) {
    ASSERT_EQ(frontend_open("test", 3, 0, 1, nullptr), 0);
    std::vector<stereo_frame> block(939);
    std::vector<uint32_t> picture(320 * 224);
    for (int i = 0; i < 3; i++) {
        input_state in = {};
        EXPECT_EQ(frontend_frame(i ? picture.data() : nullptr, &in), 1);
        frontend_audio(block.data(), block.size());
    }
    // A zero mask means no subsystem is running. In a shared test process this also needs the
    // frontend_close of earlier tests to have shut SDL down.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    frontend_close();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

}  // namespace
