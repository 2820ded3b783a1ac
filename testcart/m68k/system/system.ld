/* System ROM: 128 KB at 0xC00000, variables at the top of work RAM. */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(sys_reset)
MEMORY {
    rom (rx) : ORIGIN = 0xC00000, LENGTH = 128K
    ram (rw) : ORIGIN = 0x10FC00, LENGTH = 0x300
}
cart_header = 0x000100;
SECTIONS {
    .vectors 0xC00000 : { KEEP(*(.vectors)) } > rom
    .services 0xC00400 : { KEEP(*(.services)) } > rom
    .text : { *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(2); } > rom
    .data : { __data_start = .; *(.data .data.*) . = ALIGN(2); __data_end = .; } > ram AT > rom
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) . = ALIGN(2); } > ram
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
