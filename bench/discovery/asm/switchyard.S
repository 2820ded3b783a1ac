| SWITCHYARD: a demo that reaches its code the ways table-minded assembly
| authors do: stubs of one size called at a base plus the index times their
| size, handlers in records picked by index and returned to, byte code
| dispatched through offsets from a base label, and handlers kept in
| initialised data that start-up copies to work RAM.

#include "board.inc"

| work RAM
        .equ    frame,      0x100002    | .l
        .equ    acc,        0x100006    | .l
        .equ    total,      0x10000A    | .l
        .equ    code_pos,   0x10000E    | .l next byte of the stub program
        .equ    vm_out,     0x100012    | .l
        .equ    vm_words,   0x100016    | .l
        .equ    objects,    0x100100    | the copied records

        .section .vectors,"ax"
        .long   0x0010F300, start
        .rept   23
        .long   crash                   | 2-24
        .endr
        .long   vblank, timer, reset_irq
        .rept   36
        .long   crash                   | 28-63
        .endr

        board_header 0x0C04, SWITCHYARD

        .text
        .globl  start
start:
        board_start 0x0F0A
        bsr     clear_fix
        lea     title(%pc),%a1
        move.w  #FIX+10*32+3,%d1
        bsr     put_text
        | the initialised records, copied from ROM
        lea     objects_rom,%a0
        lea     objects,%a1
        move.w  #(objects_end-objects_rom)/2-1,%d0
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        move.l  #stub_program,code_pos
        move.w  #7,IRQ_ACK
        move.w  #0x2000,%sr

main_loop:
        wait_vblank
        move.b  %d0,WATCHDOG
        addq.l  #1,frame
        bsr     run_stubs4
        bsr     run_stubs16
        bsr     run_stubs12
        bsr     run_menu
        bsr     run_vm
        bsr     run_words
        bsr     run_objects
        bsr     draw
        bra.s   main_loop

        board_handlers

| ---- stubs of four bytes, bound checked --------------------------------

run_stubs4:
        move.l  frame,%d0
        andi.w  #7,%d0
        cmpi.w  #5,%d0
        bcc.s   1f
        move.l  acc,%d7
        add.w   %d0,%d0
        add.w   %d0,%d0
        jsr     stubs4(%pc,%d0.w)
        move.l  %d7,acc
1:      rts
stubs4: addq.l  #1,%d7
        rts
        addq.l  #2,%d7
        rts
        subq.l  #1,%d7
        rts
        not.l   %d7
        rts
        neg.l   %d7
        rts

| ---- stubs of sixteen bytes, picked by a byte program -------------------

run_stubs16:
        movea.l code_pos,%a2
        moveq   #0,%d0
        move.b  (%a2)+,%d0
        cmpa.l  #stub_program_end,%a2
        bcs.s   1f
        lea     stub_program,%a2
1:      move.l  %a2,code_pos
        lsl.w   #4,%d0
        lea     stubs16,%a0
        jsr     0(%a0,%d0.w)
        rts

        .balign 16
stubs16:
        addi.l  #0x1234,acc
        rts
        .balign 16
        subi.l  #0x0777,total
        rts
        .balign 16
        eori.l  #0x00FF00FF,total
        rts
        .balign 16
        move.l  acc,%d1
        add.l   %d1,total
        rts
        .balign 16

| ---- stubs of twelve bytes: index times twelve added to the base ---------

run_stubs12:
        move.l  frame,%d0
        andi.w  #1,%d0
        mulu.w  #12,%d0
        lea     stubs12,%a0
        adda.l  %d0,%a0
        jsr     (%a0)
        rts
stubs12:
        eori.l  #0x0F0F0F0F,acc
        rts
        addi.l  #0x11111111,acc
        rts

| ---- a menu: records of a name, a handler and its argument --------------

run_menu:
        move.l  frame,%d0
        divu    #3,%d0
        swap    %d0
        cmpi.w  #2,%d0
        bhi.s   1f
        mulu.w  #24,%d0
        lea     menu(%pc),%a0
        adda.l  %d0,%a0
        move.l  20(%a0),%d1
        move.l  16(%a0),-(%sp)
1:      rts
menu:   .ascii  "ADD TO TOTAL    "
        .long   menu_add, 3
        .ascii  "SHIFT TOTAL     "
        .long   menu_shift, 1
        .ascii  "SWAP TOTAL      "
        .long   menu_swap, 0
menu_add:
        add.l   %d1,total
        rts
