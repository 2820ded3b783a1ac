// The SDL side of the front end: window, renderer and streaming texture,
// events, keyboard and controllers, pacing, and the queued audio device.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "frontend/frontend.h"
#include "frontend/frontend_parts.h"

namespace {

// The bytes from one row of the picture to the next. SDL_UpdateTexture steps through the caller's
// 32-bit words by this, so it has to change with screen_width and the texture's pixel format.
constexpr int32_t texture_pitch = screen_width * 4;  // 1280 bytes a row
// SDL reports a stick axis from -32768 to 32767, and the comparisons are strict: a reading of
// 12000 still counts as centred, 12001 as pushed.
constexpr int16_t stick_threshold = 12000;
constexpr size_t audio_chunk_bytes = 16384;
constexpr int32_t scale_max = 64;

// One instance carries everything from sdl_open through each sdl_frame and sdl_queue_audio to
// sdl_close. Null handles and a zero audio_device mean "not there", and the functions test for
// that before use, so missing sound or controllers do not stop the picture. The layer owns every
// handle in it.
struct sdl_record {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t fullscreen = 0;
    uint64_t pace_deadline = 0;
    SDL_GameController* pads[2] = {nullptr, nullptr};
    SDL_AudioDeviceID audio_device = 0;
    SDL_AudioSpec audio_obtained = {};
    SDL_AudioStream* audio_stream = nullptr;
    int32_t playback_started = 0;
    int windowed_w = 0, windowed_h = 0;  // the window's size out of fullscreen
};
sdl_record sdl;

// Keys by scancode: bits ORed into player 1's joystick, or a byte set to
// the key's state.
struct key_binding {
    SDL_Scancode key;
    size_t field;  // offset of the byte in input_state
    uint8_t bit;   // 0: the byte takes the key's state
};
// The bit values are the ones gamepad_to_inputs uses, so a key and a button can drive the same
// input. Only p1 has joystick keys; p2 is filled by the second controller alone.
constexpr key_binding key_bindings[] = {
    {SDL_SCANCODE_UP, offsetof(input_state, p1), 0x01},
    {SDL_SCANCODE_DOWN, offsetof(input_state, p1), 0x02},
    {SDL_SCANCODE_LEFT, offsetof(input_state, p1), 0x04},
    {SDL_SCANCODE_RIGHT, offsetof(input_state, p1), 0x08},
    {SDL_SCANCODE_Z, offsetof(input_state, p1), 0x10},
    {SDL_SCANCODE_X, offsetof(input_state, p1), 0x20},
    {SDL_SCANCODE_C, offsetof(input_state, p1), 0x40},
    {SDL_SCANCODE_V, offsetof(input_state, p1), 0x80},
    {SDL_SCANCODE_1, offsetof(input_state, start1), 0},
    {SDL_SCANCODE_2, offsetof(input_state, start2), 0},
    {SDL_SCANCODE_3, offsetof(input_state, select1), 0},
    {SDL_SCANCODE_5, offsetof(input_state, coin1), 0},
    {SDL_SCANCODE_6, offsetof(input_state, coin2), 0},
    {SDL_SCANCODE_9, offsetof(input_state, service), 0},
    {SDL_SCANCODE_F2, offsetof(input_state, test), 0},
};

// Takes a device index, as the added event gives it. The first empty slot decides the player, so a
// controller plugged in after player 1's was removed becomes player 1 even while player 2 stays.
// With both slots taken the controller is ignored.
void add_controller(int32_t device_index) {
    int slot = sdl.pads[0] == nullptr ? 0 : sdl.pads[1] == nullptr ? 1 : -1;
    if (slot < 0) return;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (pad == nullptr) return;
    sdl.pads[slot] = pad;
    const char* name = SDL_GameControllerName(pad);
    fprintf(stderr, "gamepad: %s is player %d\n", name ? name : "(unnamed)", slot + 1);
}

// The removed event carries an instance id, not the device index of the added event, so each open
// pad is asked for its own id. The loop variable is a reference to the slot, which lets the null
// free it for the next controller.
void remove_controller(SDL_JoystickID instance) {
    for (SDL_GameController*& pad : sdl.pads) {
        if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == instance) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    }
}

