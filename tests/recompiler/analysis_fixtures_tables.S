| Small programs that reach code through tables of offsets, records,
| stubs of one size and initialised data copied to work RAM, linked at
| 0x20000. Each starts on a 0x100 boundary; the addresses that the test
| expects are fixed with .org. Unused bytes are 0xFF (line F words).

        .text
| 0x20000: long offsets from a base label, added after the read; bound
| checked for three entries. The fourth long would name code.
        cmpi.w  #2,%d0
        bhi.s   lo_out
        add.w   %d0,%d0
        add.w   %d0,%d0
        lea     lo_table(%pc),%a4
        movea.l 0(%a4,%d0.w),%a0
        adda.l  #lo_base,%a0
        jmp     (%a0)
lo_out: rts
lo_table:
        .long   lo_0-lo_base, lo_1-lo_base, lo_2-lo_base, lo_0+2-lo_base
        .org    0x040, 0xff
lo_base:
lo_0:   moveq   #0,%d0
        rts
        .org    0x050, 0xff
lo_1:   rts
        .org    0x060, 0xff
lo_2:   rts

| 0x20100: word offsets read into an address register with MOVEA.W, the
| base added after; no bound. The code that follows the table, read as one
| more offset, would name 0x2012A.
        .org    0x100, 0xff
        moveq   #0,%d1
        move.b  (%a1),%d1
        add.w   %d1,%d1
        lea     wo_table,%a2
        movea.w 0(%a2,%d1.w),%a1
        adda.l  #wo_base,%a1
        jmp     (%a1)
wo_table:
        .word   wo_0-wo_base, wo_1-wo_base
wo_base:
wo_0:   ori.b   #8,(%a0)
        rts
wo_1:   rts
        .org    0x12a, 0xff
        nop
        rts

| 0x20200: the base first, the long offset added to it from the table;
| a mask allows two entries.
        .org    0x200, 0xff
        andi.w  #1,%d2
        add.w   %d2,%d2
        add.w   %d2,%d2
        lea     lb_base(%pc),%a0
        adda.l  lb_table(%pc,%d2.w),%a0
        jsr     (%a0)
        rts
lb_table:
        .long   lb_0-lb_base, lb_1-lb_base, lb_0+2-lb_base
        .org    0x240, 0xff
lb_base:
lb_0:   moveq   #1,%d0
        rts
        .org    0x250, 0xff
lb_1:   rts

| 0x20300: records of 24 bytes (a name, a handler, an argument): the
| handler of the record the index selects is pushed and returned to.
| Bound checked for three records; the fourth names code too.
        .org    0x300, 0xff
        cmpi.w  #2,%d0
        bhi.s   rec_out
        mulu.w  #24,%d0
        lea     menu(%pc),%a0
        adda.l  %d0,%a0
        move.l  16(%a0),-(%sp)
rec_out:
        rts
menu:   .ascii  "FIRST ITEM......"
        .long   rec_0, 1
        .ascii  "SECOND ITEM....."
        .long   rec_1, 2
        .ascii  "THIRD ITEM......"
        .long   rec_2, 3
        .ascii  "NO ITEM........."
        .long   rec_0+2, 4
        .org    0x3a0, 0xff
rec_0:  moveq   #0,%d0
        rts
        .org    0x3b0, 0xff
rec_1:  rts
        .org    0x3c0, 0xff
rec_2:  rts

| 0x20400: records of 12 bytes, the index times three by a copy and
| additions, then times four; no bound. The handler is the last long.
        .org    0x400, 0xff
        move.l  %d0,%d1
        add.l   %d1,%d1
        add.l   %d0,%d1
        lsl.l   #2,%d1
        lea     recs,%a0
        movea.l 8(%a0,%d1.l),%a1
        jsr     (%a1)
        rts
recs:   .long   0x11111111, 0x22222222, rs_0
        .long   0x33333333, 0x44444444, rs_1
        .long   0x55555555, 0x66666666, rs_2
        .long   0, 0, 0
        .org    0x460, 0xff
rs_0:   rts
        .org    0x470, 0xff
rs_1:   rts
        .org    0x480, 0xff
rs_2:   rts

| 0x20500: stubs of four bytes called at the table plus four times the
| index, bound checked for three; the code after them is no stub.
        .org    0x500, 0xff
        cmpi.w  #3,%d0
        bcc.s   st_out
        add.w   %d0,%d0
        add.w   %d0,%d0
        jsr     stubs(%pc,%d0.w)
st_out: rts
stubs:  moveq   #1,%d1
        rts
        moveq   #2,%d1
        rts
        moveq   #3,%d1
        rts
        moveq   #4,%d1
        rts

