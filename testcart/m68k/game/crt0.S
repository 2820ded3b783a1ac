/* Test game: exception vectors, cartridge header, entry and interrupts. */

        .section .vectors,"ax"
        .long   0x0010F300
        .long   game_entry
        .long   game_exception          | 2: bus error
        .long   game_exception          | 3: address error
        .long   game_exception          | 4: illegal instruction
        .long   exercise_exception      | 5: divide by zero
        .long   exercise_exception      | 6: CHK
        .long   exercise_exception      | 7: TRAPV
        .rept   17
        .long   game_exception          | 8-24
        .endr
        .long   vblank_irq              | 25: level 1
        .long   timer_irq               | 26: level 2
        .long   reset_irq               | 27: level 3
        .long   game_exception, game_exception, game_exception, game_exception
        .long   game_exception, game_exception, game_exception
        .long   exercise_trap           | 35: TRAP #3
        .rept   28
        .long   game_exception
        .endr

/* The cartridge header the system ROM looks for. */
        .section .header,"ax"
        .ascii  "NEO-GEO"
        .byte   0                       | 0x107: system version
        .word   0x0417                  | 0x108: product number
        .long   0x00200000              | 0x10A: program ROM size
        .long   0x0010E000              | 0x10E: save area in work RAM
        .word   0x0020                  | 0x112: save area size
        .byte   2                       | 0x114: no start-up logo
        .byte   0                       | 0x115: logo sprite bank
        .long   game_settings           | 0x116: settings, Japan
        .long   game_settings           | 0x11A: settings, USA
        .long   game_settings           | 0x11E: settings, Europe
        jmp     (game_entry).l          | 0x122: the game's entry
        jmp     (player_start).l        | 0x128
        jmp     (demo_end).l            | 0x12E
        jmp     (coin_sound).l          | 0x134
        .ascii  "QUILLON TEST CARTRIDGE  "

        .text
        .globl  game_entry
game_entry:
        move.w  #0x2700,%sr
        lea     0x10F300,%sp
        move.b  %d0,0x300001
| Game variables: initialised data from ROM, then zeroed storage.
        lea     __data_load,%a0
        lea     __data_start,%a1
        lea     __data_end,%a2
1:      cmp.l   %a2,%a1
        bcc.s   2f
        move.w  (%a0)+,(%a1)+
        bra.s   1b
2:      lea     __bss_end,%a2
        moveq   #0,%d0
3:      cmp.l   %a2,%a1
        bcc.s   4f
        move.w  %d0,(%a1)+
        bra.s   3b
4:      jsr     game_main
5:      bra.s   5b

player_start:
demo_end:
coin_sound:
        rts

vblank_irq:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        move.w  #4,0x3C000C
        jsr     game_on_vblank
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rte

timer_irq:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        move.w  #2,0x3C000C
        jsr     game_on_timer
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rte

reset_irq:
        move.w  #1,0x3C000C
        rte

game_exception:
        move.w  #0x2700,%sr
6:      bra.s   6b

        .section .rodata
        .globl  game_settings
game_settings:
        .ascii  "QUILLON TEST   "
        .byte   0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF
