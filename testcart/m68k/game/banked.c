/* Code in the program ROM's second megabyte, reached through the bank
 * window: the status panel and the palette-bank scene. */
#include "../common/tiles.h"
#include "game.h"
#include "video.h"

static u16 bank_check;

/* What the panel shows now; fields are redrawn only when they change. */
static char frame_digits[9];
static struct input_snapshot shown_input;
static struct calendar shown_clock;
/* Zero until the first status_draw_frame, which makes that call draw inputs and clock whatever the
   shown copies hold. */
static int shown_valid;

/* A 16-bit sum of bytes, shown on screen as proof that this code ran. */
u32 BANKED banked_checksum(const u8* data, u32 length) {
    /* Masking at each step keeps the sum modulo 65536: 0xFFFF plus a byte of 2 gives 1. A length
       of zero gives 0. */
    u32 sum = 0;
    while (length--) sum = (sum + *data++) & 0xFFFF;
    return sum;
}

/* Draws what stays on screen, so it must run after svc_fix_clear, which would wipe it;
   status_draw_frame later fills in the changing values. It also sets the counter digits to zero. */
void BANKED status_draw_static(void) {
    text(1, 3, PAL_TEXT, "SCENE");
    text(24, 3, PAL_TEXT, "FRAME");
    text(1, 26, PAL_TEXT, "P1");
    text(14, 26, PAL_TEXT, "P2");
    text(27, 26, PAL_TEXT, "SYS");
    text(1, 27, PAL_TEXT, "COIN");
    text(16, 27, PAL_TEXT, "SERVICE");
    text(26, 27, PAL_TEXT, "TEST");
    text(1, 28, PAL_TEXT, "DATE 20");
    text(10, 28, PAL_TEXT, "-");
    text(13, 28, PAL_TEXT, "-");
    text(21, 28, PAL_TEXT, "TIME");
    text(29, 28, PAL_TEXT, ":");
    text(32, 28, PAL_TEXT, ":");
    text(1, 29, PAL_TEXT, "BOOTS");
    text(14, 29, PAL_TEXT, "BANK CODE");
    text(1, 4, PAL_TEXT, "CPU CHECK");
    for (int i = 0; i < 8; i++) frame_digits[i] = '0';
    frame_digits[8] = 0;
    text(30, 3, PAL_TEXT_HIGHLIGHT, frame_digits);
    bank_check = (u16)banked_checksum((const u8*)0x200000, 0x400);
    svc_fix_hex(24, 29, PAL_TEXT, bank_check, 4);
    svc_fix_dec(7, 29, PAL_TEXT, svc_boot_count(), 5);
}

/* Pressed buttons show their letter, the others a dot. */
static void BANKED draw_bits(int col, int row, u8 bits, const char* letters, int count) {
    /* Room for eight letters and the terminator, so count must not exceed 8. Bit 0 is the leftmost
       letter. */
    char s[9];
    for (int i = 0; i < count; i++) s[i] = (bits & (1 << i)) ? letters[i] : '.';
    s[count] = 0;
    text(col, row, PAL_TEXT_HIGHLIGHT, s);
}

static const char weekdays[] = "SUNMONTUEWEDTHUFRISAT";

static int BANKED same_bytes(const void* a, const void* b, int n) {
    const u8* x = (const u8*)a;
    const u8* y = (const u8*)b;
    while (n--)
        if (*x++ != *y++) return 0;
    return 1;
}

/* The frame count in decimal, counted up digit by digit. */
static void BANKED next_frame_digits(void) {
    /* Works from the last digit: each 9 turns to 0 and carries left, and the first other digit
       takes the carry and ends the loop. 00000199 becomes 00000200, and 99999999 wraps to all
       zeros. */
    for (int i = 7; i >= 0; i--) {
        if (frame_digits[i] != '9') {
            frame_digits[i]++;
            return;
        }
        frame_digits[i] = '0';
    }
}