void present(const uint32_t* picture) {
    if (sdl.texture) SDL_UpdateTexture(sdl.texture, nullptr, picture, texture_pitch);
    if (sdl.renderer == nullptr) return;
    // The bars around a fullscreen picture are not covered by the copy below; without the clear
    // they could show leftovers of earlier frames.
    SDL_RenderClear(sdl.renderer);
    int w = 0, h = 0;
    // When the size cannot be read, zeros go through picture_rect and give an empty rectangle
    // instead of one made from unset numbers.
    if (SDL_GetRendererOutputSize(sdl.renderer, &w, &h) != 0) w = h = 0;
    present_rect r = picture_rect(w, h, sdl.fullscreen);
    SDL_Rect dest = {r.x, r.y, r.w, r.h};
    if (sdl.texture) SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &dest);
    SDL_RenderPresent(sdl.renderer);
}

void pace() {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    pace_step step = pace_next(sdl.pace_deadline, SDL_GetPerformanceCounter(), freq);
    // The new deadline is stored even when there is no sleep, since the next frame's deadline is
    // counted from it and not from the time of waking.
    sdl.pace_deadline = step.deadline;
    if (step.sleep_ms > 0) SDL_Delay(step.sleep_ms);
}

bool no_display_driver(const char* name) {
    return name && (SDL_strcmp(name, "offscreen") == 0 || SDL_strcmp(name, "dummy") == 0);
}

bool has_value(const char* env) { return env && env[0] != '\0'; }

// What the libraries print on standard error while SDL starts its video,
// held back until the program has said what it makes of the start.
FILE* held_messages = nullptr;

// Points descriptor 2 at a temporary file while SDL_Init runs, because libraries may write there
// without going through stdio. If any step of the set-up fails, SDL starts with standard error as
// it was. Returns SDL_Init's result.
int init_video() {
    // A closed standard error is left alone (the file would take its place).
    FILE* hold = fcntl(STDERR_FILENO, F_GETFD) != -1 ? tmpfile() : nullptr;
    // Anything still buffered must leave before the descriptor changes, or it would land in the
    // held file.
    fflush(stderr);
    const int saved = hold ? dup(STDERR_FILENO) : -1;
    if (saved >= 0 && dup2(fileno(hold), STDERR_FILENO) >= 0) {
        held_messages = hold;
    } else if (hold) {
        fclose(hold);
    }
    const int result = SDL_Init(SDL_INIT_VIDEO);
    // Standard error is put back before returning, so the caller's own message reaches the user
    // ahead of the held text.
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    return result;
}

// Does nothing when nothing is held, so every way out of sdl_open can call it. The file is closed
// after copying, so the text appears once.
void flush_held_messages() {
    if (held_messages == nullptr) return;
    // Descriptor 2 shared this file's offset, which therefore stands at the end of what was
    // written.
    rewind(held_messages);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, held_messages)) > 0) fwrite(buf, 1, n, stderr);
    fclose(held_messages);
    held_messages = nullptr;
}

// Back in a window SDL is told its size again: without a window manager
// it would still take the window for as large as the screen.
void switch_fullscreen() {
    sdl.fullscreen = !sdl.fullscreen;
    if (sdl.window == nullptr) return;
    // The size has to be read before the switch; afterwards it would be the desktop's. A window
    // that opened in fullscreen has its size from sdl_open instead.
    if (sdl.fullscreen) SDL_GetWindowSize(sdl.window, &sdl.windowed_w, &sdl.windowed_h);
    SDL_SetWindowFullscreen(sdl.window, sdl.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!sdl.fullscreen) SDL_SetWindowSize(sdl.window, sdl.windowed_w, sdl.windowed_h);
}

int32_t no_display() {
    fprintf(stderr, "error: no display; run with --headless\n");
    flush_held_messages();
    return -1;
}

}  // namespace

// In a window the picture fills the whole output, whatever its shape. In fullscreen 1920x1080
// gives a width of 4 * 1080 / 3 = 1440 and bars of 240 at each side; 1080x1920 would need 2560, so
// the height becomes 3 * 1080 / 4 = 810, starting at 555. The products are taken in 64 bits so
// that large sizes do not overflow.
present_rect picture_rect(int32_t out_w, int32_t out_h, int32_t fullscreen) {
    if (!fullscreen || out_w <= 0 || out_h <= 0) return {0, 0, out_w, out_h};
    // 4:3 picture: bars at the sides when the output is wider, else above
    // and below.
    const int32_t full_height_width = int32_t(int64_t(4) * out_h / 3);
    if (out_w >= full_height_width)
        return {(out_w - full_height_width) / 2, 0, full_height_width, out_h};
    const int32_t full_width_height = int32_t(int64_t(3) * out_w / 4);
    return {0, (out_h - full_width_height) / 2, out_w, full_width_height};
}

