#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and fuzzes the readers of one family, or of all.
#   scripts/fuzz.sh FAMILY SECONDS [--smoke]   one family for SECONDS
#   scripts/fuzz.sh all SECONDS [--smoke]      every family, SECONDS in all: the families share the
#                                              time, FUZZ_JOBS of them (default: cores, at most 4)
#                                              at once
# A family is a folder fuzz/corpus/<family>/ of inputs (seed-* files and findings, see
# fuzz/ImageLoadFuzzInput.h) with an optional dictionary fuzz/dict/<family>.dict; its runs read
# every input under one of the extensions its seeds name. New inputs grow build/fuzz/work/<family>/
# (the committed corpus is only read), findings go to build/fuzz/artifacts/<family>/, the output to
# build/fuzz/logs/<family>.log. A run stops at its first finding: a crash, a sanitizer report, an
# input taking over 2 s or 512 MB. --smoke (CI) runs forked and goes on past inputs that only run
# out of time or memory, so it fails on crashes and sanitizer reports alone.
set -euo pipefail

if [ $# -lt 2 ] || { [ $# -eq 3 ] && [ "$3" != --smoke ]; } || [ $# -gt 3 ]; then
    echo "usage: $0 FAMILY|all SECONDS [--smoke]" >&2
    exit 2
fi
target=$1
seconds=$2
smoke=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
corpus="$root/fuzz/corpus"

if [ "$target" = all ]; then
    families=()
    for folder in "$corpus"/*/; do
        families+=("$(basename "$folder")")
    done
else
    [ -d "$corpus/$target" ] || { echo "no family $target in $corpus" >&2; exit 2; }
    families=("$target")
fi

# Line tables only: enough for the sanitizers' reports, far less to compile than full debug information.
flags="-O2 -g1 -DNDEBUG"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build"

# libFuzzer's merge and fork files live in memory.
tmp=$(mktemp -d -p /dev/shm pelorin-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Fuzzes one family for the given seconds; libFuzzer's status is the result.
fuzz_family() {
    local family=$1 time=$2
    local artifacts="$build/artifacts/$family" work="$build/work/$family"
    mkdir -p "$artifacts" "$work" "$build/logs"
    local options=(-max_total_time="$time" -rss_limit_mb=512 -timeout=2 -max_len=524288
        -artifact_prefix="$artifacts/")
    if [ -f "$root/fuzz/dict/$family.dict" ]; then
        options+=(-dict="$root/fuzz/dict/$family.dict")
    fi
    if [ "$smoke" = --smoke ]; then
        options+=(-fork=1 -ignore_timeouts=1 -ignore_ooms=1)
    fi
    local status=0
    PELORIN_FUZZ_FAMILY=$family TMPDIR=$tmp "$build/ImageLoadFuzz" "${options[@]}" "$work" "$corpus/$family" \
        >"$build/logs/$family.log" 2>&1 || status=$?
    # A forked run stops at a crash with its status; it ends with the status of an ignored
    # timeout (70) or out-of-memory (71) when its last job had one.
    if [ "$smoke" = --smoke ] && { [ $status -eq 70 ] || [ $status -eq 71 ]; }; then
        status=0
    fi
    return $status
}

jobs=${FUZZ_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
rounds=$(((${#families[@]} + jobs - 1) / jobs))
each=$((seconds / rounds > 5 ? seconds / rounds : 5))

failed=()
running=()
# Waits for the oldest running family and notes its result.
finish_oldest() {
    local entry=${running[0]}
    running=("${running[@]:1}")
    if wait "${entry%%:*}"; then
        echo "fuzz ${entry#*:}: $(grep -E '^#[0-9]+' "$build/logs/${entry#*:}.log" | tail -n 1)"
    else
        failed+=("${entry#*:}")
        echo "fuzz ${entry#*:}: FAILED, the end of build/fuzz/logs/${entry#*:}.log:"
        tail -n 40 "$build/logs/${entry#*:}.log"
    fi
}
for family in "${families[@]}"; do
    [ ${#running[@]} -lt "$jobs" ] || finish_oldest
    fuzz_family "$family" "$each" &
    running+=("$!:$family")
done
while [ ${#running[@]} -gt 0 ]; do
    finish_oldest
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found problems in: ${failed[*]} (inputs in build/fuzz/artifacts/)" >&2
    exit 1
fi
