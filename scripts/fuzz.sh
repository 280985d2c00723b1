#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and fuzzes the readers of one family, or of all.
#   scripts/fuzz.sh FAMILY[,FAMILY...]|all SECONDS [--smoke|--campaign] [--default-limits]
# Fuzzes the families named, or every family (all), FUZZ_JOBS of them (default: cores, at most 4)
# at once; they share the SECONDS, except in a campaign where each gets them all.
# A family is a folder fuzz/corpus/<family>/ of inputs (seed-* files, attack-* inputs and findings,
# see fuzz/ImageLoadFuzzInput.h) with an optional dictionary fuzz/dict/<family>.dict; its runs
# read every input under one of the extensions its seeds name. New inputs grow
# build/fuzz/work/<family>/ (the committed corpus is only read), findings go to
# build/fuzz/artifacts/<family>/, the output to build/fuzz/logs/<family>.log.
#
# A run stops at its first finding: a crash, a sanitizer report, an input taking over 2 s or its
# memory limit. --smoke (CI) runs forked and goes on past inputs that only run out of time or
# memory, so it fails on crashes and sanitizer reports alone. --campaign runs forked and goes on
# past every finding, then prints a table per family: executions, corpus before and after, and the
# findings with their inputs; it fails when there are findings.
#
# Inputs load under the fuzz targets' limits (1 megapixel, 64 MiB a load; 512 MB of memory a run)
# unless --default-limits: then under the default limits (2048 MB a run), and an input a reader
# charges more for than its family's bound for the input's size is a finding ("over-bound").
set -euo pipefail

usage() {
    echo "usage: $0 FAMILY[,FAMILY...]|all SECONDS [--smoke|--campaign] [--default-limits]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
mode=single
limits=fuzz
for option in "$@"; do
    case $option in
        --smoke | --campaign)
            [ $mode = single ] || usage
            mode=${option#--}
            ;;
        --default-limits) limits=default ;;
        *) usage ;;
    esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
corpus="$root/fuzz/corpus"
rss_limit=512
[ $limits = fuzz ] || rss_limit=2048

if [ "$target" = all ]; then
    families=()
    for folder in "$corpus"/*/; do
        families+=("$(basename "$folder")")
    done
else
    IFS=, read -r -a families <<<"$target"
    for family in "${families[@]}"; do
        [ -d "$corpus/$family" ] || { echo "no family $family in $corpus" >&2; exit 2; }
    done
fi

# Line tables only: enough for the sanitizers' reports, far less to compile than full debug information.
flags="-O2 -g1 -DNDEBUG"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build"

# libFuzzer's merge and fork files live in memory.
tmp=$(mktemp -d -p /dev/shm pelorin-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs the target of a family with the mode's limits.
run_target() {
    local family=$1
    shift
    PELORIN_FUZZ_FAMILY=$family PELORIN_FUZZ_LIMITS=$limits TMPDIR=$tmp "$build/ImageLoadFuzz" \
        -rss_limit_mb=$rss_limit "$@"
}

row_format='%-8s %10s %13s %12s %5s %4s %7s %10s\n'

count_files() {
    find "$@" -maxdepth 1 -type f 2>/dev/null | wc -l
}

# Fuzzes one family for the given seconds; libFuzzer's status is the result. A campaign's run
# also writes build/fuzz/logs/<family>.row: its table row and the inputs it found.
fuzz_family() {
    local family=$1 time=$2
    local artifacts="$build/artifacts/$family" work="$build/work/$family" log="$build/logs/$family.log"
    mkdir -p "$artifacts" "$work" "$build/logs"
    local options=(-max_total_time="$time" -timeout=2 -max_len=524288 -artifact_prefix="$artifacts/")
    if [ -f "$root/fuzz/dict/$family.dict" ]; then
        options+=(-dict="$root/fuzz/dict/$family.dict")
    fi
    case $mode in
        smoke) options+=(-fork=1 -ignore_timeouts=1 -ignore_ooms=1) ;;
        campaign) options+=(-fork=1 -ignore_timeouts=1 -ignore_ooms=1 -ignore_crashes=1) ;;
    esac
    local before known
    before=$(count_files "$work" "$corpus/$family")
    known=$(find "$artifacts" -maxdepth 1 -type f | sort)
    local status=0
    run_target "$family" "${options[@]}" "$work" "$corpus/$family" >"$log" 2>&1 || status=$?
    # A forked run stops at a crash with its status; it ends with the status of an ignored
    # timeout (70) or out-of-memory (71) when its last job had one.
    if [ $mode != single ] && { [ $status -eq 70 ] || [ $status -eq 71 ]; }; then
        status=0
    fi
    [ $mode = campaign ] || return $status
    local executions found kind crash=0 oom=0 timeout=0 over=0
    executions=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
    found=$(comm -13 <(echo "$known") <(find "$artifacts" -maxdepth 1 -type f | sort) | grep -v '^$' || true)
    {
        # An input over its bound may run out of time or memory first: each is loaded once more
        # without the time limit to tell.
        for input in $found; do
            case $(basename "$input") in
                oom-*) kind=oom ;;
                timeout-* | slow-unit-*) kind=timeout ;;
                *) kind=crash ;;
            esac
            if run_target "$family" -timeout=0 "$input" 2>&1 | grep -q 'over its bound'; then
                kind=over-bound
            fi
            echo "input $kind $input"
        done
    } >"$build/logs/$family.found"
    crash=$(grep -c '^input crash ' "$build/logs/$family.found" || true)
    oom=$(grep -c '^input oom ' "$build/logs/$family.found" || true)
    timeout=$(grep -c '^input timeout ' "$build/logs/$family.found" || true)
    over=$(grep -c '^input over-bound ' "$build/logs/$family.found" || true)
    printf "$row_format" "$family" "${executions:-0}" "$before" \
        "$(count_files "$work" "$corpus/$family")" "$crash" "$oom" "$timeout" "$over" >"$build/logs/$family.row"
    [ $((crash + oom + timeout + over)) -eq 0 ] || status=1
    [ $status -eq 0 ] || [ $status -eq 1 ] || echo "libFuzzer ended with status $status" >>"$build/logs/$family.found"
    return $status
}

jobs=${FUZZ_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
rounds=$(((${#families[@]} + jobs - 1) / jobs))
each=$((seconds / rounds > 5 ? seconds / rounds : 5))
[ $mode != campaign ] || each=$seconds

failed=()
running=()
# Waits for the oldest running family and notes its result.
finish_oldest() {
    local entry=${running[0]}
    running=("${running[@]:1}")
    local family=${entry#*:}
    if wait "${entry%%:*}"; then
        [ $mode = campaign ] || echo "fuzz $family: $(grep -E '^#[0-9]+' "$build/logs/$family.log" | tail -n 1)"
    else
        failed+=("$family")
        if [ $mode != campaign ]; then
            echo "fuzz $family: FAILED, the end of build/fuzz/logs/$family.log:"
            tail -n 40 "$build/logs/$family.log"
        fi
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

if [ $mode = campaign ]; then
    echo "fuzz campaign: $each s a family, $limits limits"
    printf "$row_format" family executions corpus-before corpus-after crash oom timeout over-bound
    for family in "${families[@]}"; do
        cat "$build/logs/$family.row"
    done
    for family in "${families[@]}"; do
        sed "s|^|$family: |" "$build/logs/$family.found"
    done
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found problems in: ${failed[*]} (inputs in build/fuzz/artifacts/)" >&2
    exit 1
fi
