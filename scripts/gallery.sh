#!/usr/bin/env bash
# README's gallery: a few favourites rendered by the program itself (headless,
# fixed seeds, the default palette display), side by side with their names,
# written to docs/gallery.png. Rerun after a change that alters the pictures.
#
# usage: scripts/gallery.sh [PATH/TO/vortelle]
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${1:-build/app/vortelle}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortelle-gallery.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export VORTELLE_INI=$WORK/control.ini  # the built-in favourites, never the user's
tiles=()
seed=11
for design in "Mandala" "Star" "Laser Fantasy" "Rainbow" "Neon Dahlia" "Geoscope"; do
    file="$WORK/$(tr ' ' '_' <<<"$design").png"
    "$BIN" --render "$file" --design "$design" --seconds 8 --size 360x225 --seed "$seed" >/dev/null
    tiles+=(-label "$design" "$file")
    seed=$(( seed + 1 ))
done
montage -background black -fill '#d0d0d0' -font DejaVu-Sans -pointsize 14 "${tiles[@]}" \
    -tile 3x2 -geometry +4+4 "$WORK/gallery.png"
# A palette PNG: the frames hold few colours, so the file stays small.
convert "$WORK/gallery.png" -strip -colors 64 PNG8:docs/gallery.png
echo "docs/gallery.png: $(identify -format '%wx%h' docs/gallery.png), $(stat -c %s docs/gallery.png) bytes"
