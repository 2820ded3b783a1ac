/* Text output for the demos: a buffer of rows, copied to the fix layer
 * during VBLANK, and the board set-up that shows it. */
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;

void screen_init(void);
void put_text(int col, int row, const char* s);
void put_hex(int col, int row, u32 value, int digits);
void put_dec(int col, int row, u32 value);
/* Waits for the next frame, shows the rows written since, kicks the
 * watchdog; returns the number of frames waited. */
u32 next_frame(void);