static void BANKED draw_inputs(void) {
    draw_bits(4, 26, input.p1, "UDLRABCD", 8);
    draw_bits(17, 26, input.p2, "UDLRABCD", 8);
    draw_bits(31, 26, input.system, "SLsl", 4);
    text_dec(6, 27, PAL_TEXT_HIGHLIGHT, input.coin1_count, 4);
    text_dec(11, 27, PAL_TEXT_HIGHLIGHT, input.coin2_count, 4);
    /* The shift brings the service bit down to bit 0, the one bit that a count of 1 looks at. */
    draw_bits(24, 27, input.coins >> 2, "S", 1);
    draw_bits(31, 27, input.coins >> 3, "T", 1);
}

static void BANKED draw_clock(void) {
    /* BCD printed as hex reads as decimal: 0x25 shows as 25. */
    svc_fix_hex(8, 28, PAL_TEXT_HIGHLIGHT, clock.year, 2);
    svc_fix_dec(11, 28, PAL_TEXT_HIGHLIGHT, clock.month, 2); /* months count in binary */
    svc_fix_hex(14, 28, PAL_TEXT_HIGHLIGHT, clock.day, 2);
    char day[4];
    /* A weekday above 6 falls back to SUN, which keeps the table index in range. Weekday 3 starts
       at letter 9, WED. */
    int w = clock.weekday < 7 ? clock.weekday : 0;
    for (int i = 0; i < 3; i++) day[i] = weekdays[w * 3 + i];
    day[3] = 0;
    text(17, 28, PAL_TEXT_HIGHLIGHT, day);
    svc_fix_hex(27, 28, PAL_TEXT_HIGHLIGHT, clock.hours, 2);
    svc_fix_hex(30, 28, PAL_TEXT_HIGHLIGHT, clock.minutes, 2);
    svc_fix_hex(33, 28, PAL_TEXT_HIGHLIGHT, clock.seconds, 2);
}

void BANKED status_draw_frame(void) {
    next_frame_digits();
    text(30, 3, PAL_TEXT_HIGHLIGHT, frame_digits);
    svc_fix_hex(11, 4, PAL_TEXT_HIGHLIGHT, cpu_exercise(frame_count), 8);
    /* Input and clock are compared with the copies last drawn, and each copy is updated only after
       its drawing, so a change stays on screen until the next one. */
    if (!shown_valid || !same_bytes(&input, &shown_input, sizeof input)) {
        draw_inputs();
        shown_input = input;
    }
    if (!shown_valid || !same_bytes(&clock, &shown_clock, sizeof clock)) {
        draw_clock();
        shown_clock = clock;
    }
    shown_valid = 1;
}

/* ---- scene 3: palette banks ---- */

void BANKED scene_palettes_enter(void) {
    u32 tile = TILE_STRIPE;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 8; col++) {
            /* Sprites 40 to 71, one palette to a row. */
            int n = 40 + row * 8 + col;
            sprite_tiles(n, &tile, 1, ATTR_PALETTE(PAL_STRIPES + row) | (u16)(col & 1));
            sprite_place(n, 32 + col * 32, 48 + row * 32, 1, 15, 255);
        }
    text(2, 25, PAL_TEXT, "PALETTE BANK");
}

void BANKED scene_palettes_frame(void) {
    /* The bank changes every 32 frames: 0 for scene frames 0-31, 1 for 32-63. */
    int bank = (int)(scene_frame >> 5) & 1;
    if (bank) LATCH_PALETTE_BANK1 = 0;
    else LATCH_PALETTE_BANK0 = 0;
    text_dec(15, 25, PAL_TEXT_HIGHLIGHT, (u32)bank, 1);
}

/* The scene can end with bank 1 selected, as it does after its full 300 frames (299 >> 5 is 9,
   odd). Without this write the next scene would show, and write, bank 1's colours. */
void BANKED scene_palettes_leave(void) { LATCH_PALETTE_BANK0 = 0; }
