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
printf 'ppm\nP6# c\n2# c\n1\n# c\n255# c\n\x01\x02\x03\x04\x05\x06' >"$pnm/seed-header-comments"

# PostScript pages in both layouts the reader knows: image operator pages as our writer makes
# them (grey, colour, run-length colour map) and ImageMagick's DisplayImage pages (direct colour,
# colour map, grey), each cut down to what the reader looks at.
ps="$root/fuzz/corpus/ps"
mkdir -p "$ps"
printf 'eps\n%%!PS-Adobe-2.0 EPSF-2.0\n%%%%BoundingBox: 0 0 3 2\n/pix 2 string def\ngsave\n3.00 2.00 scale\n%% dimensions of data\n3 2 4\n[ 3 0 0 -2 0 2]\n\n{currentfile pix readhexstring pop}\nimage\n1230\n45F0\n\ngrestore\nshowpage\n' >"$ps/seed-ours-grey"
printf 'eps\n%%!PS-Adobe-2.0 EPSF-2.0\n/pix 6 string def\ngsave\n2 1 8\n[ 2 0 0 -1 0 1]\n\n{currentfile pix readhexstring pop}\nfalse 3 colorimage\n102030A0B0C0\n\ngrestore\nshowpage\n' >"$ps/seed-ours-colour"
printf 'ps\n%%!PS-Adobe-2.0 EPSF-2.0\n/cmap 6 string def\ncurrentfile cmap readhexstring\nFF0000 00FF00 \npop pop\n/pix 130 string def\ngsave\n130 1 8\n[ 130 0 0 -1 0 1]\n\nrlecmapimage\nFF%0256d\n810101\n\ngrestore\nshowpage\n' 0 >"$ps/seed-ours-colour-map"
printf 'ps\n%%!PS-Adobe-3.0\n/DisplayImage { gsave %% {\n grestore } bind def\nuserdict begin\nDisplayImage\n0 0\n3 2\n12\n3 2\n0\n1\nFF000002 00FF0001 0000FF00\nend\n' >"$ps/seed-magick-direct"
printf 'eps\n%%!PS-Adobe-3.0 EPSF-3.0\nDisplayImage\n0 0\n4 2\n12\n4 2\n1\n1\n0\n2\nFF0000\n0000FF\n0003 0100 0101\nend\n' >"$ps/seed-magick-colour-map"
printf 'eps\n%%!PS-Adobe-3.0 EPSF-3.0\nDisplayImage\n0 0\n5 3\n12\n5 3\n1\n1\n1\n8\n00000000007F7F7F7F7FFFFFFFFFFF\nend\n' >"$ps/seed-magick-grey"

# QZG seeds from our writer, MNG seeds around PNG datastreams from our PNG writer.
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target WriteFuzzSeeds
ASAN_OPTIONS=detect_leaks=0 "$build/WriteFuzzSeeds" "$root/fuzz/corpus"
