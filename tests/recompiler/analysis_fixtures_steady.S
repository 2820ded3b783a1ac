| Small programs whose entries must not depend on what else is known or on
| where the code stands, linked at 0x30000. Each starts on a 0x400
| boundary; unused bytes are 0xFF.

        .text
| 0x30000: a table of routines named by LEA, which also follows a call that
| only running finds (at 0x30040): the call's callee reads the table.
        lea     s_table,%a0
        rts
        .org    0x040, 0xff
        moveq   #1,%d0
        bsr.w   s_dispatch
s_table:
        .long   s_first, s_second
        .org    0x080, 0xff
s_dispatch:
        movea.l (%sp)+,%a0
        add.w   %d0,%d0
        add.w   %d0,%d0
        movea.l 0(%a0,%d0.w),%a0
        jmp     (%a0)
        .org    0x0c0, 0xff
s_first:
        moveq   #2,%d0
        rts
        .org    0x0d0, 0xff
s_second:
        moveq   #3,%d0
        rts
        .org    0x400, 0xff

| 0x30400 and 0x30440: one program twice, naming a routine at 0x40000 and
| the same routine moved to two bytes past 0x40100. Data follows the table:
| with the low word of the first pointer, its first word would name 0x4000
| (where the test puts code).
        lea     t_first,%a0
        rts
t_first:
        .long   0x40000
        .word   0x4000, 0x1234
        .org    0x440, 0xff
        lea     t_moved,%a0
        rts
t_moved:
        .long   0x40102
        .word   0x4000, 0x1234
        .org    0x10000, 0xff
        moveq   #1,%d0
        rts
        .org    0x10102, 0xff
        moveq   #1,%d0
        rts
