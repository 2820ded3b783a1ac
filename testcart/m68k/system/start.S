/* System ROM: exception vectors, service table, reset and interrupt entry. */

        .section .vectors,"ax"
        .long   0x0010F300              | reset: supervisor stack
        .long   sys_reset               | reset: first instruction
        .rept   23
        .long   sys_exception           | bus error .. spurious (2-24)
        .endr
        .long   sys_vblank_irq          | level 1: VBLANK
        .long   sys_timer_irq           | level 2: raster timer
        .long   sys_reset_irq           | level 3: reset request
        .long   sys_exception, sys_exception, sys_exception, sys_exception
        .rept   32
        .long   sys_exception           | traps and the rest
        .endr
        .ascii  "QUILLON TEST SYSTEM ROM 1.0     "

/* 0xC00400: a word, then the service table of JMP (xxx).L instructions
 * from 0xC00402 on. */
        .section .services,"ax"
        .word   0x5153                  | "QS"
        jmp     (service_read_inputs).l
        jmp     (service_kick_watchdog).l
        jmp     (service_fix_print).l
        jmp     (service_fix_hex).l
        jmp     (service_read_calendar).l
        jmp     (service_sound_command).l
        jmp     (service_fix_clear).l
        jmp     (service_boot_count).l
        jmp     (service_fix_dec).l

        .text
        .globl  sys_reset
sys_reset:
        move.w  #0x2700,%sr
        lea     0x10F300,%sp
        move.w  #7,0x3C000C             | acknowledge every interrupt request
        move.b  %d0,0x300001            | kick the watchdog
| Clear the 64 KB of work RAM, kicking the watchdog on the way.
        lea     0x100000,%a0
        moveq   #0,%d0
        move.w  #15,%d2
1:      move.w  #1023,%d1
2:      move.l  %d0,(%a0)+
        dbra    %d1,2b
        move.b  %d0,0x300001
        dbra    %d2,1b
| Initialised data from ROM, then the cleared part.
        lea     __data_load,%a0
        lea     __data_start,%a1
        lea     __data_end,%a2
3:      cmp.l   %a2,%a1
        bcc.s   4f
        move.w  (%a0)+,(%a1)+
        bra.s   3b
4:      lea     0x10F300,%sp
        jsr     sys_main
| sys_main never returns; if it does, wait for the watchdog.
5:      bra.s   5b

sys_vblank_irq:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        move.w  #4,0x3C000C
        jsr     sys_on_vblank
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rte

sys_timer_irq:
        move.w  #2,0x3C000C
        rte

sys_reset_irq:
        move.w  #1,0x3C000C
        rte

| Any other exception: stop kicking and let the watchdog restart the machine.
sys_exception:
        move.w  #0x2700,%sr
6:      bra.s   6b
