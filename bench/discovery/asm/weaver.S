| WEAVER: a demo in the manner of assembly authors who write interpreters.
| Each frame runs two small Forth-like machines: one direct threaded (its
| colon words start with a call of the entry routine, their threads follow
| the call) and one indirect threaded through code fields. Around them,
| text and operands follow the calls that use them, state routines are
| handed back in registers, and helpers return through a label kept in a
| register.

#include "board.inc"

| work RAM
        .equ    frame,      0x100002    | .l
        .equ    acc,        0x100006    | .l
        .equ    total,      0x10000A    | .l
        .equ    mixed,      0x10000E    | .l
        .equ    ticks,      0x100012    | .l
        .equ    state_no,   0x100016    | .w
        .equ    itc_out,    0x100018    | .l
        .equ    dtc_out,    0x10001C    | .l
        .equ    var_a,      0x100020    | .l
        .equ    dstack,     0x100800    | top of the data stack
        .equ    rstack,     0x100A00    | top of the return stack

| direct threaded: IP a5, W a0, data stack a6, return stack a4
        .macro  next
        movea.l (%a5)+,%a0
        jmp     (%a0)
        .endm

| indirect threaded: IP a3, W a2, data stack a6, return stack a4
        .macro  inext
        movea.l (%a3)+,%a2
        movea.l (%a2)+,%a1
        jmp     (%a1)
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

        board_header 0x0C04, WEAVER

        .text
        .globl  start
start:
        board_start 0x03AF
        bsr     clear_fix
        bsr     print_at
        .word   FIX+12*32+3
        .asciz  "W E A V E R"
        .even
        jsr     print_at
        .word   FIX+3*32+4
        .asciz  "DTC"
        .even
        jsr     (print_at).l
        .word   FIX+3*32+5
        .asciz  "ITC"
        .even
        move.w  #7,IRQ_ACK
        move.w  #0x2000,%sr

main_loop:
        wait_vblank
        move.b  %d0,WATCHDOG
        addq.l  #1,frame
        bsr     run_dtc
        bsr     run_itc
        bsr     run_params
        bsr     run_states
        bsr     run_labels
        bsr     draw
        bra     main_loop

        board_handlers

| ---- text and operands after the call ------------------------------------

| the fix address word and the string after the call; returns past them
print_at:
        movea.l (%sp)+,%a1
        move.w  (%a1)+,%d1
        bsr     put_text
        move.l  %a1,%d0
        addq.l  #1,%d0
        bclr    #0,%d0
        movea.l %d0,%a0
        jmp     (%a0)

| two operand words after the call: acc += first * second
mul_add:
        movea.l (%sp),%a0
        move.w  (%a0)+,%d0
        mulu.w  (%a0)+,%d0
        add.l   %d0,acc
        move.l  %a0,(%sp)
        rts

| one operand long after the call, added to total
add_long:
        move.l  %a0,-(%sp)
        movea.l 4(%sp),%a0
        move.l  (%a0),%d0
        add.l   %d0,total
        movea.l (%sp)+,%a0
        addq.l  #4,(%sp)
        rts

| the string after the call is counted into mixed
count_chars:
        movea.l (%sp)+,%a0
        moveq   #0,%d0
1:      tst.b   (%a0)+
        beq.s   2f
        addq.l  #1,%d0
        bra.s   1b
2:      add.l   %d0,mixed
        addq.w  #1,%a0
        move.l  %a0,%d0
        andi.w  #0xFFFE,%d0
        move.l  %d0,-(%sp)
        rts

run_params:
        bsr     mul_add
        .word   3, 7
        move.w  frame+2,%d1
        andi.w  #3,%d1
        bne.s   1f
        jsr     add_long
        .long   0x00000101
        bsr.w   count_chars
        .asciz  "loom"
        .even
1:      bsr     mul_add
        .word   0x0102, 2
        bsr     count_chars
        .asciz  "shuttle"
        .even
        rts

| ---- state routines handed back in registers -----------------------------

| the routine for the current state, in d0
pick_state:
        move.w  state_no,%d1
        addq.w  #1,state_no
        andi.w  #3,%d1
        beq.s   1f
        subq.w  #1,%d1
        beq.s   2f
        subq.w  #1,%d1
        beq.s   3f
        move.l  #st_rest,%d0
        rts
1:      move.l  #st_warp,%d0
        rts
2:      lea     st_weft(%pc),%a0
        move.l  %a0,%d0
        rts
3:      movea.l #st_beat,%a0
        move.l  %a0,%d0
        rts

| the routine to run after the state, in a0
pick_after:
        btst    #0,frame+3
        beq.s   1f
        lea     after_odd(%pc),%a0
        rts
1:      lea     after_even,%a0
        rts

run_states:
        bsr     pick_state
        movea.l %d0,%a2
        jsr     (%a2)
        bsr.s   pick_after
        jsr     (%a0)
        rts

st_warp:
        addq.l  #1,ticks
        rts
st_weft:
        addi.l  #0x10,ticks
        rts
st_beat:
        eori.w  #0x0F0F,ticks+2
        rts
st_rest:
        subq.l  #1,ticks
        rts
after_odd:
        addq.l  #3,mixed
        rts
after_even:
        subq.l  #1,mixed
        rts

| ---- helpers returning through a label kept in a register ------------------

run_labels:
        move.l  frame,%d2
        move.l  #1f,%d4
        bra     scramble
1:      move.l  %d2,%d6
        lea     2f(%pc),%a4
        jmp     fold
