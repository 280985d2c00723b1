# Sourced by the make-fuzz-seeds.sh scripts: the repository root, ImageMagick, a work folder
# removed at exit, `seed` to write one corpus entry, and the 13x7 picture most seeds start from.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
convert=/usr/bin/convert-im6.q16
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seed() { # family name extension file
    { printf '%s\n' "$3"; cat "$4"; } > "$root/fuzz/corpus/$1/seed-$2"
}

"$convert" -size 13x7 gradient:red-blue -depth 8 ppm:"$work/picture.ppm"