| 0x20600: stubs of sixteen bytes through an address register; no bound.
| The routine after them does not end within sixteen bytes.
        .org    0x600, 0xff
        lsl.w   #4,%d0
        lea     st16,%a0
        jsr     0(%a0,%d0.w)
        rts
        .org    0x620, 0xff
st16:   move.l  #1,%d1
        addq.l  #1,%d2
        rts
        .org    0x630, 0xff
        move.l  #2,%d1
        addq.l  #2,%d2
        rts
        .org    0x640, 0xff
        move.l  #3,%d1
        rts
        .org    0x650, 0xff
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        jmp     st16

| 0x20700: stubs of twelve bytes: the index masked to two, multiplied,
| added to the base, called through the register.
        .org    0x700, 0xff
        andi.w  #1,%d0
        mulu.w  #12,%d0
        lea     st12,%a0
        adda.l  %d0,%a0
        jsr     (%a0)
        rts
        .org    0x720, 0xff
st12:   move.l  #1,%d1
        rts
        .org    0x72c, 0xff
        move.l  #2,%d1
        rts
        .org    0x738, 0xff
        move.l  #3,%d1
        rts

| 0x20800: start-up copies initialised data from ROM to work RAM, counted
| by DBRA entered at its end; the data holds code pointers among text.
| The pointer after the copied block is not copied.
        .org    0x800, 0xff
        lea     data_rom,%a0
        lea     0x100400,%a1
        move.l  #0x10042e,%d1
        sub.l   %a1,%d1
        lsr.l   #1,%d1
        bra.s   2f
1:      move.w  (%a0)+,(%a1)+
2:      dbra    %d1,1b
        rts
        .org    0x840, 0xff
data_rom:
        .long   dt_0
        .ascii  "A NAME OF TWENTY BYT"
        .long   dt_1
        .ascii  "MORE TEXT..."
        .long   dt_2
        .long   dt_3
        .org    0x8a0, 0xff
dt_0:   rts
        .org    0x8b0, 0xff
dt_1:   rts
        .org    0x8c0, 0xff
dt_2:   rts
        .org    0x8d0, 0xff
dt_3:   rts

| 0x20900: a copy of longs to the start of work RAM, ended by a compare
| of the destination with its end.
        .org    0x900, 0xff
        lea     data_b(%pc),%a2
        movea.l #0x100000,%a3
1:      move.l  (%a2)+,(%a3)+
        cmpa.l  #0x10002c,%a3
        bcs.s   1b
        rts
        .org    0x940, 0xff
data_b: .long   0
        .ascii  "TWENTY BYTES OF TEXT"
        .long   db_0
        .ascii  "TEXT OF 12.."
        .long   db_1
        .long   db_2
        .org    0x9a0, 0xff
db_0:   rts
        .org    0x9b0, 0xff
db_1:   rts
        .org    0x9c0, 0xff
db_2:   rts

| 0x20A00: a byte copy whose count comes from the caller: as much as work
| RAM holds from the destination (0x100 bytes) is read.
        .org    0xa00, 0xff
        lea     data_c,%a0
        lea     0x10FF00,%a1
        move.w  4(%sp),%d0
1:      move.b  (%a0)+,(%a1)+
        dbra    %d0,1b
        rts
        .org    0xa40, 0xff
data_c: .long   0
        .ascii  "A LONG TEXT THAT HAS NO POINTERS IN IT AT ALL..."
        .long   dc_0
        .org    0xb40, 0xff
        .long   dc_1
        .org    0xb80, 0xff
dc_0:   rts
        .org    0xb90, 0xff
dc_1:   rts

| 0x20C00: a counted copy of longs entered by running on into the loop:
| six passes.
        .org    0xc00, 0xff
        lea     data_d(%pc),%a0
        lea     0x100c00,%a1
        moveq   #5,%d0
1:      move.l  (%a0)+,(%a1)+
        dbra    %d0,1b
        rts
        .org    0xc40, 0xff
data_d: .long   0
        .ascii  "SIXTEEN BYTES..."
        .long   dd_0
        .long   dd_1
        .org    0xc80, 0xff
dd_0:   rts
        .org    0xc90, 0xff
dd_1:   rts

| 0x20D00: stubs of eight bytes. The index is copied, then the register it
| came from is loaded afresh: the sum of the two is no multiple of it.
        .org    0xd00, 0xff
        move.l  %d0,%d1
        move.l  (%a1),%d0
        add.l   %d0,%d1
        lsl.l   #3,%d1
        jsr     st8(%pc,%d1.l)
        rts
