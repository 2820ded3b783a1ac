/* Start-up: vectors, cartridge header, RAM set-up and the interrupt entries. */

        .section .vectors,"ax"
        .long   0x0010F300, start
        .rept   23
        .long   halt                    | 2-24
        .endr
        .long   vblank                  | 25: level 1
        .long   timer                   | 26: level 2
        .long   reset_request           | 27: level 3
        .rept   36
        .long   halt
        .endr

        .section .header,"ax"
        .ascii  "NEO-GEO"
        .byte   0
        .word   0x0C01                  | product number
        .long   0x00200000
        .long   0x0010F000              | save area
        .word   0x0010
        .byte   2, 0
        .long   settings, settings, settings
        jmp     (start).l
        jmp     (nothing).l
        jmp     (nothing).l
        jmp     (nothing).l
        .ascii  "CALC DEMO"

        .text
        .globl  start
start:
        move.w  #0x2700,%sr
        lea     0x10F300,%sp
        move.b  %d0,0x300001
        lea     (__data_load).l,%a0
        lea     (__data_start).l,%a1
        move.l  #__data_end,%d1
        sub.l   %a1,%d1
        lsr.l   #1,%d1
        bra.s   2f
1:      move.w  (%a0)+,(%a1)+
2:      dbra    %d1,1b
        move.l  #__bss_end,%d1
        sub.l   %a1,%d1
        lsr.l   #1,%d1
        bra.s   4f
3:      clr.w   (%a1)+
4:      dbra    %d1,3b
#ifdef CRT0_INIT_ARRAY
        | Static constructors, in the order of .init_array.
        lea     (__init_array_start).l,%a2
        bra.s   6f
5:      move.l  (%a2)+,%a0
        jsr     (%a0)
6:      cmp.l   #__init_array_end,%a2
        bne.s   5b
#endif
        jsr     (main).l
halt:   move.w  #0x2700,%sr
        bra.s   halt

nothing:
        rts

vblank:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        move.w  #4,0x3C000C
        jsr     (on_vblank).l
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rte

timer:
        move.w  #2,0x3C000C
        rte

reset_request:
        move.w  #1,0x3C000C
        rte

        .section .rodata
settings:
        .ascii  "CALC DEMO      "
        .rept   17
        .byte   0xFF
        .endr
