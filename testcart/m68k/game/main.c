/* Test game: interrupts, the frame loop, inputs, scenes and sound. */
#include "../common/tiles.h"
#include "game.h"
#include "video.h"

/* Volatile because the interrupt changes it while wait_vblank polls it. */
volatile u32 vblank_count;
u32 frame_count;
u32 scene_frame;
int scene;
struct input_snapshot input;
struct calendar clock;
volatile int raster_active;
u16 mode_bits = ANIM_SPEED << 8;

static int tune_playing;

void game_on_vblank(void) {
    vblank_count++;
    if (raster_active) raster_vblank();
}

void game_on_timer(void) {
    if (raster_active) raster_line();
}

/* Takes the count on entry, so it waits for a VBLANK still to come. The loop is needed because a
   timer interrupt also ends the stop instruction without changing the count. */
static void wait_vblank(void) {
    u32 seen = vblank_count;
    while (vblank_count == seen) __asm__ volatile("stop #0x2000");
}

struct scene_entry {
    void (*enter)(void);
    void (*frame)(void);
    void (*leave)(void);
    const char* name;
};

static void nothing(void) {}

/* Indexed by scene number. Names are padded to eight characters so that each one covers the one
   before it. */
static const struct scene_entry scenes[SCENE_COUNT] = {
    {scene_sprites_enter, scene_sprites_frame, nothing, "SPRITES "},
    {scene_crowd_enter, scene_crowd_frame, nothing, "CROWD   "},
    {scene_raster_enter, scene_raster_frame, scene_raster_leave, "RASTER  "},
    {scene_palettes_enter, scene_palettes_frame, scene_palettes_leave, "PALETTES"},
};

static void enter_scene(int next) {
    /* The old scene must leave while its index is still current, and the caption row is cleared
       before enter writes a new caption there. */
    scenes[scene].leave();
    sprite_hide_all();
    scene = next;
    scene_frame = 0;
    text_dec(7, 3, PAL_TEXT_HIGHLIGHT, (u32)scene, 1);
    text(9, 3, PAL_TEXT_HIGHLIGHT, scenes[scene].name);
    text_fill(1, 25, 38, FIX_BLANK);
    scenes[scene].enter();
}

/* Buttons play sounds; left and right change the scene, start the tune. */
static void handle_input(void) {
    static const u8 p1_sounds[4] = {SND_KICK, SND_SNARE, SND_BEEP, SND_MELODY};
    static const u8 p2_sounds[4] = {SND_FM_BLIP, SND_SSG_BLIP, SND_HAT, SND_TOM};
    for (int b = 0; b < 4; b++) {
        if (input.p1_edge & (0x10 << b)) svc_sound_command(p1_sounds[b]);
        if (input.p2_edge & (0x10 << b)) svc_sound_command(p2_sounds[b]);
    }
    if (input.system_edge & 1) {
        tune_playing = !tune_playing;
        svc_sound_command(tune_playing ? SND_TUNE_ON : SND_TUNE_OFF);
    }
    if (input.p1_edge & 0x08) enter_scene((scene + 1) % SCENE_COUNT);
    else if (input.p1_edge & 0x04) enter_scene((scene + SCENE_COUNT - 1) % SCENE_COUNT);
    else if (scene_frame >= SCENE_FRAMES) enter_scene((scene + 1) % SCENE_COUNT);
}

void game_main(void) {
    VIDEO_MODE = mode_bits;
    vram_fill(0x0000, 0x8000, 0); /* the system left the fix map clear; the rest too */
    kick_watchdog();
    vram_fill(0x8000, 0x800, 0);
    palettes_init();
    svc_fix_clear(FIX_BLANK);
    status_draw_static();
    svc_read_calendar(&clock);
    enter_scene(0);
    tune_playing = 1;
    svc_sound_command(SND_TUNE_ON);

    /* 7 is the reset, timer and VBLANK bits together, dropping requests left pending before the
       next line opens the interrupt mask. */
    IRQ_ACK = 7;
    __asm__ volatile("move.w #0x2000,%%sr" ::: "memory");
    for (;;) {
        wait_vblank();
        kick_watchdog();
        frame_count++;
        scene_frame++;
        svc_read_inputs(&input);
        if ((frame_count & 31) == 0) svc_read_calendar(&clock);
        /* Needs the edges just read, and runs before the frame call, so a newly entered scene gets
           its first frame in this same pass with scene_frame 0. */
        handle_input();
        scenes[scene].frame();
        status_draw_frame();
    }
}