st8:    moveq   #1,%d2
        addq.l  #1,%d3
        addq.l  #1,%d4
        rts
        moveq   #2,%d2
        addq.l  #2,%d3
        addq.l  #2,%d4
        rts
        moveq   #3,%d2
        addq.l  #3,%d3
        addq.l  #3,%d4
        rts
        moveq   #4,%d2
        addq.l  #4,%d3
        addq.l  #4,%d4
        rts

| 0x20E00: long offsets read into a data register, which indexes the jump
| from the base; a mask allows two entries.
        .org    0xe00, 0xff
        andi.w  #1,%d0
        add.w   %d0,%d0
        add.w   %d0,%d0
        move.l  lx_table(%pc,%d0.w),%d1
        jmp     lx_base(%pc,%d1.l)
lx_table:
        .long   lx_0-lx_base, lx_1-lx_base, lx_0+2-lx_base
lx_base:
lx_0:   moveq   #0,%d0
        rts
lx_1:   rts

| 0x20F00: word offsets read into a data register, extended to a long and
| added to the base there; records of eight bytes (a handler, an
| argument) selected by LEA of the index, bound checked for two.
        .org    0xf00, 0xff
        add.w   %d0,%d0
        move.w  wx_table(%pc,%d0.w),%d1
        ext.l   %d1
        addi.l  #wx_base,%d1
        movea.l %d1,%a0
        jsr     (%a0)
        cmpi.w  #1,%d2
        bhi.s   wx_out
        lsl.w   #3,%d2
        lea     r8(%pc,%d2.w),%a1
        movea.l (%a1),%a0
        move.l  4(%a1),%d0
        jmp     (%a0)
wx_out: rts
r8:     .long   r8_0, 0x11, r8_1, 0x22, r8_0+2, 0x33
wx_table:
        .word   wx_0-wx_base, wx_1-wx_base
        .org    0xf60, 0xff
wx_base:
wx_0:   rts
        .org    0xf70, 0xff
wx_1:   rts
        .org    0xf80, 0xff
r8_0:   moveq   #1,%d1
        rts
        .org    0xf90, 0xff
r8_1:   rts

| 0x21000: the same kind of copy to backup RAM is no copy of the
| program's initialised data.
        .org    0x1000, 0xff
        lea     data_e(%pc),%a0
        lea     0xd00000,%a1
        moveq   #3,%d0
1:      move.l  (%a0)+,(%a1)+
        dbra    %d0,1b
        rts
        .org    0x1040, 0xff
data_e: .long   0, de_0, 0, 0
        .org    0x1080, 0xff
de_0:   rts

| 0x21100: an interpreter loop as gcc -Os writes it: the op byte compared
| where it lies, read through an index register, then loaded into a
| cleared register; the table's address kept in an address register from
| before the loop. Three entries allowed; the fourth offset would name code.
        .org    0x1100, 0xff
        lea     bi_ops(%pc),%a4
        movea.l #bi_table,%a3
        moveq   #0,%d1
bi_next:
        cmpi.b  #2,0(%a4,%d1.l)
        bhi.s   bi_out
        moveq   #0,%d6
        move.b  0(%a4,%d1.l),%d6
        add.l   %d6,%d6
        movea.w 0(%a3,%d6.l),%a0
        jmp     bi_table(%pc,%a0.w)
bi_table:
        .word   bi_0-bi_table, bi_1-bi_table, bi_2-bi_table, bi_0+2-bi_table
bi_out: rts
bi_ops: .byte   0, 1, 2, 3
        .org    0x1140, 0xff
bi_0:   addq.l  #1,%d1
        bra.s   bi_next
        .org    0x1150, 0xff
bi_1:   addq.l  #1,%d1
        bra.s   bi_next
        .org    0x1160, 0xff
bi_2:   addq.l  #1,%d1
        bra.s   bi_next

| 0x21200: the same, but the compare reads another byte (through D2) than
| the one loaded: no bound, so the cases are guesses.
        .org    0x1200, 0xff
        lea     bj_ops(%pc),%a4
        movea.l #bj_table,%a3
        moveq   #0,%d1
bj_next:
        cmpi.b  #2,0(%a4,%d2.l)
        bhi.s   bj_out
        moveq   #0,%d6
        move.b  0(%a4,%d1.l),%d6
        add.l   %d6,%d6
        movea.w 0(%a3,%d6.l),%a0
        jmp     bj_table(%pc,%a0.w)
bj_table:
        .word   bj_0-bj_table, bj_1-bj_table, bj_2-bj_table
