| SPINDLE: another interpreter author's habits. A direct threaded machine
| of 16-bit cells whose colon words call their entry routine; an indirect
| threaded one whose return stack is the system stack and whose code
| fields are reached through (A2) and advanced with ADDQ; operands after
| calls read by callees that save registers first, one called through a
| register; a state machine whose states return the next state in a
| register; helpers shared by several callers that return through a label
| in A6.

#include "board.inc"

| work RAM
        .equ    frame,      0x100002    | .l
        .equ    sum_a,      0x100006    | .l
        .equ    sum_b,      0x10000A    | .l
        .equ    sum_c,      0x10000E    | .l
        .equ    wc_out,     0x100012    | .l
        .equ    ic_out,     0x100016    | .l
        .equ    state,      0x10001A    | .l the next state routine
        .equ    hook,       0x10001E    | .l
        .equ    dstack,     0x100800
        .equ    rstack,     0x100A00

| word cells: IP A4, data stack A5, return stack A3
        .macro  wnext
        move.w  (%a4)+,%d7
        movea.w %d7,%a1
        jmp     (%a1)
        .endm

| code fields: IP A3, W A2, data stack A5, return stack the system stack
        .macro  cnext
        movea.l (%a3)+,%a2
        movea.l (%a2),%a0
        addq.l  #4,%a2
        jmp     (%a0)
        .endm

        .section .vectors,"ax"
        .long   0x0010F300, start
        .rept   23
        .long   crash
        .endr
        .long   vblank, timer, reset_irq
        .rept   36
        .long   crash
        .endr

        board_header 0x0C05, SPINDLE

        .text
        .globl  start
start:
        board_start 0x0A5F
        bsr     clear_fix
        bsr     text_at
        .word   FIX+11*32+3
        .ascii  "S P I N D L E"
        .byte   0
        .even
        move.l  #st_one,state
        move.w  #7,IRQ_ACK
        move.w  #0x2000,%sr

main_loop:
        wait_vblank
        move.b  %d0,WATCHDOG
        addq.l  #1,frame
        bsr     run_words
        bsr     run_fields
        bsr     run_operands
        bsr     run_states
        bsr     run_shared
        bsr     draw
        bra     main_loop

        board_handlers

| ---- operands after calls --------------------------------------------------

| the fix address and the string after the call; registers kept
text_at:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        movea.l 16(%sp),%a1
        move.w  (%a1)+,%d1
        bsr     put_text
        move.l  %a1,%d0
        btst    #0,%d0
        beq.s   1f
        addq.l  #1,%d0
1:      move.l  %d0,16(%sp)
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rts

| a count word and that many words after the call, summed into sum_a
sum_words:
        move.l  %a0,-(%sp)
        move.l  %d0,-(%sp)
        movea.l 8(%sp),%a0
        move.w  (%a0)+,%d0
        subq.w  #1,%d0
1:      move.w  (%a0)+,%d1
        ext.l   %d1
        add.l   %d1,sum_a
        dbra    %d0,1b
        move.l  %a0,8(%sp)
        move.l  (%sp)+,%d0
        movea.l (%sp)+,%a0
        rts

| a long after the call, xored into sum_b; returns past it by jumping
xor_long:
        movea.l (%sp)+,%a0
        move.l  (%a0)+,%d1
        eor.l   %d1,sum_b
        jmp     (%a0)

run_operands:
        lea     text_at(%pc),%a2
        jsr     (%a2)
        .word   FIX+3*32+6
        .asciz  "OPS"
        .even
        bsr     sum_words
        .word   3, 10, -4, 7
        jsr     (xor_long).l
        .long   0x5A5A1234
        btst    #2,frame+3
        beq.s   1f
        bsr     sum_words
        .word   1, 100
1:      jsr     xor_long
        .long   0x00FF00FF
        rts

| ---- a state machine: each state returns the next in D0 -------------------

run_states:
        movea.l state,%a0
        jsr     (%a0)
        move.l  %d0,state
        rts

st_one:
        addq.l  #1,sum_c
        move.l  #st_two,%d0
        rts
st_two:
        addq.l  #2,sum_c
        btst    #0,frame+3
        bne.s   1f
        move.l  #st_three,%d0
        rts
1:      move.l  #st_one,%d0
        rts
st_three:
        subq.l  #1,sum_c
        lea     st_one(%pc),%a1
        move.l  %a1,%d0
        rts

| ---- helpers shared by several callers, returning through A6 ---------------

run_shared:
        move.l  frame,%d2
        lea     1f(%pc),%a6
        bra     mix
1:      lea     2f(%pc),%a6
        bra     mix
2:      lea     3f(%pc),%a6
        jmp     (fold).l
