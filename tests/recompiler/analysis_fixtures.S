| Small programs, one per way code reaches code, linked at 0x10000 (and a
| few at 0x4000, in section .low). Each fixture starts on a 0x100 boundary;
| the addresses that the analysis test expects are fixed with .org. Unused
| bytes are 0xFF (line F words).

        .text
| 0x10000: jumps and calls through registers of known value.
        lea     0x10040,%a0
        jsr     (%a0)
        lea     regs_b(%pc),%a1
        movea.l %a1,%a2
        jsr     4(%a2)
        movea.l #0x10060,%a3
        jmp     (%a3)
        .org    0x040, 0xff
        rts
        .org    0x050, 0xff
regs_b: nop
        nop
        rts
        .org    0x060, 0xff
        rts

| 0x10100: a register loaded once before a loop of calls survives them
| (compiled callees preserve A2-A6); A0 does not.
        .org    0x100, 0xff
        lea     0x10140,%a3
        lea     0x10160,%a0
        moveq   #3,%d2
loop_b: jsr     (%a3)
        dbra    %d2,loop_b
        jsr     (%a0)
        rts
        .org    0x140, 0xff
        rts
        .org    0x160, 0xff
        rts

| 0x10200: PEA of a return address before a jump, PEA of code then RTS.
        .org    0x200, 0xff
        pea     pea_ret(%pc)
        bra.w   pea_fn
        .org    0x240, 0xff
pea_t:  rts
        .org    0x250, 0xff
pea_ret:
        pea     pea_t(%pc)
        rts
        .org    0x260, 0xff
pea_fn: rts

| 0x10300: a switch as gcc writes it, bound checked: three cases. The word
| after the table would name code, but the bound ends the table before it.
        .org    0x300, 0xff
        move.l  4(%sp),%d0
        moveq   #2,%d1
        cmp.l   %d0,%d1
        bcs.s   sw_default
        add.l   %d0,%d0
        move.w  sw_table(%pc,%d0.l),%d0
        jmp     %pc@(2,%d0:w)
sw_table:
        .word   sw_0-sw_table, sw_1-sw_table, sw_2-sw_table, sw_0+2-sw_table
        .org    0x340, 0xff
sw_0:   moveq   #0,%d0
        rts
        .org    0x350, 0xff
sw_1:   rts
        .org    0x360, 0xff
sw_2:   rts
        .org    0x370, 0xff
sw_default:
        rts

| 0x10400: a word-offset table without a bound, followed by its code. The
| first word of that code, read as one more offset, would name 0x1041A.
        .org    0x400, 0xff
        add.w   %d0,%d0
        move.w  wt_table(%pc,%d0.w),%d0
        jmp     wt_table(%pc,%d0.w)
wt_table:
        .word   wt_0-wt_table, wt_1-wt_table
wt_0:   ori.b   #1,(%a0)
        rts
wt_1:   rts
        .org    0x41a, 0xff
        nop
        rts

| 0x10500: tables of long pointers, PC-relative and through LEA.
        .org    0x500, 0xff
        move.w  4(%sp),%d0
        add.w   %d0,%d0
        add.w   %d0,%d0
        movea.l lt_table(%pc,%d0.w),%a0
        jsr     (%a0)
        lea     0x10530,%a1
        movea.l 0(%a1,%d0.w),%a0
        jmp     (%a0)
        .org    0x520, 0xff
lt_table:
        .long   0x10540, 0x10550
        .org    0x530, 0xff
        .long   0x10560
        .org    0x540, 0xff
        rts
        .org    0x550, 0xff
        rts
        .org    0x560, 0xff
        rts

| 0x10600: a table of branches.
        .org    0x600, 0xff
        add.w   %d0,%d0
        add.w   %d0,%d0
        jmp     bt_table(%pc,%d0.w)
bt_table:
        bra.w   bt_0
        bra.w   bt_1
        .org    0x640, 0xff
bt_0:   rts
        .org    0x650, 0xff
bt_1:   rts

