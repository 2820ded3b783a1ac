# Sourced by the translator's benchmark scripts.
#
# make_large_image DIR OBJECTS_DIR
# Writes DIR/large.bin, a generated program image of about 1 MB
# (gen_large.py), linked with the start code and integer helpers that the
# build assembled in OBJECTS_DIR (start.S.o, arith.S.o).
make_large_image() {
    li_dir=$1 li_objects=$2
    li_here=$(dirname "$0")
    li_flags="-mcpu=68000 -O2 -ffreestanding -nostdlib -fno-builtin -fno-pic -fomit-frame-pointer"
    li_flags="$li_flags -fno-tree-loop-distribute-patterns -fno-common"
    python3 "$li_here/gen_large.py" 6800 "$li_dir/large.c"
    m68k-linux-gnu-gcc-12 $li_flags -c "$li_dir/large.c" -o "$li_dir/large.o"
    m68k-linux-gnu-ld -z noexecstack -T "$li_here/m68k/bench.ld" -o "$li_dir/large.elf" \
        "$li_objects/start.S.o" "$li_objects/arith.S.o" "$li_dir/large.o"
    m68k-linux-gnu-objcopy -O binary "$li_dir/large.elf" "$li_dir/large.bin"
}

# unit_compile_command BUILD_DIR [no-includes]
# Prints the command line the build compiles a generated unit with, without
# its -c, -o and source (and without its -I options given no-includes).
unit_compile_command() {
    python3 - "$1/compile_commands.json" "${2:-}" << 'PY'
import json, shlex, sys
for c in json.load(open(sys.argv[1])):
    if "/recompiled/unit_00.cpp" in c["file"] and "quillon_recompiled.dir" in c["command"]:
        args = shlex.split(c["command"])
        o = args.index("-o")
        del args[o:o + 2]
        args.remove("-c")
        args.remove(c["file"])
        if sys.argv[2] == "no-includes":
            args = [x for x in args if not x.startswith("-I")]
        print(" ".join(shlex.quote(x) for x in args))
        break
PY
}
