#!/usr/bin/env bash
# Measures the whole program's processor use with two synthetic cameras (YUY2 and I420) at
# 640x480 and at 1280x720, in the window the program opens with and in a 1600x1000 one, each run
# under its own Xvfb with openbox: the program starts, both camera choices are confirmed, the
# window is sized, and after a warm-up the user and system time of the process over the measuring
# period is read from /proc/<pid>/stat, while the program's frame log (PELORIN_FRAME_LOG) counts
# the frames each camera's conversion took and scripts/count-repaints.py the repaints of the two
# previews. A run where either camera converts fewer frames than its rate (at least 97 %: the
# synthetic cameras' timers lag a little on a busy machine) or a preview repaints less than that
# (at least 90 %: the X server joins close reports) fails, and so does the script, after printing
# every run and the median of each case as % of one core.
#   scripts/measure-cpu.sh [program] [display number] [seconds] [runs] [core] [features] [modes]
# e.g. scripts/measure-cpu.sh build/rel/app/pelorin 65 20 3 5 avx2 640x480
# core: taskset the program to one core (empty leaves it free); features: PELORIN_CPU_FEATURES for
# the program (a level such as avx2, or a mask; empty: all the processor has); modes: the camera
# modes measured, blank-separated.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/rel/app/pelorin}")
display=":${2:-65}"
seconds=${3:-20}
runs=${4:-3}
core=${5:-}
features=${6:-}
read -r -a modes <<<"${7:-640x480 1280x720}"
warmUp=5
cameraRate=30
leastShownPercent=90
# Frames each camera must convert, % of its rate: the synthetic cameras' own timers run a little
# late on a busy machine (a program that cannot keep up misses far more).
leastConvertedPercent=97
cameraDialog="Available Camera Devices"
windows=(default 1600x1000)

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

# One run: sets `result` to the program's % of one core, `converted` to the frames per second each
# camera converted and `shown` to the repaints per second of each preview; `failed` when any is
# below the camera rate.
measure() {
    local mode=$1 window=$2
    Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    sleep 2
    DISPLAY=$display openbox >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    local launcher=()
    [ -n "$core" ] && launcher=(taskset -c "$core")
    (cd "$work" && exec env HOME="$work" DISPLAY="$display" PELORIN_FRAME_LOG=1 \
        ${features:+"PELORIN_CPU_FEATURES=$features"} \
        PELORIN_SYNTHETIC_CAMERAS="Synthetic 1=YUY2:$mode@$cameraRate;Synthetic 2=I420:$mode@$cameraRate" \
        "${launcher[@]}" "$program" -nosplash >"$work/program.log" 2>&1) &
    local pid=$!
    pids+=("$pid")
    # The first camera, then the second, from the two selection dialogs.
    for _ in 1 2; do
        DISPLAY=$display timeout 60 xdotool search --sync --onlyvisible --name "$cameraDialog" >/dev/null
        DISPLAY=$display xdotool key Return
        sleep 2
    done
    local main
    main=$(DISPLAY=$display xdotool search --onlyvisible --pid "$pid")
    if [ "$(wc -w <<<"$main")" -ne 1 ]; then
        echo "expected one main window, found: $main" >&2
        exit 1
    fi
    [ "$window" != default ] && DISPLAY=$display xdotool windowsize "$main" "${window%x*}" "${window#*x}"
    sleep "$warmUp"
    /usr/bin/python3 "$root/scripts/count-repaints.py" "$display" "$main" "$seconds" >"$work/repaints" &
    local counter=$!
    local start end firstLine lastLine
    firstLine=$(($(wc -l <"$work/program.log") + 1))
    start=$(cpuTicks "$pid")
    sleep "$seconds"
    end=$(cpuTicks "$pid")
    lastLine=$(wc -l <"$work/program.log")
    wait "$counter"
    stopAll
    result=$(awk -v t=$((end - start)) -v hz="$ticksPerSecond" -v s="$seconds" \
        'BEGIN { printf "%.1f", 100 * t / hz / s }')
    local left right
    read -r left right <"$work/repaints"
    shown=$(awk -v l="$left" -v r="$right" -v s="$seconds" 'BEGIN { printf "%.1f/%.1f", l / s, r / s }')
    local least=$((cameraRate * seconds * leastShownPercent / 100))
    if [ "$left" -lt "$least" ] || [ "$right" -lt "$least" ]; then
        failed=1
        shown+=" (too few)"
    fi
    # Frames converted per device in the period, two devices expected.
    local counts
    read -r -a counts <<<"$(sed -n "${firstLine},${lastLine}p" "$work/program.log" \
        | awk '/^converted frame: device / { n[$4]++ } END { for (d in n) printf "%d ", n[d] }')"
    converted=$(printf '%s\n' "${counts[@]}" | awk -v s="$seconds" '{ printf "%s%.1f", (NR > 1 ? "/" : ""), $1 / s }')
    local leastConverted=$((cameraRate * seconds * leastConvertedPercent / 100))
    if [ "${#counts[@]}" -ne 2 ] || [ "${counts[0]}" -lt "$leastConverted" ] \
        || [ "${counts[1]}" -lt "$leastConverted" ]; then
        failed=1
        converted+=" (too few)"
    fi
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "program: $program${features:+, PELORIN_CPU_FEATURES=$features}${core:+, core $core}"
failed=0
for mode in "${modes[@]}"; do
    for window in "${windows[@]}"; do
        results=()
        rates=()
        frames=()
        for ((run = 0; run < runs; run++)); do
            measure "$mode" "$window"
            results+=("$result")
            rates+=("$shown")
            frames+=("$converted")
        done
        printf '%-9s %-9s runs: %s  median: %s %% of one core; frames converted per second: %s; shown: %s\n' \
            "$mode" "$window" "${results[*]}" "$(printf '%s\n' "${results[@]}" | median)" "${frames[*]}" \
            "${rates[*]}"
    done
done
if [ "$failed" -ne 0 ]; then
    echo "a camera converted or a preview showed less than the camera rate of $cameraRate frames per second" >&2
    exit 1
fi