| 0x10700: code addresses kept as data: a state routine stored to memory,
| a table of pointers in ROM; a stored address of no code.
        .org    0x700, 0xff
        move.l  #0x10740,(%a0)
        move.l  #0x10780,4(%a0)
        lea     0x10720,%a1
        rts
        .org    0x720, 0xff
        .long   0x10750, 0x10760
        .org    0x740, 0xff
        moveq   #1,%d0
        rts
        .org    0x750, 0xff
        rts
        .org    0x760, 0xff
        rts

| 0x10800: where exception handlers return.
        .org    0x800, 0xff
        trap    #1
        divu    #3,%d0
        chk     #10,%d0
        illegal
        moveq   #0,%d0
        rts

| 0x10900: a real routine with a loop, and a routine that stores the
| addresses of data that decodes as code running on into the routine and
| branching into its loop.
        .org    0x8fc, 0xff
        nop
        nop
        moveq   #3,%d1
real_loop:
        addq.l  #1,%d0
        dbra    %d1,real_loop
        rts
        .org    0x910, 0xff
        move.l  #0x10940,(%a0)
        move.l  #0x108fc,4(%a0)
        rts
        .org    0x940, 0xff
        nop
        bra.w   real_loop

| 0x10A00: stored addresses of a long straight routine and of zero-filled
| ROM.
        .org    0xa00, 0xff
        move.l  #0x10a40,(%a0)
        move.l  #0x10c00,4(%a0)
        rts
        .org    0xa40, 0xff
        .rept   100
        addq.l  #1,%d0
        .endr
        rts
        .org    0xc00, 0xff
        .fill   512, 1, 0

| 0x10E00: more code addresses kept as data: a register of known value
| stored, a table named by an immediate address.
        .org    0xe00, 0xff
        lea     0x10e40,%a0
        move.l  %a0,(%a1)
        movea.l #0x10e20,%a2
        rts
        .org    0xe20, 0xff
        .long   0x10e50
        .org    0xe40, 0xff
        rts
        .org    0xe50, 0xff
        rts

| 0x10F00: a table of records of two longs, data and routine, indexed by a
| shift.
        .org    0xf00, 0xff
        lea     0x10f20,%a5
        lsl.l   #3,%d0
        movea.l 4(%a5,%d0.l),%a0
        jsr     (%a0)
        rts
        .org    0xf20, 0xff
        .long   0x7fffffff, 0x10f40, 0x7fffffff, 0x10f50
        .org    0xf40, 0xff
        rts
        .org    0xf50, 0xff
        rts

| 0x11000: a switch on a byte as gcc writes it with the offsets read into
| an address register: mask after the bound check, MOVEA.W, JMP on An.
        .org    0x1000, 0xff
        cmpi.b  #1,%d0
        bhi.s   mw_default
        andi.l  #255,%d0
        add.l   %d0,%d0
        lea     mw_table(%pc),%a3
        movea.w 0(%a3,%d0.l),%a0
        jmp     %pc@(2,%a0:w)
mw_table:
        .word   mw_0-mw_table, mw_1-mw_table, mw_0+2-mw_table
        .org    0x1040, 0xff
mw_0:   moveq   #0,%d0
        rts
        .org    0x1050, 0xff
mw_1:   rts
        .org    0x1060, 0xff
mw_default:
        rts

| 0x11100: a stored address of an instruction in the middle of certain code.
        .org    0x1100, 0xff
        move.l  #0x1110a,(%a0)
        moveq   #1,%d0
        nop
        moveq   #2,%d0
        rts

| 0x11200: a table of short branches, then a long one that is not its own.
        .org    0x1200, 0xff
        add.w   %d0,%d0
        jmp     bs_table(%pc,%d0.w)
bs_table:
        bra.s   bs_0
        bra.s   bs_1
        bra.w   bs_0
        .org    0x1240, 0xff
bs_0:   rts
        .org    0x1250, 0xff
bs_1:   rts

| 0x11300: PEA of a return address before a jump through a register.
        .org    0x1300, 0xff
        pea     pj_ret(%pc)
        jmp     (%a0)
        .org    0x1340, 0xff
