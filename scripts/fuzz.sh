#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs the image-load target.
#   scripts/fuzz.sh [seconds=60] [--smoke]
# Crashes are written to build/fuzz/artifacts/; new inputs grow build/fuzz/work/ (the committed
# seed corpus in fuzz/corpus/ is only read). --smoke (CI) runs one forked job that goes on past
# inputs that only run out of time or memory, so it fails on crashes and sanitizer reports alone.
set -euo pipefail

seconds=${1:-60}
mode=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target ImageLoadFuzz

mkdir -p "$build/work" "$build/artifacts"
corpora=("$build/work")
for family in "$root"/fuzz/corpus/*/; do
    corpora+=("$family")
done

options=(-max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -timeout=20
    -artifact_prefix="$build/artifacts/")
if [ "$mode" = "--smoke" ]; then
    options+=(-fork=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
"$build/ImageLoadFuzz" "${options[@]}" "${corpora[@]}"
