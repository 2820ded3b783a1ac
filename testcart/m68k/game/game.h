/* Shared state and the scenes of the test game. */
#ifndef GAME_GAME_H
#define GAME_GAME_H

#include "../common/hw.h"
#include "../common/services.h"

/* Code placed in the second megabyte of the program ROM, run through the
 * bank window at 0x200000. */
#define BANKED __attribute__((section(".bank"), noinline))

#define SCENE_COUNT 4
#define SCENE_FRAMES 300 /* a scene lasts this long unless the player moves on */
#define ANIM_SPEED 7     /* auto-animation advances every 8 frames */

/* Palettes (sprites use 2-15, the fix layer 0 and 1) */
#define PAL_TEXT 0
#define PAL_TEXT_HIGHLIGHT 1
#define PAL_PICTURE 2
#define PAL_BALL 3
#define PAL_ARROW 4
#define PAL_RASTER 5
#define PAL_STRIPES 6 /* 6-9: differ between the two palette banks */
#define PAL_CROWD 10  /* 10-13 */
#define PAL_ANIM 14

/* Sound commands of the cartridge's sound program */
#define SND_TUNE_ON 0x10
#define SND_TUNE_OFF 0x11
#define SND_KICK 0x20
#define SND_SNARE 0x21
#define SND_HAT 0x22
#define SND_TOM 0x23
#define SND_BEEP 0x24
#define SND_MELODY 0x30
#define SND_FM_BLIP 0x40
#define SND_SSG_BLIP 0x41

extern volatile u32 vblank_count;
extern u32 frame_count; /* frames the game has run */
extern u32 scene_frame; /* frames since the scene began */
extern int scene;
extern struct input_snapshot input;
extern struct calendar clock;
extern volatile int raster_active;
extern u16 mode_bits; /* animation speed bits of the mode register */

void palettes_init(void);

void scene_sprites_enter(void);
void scene_sprites_frame(void);
void scene_crowd_enter(void);
void scene_crowd_frame(void);
void scene_raster_enter(void);
void scene_raster_frame(void);
void scene_raster_leave(void);
void raster_vblank(void);
void raster_line(void);

/* banked.c */
void status_draw_frame(void) BANKED;
void status_draw_static(void) BANKED;
void scene_palettes_enter(void) BANKED;
void scene_palettes_frame(void) BANKED;
void scene_palettes_leave(void) BANKED;
u32 banked_checksum(const u8* data, u32 length) BANKED;

/* cpu_exercise.S, in the bank window */
u32 cpu_exercise(u32 seed);

#endif