pj_ret: rts

| 0x11400: byte offsets under a mask: four cases, not the fifth byte.
        .org    0x1400, 0xff
        and.w   #3,%d0
        moveq   #0,%d1
        move.b  bo_table(%pc,%d0.w),%d1
        jmp     bo_table(%pc,%d1.w)
bo_table:
        .byte   bo_0-bo_table, bo_1-bo_table, bo_2-bo_table, bo_3-bo_table, bo_0+2-bo_table
        .org    0x1440, 0xff
bo_0:   moveq   #0,%d0
        rts
        .org    0x1450, 0xff
bo_1:   rts
        .org    0x1460, 0xff
bo_2:   rts
        .org    0x1470, 0xff
bo_3:   rts

| 0x11500: a chain of calls entered part way through a computed jump.
        .org    0x1500, 0xff
        and.w   #1,%d0
        lsl.w   #2,%d0
        jmp     ch_table(%pc,%d0.w)
ch_table:
        bsr.w   ch_a
        bsr.w   ch_b
        rts
        .org    0x1540, 0xff
ch_a:   rts
        .org    0x1550, 0xff
ch_b:   rts

| 0x11600: a script of handler pointers mixed with their operands, and a
| pointer after a stretch of data that ends it.
        .org    0x1600, 0xff
        move.l  #sc_script,(%a0)
        rts
        .org    0x1610, 0xff
sc_h1:  rts
        .org    0x1614, 0xff
sc_h2:  rts
        .org    0x1618, 0xff
sc_h3:  rts
        .org    0x161c, 0xff
sc_far: rts
        .org    0x1620, 0xff
sc_script:
        .long   sc_h1
        .word   5
        .long   sc_h2
        .long   3
        .long   sc_h3
        .fill   16, 1, 0xff
        .long   sc_far

| 0x11700: a global offset table: a routine called through it, another
| passed as an argument from it.
        .org    0x1700, 0xff
        lea     gt_got(%pc),%a5
        movea.l 4(%a5),%a0
        jsr     (%a0)
        move.l  8(%a5),-(%sp)
        jsr     0x11760
        addq.l  #4,%sp
        rts
        .org    0x1730, 0xff
gt_got: .long   0, 0x11740, 0x11750
        .org    0x1740, 0xff
        rts
        .org    0x1750, 0xff
        rts
        .org    0x1760, 0xff
        rts

| 0x11800: a switch whose table is named by a global offset table entry.
        .org    0x1800, 0xff
        lea     gs_got(%pc),%a5
        movea.l 4(%a5),%a3
        moveq   #1,%d1
        cmp.l   %d0,%d1
        bcs.s   gs_default
        add.l   %d0,%d0
        move.w  0(%a3,%d0.l),%d0
        jmp     %pc@(2,%d0:w)
gs_base:
        .org    0x1830, 0xff
gs_table:
        .word   gs_0-gs_base, gs_1-gs_base, gs_0+2-gs_base
        .org    0x1840, 0xff
gs_0:   moveq   #0,%d0
        rts
        .org    0x1850, 0xff
gs_1:   rts
        .org    0x1860, 0xff
gs_default:
        rts
        .org    0x1870, 0xff
gs_got: .long   0, gs_table

