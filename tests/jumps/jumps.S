/* A cartridge program that makes the jumps a 68000 runs but that name no
 * entry of a translated routine exactly: a JSR through a pointer whose top
 * byte is set, a return to an address whose top byte was changed, calls into
 * a mirror of the system ROM and a jump to an odd address. Each frame it
 * shows a sum of what the code reached that way did, the frame count and the
 * line counter read right after the jumps. */

        .section .vectors,"ax"
        .long   0x0010F300
        .long   game_entry
        .rept   23
        .long   halt                    | 2-24
        .endr
        .long   vblank_irq              | 25: level 1
        .long   timer_irq               | 26: level 2
        .long   reset_irq               | 27: level 3
        .rept   36
        .long   halt                    | 28-63
        .endr

        .section .header,"ax"
        .ascii  "NEO-GEO"
        .byte   0
        .word   0x0417
        .long   0x00200000
        .long   0x0010E000
        .word   0x0020
        .byte   2
        .byte   0
        .long   settings
        .long   settings
        .long   settings
        jmp     (game_entry).l          | 0x122
        jmp     (no_op).l               | 0x128
        jmp     (no_op).l               | 0x12E
        jmp     (no_op).l               | 0x134
        .ascii  "QUILLON JUMP CARTRIDGE  "

| System services (the table of JMPs at 0xC00402) and one of its mirrors.
SVC_KICK_WATCHDOG = 0xC00408
SVC_FIX_HEX = 0xC00414
MIRROR = 0x20000

| fix_hex(col, row, palette 0, value, 8 digits) through the service at svc.
.macro SHOW col, row, value, svc
        move.l  #8,-(%sp)
        move.l  \value,-(%sp)
        clr.l   -(%sp)
        move.l  #\row,-(%sp)
        move.l  #\col,-(%sp)
        jsr     \svc
        lea     20(%sp),%sp
.endm

        .text
        .globl  game_entry
game_entry:
        move.w  #0x2700,%sr
        lea     0x10F300,%sp
        move.w  #0x7FFF,0x400002        | palette 0: white text
        move.w  #0x1013,0x401FFE        | backdrop: dark blue
        moveq   #0,%d6                  | the sum
        moveq   #0,%d7                  | frames
        move.w  #7,0x3C000C
        move.w  #0x2000,%sr
        bsr     add_one                 | a plain call makes it an entry too

frame:
        | A JSR through a pointer whose top byte is set.
        move.l  #0xFF000000+add_one,%a0
        jsr     (%a0)
        | A return address whose top byte the program changed: the code
        | after it runs from 0x80xxxxxx until the next absolute jump.
        pea     returned
        move.b  #0x80,(%sp)
        rts
returned:
        addq.l  #2,%d6
        jmp     (back).l
back:
        | The watchdog service called through a mirror of the system ROM.
        jsr     SVC_KICK_WATCHDOG+MIRROR
        | An odd target: the interpreter runs the word below it.
        jmp     (odd+1).l
odd:
        addq.l  #3,%d6
        jmp     (even).l
even:
        move.w  0x3C0006,%d5            | the line counter, bits 7-15
        lsr.w   #7,%d5
        SHOW    4, 10, %d6, SVC_FIX_HEX+MIRROR
        SHOW    4, 12, %d7, SVC_FIX_HEX
        SHOW    4, 14, %d5, SVC_FIX_HEX
        move.l  %d7,%d0
1:      stop    #0x2000                 | wait for the next VBLANK
        cmp.l   %d0,%d7
        beq.s   1b
        bra     frame

add_one:
        addq.l  #1,%d6
no_op:
        rts

vblank_irq:
        move.w  #4,0x3C000C
        addq.l  #1,%d7
        rte

timer_irq:
        move.w  #2,0x3C000C
        rte

reset_irq:
        move.w  #1,0x3C000C
        rte

halt:
        move.w  #0x2700,%sr
2:      bra.s   2b

settings:
        .ascii  "QUILLON JUMPS  "
        .byte   0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF
