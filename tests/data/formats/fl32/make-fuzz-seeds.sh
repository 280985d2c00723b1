#!/usr/bin/env bash
# Makes the FL32 seeds of the fuzz corpus (fuzz/corpus/fl32), laid out by hand from the format:
# "FL32", rows, columns, channels (32-bit little-endian), then little-endian float samples.
# Each seed starts with a line naming its extension.
set -euo pipefail
source "$(dirname "$0")/../fuzz-seed-common.sh"

/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def fl32(name, rows, columns, channels, samples):
    open(work + "/" + name, "wb").write(
        b"FL32" + struct.pack("<3I", rows, columns, channels) + struct.pack("<%df" % len(samples), *samples))
fl32("grey.fl32", 3, 5, 1, [i / 14 for i in range(15)])
fl32("rgb.fl32", 2, 3, 3, [0.5, -1, 2.5e10, 1e-30, 0, 1] * 3)
fl32("rgba-cut.fl32", 4, 2, 4, [0.25, 0.5, 0.75, 1] * 3)
PY
seed fl32 grey fl32 "$work/grey.fl32"
seed fl32 rgb fl32 "$work/rgb.fl32"
seed fl32 rgba-cut fl32 "$work/rgba-cut.fl32"
