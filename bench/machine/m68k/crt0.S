/* Whole-machine benchmark game: vectors, the cartridge header, and an entry
 * that runs the CPU workload for ever, or, with button A held at start,
 * waits in STOP (the idle variant). The VBLANK handler alone kicks the
 * watchdog. */

        .section .vectors,"ax"
        .long   0x0010F300
        .long   game_entry
        .rept   23
        .long   crash                   | 2-24
        .endr
        .long   vblank_irq              | 25: level 1
        .long   timer_irq               | 26: level 2
        .long   reset_irq               | 27: level 3
        .rept   36
        .long   crash
        .endr

        .section .header,"ax"
        .ascii  "NEO-GEO"
        .byte   0                       | 0x107: system version
        .word   0x0417                  | 0x108: product number
        .long   0x00100000              | 0x10A: program ROM size
        .long   0x0010E000              | 0x10E: save area in work RAM
        .word   0x0020                  | 0x112: save area size
        .byte   2                       | 0x114: no start-up logo
        .byte   0                       | 0x115: logo sprite bank
        .long   0, 0, 0                 | 0x116: no settings
        jmp     (game_entry).l          | 0x122: the game's entry
        jmp     (ignore).l              | 0x128
        jmp     (ignore).l              | 0x12E
        jmp     (ignore).l              | 0x134

        .text
        .globl  game_entry
game_entry:
        move.w  #0x2700,%sr
        lea     0x10F300,%sp
        move.b  %d0,0x300001
        lea     __data_load,%a0
        lea     __data_start,%a1
        lea     __data_end,%a2
1:      cmpa.l  %a2,%a1
        bcc.s   2f
        move.w  (%a0)+,(%a1)+
        bra.s   1b
2:      lea     __bss_end,%a2
3:      cmpa.l  %a2,%a1
        bcc.s   4f
        clr.w   (%a1)+
        bra.s   3b
4:      move.w  #7,0x3C000C             | clear pending interrupts
        btst    #4,0x300000             | button A (active low)
        beq.s   idle
        move.w  #0x2000,%sr
        jsr     machine_main
idle:   stop    #0x2000
        bra.s   idle

vblank_irq:
        move.b  %d0,0x300001
        move.w  #4,0x3C000C
        addq.l  #1,frames
        rte

ignore: rts

timer_irq:
        move.w  #2,0x3C000C
        rte

reset_irq:
        move.w  #1,0x3C000C
        rte

crash:  move.w  #0x2700,%sr
5:      bra.s   5b

        .bss
        .globl  frames
        .align  2
frames: .space  4
