/* CPU benchmark: code and constants in the program ROM from 0, variables in
 * work RAM. */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(_start)
MEMORY {
    rom (rx) : ORIGIN = 0x000000, LENGTH = 1M
    ram (rw) : ORIGIN = 0x100000, LENGTH = 0xE000
}
SECTIONS {
    .vectors 0x000000 : { KEEP(*(.vectors)) } > rom
    .text 0x000200 : { *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(2); } > rom
    .data : { __data_start = .; *(.data .data.*) . = ALIGN(2); __data_end = .; } > ram AT > rom
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) . = ALIGN(2); __bss_end = .; } > ram
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
