| Small programs whose control flow passes through data: threads of code
| addresses, data after calls, code addresses handed over in registers and
| return labels kept in registers. Linked at 0x20000; each starts on a
| 0x100 boundary and the addresses that the test expects are fixed with
| .org. Unused bytes are 0xFF (line F words).

        .text
| 0x20000: direct threading, IP A4, W A1. Colon words call the entry
| routine, by JSR (d16,PC) and by BSR.W; their threads follow the call and
| nest.
dt_start:
        lea     dt_main(%pc),%a4
        movea.l (%a4)+,%a1
        jmp     (%a1)
        .org    0x020, 0xff
dt_docol:
        move.l  %a4,-(%a6)
        movea.l (%sp)+,%a4
        movea.l (%a4)+,%a1
        jmp     (%a1)
        .org    0x040, 0xff
dt_prim_a:
        addq.l  #1,%d0
        movea.l (%a4)+,%a1
        jmp     (%a1)
        .org    0x050, 0xff
dt_prim_b:
        addq.l  #2,%d0
        movea.l (%a4)+,%a1
        jmp     (%a1)
        .org    0x060, 0xff
dt_exit:
        movea.l (%a6)+,%a4
        movea.l (%a4)+,%a1
        jmp     (%a1)
        .org    0x080, 0xff
dt_colon_1:
        jsr     dt_docol(%pc)
        .long   dt_prim_b, dt_exit
        .org    0x0a0, 0xff
dt_colon_2:
        bsr.w   dt_docol
        .long   dt_colon_1, dt_prim_a, dt_exit
        .org    0x0c0, 0xff
dt_main:
        .long   dt_prim_a, dt_colon_2

| 0x20100: indirect threading through code fields, IP A3, W A2, the code
| reached through A0; the IP set by MOVEA.L #.
        .org    0x100, 0xff
it_start:
        movea.l #it_main,%a3
        movea.l (%a3)+,%a2
        movea.l (%a2),%a0
        addq.l  #4,%a2
        jmp     (%a0)
        .org    0x120, 0xff
it_enter:
        move.l  %a3,-(%a6)
        movea.l %a2,%a3
        movea.l (%a3)+,%a2
        movea.l (%a2)+,%a0
        jmp     (%a0)
        .org    0x140, 0xff
it_prim:
        .long   it_prim + 4
        addq.l  #1,%d0
        movea.l (%a3)+,%a2
        movea.l (%a2)+,%a0
        jmp     (%a0)
        .org    0x160, 0xff
it_exit:
        .long   it_prim + 0x24
        .org    0x164, 0xff
        movea.l (%a6)+,%a3
        movea.l (%a3)+,%a2
        movea.l (%a2)+,%a0
        jmp     (%a0)
        .org    0x180, 0xff
it_colon:
        .long   it_enter
        .long   it_prim, it_exit
        .org    0x1a0, 0xff
it_main:
        .long   it_colon, it_prim

| 0x20200: data after calls: text the callee skips and returns past by a
| jump, operand words it returns past by storing the return address, a
| long it skips with ADDQ.L #4,(SP). Each datum would decode as code.
        .org    0x200, 0xff
id_start:
        bsr.w   id_print
        .asciz  "abc"
        jsr     id_words(%pc)
        .word   0x4E75, 0x6100
        jsr     (id_skip).l
        .long   0x4E754E75
        moveq   #0,%d0
        rts
        .org    0x240, 0xff
id_print:
        movea.l (%sp)+,%a0
1:      tst.b   (%a0)+
        bne.s   1b
        move.l  %a0,%d0
        addq.l  #1,%d0
        andi.w  #0xFFFE,%d0
        movea.l %d0,%a1
        jmp     (%a1)
        .org    0x260, 0xff
id_words:
        move.l  %d1,-(%sp)
        movea.l 4(%sp),%a1
        move.w  (%a1)+,%d1
        add.w   (%a1)+,%d1
        move.l  %a1,4(%sp)
        move.l  (%sp)+,%d1
        rts
        .org    0x280, 0xff
id_skip:
        addq.l  #4,(%sp)
        rts

| 0x20300: a callee that skips the word after the call only sometimes:
| both places are code.
        .org    0x300, 0xff
sk_start:
        bsr.s   sk_maybe
        bra.s   sk_start
        moveq   #1,%d0
        rts
        .org    0x340, 0xff
sk_maybe:
        tst.w   %d1
        beq.s   1f
        addq.l  #2,(%sp)
1:      rts

| 0x20400: code addresses handed back in registers: MOVE.L # into D0, LEA
| into A0 before RTS, MOVE.L # into a data register kept for later; an
| immediate that names no code is none.
        .org    0x400, 0xff
cp_start:
        bsr.s   cp_get_a
        movea.l %d0,%a2
        jsr     (%a2)
        bsr.s   cp_get_b
        jsr     (%a0)
        move.l  #cp_state_c,%d5
        move.l  #0x20480,%d6
        rts
cp_get_a:
        move.l  #cp_state_a,%d0
        rts
cp_get_b:
        lea     cp_state_b(%pc),%a0
        rts
        .org    0x440, 0xff
cp_state_a:
        rts
        .org    0x450, 0xff
cp_state_b:
        rts
        .org    0x460, 0xff
cp_state_c:
        rts

