| Small programs next to zero-filled and erased ROM and filler words,
| linked at 0x20000. Each starts on a 0x400 boundary; unused bytes are 0xFF
| (erased ROM). The ILLEGAL and line F handlers at 0x21F00 return past the
| word.

        .text
| 0x20000: code addresses kept as data, of code that calls an odd address
| or runs into zero fill.
        move.l  #g_odd,(%a0)
        move.l  #g_bra,4(%a0)
        move.l  #g_fill,8(%a0)
        rts
        .org    0x040, 0xff
g_odd:  moveq   #1,%d0
        .word   0x6101                  | BSR.S to an odd address
        .org    0x080, 0
g_bra:  moveq   #2,%d0
        bra.s   g_bra_to
        .org    0x090, 0
g_bra_to:
        .word   0x6101                  | BSR.S to an odd address
        .org    0x0c0, 0
g_fill: moveq   #3,%d0
        bra.w   zero_a
        .org    0x200, 0
zero_a: .org    0x400, 0

| 0x20400: data after a call, skipped by the callee, that would decode as
| a BRA.W into zero fill; a call into zero fill.
        jsr     0x20600
        jsr     skip4(%pc)
        bra.w   zero_b
        rts
        .org    0x440, 0xff
skip4:  addq.l  #4,(%sp)
        rts
        .org    0x500, 0xff
zero_b: .org    0x800, 0

| 0x20800: line F calls that the handler returns past; the last ones stand
| before erased ROM.
        moveq   #0,%d0
        .word   0xf010
        .word   0xf011
        moveq   #1,%d0
        rts
        .org    0x840, 0xff
        jsr     f_last(%pc)
        rts
        .org    0x860, 0xff
f_last: moveq   #2,%d0
        .word   0xf012
        .org    0x880, 0xff
        jsr     f_two(%pc)
        rts
        .org    0x8c0, 0xff
f_two:  .word   0xf013
        moveq   #3,%d0
        .word   0xf014
        .org    0xc00, 0xff

| 0x20C00: ILLEGAL before code and before a run of ILLEGAL filler.
        jsr     i_code(%pc)
        jsr     i_fill(%pc)
        rts
        .org    0xc40, 0xff
i_code: illegal
        moveq   #1,%d0
        rts
        .org    0xc80, 0xff
i_fill: illegal
        .rept   200
        illegal
        .endr
        moveq   #2,%d0
        rts
        .org    0x1000, 0xff

| 0x21000: long runs of one instruction: certain, guessed, and a guess
| that branches into a run of data.
        jsr     r_certain(%pc)
        move.l  #r_guess,(%a0)
        move.l  #r_data,4(%a0)
        rts
        .org    0x1040, 0xff
r_certain:
        .rept   100
        move.w  %d0,(%a5)
        .endr
        rts
        .org    0x1200, 0xff
r_guess:
        .rept   40
        move.w  %d0,(%a5)
        .endr
        .rept   40
        move.w  %d1,(%a5)
        .endr
        rts
        .org    0x1300, 0xff
r_data: moveq   #0,%d0
        bra.w   r_spaces
        .org    0x1340, 0xff
r_spaces:
        .rept   300
        .ascii  "  "
        .endr
        rts
        .org    0x1f00, 0xff

| 0x21F00: the ILLEGAL and line F handler.
        addq.l  #2,2(%sp)
        rte
