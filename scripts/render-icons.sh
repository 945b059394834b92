#!/usr/bin/env bash
# Renders the program's PNG icons from their SVG drawings into packaging/icons/NxN/.
# Run it after changing an SVG there and commit the PNGs: the build uses them as they are,
# so it needs no SVG renderer. 16 px has its own drawing; the other sizes come from the
# scalable icon. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"

if ! command -v rsvg-convert >/dev/null; then
    echo "rsvg-convert is missing: sudo apt install librsvg2-bin" >&2
    exit 1
fi

id=org.morvane.Converter
for size in 16 32 48 64 128 256; do
    source=$id.svg
    [[ $size -eq 16 ]] && source=$id-16.svg
    mkdir -p "${size}x${size}"
    rsvg-convert --width "$size" --height "$size" --output "${size}x${size}/$id.png" "$source"
done