2:      add.l   %d6,%d2
        move.l  %d2,var_a
        rts

| d2 scrambled; returns to the label in d4
scramble:
        move.l  %d2,%d0
        lsl.l   #5,%d0
        eor.l   %d0,%d2
        move.l  %d2,%d0
        lsr.l   #3,%d0
        add.l   %d0,%d2
        movea.l %d4,%a4
        jmp     (%a4)

| d2 folded to a word; returns to the label in a4
fold:
        move.l  %d2,%d0
        swap    %d0
        eor.w   %d0,%d2
        andi.l  #0xFFFF,%d2
        jmp     (%a4)

| ---- the direct threaded machine ------------------------------------------

run_dtc:
        lea     dstack,%a6
        lea     rstack,%a4
        lea     dtc_main(%pc),%a5
        next

| colon words start with a call of docol; the thread follows it
docol:
        move.l  %a5,-(%a4)
        movea.l (%sp)+,%a5
        next

exit:   movea.l (%a4)+,%a5
        next

lit:    move.l  (%a5)+,-(%a6)
        next

dup:    move.l  (%a6),-(%a6)
        next

drop:   addq.l  #4,%a6
        next

swap:   move.l  (%a6)+,%d0
        move.l  (%a6),%d1
        move.l  %d0,(%a6)
        move.l  %d1,-(%a6)
        next

plus:   move.l  (%a6)+,%d0
        add.l   %d0,(%a6)
        next

star:   move.l  (%a6)+,%d0
        move.l  (%a6),%d1
        mulu.w  %d0,%d1
        move.l  %d1,(%a6)
        next

fetch:  movea.l (%a6),%a1
        move.l  (%a1),(%a6)
        next

store:  movea.l (%a6)+,%a1
        move.l  (%a6)+,(%a1)
        next

and_:   move.l  (%a6)+,%d0
        and.l   %d0,(%a6)
        next

| branch if zero: the target follows in the thread
zbranch:
        tst.l   (%a6)+
        bne.s   1f
        movea.l (%a5),%a5
        next
1:      addq.l  #4,%a5
        next

| the string that follows in the thread, at the fix address on the stack
dot_text:
        move.l  (%a6)+,%d1
        movea.l %a5,%a1
        bsr     put_text
        move.l  %a1,%d0
        addq.l  #1,%d0
        bclr    #0,%d0
        movea.l %d0,%a5
        next

bye:    rts

square:
        jsr     docol
        .long   dup, star, exit

cube:
        jsr     docol
        .long   dup, square, star, exit

| n -- n*n + n*n*n, low byte of n
poly:
        bsr.w   docol
        .long   lit, 0xFF, and_, dup, square, swap, cube, plus, exit

dtc_main:
        .long   lit, frame, fetch, poly
        .long   lit, dtc_out, store
        .long   lit, frame, fetch, lit, 16, and_, zbranch, 1f
        .long   lit, FIX+8*32+4, dot_text
        .asciz  "even run"
        .even
        .long   bye
1:      .long   lit, FIX+8*32+4, dot_text
        .asciz  "odd run "
        .even
        .long   bye

| ---- the indirect threaded machine ----------------------------------------

run_itc:
        lea     dstack,%a6
        lea     rstack,%a4
        lea     itc_main(%pc),%a3
        inext

| the code field of colon words: the thread follows it
enter:  move.l  %a3,-(%a4)
        movea.l %a2,%a3
        inext

i_exit: .long   1f
1:      movea.l (%a4)+,%a3
        inext

i_lit:  .long   1f
1:      move.l  (%a3)+,-(%a6)
        inext

i_dup:  .long   1f
1:      move.l  (%a6),-(%a6)
        inext

i_plus: .long   1f
1:      move.l  (%a6)+,%d0
        add.l   %d0,(%a6)
        inext

i_xor:  .long   1f
1:      move.l  (%a6)+,%d0
        eor.l   %d0,(%a6)
        inext

i_fetch:
        .long   1f
1:      movea.l (%a6),%a1
        move.l  (%a1),(%a6)
        inext

i_store:
        .long   1f
1:      movea.l (%a6)+,%a1
        move.l  (%a6)+,(%a1)
        inext

i_2x:   .long   1f
1:      move.l  (%a6),%d0
        add.l   %d0,(%a6)
        inext

i_bye:  .long   bye

i_quad: .long   enter
        .long   i_2x, i_2x, i_exit

i_mix:  .long   enter
        .long   i_dup, i_quad, i_xor, i_lit, 0x55, i_plus, i_exit

itc_main:
        .long   i_lit, frame, i_fetch, i_mix, i_quad
        .long   i_lit, itc_out, i_store, i_bye

| ---- output ---------------------------------------------------------------

draw:
        move.l  frame,%d2
        move.w  #FIX+2*32+27,%d1
        moveq   #6,%d3
        bsr     put_hex
        lea     values(%pc),%a2
        move.w  #FIX+2*32+7,%d4
        moveq   #6,%d5
1:      movea.l (%a2)+,%a3
        move.l  (%a3),%d2
        move.w  %d4,%d1
        moveq   #8,%d3
        bsr     put_hex
        addq.w  #1,%d4
        dbra    %d5,1b
        rts
values:
        .long   acc, total, mixed, ticks, dtc_out, itc_out, var_a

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
        .ascii  "WEAVER         "
        .rept   17
        .byte   0xFF
        .endr
        .even
