#!/usr/bin/env bash
# Measures the whole program's processor use with two synthetic cameras (YUY2 and I420) at
# 640x480 and at 1280x720, each under its own Xvfb with openbox: the program starts, both camera
# choices are confirmed, and after a warm-up the user and system time of the process over the
# measuring period is read from /proc/<pid>/stat. Prints the median of the runs as % of one core.
#   scripts/measure-cpu.sh [program] [display number] [seconds] [runs] [core]
# e.g. scripts/measure-cpu.sh build/rel/app/pelorin 65 20 3 5   (core: taskset the program to one
# core; empty leaves it free)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/rel/app/pelorin}")
display=":${2:-65}"
seconds=${3:-20}
runs=${4:-3}
core=${5:-}
warmUp=5
cameraDialog="Available Camera Devices"
modes=(640x480 1280x720)

work=$(mktemp -d /tmp/pelorin-cpu.XXXXXX)
pids=()
stopAll() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    pids=()
}
trap 'stopAll; rm -rf "$work"' EXIT

# utime + stime of a process in clock ticks (fields 14 and 15; the name in field 2 may hold spaces).
cpuTicks() {
    local stat
    stat=$(<"/proc/$1/stat")
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))
}

ticksPerSecond=$(getconf CLK_TCK)

# One run: sets `result` to the program's % of one core.
measure() {
    local mode=$1
    Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    sleep 2
    DISPLAY=$display openbox >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    local launcher=()
    [ -n "$core" ] && launcher=(taskset -c "$core")
    (cd "$work" && exec env HOME="$work" DISPLAY="$display" \
        PELORIN_SYNTHETIC_CAMERAS="Synthetic 1=YUY2:$mode@30;Synthetic 2=I420:$mode@30" \
        "${launcher[@]}" "$program" -nosplash >"$work/program.log" 2>&1) &
    local pid=$!
    pids+=("$pid")
    # The first camera, then the second, from the two selection dialogs.
    for _ in 1 2; do
        DISPLAY=$display timeout 60 xdotool search --sync --onlyvisible --name "$cameraDialog" >/dev/null
        DISPLAY=$display xdotool key Return
        sleep 2
    done
    sleep "$warmUp"
    local start end
    start=$(cpuTicks "$pid")
    sleep "$seconds"
    end=$(cpuTicks "$pid")
    stopAll
    result=$(awk -v t=$((end - start)) -v hz="$ticksPerSecond" -v s="$seconds" \
        'BEGIN { printf "%.1f", 100 * t / hz / s }')
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "program: $program"
for mode in "${modes[@]}"; do
    results=()
    for ((run = 0; run < runs; run++)); do
        measure "$mode"
        results+=("$result")
    done
    printf '%-9s runs: %s  median: %s %% of one core\n' "$mode" "${results[*]}" \
        "$(printf '%s\n' "${results[@]}" | median)"
done
