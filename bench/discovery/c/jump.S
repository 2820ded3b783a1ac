/* setjmp and longjmp: the callee-saved registers, the stack pointer and
 * the return address in a buffer of 13 longs. */
        .text
        .globl  setjmp, longjmp
setjmp:
        move.l  4(%sp),%a0
        movem.l %d2-%d7/%a2-%a6,(%a0)
        move.l  %sp,44(%a0)
        move.l  (%sp),48(%a0)
        moveq   #0,%d0
        rts

longjmp:
        move.l  4(%sp),%a0
        move.l  8(%sp),%d0
        bne.s   1f
        moveq   #1,%d0
1:      movem.l (%a0),%d2-%d7/%a2-%a6
        move.l  44(%a0),%sp
        move.l  48(%a0),(%sp)
        rts
