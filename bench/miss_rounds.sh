# Sourced by the benchmark scripts that measure translated programs.
#
# miss_rounds BUILD_DIR "TARGETS" MISS_FILE COMMAND...
# Builds the targets, runs the command (which merges the entry points it ran
# in the interpreter into the miss file) and repeats until a run adds
# nothing, so that a changed program is not measured partly interpreted.
miss_rounds() {
    mr_build=$1 mr_targets=$2 mr_misses=$3
    shift 3
    mr_pass=0
    while :; do
        cmake --build "$mr_build" --target $mr_targets >&2
        mr_before=$(wc -l < "$mr_misses")
        "$@" > /dev/null 2>&1
        [ "$(wc -l < "$mr_misses")" -eq "$mr_before" ] && return 0
        mr_pass=$((mr_pass + 1))
        if [ "$mr_pass" -ge 10 ]; then
            echo "$mr_misses still grows after $mr_pass passes" >&2
            return 1
        fi
    done
}