menu_shift:
        move.l  total,%d0
        lsl.l   %d1,%d0
        addq.l  #1,%d0
        move.l  %d0,total
        rts
menu_swap:
        move.l  total,%d0
        swap    %d0
        move.l  %d0,total
        rts

| ---- byte code through long offsets from a base label -------------------

run_vm:
        lea     vm_program(%pc),%a3
        lea     vm_ops,%a4
        move.l  frame,%d6
vm_next:
        moveq   #0,%d0
        move.b  (%a3)+,%d0
        add.w   %d0,%d0
        add.w   %d0,%d0
        movea.l 0(%a4,%d0.w),%a0
        adda.l  #vm_base,%a0
        jmp     (%a0)
vm_base:
vm_end: move.l  %d6,vm_out
        rts
vm_inc: addq.l  #1,%d6
        bra.s   vm_next
vm_double:
        add.l   %d6,%d6
        bra.s   vm_next
vm_mix: move.l  %d6,%d1
        lsr.l   #3,%d1
        eor.l   %d1,%d6
        bra.s   vm_next
vm_rot: rol.l   #5,%d6
        bra.s   vm_next

| ---- byte code through word offsets from a base label --------------------

run_words:
        lea     word_program(%pc),%a3
        move.l  vm_words,%d6
wd_next:
        moveq   #0,%d0
        move.b  (%a3)+,%d0
        add.w   %d0,%d0
        lea     word_ops(%pc),%a4
        movea.w 0(%a4,%d0.w),%a0
        adda.l  #wd_base,%a0
        jmp     (%a0)
word_ops:
        .word   wd_end-wd_base, wd_add-wd_base, wd_neg-wd_base
wd_base:
wd_end: move.l  %d6,vm_words
        rts
wd_add: add.l   frame,%d6
        bra.s   wd_next
wd_neg: neg.l   %d6
        bra.s   wd_next

| ---- objects whose handlers live in copied records -----------------------

run_objects:
        move.l  frame,%d0
        andi.w  #3,%d0
        mulu.w  #24,%d0
        lea     objects,%a0
        movea.l 20(%a0,%d0.w),%a1
        move.l  16(%a0,%d0.w),%d1
        jsr     (%a1)
        rts
obj_grow:
        add.l   %d1,acc
        rts
obj_shrink:
        sub.l   %d1,acc
        rts
obj_flip:
        eor.l   %d1,acc
        rts
obj_fold:
        move.l  acc,%d0
        swap    %d0
        add.w   %d1,%d0
        move.l  %d0,acc
        rts

| ---- output -------------------------------------------------------------

draw:
        move.l  frame,%d2
        move.w  #FIX+2*32+27,%d1
        moveq   #6,%d3
        bsr.s   put_hex
        lea     values(%pc),%a2
        move.w  #FIX+2*32+6,%d4
        moveq   #3,%d5
1:      movea.l (%a2)+,%a3
        move.l  (%a3),%d2
        move.w  %d4,%d1
        moveq   #8,%d3
        bsr.s   put_hex
        addq.w  #1,%d4
        dbra    %d5,1b
        rts
values:
        .long   acc, total, vm_out, vm_words

| d2 value, d1 fix address, d3 digits
put_hex:
        fix_hex
        rts

| a1 string, d1 fix address
put_text:
        fix_text
        rts

clear_fix:
        fix_clear
        rts

        .section .rodata
title:  .asciz  "S W I T C H Y A R D"
hex_digits:
        .ascii  "0123456789ABCDEF"
soft_dips:
        .ascii  "SWITCHYARD     "
        .rept   17
        .byte   0xFF
        .endr
        .even
vm_ops: .long   vm_end-vm_base, vm_inc-vm_base, vm_double-vm_base, vm_mix-vm_base
        .long   vm_rot-vm_base
vm_program:
        .byte   1, 2, 3, 4, 1, 3, 2, 4, 3, 0
word_program:
        .byte   1, 2, 1, 1, 0
stub_program:
        .byte   0, 1, 2, 3, 3, 0, 2, 1, 0, 0, 3
stub_program_end:
        .even
| records: a name of sixteen bytes, an argument, a handler
objects_rom:
        .ascii  "GROW            "
        .long   5, obj_grow
        .ascii  "SHRINK          "
        .long   2, obj_shrink
        .ascii  "FLIP            "
        .long   0x00FF0000, obj_flip
        .ascii  "FOLD            "
        .long   7, obj_fold
objects_end:
