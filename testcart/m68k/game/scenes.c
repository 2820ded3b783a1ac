/* Scenes in the first megabyte: sprites, a crowded line and raster bars. */
#include "../common/tiles.h"
#include "game.h"
#include "video.h"

/* ---- palettes ---- */

static const u16 text_colours[2][4] = {
    {0x0000, 0x7FFF, 0x8000, 0x0F84},
    {0x0000, 0x7FF0, 0x8000, 0x0F84},
};
static const u16 picture_colours[8] = {0x0000, 0x7FFF, 0x0C40, 0x0FC8,
                                       0x7F00, 0x40F0, 0x0000, 0x0000};
static const u16 ball_colours[8] = {0x0000, 0x7FFF, 0x7FCC, 0x0F99, 0x0E66, 0x0C33, 0x0911, 0x8000};
static const u16 arrow_colours[4] = {0x0000, 0x7FF0, 0x4F80, 0x00F0};
static const u16 anim_colours[16] = {0x0000, 0x0F44, 0x04F4, 0x044F, 0x0FF4, 0x0F0F,
                                     0x00FF, 0x0FA0, 0x0AF0, 0x0000, 0x0000, 0x0000,
                                     0x0000, 0x0000, 0x0000, 0x7FFF};

#define BACKDROP 4095
static const u16 backdrop_colour = 0x0002;

/* Loads both palette banks: the same colours except the stripe palettes
 * and the backdrop, which bank 1 shows in other hues. */
void palettes_init(void) {
    for (int bank = 1; bank >= 0; bank--) {
        if (bank) LATCH_PALETTE_BANK1 = 0;
        else LATCH_PALETTE_BANK0 = 0;
        for (int i = 0; i < 4096; i++) PALETTE[i] = 0;
        palette_load(PAL_TEXT * 16, text_colours[0], 4);
        palette_load(PAL_TEXT_HIGHLIGHT * 16, text_colours[1], 4);
        palette_load(PAL_PICTURE * 16, picture_colours, 8);
        palette_load(PAL_BALL * 16, ball_colours, 8);
        palette_load(PAL_ARROW * 16, arrow_colours, 4);
        palette_load(PAL_ANIM * 16, anim_colours, 16);
        for (int p = 0; p < 4; p++)
            for (int c = 1; c < 16; c++) {
                /* bank 0: warm ramps; bank 1: cool ramps */
                int level = c; /* 1-15 */
                u16 colour = bank ? (u16)((level >> 2) << 8 | (level >> 1) << 4 | level)
                                  : (u16)(level << 8 | (level >> 1) << 4 | (p * 3));
                PALETTE[(PAL_STRIPES + p) * 16 + c] = colour;
            }
        for (int p = 0; p < 4; p++)
            for (int c = 1; c < 16; c++)
                PALETTE[(PAL_CROWD + p) * 16 + c] =
                    (u16)(((p * 4 + c) & 15) << 4 | 0x0F00 >> (p & 1) * 4);
        PALETTE[BACKDROP] = bank ? 0x0200 : backdrop_colour;
    }
}

/* ---- scene 0: sprites ---- */

/* Sprites used: 1-4 picture, 5-6 ball, 7-10 arrows, 11-12 animation,
 * 13-14 tiles from the second sprite ROM pair, 15 a tall ramp. */
#define SPR_PICTURE 1
#define SPR_BALL 5
#define SPR_ARROW 7
#define SPR_ANIM 11
#define SPR_HIGH 13
#define SPR_RAMP 15

static int triangle(u32 t, int period, int amplitude) {
    int phase = (int)(t % (u32)period);
    int half = period / 2;
    int v = phase < half ? phase : period - phase;
    return v * amplitude / half;
}