bj_out: rts
bj_ops: .byte   0, 1, 2, 3
        .org    0x1240, 0xff
bj_0:   addq.l  #1,%d1
        bra.s   bj_next
        .org    0x1250, 0xff
bj_1:   addq.l  #1,%d1
        bra.s   bj_next
        .org    0x1260, 0xff
bj_2:   addq.l  #1,%d1
        bra.s   bj_next

| 0x21300: the same loop as gcc -O0 writes it: the op byte compared in a
| register against a limit in another, the index doubled, made an address
| and the table's address added, the offset read through that address.
| Three entries allowed; the fourth offset would name code.
        .org    0x1300, 0xff
        lea     bk_ops(%pc),%a4
bk_next:
        moveq   #0,%d0
        move.b  (%a4)+,%d0
        moveq   #2,%d1
        cmp.l   %d0,%d1
        bcs.s   bk_out
        add.l   %d0,%d0
        movea.l %d0,%a0
        adda.l  #bk_table,%a0
        move.w  (%a0),%d0
        jmp     bk_table(%pc,%d0.w)
bk_table:
        .word   bk_0-bk_table, bk_1-bk_table, bk_2-bk_table, bk_0+2-bk_table
bk_out: rts
bk_ops: .byte   0, 1, 2, 3
        .org    0x1340, 0xff
bk_0:   nop
        bra.s   bk_next
        .org    0x1350, 0xff
bk_1:   nop
        bra.s   bk_next
        .org    0x1360, 0xff
bk_2:   nop
        bra.s   bk_next

| 0x21400: gcc -O3 keeps the limit in an address register: MOVEA #n,An;
| CMPA.L Dn,An; BCS. Three entries allowed; the fourth would name code.
        .org    0x1400, 0xff
        lea     bm_ops(%pc),%a4
bm_next:
        moveq   #0,%d0
        move.b  (%a4)+,%d0
        movea.w #2,%a0
        cmpa.l  %d0,%a0
        bcs.s   bm_out
        add.l   %d0,%d0
        move.w  bm_table(%pc,%d0.l),%d0
        jmp     bm_table(%pc,%d0.w)
bm_table:
        .word   bm_0-bm_table, bm_1-bm_table, bm_2-bm_table, bm_0+2-bm_table
bm_out: rts
bm_ops: .byte   0, 1, 2, 3
        .org    0x1440, 0xff
bm_0:   nop
        bra.s   bm_next
        .org    0x1450, 0xff
bm_1:   nop
        bra.s   bm_next
        .org    0x1460, 0xff
bm_2:   nop
        bra.s   bm_next

| 0x21500: records of six bytes (a symbol byte, a handler) at the index
| times six plus the table, added by ADDI.L; the record's address goes
| through the frame before the handler is read and called.
        .org    0x1500, 0xff
        move.l  %d0,%d1
        add.l   %d1,%d1
        add.l   %d1,%d0
        add.l   %d0,%d0
        addi.l  #sx_table,%d0
        move.l  %d0,-72(%a6)
        movea.l -72(%a6),%a0
        movea.l 2(%a0),%a0
        jsr     (%a0)
        rts
sx_table:
        .byte   '*', 0
        .long   sx_0
        .byte   '/', 0
        .long   sx_1
        .byte   '%', 0
        .long   sx_2
        .org    0x1540, 0xff
sx_0:   rts
        .org    0x1550, 0xff
sx_1:   rts
        .org    0x1560, 0xff
sx_2:   rts

| 0x21600: GCC -O2's switch in a loop: the table's address loaded into a
| data register before the loop, the doubled index in an address
| register, the offset read by MOVE.W (0,An,Dn.L). Bound checked.
        .org    0x1600, 0xff
        move.l  #ss_table,%d5
        lea     ss_ops(%pc),%a4
ss_next:
        moveq   #0,%d0
        move.b  (%a4)+,%d0
        cmpi.b  #2,%d0
        bhi.s   ss_out
        add.l   %d0,%d0
        movea.l %d0,%a1
        move.w  0(%a1,%d5.l),%d0
        jmp     ss_table(%pc,%d0.w)
ss_table:
        .word   ss_0-ss_table, ss_1-ss_table, ss_2-ss_table, ss_0+2-ss_table
ss_out: rts
ss_ops: .byte   0, 1, 2, 3
        .org    0x1640, 0xff
ss_0:   nop
        bra.s   ss_next
        .org    0x1650, 0xff
ss_1:   nop
        bra.s   ss_next
        .org    0x1660, 0xff
ss_2:   nop
        bra.s   ss_next
