#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs the image-load target.
#   scripts/fuzz.sh [seconds=60]
# Crashes are written to build/fuzz/artifacts/; new inputs grow build/fuzz/work/ (the committed
# seed corpus in fuzz/corpus/ is only read).
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target ImageLoadFuzz

mkdir -p "$build/work" "$build/artifacts"
corpora=("$build/work")
for family in "$root"/fuzz/corpus/*/; do
    corpora+=("$family")
done

"$build/ImageLoadFuzz" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=4096 -timeout=20 -artifact_prefix="$build/artifacts/" "${corpora[@]}"