void scene_sprites_enter(void) {
    for (int c = 0; c < 4; c++) {
        u32 tiles[4];
        for (int r = 0; r < 4; r++) tiles[r] = TILE_PICTURE + (u32)(r * 4 + c);
        sprite_tiles(SPR_PICTURE + c, tiles, 4, ATTR_PALETTE(PAL_PICTURE));
    }
    for (int c = 0; c < 2; c++) {
        u32 tiles[2] = {TILE_BALL + (u32)(c * 2), TILE_BALL + (u32)(c * 2 + 1)};
        sprite_tiles(SPR_BALL + c, tiles, 2, ATTR_PALETTE(PAL_BALL));
    }
    for (int f = 0; f < 4; f++) {
        u32 tile = TILE_ARROW;
        sprite_tiles(SPR_ARROW + f, &tile, 1, ATTR_PALETTE(PAL_ARROW) | (u16)f);
        sprite_place(SPR_ARROW + f, 200 + f * 24, 40, 1, 15, 255);
    }
    u32 anim8 = TILE_ANIM8, anim4 = TILE_ANIM4;
    sprite_tiles(SPR_ANIM, &anim8, 1, ATTR_PALETTE(PAL_ANIM) | ATTR_ANIM8);
    sprite_tiles(SPR_ANIM + 1, &anim4, 1, ATTR_PALETTE(PAL_ANIM) | ATTR_ANIM4);
    sprite_place(SPR_ANIM, 200, 72, 1, 15, 255);
    sprite_place(SPR_ANIM + 1, 224, 72, 1, 15, 255);

    u32 high = TILE_HIGH, last = TILE_LAST;
    sprite_tiles(SPR_HIGH, &high, 1, ATTR_PALETTE(PAL_ARROW));
    sprite_tiles(SPR_HIGH + 1, &last, 1, ATTR_PALETTE(PAL_ARROW));
    sprite_place(SPR_HIGH, 248, 72, 1, 15, 255);
    sprite_place(SPR_HIGH + 1, 272, 72, 1, 15, 255);

    u32 ramp[16];
    for (int r = 0; r < 16; r++) ramp[r] = TILE_RAMP + (u32)r;
    sprite_tiles(SPR_RAMP, ramp, 16, ATTR_PALETTE(PAL_STRIPES));
    text(2, 25, PAL_TEXT, "SHRINK CHAIN FLIP ANIMATION");
}

void scene_sprites_frame(void) {
    u32 t = scene_frame;
    /* The picture: four chained columns shrinking in both directions. */
    int hs = 15 - triangle(t, 64, 15);
    int vs = 255 - triangle(t, 96, 160);
    sprite_place(SPR_PICTURE, 24, 40, 4, hs, vs);
    for (int c = 1; c < 4; c++) sprite_chain(SPR_PICTURE + c, hs, vs);

    /* The ball bounces across the lower half. */
    int x = 8 + triangle(t, 360, 270);
    int y = 112 + triangle(t, 70, 60);
    sprite_place(SPR_BALL, x, y, 2, 15, 255);
    sprite_chain(SPR_BALL + 1, 15, 255);

    /* The ramp column slides its shrink. */
    sprite_place(SPR_RAMP, 140, 32, 16, 15, 255 - triangle(t, 128, 128));
}

/* ---- scene 1: more than 96 sprites on one line ---- */

#define CROWD_FIRST 20
#define CROWD_COUNT 120

void scene_crowd_enter(void) {
    u32 tile = TILE_SOLID;
    for (int i = 0; i < CROWD_COUNT; i++) {
        sprite_tiles(CROWD_FIRST + i, &tile, 1, ATTR_PALETTE(PAL_CROWD + (i & 3)));
        /* 3 pixels wide, side by side: only the first 96 are drawn. */
        sprite_place(CROWD_FIRST + i, i * 3, 96, 1, 2, 255);
    }
    /* A second, shorter row below, under the limit. */
    for (int i = 0; i < 40; i++) {
        int n = CROWD_FIRST + CROWD_COUNT + i;
        sprite_tiles(n, &tile, 1, ATTR_PALETTE(PAL_CROWD + (i & 3)));
        sprite_place(n, 40 + i * 6, 136, 1, 4, 255);
    }
    text(2, 25, PAL_TEXT, "120 SPRITES ON A LINE, 96 SHOWN");
}