3:      move.l  %d2,sum_c+0
        move.l  #4f,%d6
        jmp     squash
4:      add.l   %d2,sum_c
        rts

| d2 mixed; returns to A6
mix:
        move.l  %d2,%d0
        rol.l   #7,%d0
        eor.l   %d0,%d2
        addi.l  #0x9E37,%d2
        jmp     (%a6)

| d2 folded; returns to A6
fold:
        move.l  %d2,%d0
        swap    %d0
        add.w   %d0,%d2
        jmp     (%a6)

| d2 squashed; returns to the label in D6
squash:
        andi.l  #0x0FFF0FFF,%d2
        movea.l %d6,%a0
        jmp     (%a0)

| ---- direct threading with word cells --------------------------------------

run_words:
        lea     dstack,%a5
        lea     rstack,%a3
        lea     w_main(%pc),%a4
        wnext

w_enter:
        move.l  %a4,-(%a3)
        movea.l (%sp)+,%a4
        wnext

w_exit: movea.l (%a3)+,%a4
        wnext

w_lit:  move.w  (%a4)+,%d0
        ext.l   %d0
        move.l  %d0,-(%a5)
        wnext

w_over: move.l  4(%a5),-(%a5)
        wnext

w_add:  move.l  (%a5)+,%d0
        add.l   %d0,(%a5)
        wnext

w_mul:  move.l  (%a5)+,%d0
        move.l  (%a5),%d1
        muls.w  %d0,%d1
        move.l  %d1,(%a5)
        wnext

w_frame:
        move.l  frame,-(%a5)
        wnext

w_mask: andi.l  #0x7F,(%a5)
        wnext

w_put:  move.l  (%a5)+,wc_out
        wnext

| jump if the top is odd: the target follows
w_odd:  move.l  (%a5)+,%d0
        btst    #0,%d0
        beq.s   1f
        movea.w (%a4),%a4
        wnext
1:      addq.l  #2,%a4
        wnext

w_done: rts

w_twice:
        jsr     (w_enter).w
        .word   w_over, w_add, w_exit

w_poly:
        jsr     (w_enter).w
        .word   w_over, w_over, w_mul, w_twice, w_add, w_exit

w_main:
        .word   w_frame, w_mask, w_lit, 3, w_poly, w_put
        .word   w_frame, w_odd, 1f
        .word   w_lit, 5, w_twice, w_put, w_done
1:      .word   w_lit, 9, w_poly, w_put, w_done

| ---- indirect threading through code fields, return stack on SP -----------

run_fields:
        lea     dstack,%a5
        movea.l #c_main,%a3
        cnext

c_enter:
        move.l  %a3,-(%sp)
        movea.l %a2,%a3
        cnext

c_exit: .long   1f
1:      movea.l (%sp)+,%a3
        cnext

c_lit:  .long   1f
1:      move.l  (%a3)+,-(%a5)
        cnext

c_frame:
        .long   1f
1:      move.l  frame,-(%a5)
        cnext

c_dup:  .long   1f
1:      move.l  (%a5),-(%a5)
        cnext

c_add:  .long   1f
1:      move.l  (%a5)+,%d0
        add.l   %d0,(%a5)
        cnext

c_neg:  .long   1f
1:      neg.l   (%a5)
        cnext

c_put:  .long   1f
1:      move.l  (%a5)+,ic_out
        cnext

c_done: .long   w_done

c_thrice:
        .long   c_enter
        .long   c_dup, c_dup, c_add, c_add, c_exit

c_calc: .long   c_enter
        .long   c_thrice, c_lit, 0x1234, c_add, c_neg, c_exit

c_main: .long   c_frame, c_calc, c_put, c_done

| ---- output -----------------------------------------------------------------

draw:
        move.l  frame,%d2
        move.w  #FIX+2*32+27,%d1
        moveq   #6,%d3
        bsr     put_hex
        lea     values(%pc),%a2
        move.w  #FIX+2*32+6,%d4
        moveq   #4,%d5
1:      movea.l (%a2)+,%a3
        move.l  (%a3),%d2
        move.w  %d4,%d1
        moveq   #8,%d3
        bsr     put_hex
        addq.w  #1,%d4
        dbra    %d5,1b
        rts
values:
        .long   sum_a, sum_b, sum_c, wc_out, ic_out

| d2 value, d1 fix address, d3 digits
put_hex:
        fix_hex
        rts

| a1 string, d1 fix address; a1 ends past the terminating zero
put_text:
        fix_text
        rts

clear_fix:
        fix_clear
        rts

        .section .rodata
hex_digits:
        .ascii  "0123456789ABCDEF"
soft_dips:
        .ascii  "SPINDLE        "
        .rept   17
        .byte   0xFF
        .endr
        .even
