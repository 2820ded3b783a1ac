/* Start-up of the CPU benchmark: vectors, data copy, bss clear, the
 * workload, then the result in work RAM and STOP with interrupts masked. */

        .section .vectors, "a"
        .long   0x0010F300              | supervisor stack
        .long   _start
        .rept   62
        .long   halt
        .endr

        .text
        .globl  _start
_start:
        move.w  #0x2700,%sr
        lea     __data_load,%a0
        lea     __data_start,%a1
        lea     __data_end,%a2
1:      cmpa.l  %a2,%a1
        bcc.s   2f
        move.w  (%a0)+,(%a1)+
        bra.s   1b
2:      lea     __bss_end,%a2
3:      cmpa.l  %a2,%a1
        bcc.s   4f
        clr.w   (%a1)+
        bra.s   3b
4:      jsr     bench_main
        move.l  %d0,0x10F800            | the workload's checksum
halt:   stop    #0x2700
        bra.s   halt