// Turns 0.15 and 0.06 seconds of sound into bytes of the device's own format, since SDL counts its
// queue in those. For 16-bit stereo at 48000 Hz the rate is 192000 bytes a second, and the results
// are 28800 and 11520.
audio_queue_limits audio_limits(uint16_t format, int32_t channels, int32_t freq) {
    const double byte_rate = double(SDL_AUDIO_BITSIZE(format) / 8) * channels * freq;
    return {uint32_t(byte_rate * 0.15), uint32_t(byte_rate * 0.06)};
}

// Moves the deadline on by one frame and tells how long to sleep until it. With freq 1000000 and a
// new deadline 5500 ticks ahead, the sleep is 5 ms; the lost half millisecond does not add up, as
// the deadline itself stays in ticks. A frame late by up to a tenth of a second keeps the
// schedule, so the following frames sleep less and catch up.
pace_step pace_next(uint64_t deadline, uint64_t now, uint64_t freq) {
    deadline += uint64_t(double(freq) / frames_per_second);
    if (deadline > now) return {deadline, uint32_t((deadline - now) * 1000 / freq)};
    if (now - deadline > freq / 10) deadline = now;  // a stall: restart the schedule
    return {deadline, 0};
}

// Bytes without a bit are overwritten, so releasing the key clears them. Joystick bits are only
// ever added: the caller must clear p1 before each reading, or released directions stay pressed.
// Scancodes beyond nkeys count as not pressed.
void keyboard_to_inputs(const uint8_t* keys, int32_t nkeys, input_state* inputs) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(inputs);
    for (const key_binding& b : key_bindings) {
        const uint8_t down = (b.key < nkeys && keys[b.key]) ? 1 : 0;
        if (b.bit == 0) bytes[b.field] = down;
        else if (down) bytes[b.field] |= b.bit;
    }
}

// Only adds to what is already there, so keyboard and controller can be used together. The D-pad
// and the stick are joined per direction, and SDL's vertical axis grows downwards, so left_y =
// -12001 sets 0x01 for up. Opposite directions are not filtered out.
void gamepad_to_inputs(const gamepad_reading* pad, uint8_t* joystick, uint8_t* start, uint8_t* coin,
                       uint8_t* select) {
    if (pad->dpad_up || pad->left_y < -stick_threshold) *joystick |= 0x01;
    if (pad->dpad_down || pad->left_y > stick_threshold) *joystick |= 0x02;
    if (pad->dpad_left || pad->left_x < -stick_threshold) *joystick |= 0x04;
    if (pad->dpad_right || pad->left_x > stick_threshold) *joystick |= 0x08;
    if (pad->a) *joystick |= 0x10;
    if (pad->b) *joystick |= 0x20;
    if (pad->x) *joystick |= 0x40;
    if (pad->y) *joystick |= 0x80;
    *start |= pad->start;
    *coin |= pad->back;
    *select |= pad->left_shoulder;
}

void read_gamepad(SDL_GameController* pad, uint8_t* joystick, uint8_t* start, uint8_t* coin,
                  uint8_t* select) {
    // Reduces each button to exactly 0 or 1, since start, coin and select are ORed whole into
    // their bytes.
    auto button = [pad](SDL_GameControllerButton b) {
        return uint8_t(SDL_GameControllerGetButton(pad, b) ? 1 : 0);
    };
    gamepad_reading r;
    r.left_x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    r.left_y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    r.dpad_up = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    r.dpad_down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    r.dpad_left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    r.dpad_right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    r.a = button(SDL_CONTROLLER_BUTTON_A);
    r.b = button(SDL_CONTROLLER_BUTTON_B);
    r.x = button(SDL_CONTROLLER_BUTTON_X);
    r.y = button(SDL_CONTROLLER_BUTTON_Y);
    r.start = button(SDL_CONTROLLER_BUTTON_START);
    r.back = button(SDL_CONTROLLER_BUTTON_BACK);
    r.left_shoulder = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    gamepad_to_inputs(&r, joystick, start, coin, select);
}