| 0x20500: return labels kept in registers across jumps: a BRA, a JMP
| (xxx).L, a JMP through a register of known value. The routine at 0x20580
| is also called, so what its jump finds is only a guess.
        .org    0x500, 0xff
rl_start:
        move.l  #rl_back_1,%d4
        bra.w   rl_sub_1
rl_back_1:
        lea     rl_back_2(%pc),%a4
        jmp     (rl_sub_2).l
rl_back_2:
        move.l  #rl_back_3,%d3
        lea     rl_sub_3,%a0
        jmp     (%a0)
rl_back_3:
        bsr.w   rl_caller
        lea     rl_other(%pc),%a5
        jmp     rl_open(%pc)
        .org    0x540, 0xff
rl_sub_1:
        movea.l %d4,%a2
        jmp     (%a2)
rl_sub_2:
        jmp     (%a4)
rl_sub_3:
        movea.l %d3,%a1
        jmp     (%a1)
        .org    0x560, 0xff
rl_caller:
        jsr     rl_open(%pc)
        rts
        .org    0x580, 0xff
rl_open:
        jmp     (%a5)
        .org    0x5a0, 0xff
rl_other:
        rts

| 0x20600: text after a call that a helper of the callee skips, through
| the callee's return address at 4(SP).
        .org    0x600, 0xff
ih_start:
        bsr.w   ih_print
        .asciz  "xyz!"
        .even
        moveq   #2,%d0
        rts
        .org    0x640, 0xff
ih_print:
        bsr.s   ih_skip
        rts
ih_skip:
        movea.l 4(%sp),%a0
1:      tst.b   (%a0)+
        bne.s   1b
        move.l  %a0,%d0
        addq.l  #1,%d0
        bclr    #0,%d0
        move.l  %d0,4(%sp)
        rts

| 0x20700: a helper that returns through a label that two callers load
| into A4; an address loaded into a register that no code jumps through
| is no code.
        .org    0x700, 0xff
lb_start:
        lea     lb_data(%pc),%a2
        move.w  (%a2),%d1
        lea     lb_back_1(%pc),%a4
        bra.s   lb_helper
lb_back_1:
        lea     lb_back_2(%pc),%a4
        bra.s   lb_helper
lb_back_2:
        rts
lb_helper:
        addq.l  #1,%d0
        jmp     (%a4)
        .org    0x740, 0xff
lb_data:
        rts

| 0x20800: text after calls through registers that hold the callee, by
| (An) and by (d16,An) with a register loaded before another call (then
| only a guess); a call through a register of unknown value returns to
| the word after it.
        .org    0x800, 0xff
cc_start:
        lea     cc_print(%pc),%a6
        lea     cc_print-4(%pc),%a5
        jsr     (%a6)
        .asciz  "ab"
        .even
        jsr     4(%a5)
        .asciz  "xyz"
        .even
        jsr     (%a2)
        moveq   #0,%d0
        rts
        .org    0x840, 0xff
cc_print:
        movea.l (%sp)+,%a0
1:      tst.b   (%a0)+
        bne.s   1b
        move.l  %a0,%d0
        addq.l  #1,%d0
        bclr    #0,%d0
        movea.l %d0,%a0
        jmp     (%a0)

| 0x6000: direct threading with word cells, IP A5. The thread branches
| inside itself and ends at EXIT; a literal in it and the code after it
| name code that is not the thread's. A colon word calls the entry
| routine by JSR (xxx).W.
        .section .low,"ax"
wt_start:
        lea     wt_main(%pc),%a5
wt_next:
        move.w  (%a5)+,%d0
        movea.w %d0,%a0
        jmp     (%a0)
        .org    0x20, 0xff
wt_exit:
        movea.l (%a4)+,%a5
        bra.s   wt_next
wt_zbranch:
        tst.l   (%a6)+
        bne.s   1f
        movea.w (%a5),%a5
        bra.s   wt_next
1:      addq.l  #2,%a5
        bra.s   wt_next
wt_lit:
        move.w  (%a5)+,-(%a6)
        bra.s   wt_next
        .org    0x40, 0xff
wt_prim_1:
        addq.l  #1,%d1
        bra.s   wt_next
        .org    0x50, 0xff
wt_prim_2:
        addq.l  #2,%d1
        bra.s   wt_next
        .org    0x60, 0xff
wt_decoy:
        rts
        .org    0x70, 0xff
wt_enter:
        move.l  %a5,-(%a4)
        movea.l (%sp)+,%a5
        bra.s   wt_next
        .org    0x80, 0xff
wt_main:
        .word   wt_prim_1, wt_lit, wt_decoy, wt_zbranch, 1f, wt_exit
1:      .word   wt_prim_2, wt_colon, wt_exit
wt_after:
        move.w  #wt_decoy,%d2
        rts
        .org    0xa0, 0xff
wt_colon:
        jsr     (wt_enter).w
        .word   wt_prim_3, wt_exit
        .org    0xb0, 0xff
wt_prim_3:
        addq.l  #3,%d1
        bra.w   wt_next

| 0x6100: a code address moved into an address register by MOVEA.W #,
| kept across a call.
        .org    0x100, 0xff
cl_start:
        movea.w #cl_state,%a2
        bsr.s   cl_sub
        rts
cl_sub: rts
        .org    0x110, 0xff
cl_state:
        rts