| 0x11900: a TRAP and a line A word each followed by an operand word that
| their handlers (TRAP #2 at 0x11980, line A at 0x119A0) return past.
        .org    0x1900, 0xff
        trap    #2
        .word   7
        .word   0xa000, 9
        moveq   #0,%d0
        rts
        .org    0x1980, 0xff
        move.l  %a0,-(%sp)
        movea.l 6(%sp),%a0
        move.w  (%a0),%d0
        movea.l (%sp)+,%a0
        addq.l  #2,2(%sp)
        rte
        .org    0x19a0, 0xff
        tst.w   %d0
        beq.s   1f
        nop
1:      bra.s   2f
        nop
2:      addq.l  #4,2(%sp)
        rte

| 0x11A00: a switch case calls through a register set before the switch.
        .org    0x1a00, 0xff
        lea     0x11a60,%a2
        moveq   #1,%d1
        cmp.l   %d0,%d1
        bcs.s   sj_default
        add.l   %d0,%d0
        move.w  sj_table(%pc,%d0.l),%d0
        jmp     %pc@(2,%d0:w)
sj_table:
        .word   sj_0-sj_table, sj_1-sj_table
sj_0:   jsr     (%a2)
        rts
sj_1:   rts
sj_default:
        rts
        .org    0x1a60, 0xff
        rts

| Below 0x8000, where absolute words can name code.
        .section .low,"ax"
| 0x4000: a table of absolute words used with MOVEA.W and JMP (An), bound
| checked on the memory operand the index is then loaded from.
        cmpi.w  #1,0x100010
        bhi.s   aw_default
        move.w  0x100010,%d0
        add.w   %d0,%d0
        movea.w aw_table(%pc,%d0.w),%a0
        jmp     (%a0)
aw_table:
        .word   aw_0, aw_1, aw_0+2
        .org    0x40, 0xff
aw_0:   moveq   #0,%d0
        rts
        .org    0x50, 0xff
aw_1:   rts
        .org    0x60, 0xff
aw_default:
        rts

| 0x4100: a return address pushed from a table of absolute words under a
| mask.
        .org    0x100, 0xff
        and.w   #1,%d0
        add.w   %d0,%d0
        moveq   #0,%d1
        move.w  pw_table(%pc,%d0.w),%d1
        move.l  %d1,-(%sp)
        rts
pw_table:
        .word   pw_0, pw_1, pw_0+2
        .org    0x140, 0xff
pw_0:   moveq   #1,%d0
        rts
        .org    0x150, 0xff
pw_1:   rts

| 0x4200: memory changed between the bound check and the load: no bound.
        .org    0x200, 0xff
        cmpi.w  #1,0x100010
        bhi.s   1f
        addq.w  #1,0x100010
        move.w  0x100010,%d0
        add.w   %d0,%d0
        movea.w nb_table(%pc,%d0.w),%a0
        jmp     (%a0)
1:      rts
nb_table:
        .word   nb_0, nb_1
        .org    0x240, 0xff
nb_0:   rts
        .org    0x250, 0xff
nb_1:   rts

| 0x4300: a mask that allows fewer entries than the compare before it.
        .org    0x300, 0xff
        cmpi.w  #7,%d0
        bhi.s   1f
        and.w   #1,%d0
        add.w   %d0,%d0
        movea.w mt_table(%pc,%d0.w),%a0
        jmp     (%a0)
1:      rts
mt_table:
        .word   mt_0, mt_1, mt_0+2
        .org    0x340, 0xff
mt_0:   moveq   #0,%d0
        rts
        .org    0x350, 0xff
mt_1:   rts

| 0x4400: the compare checks another memory operand than the one loaded.
        .org    0x400, 0xff
        cmpi.w  #1,0x100012
        bhi.s   1f
        move.w  0x100010,%d0
        add.w   %d0,%d0
        movea.w om_table(%pc,%d0.w),%a0
        jmp     (%a0)
1:      rts
om_table:
        .word   om_0, om_1
        .org    0x440, 0xff
om_0:   rts
        .org    0x450, 0xff
om_1:   rts

| 0x4500: a script whose operand word and the next pointer's first word
| read as a long that names code space but no code; a table at 0x4620.
        .org    0x500, 0xff
        lea     ls_script(%pc),%a0
        lea     nt_table(%pc),%a1
        rts
        .org    0x510, 0xff
ls_h1:  rts
        .org    0x520, 0xff
ls_h2:  rts
        .org    0x530, 0xff
ls_script:
        .long   ls_h1
        .word   10
        .long   ls_h2

| 0x4610: a table whose first long names no code space is no pointer table.
        .org    0x610, 0xff
nt_h:   rts
        .org    0x620, 0xff
nt_table:
        .word   0x1234
        .long   nt_h