void scene_crowd_frame(void) {
    /* The lower row drifts; the crowded row stays put. */
    int shift = (int)(scene_frame % 60);
    for (int i = 0; i < 40; i++) {
        int n = CROWD_FIRST + CROWD_COUNT + i;
        vram_write((u16)(VRAM_SCB4 + n), (u16)(((20 + shift + i * 6) & 0x1FF) << 7));
    }
}

/* ---- scene 2: raster bars from the timer interrupt ---- */

/* The timer fires at the start of line 39, then every line (768 cycles):
 * each interrupt sets the colours the next line is drawn with. From
 * VBLANK (574 cycles into line 224) to line 39 is the rest of line 224
 * (194 cycles), lines 225-247 and -16 to -1 (39 lines) and lines 0-38;
 * the reload counts units of two cycles, less one. */
#define RASTER_FIRST_LINE 40
#define RASTER_LINES 160
#define RASTER_DELAY ((194 + 39 * 768 + (RASTER_FIRST_LINE - 1) * 768) / 2 - 1)
#define LINE_RELOAD (768 / 2 - 1)

static volatile int raster_y;
static u16 raster_phase;
static const u16 bar_colours[32] = {
    0x0100, 0x0300, 0x0500, 0x0700, 0x0900, 0x0B00, 0x0D00, 0x0F00, 0x0F20, 0x0F40, 0x0F60,
    0x0F80, 0x0FA0, 0x0FC0, 0x0FE0, 0x7FFF, 0x0EF0, 0x0CF0, 0x0AF0, 0x08F0, 0x06F0, 0x04F2,
    0x02F4, 0x00F6, 0x00D8, 0x00BA, 0x009C, 0x007E, 0x005F, 0x003D, 0x001B, 0x0009,
};

static void timer_set(u32 reload) {
    TIMER_HIGH = (u16)(reload >> 16);
    TIMER_LOW = (u16)reload;
}

void raster_vblank(void) {
    /* The timer was armed by this VBLANK with the long delay; from its
     * first expiry on it repeats every line. */
    raster_y = 0;
    raster_phase++;
    VIDEO_MODE = mode_bits | MODE_TIMER_IRQ | MODE_TIMER_ARM_ON_VBLANK | MODE_TIMER_REPEAT;
    timer_set(LINE_RELOAD);
}

void raster_line(void) {
    int y = raster_y++;
    if (y < RASTER_LINES - 1) {
        PALETTE[4095] = bar_colours[((u16)y + raster_phase) & 31];
        PALETTE[PAL_RASTER * 16 + 1] = bar_colours[((u16)y * 2 - raster_phase) & 31];
    } else if (y == RASTER_LINES - 1) {
        /* Done for this frame: the colours go back, the next expiry is
         * silent and ends the repetition, and the next VBLANK arms the
         * long delay again. */
        PALETTE[4095] = backdrop_colour;
        PALETTE[PAL_RASTER * 16 + 1] = 0x7FFF;
        VIDEO_MODE = mode_bits | MODE_TIMER_ARM_ON_VBLANK;
        timer_set(RASTER_DELAY);
    }
}

void scene_raster_enter(void) {
    u32 tiles[8];
    for (int r = 0; r < 8; r++) tiles[r] = TILE_SOLID;
    for (int i = 0; i < 4; i++) {
        sprite_tiles(30 + i, tiles, 8, ATTR_PALETTE(PAL_RASTER));
        sprite_place(30 + i, 40 + i * 72, 48, 8, 15, 255);
    }
    text(2, 25, PAL_TEXT, "RASTER TIMER: A COLOUR A LINE");
    PALETTE[PAL_RASTER * 16 + 1] = 0x7FFF;
    timer_set(RASTER_DELAY);
    VIDEO_MODE = mode_bits | MODE_TIMER_ARM_ON_VBLANK;
    raster_active = 1;
}

void scene_raster_frame(void) {}

void scene_raster_leave(void) {
    raster_active = 0;
    VIDEO_MODE = mode_bits;
    PALETTE[4095] = backdrop_colour;
}
