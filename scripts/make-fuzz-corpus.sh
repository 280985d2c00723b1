#!/usr/bin/env bash
# Writes the seeds of the image-load fuzz target that our own writers or plain text make: PNM, QZG
# and MNG. Seeds are small valid files of their family (fuzz/corpus/<family>/seed-*), each
# prefixed by the line with the extension it is loaded under (see fuzz/ImageLoadFuzzInput.h).
# Crash inputs found by fuzzing are kept beside the seeds as crash-* files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pnm="$root/fuzz/corpus/pnm"
mkdir -p "$pnm"

printf 'pbm\nP1\n# plain bitmap\n5 2\n10101\n0 1 0 1 0\n' >"$pnm/seed-plain-bitmap"
printf 'pbm\nP4\n10 2\n\x80\x40\xff\xc0' >"$pnm/seed-raw-bitmap"
printf 'pgm\nP2\n3 2\n15\n0 15 7\n1 2 3\n' >"$pnm/seed-plain-greymap"
printf 'pgm\nP5 3 1 255\n\x01\x80\xff' >"$pnm/seed-raw-greymap"
printf 'pgm\nP5 2 1 65535\n\x12\x34\xff\x01' >"$pnm/seed-raw-greymap-16"
printf 'ppm\nP3 2 1 255\n1 2 3 255 128 0\n' >"$pnm/seed-plain-pixmap"
printf 'ppm\nP6 1 2 255\n\x01\x02\x03\x04\x05\x06' >"$pnm/seed-raw-pixmap"
printf 'ppm\nP6 1 1 65535\n\x01\x02\x03\x04\x05\x06' >"$pnm/seed-raw-pixmap-16"
printf 'ppm\nP6 1 1 255\n\x01\x02\x03P5 2 1 255\n\x04\x05P2 1 1 9 7\n' >"$pnm/seed-chain"

# QZG seeds from our writer, MNG seeds around PNG datastreams from our PNG writer.
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target WriteFuzzSeeds
ASAN_OPTIONS=detect_leaks=0 "$build/WriteFuzzSeeds" "$root/fuzz/corpus"