// Returns 0 once window, renderer and texture exist; sound and controllers only cause warnings
// when missing. After a failure past the window's creation, the handles made so far stay in sdl
// until sdl_close.
int32_t sdl_open(const char* title, int32_t scale, int32_t fullscreen) {
    // SIGINT and SIGTERM stay with the program's own quit handling.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a display SDL would try every driver, and the Wayland client
    // library says on its way that XDG_RUNTIME_DIR is not set; the user
    // reads the reason that matters first. A chosen driver skips the check.
    const bool driver_chosen = has_value(getenv("SDL_VIDEODRIVER"));
    if (!driver_chosen && !has_value(getenv("DISPLAY")) && !has_value(getenv("WAYLAND_DISPLAY")))
        return no_display();
    if (init_video() != 0) {
        fprintf(stderr, "error: SDL_Init: %s\n", SDL_GetError());
        flush_held_messages();
        return -1;
    }
    // A display that cannot be reached leaves SDL on a driver that shows
    // nothing; only a user who chose such a driver gets it.
    if (!driver_chosen && no_display_driver(SDL_GetCurrentVideoDriver())) {
        SDL_Quit();
        return no_display();
    }
    flush_held_messages();
    sdl.fullscreen = fullscreen ? 1 : 0;
    // A scale outside 1..64 would make no usable window (or overflow).
    const int32_t used_scale = scale < 1 ? 1 : scale > scale_max ? scale_max : scale;
    // The fullscreen window has its windowed size too, which F11 returns to.
    const int32_t width = screen_width * used_scale, height = screen_height * used_scale;
    const uint32_t flags =
        SDL_WINDOW_RESIZABLE | (sdl.fullscreen ? uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
    sdl.window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, width, height, flags);
    sdl.windowed_w = width;
    sdl.windowed_h = height;
    if (sdl.window == nullptr) {
        fprintf(stderr, "error: cannot create a %dx%d window for --scale %d: %s\n", width,
                height, scale, SDL_GetError());
        return -1;
    }
    // Without GPU support (an X server without GLX) SDL draws in software.
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED);
    if (sdl.renderer == nullptr)
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (sdl.renderer == nullptr) {
        fprintf(stderr, "error: cannot create a renderer for the window: %s\n", SDL_GetError());
        return -1;
    }
    // ARGB8888 describes whole 32-bit words, so the picture's pixels go in without conversion. The
    // texture keeps the machine's resolution, and scaling happens in present.
    sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (sdl.texture == nullptr) {
        fprintf(stderr, "error: cannot create the picture's texture: %s\n", SDL_GetError());
        return -1;
    }
    // The first frame is due one frame period from here, not from the start of the program.
    sdl.pace_deadline = SDL_GetPerformanceCounter();

    // Queue-mode audio, left paused until the queue holds a cushion.
    SDL_AudioSpec wanted = {};
    wanted.freq = audio_sample_rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = nullptr;
    sdl.audio_device = 0;
    // The device may choose another rate, format or channel count, which SDL reports in
    // audio_obtained; the stream below converts to it.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        sdl.audio_device =
            SDL_OpenAudioDevice(nullptr, 0, &wanted, &sdl.audio_obtained,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                    SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (sdl.audio_device == 0) {
        fprintf(stderr, "warning: no sound: %s\n", SDL_GetError());
    } else {
        sdl.audio_stream =
            SDL_NewAudioStream(AUDIO_S16LSB, 2, audio_sample_rate, sdl.audio_obtained.format,
                               sdl.audio_obtained.channels, sdl.audio_obtained.freq);
        if (sdl.audio_stream == nullptr) {
            fprintf(stderr, "warning: no sound: %s\n", SDL_GetError());
            // A device without a converter is of no use, so it is closed, and the zero id makes
            // sdl_queue_audio return at once.
            SDL_CloseAudioDevice(sdl.audio_device);
            sdl.audio_device = 0;
        }
    }

    // SDL also sends added events for controllers already plugged in, so they are opened by
    // sdl_frame's event loop and not here.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        fprintf(stderr, "warning: no gamepads: %s\n", SDL_GetError());
    return 0;
}

