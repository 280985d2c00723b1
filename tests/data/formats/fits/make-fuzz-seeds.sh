#!/usr/bin/env bash
# Makes the FITS seeds of the fuzz corpus (fuzz/corpus/fits) with ImageMagick, netpbm and
# hand-laid headers. Each seed starts with a line naming its extension; the data are cut after
# the pixels (the zero padding of the last block is left out) to keep the seeds small.
set -euo pipefail
source "$(dirname "$0")/../fuzz-seed-common.sh"

cut_padding() { # file data-bytes: keeps the header blocks and the data bytes
    local header=$(( ($(stat -c %s "$1") - $2) / 2880 * 2880 ))
    head -c $((header + $2)) "$1" > "$1.cut" && mv "$1.cut" "$1"
}

"$convert" "$work/picture.ppm" -colorspace gray -depth 8 "$work/grey8.fits"
cut_padding "$work/grey8.fits" 91
seed fits grey-8 fits "$work/grey8.fits"

"$convert" "$work/picture.ppm" -colorspace gray -depth 16 pgm:- | /usr/bin/pamtofits > "$work/grey16.fits"
cut_padding "$work/grey16.fits" 182
seed fits grey-16 fts "$work/grey16.fits"

# Hand-laid: a colour image with the components on the first axis, little-endian float data,
# and an image extension after an empty primary header.
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
def card(key, value=None):
    text = key.ljust(8) + ("= " + str(value).rjust(20) if value is not None else "")
    return text.ljust(80)
def header(cards):
    text = "".join(cards) + "END".ljust(80)
    return (text + " " * (-len(text) % 2880)).encode()
def image(bitpix, axes, extra=(), simple=True):
    cards = [card("SIMPLE", "T") if simple else card("XTENSION", "'IMAGE   '"), card("BITPIX", bitpix),
             card("NAXIS", len(axes))] + [card("NAXIS%d" % (i + 1), a) for i, a in enumerate(axes)]
    return header(cards + list(extra))
work = sys.argv[1]
open(work + "/rgb.fits", "wb").write(image(8, [3, 4, 3]) + bytes(range(0, 216, 6)))
open(work + "/float-le.fits", "wb").write(
    image(-32, [3, 2], [card("XENDIAN", "'LITTLE'")]) + struct.pack("<6f", 0, 0.5, -1, 2.5e10, 1e-30, 7))
open(work + "/extension.fits", "wb").write(
    image(8, [], [card("EXTEND", "T")]) + image(16, [2, 2], [card("PCOUNT", 0), card("GCOUNT", 1)], simple=False)
    + struct.pack(">4H", 0x8000, 0x7FFF, 0x8123, 0))
PY
seed fits rgb fits "$work/rgb.fits"
seed fits float-little-endian fits "$work/float-le.fits"
seed fits extension fits "$work/extension.fits"
