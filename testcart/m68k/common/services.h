/* The system ROM's services, reached through its table of JMP instructions
 * at 0xC00402 (6 bytes an entry). Arguments follow the C calling convention
 * (on the stack, results in D0; D0-D1/A0-A1 are not preserved). */
#ifndef TESTCART_SERVICES_H
#define TESTCART_SERVICES_H

#include "hw.h"

#define SERVICE_TABLE 0xC00402
#define SERVICE(n) (SERVICE_TABLE + 6 * (n))

/* Button state kept by svc_read_inputs in system work RAM. */
struct input_snapshot {
    u8 p1;      /* pressed bits, active high */
    u8 p1_edge; /* newly pressed this frame */
    u8 p2;
    u8 p2_edge;
    u8 system; /* bit 0 start1, 1 select1, 2 start2, 3 select2 */
    u8 system_edge;
    u8 coins; /* bit 0 coin1, 1 coin2, 2 service, 3 test */
    u8 coins_edge;
    u16 coin1_count;
    u16 coin2_count;
};

/* Calendar reading: BCD bytes, except month and weekday (binary). */
struct calendar {
    u8 year, month, day, weekday, hours, minutes, seconds, pad;
};

typedef void (*svc_read_inputs_fn)(struct input_snapshot* out);
typedef void (*svc_kick_watchdog_fn)(void);
typedef void (*svc_fix_print_fn)(int col, int row, int palette, const char* text);
typedef void (*svc_fix_hex_fn)(int col, int row, int palette, u32 value, int digits);
typedef void (*svc_read_calendar_fn)(struct calendar* out);
typedef int (*svc_sound_command_fn)(int command);
typedef void (*svc_fix_clear_fn)(int tile);
typedef u32 (*svc_boot_count_fn)(void);
typedef void (*svc_fix_dec_fn)(int col, int row, int palette, u32 value, int digits);

#define svc_read_inputs ((svc_read_inputs_fn)SERVICE(0))
#define svc_kick_watchdog ((svc_kick_watchdog_fn)SERVICE(1))
#define svc_fix_print ((svc_fix_print_fn)SERVICE(2))
#define svc_fix_hex ((svc_fix_hex_fn)SERVICE(3))
#define svc_read_calendar ((svc_read_calendar_fn)SERVICE(4))
#define svc_sound_command ((svc_sound_command_fn)SERVICE(5))
#define svc_fix_clear ((svc_fix_clear_fn)SERVICE(6))
#define svc_boot_count ((svc_boot_count_fn)SERVICE(7))
#define svc_fix_dec ((svc_fix_dec_fn)SERVICE(8))
#define SERVICE_COUNT 9

#endif