// Returns 0 to quit and 1 to go on. A quit returns at once: inputs are not touched, nothing is
// drawn, and later events stay in the queue.
int32_t sdl_frame(const uint32_t* picture, input_state* inputs) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: return 0;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE) return 0;
            if (event.key.keysym.sym == SDLK_F11) switch_fullscreen();
            break;
        case SDL_CONTROLLERDEVICEADDED: add_controller(event.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: remove_controller(event.cdevice.which); break;
        default: break;
        }
    }

    int nkeys = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&nkeys);
    // The keyboard comes first because it overwrites the start, coin and select1 bytes; after the
    // pads it would wipe out their buttons.
    if (keys) keyboard_to_inputs(keys, nkeys, inputs);
    if (sdl.pads[0])
        read_gamepad(sdl.pads[0], &inputs->p1, &inputs->start1, &inputs->coin1, &inputs->select1);
    if (sdl.pads[1])
        read_gamepad(sdl.pads[1], &inputs->p2, &inputs->start2, &inputs->coin2, &inputs->select2);

    // A null picture skips the drawing only; the frame still takes its time in pace.
    if (picture) present(picture);
    pace();
    return 1;
}

int32_t sdl_quit_pending() {
    // SDL_PeepEvents does not collect new events by itself, so without this a fresh key press
    // would go unseen.
    SDL_PumpEvents();
    SDL_Event events[64];
    // Peeking leaves the events queued. An error gives -1, which counts as nothing found here and
    // in the loop below.
    int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT);
    if (n > 0) return 1;
    n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < n; i++)
        if (events[i].key.keysym.sym == SDLK_ESCAPE) return 1;
    return 0;
}

// Converts the frames to the device's format and queues them. Returns quietly when there is no
// device or nothing to play.
void sdl_queue_audio(const stereo_frame* frames, uint64_t n) {
    if (sdl.audio_device == 0) return;
    if (n == 0 || sdl.audio_stream == nullptr || frames == nullptr) return;
    // A frame is 4 bytes and SDL takes an int: 536870911 frames make 2147483644 bytes, the most
    // that fits.
    if (n > uint64_t(INT32_MAX / 4)) return;
    if (SDL_AudioStreamPut(sdl.audio_stream, frames, int(4 * n)) < 0) return;
    // The converter may hold some samples back until more input arrives; they come out with a
    // later call.
    int available = SDL_AudioStreamAvailable(sdl.audio_stream);
    if (available <= 0) return;

    const audio_queue_limits limits = audio_limits(
        sdl.audio_obtained.format, sdl.audio_obtained.channels, sdl.audio_obtained.freq);
    // When sound is made faster than it is played, the backlog would become a growing delay. It is
    // dropped before the new block is added, so the newest sound is kept.
    if (SDL_GetQueuedAudioSize(sdl.audio_device) > limits.clear_above)
        SDL_ClearQueuedAudio(sdl.audio_device);

    // Static to keep the buffer off the stack, which means calls must not overlap. 40000 available
    // bytes pass through it as 16384, 16384 and 7232.
    static uint8_t chunk[audio_chunk_bytes];
    while (available > 0) {
        int want = available < int(audio_chunk_bytes) ? available : int(audio_chunk_bytes);
        int got = SDL_AudioStreamGet(sdl.audio_stream, chunk, want);
        if (got <= 0) break;
        if (SDL_QueueAudio(sdl.audio_device, chunk, uint32_t(got)) != 0) break;
        available -= got;
    }

    // The device opens paused and is started once, when the queue is long enough to ride out
    // uneven frames. Later clears do not pause it again.
    if (!sdl.playback_started && SDL_GetQueuedAudioSize(sdl.audio_device) >= limits.start_at) {
        SDL_PauseAudioDevice(sdl.audio_device, 0);
        sdl.playback_started = 1;
    }
}

// Releases dependants before their owners: SDL frees a renderer's textures along with it, so the
// texture goes first, then the renderer, then the window. SDL_Quit comes last, after every handle
// is gone.
void sdl_close() {
    for (SDL_GameController*& pad : sdl.pads) {
        if (pad) SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    if (sdl.audio_stream) SDL_FreeAudioStream(sdl.audio_stream);
    if (sdl.audio_device != 0) SDL_CloseAudioDevice(sdl.audio_device);
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    SDL_Quit();
    // Back to null handles and a stopped playback flag, so a second close finds nothing to free
    // and a new sdl_open starts afresh.
    sdl = sdl_record{};
}

// A copy taken at the time of the call. The handles still belong to the layer and are no longer
// valid after sdl_close.
sdl_layer_view sdl_layer_state() {
    return {sdl.window,     sdl.audio_device,     sdl.audio_obtained,
            sdl.fullscreen, sdl.playback_started, {sdl.pads[0], sdl.pads[1]}};
}
