#!/usr/bin/env bash
# Makes the MAT seeds of the fuzz corpus (fuzz/corpus/mat) with scipy.io (level 4 and 5) and one
# hand-laid big-endian level 5 file. Each seed starts with a line naming its extension.
set -euo pipefail
source "$(dirname "$0")/../fuzz-seed-common.sh"

/usr/bin/python3 - "$work" <<'PY'
import struct, sys
import numpy as np
import scipy.io as sio
work = sys.argv[1]
i = np.arange(35).reshape(5, 7)
sio.savemat(work + "/uint8.mat", {"img": ((i * 37 + 5) % 256).astype(np.uint8)})
sio.savemat(work + "/colour.mat", {"picture": (np.arange(105).reshape(5, 7, 3) * 11 % 256).astype(np.uint8)})
sio.savemat(work + "/logical.mat", {"m": i % 3 == 1})
sio.savemat(work + "/single.mat", {"img": (i / 7 - 1).astype(np.float32)})
sio.savemat(work + "/v4-double.mat", {"img": i / 3 - 2.5}, format="4")
sio.savemat(work + "/v4-uint8.mat", {"img": (i % 256).astype(np.uint8)}, format="4")
# Big-endian level 5: a 2 x 3 uint16 matrix.
body = struct.pack(">8I", 6, 8, 11, 0, 5, 8, 2, 3) + struct.pack(">I4s", 3 << 16 | 1, b"img\0")
body += struct.pack(">2I6H4x", 4, 12, 0x1234, 0xABCD, 1, 0xFFFF, 0x8000, 7)
header = b"MATLAB 5.0 MAT-file, big-endian".ljust(124) + b"\x01\x00MI"
open(work + "/big-endian.mat", "wb").write(header + struct.pack(">2I", 14, len(body)) + body)
PY
for name in uint8 colour logical single v4-double v4-uint8 big-endian; do
    seed mat "$name" mat "$work/$name.mat"
done
