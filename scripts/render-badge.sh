#!/usr/bin/env bash
# Renders the window's badge from resources/webpico.svg: webpico.png at 144 px and its
# @2x and @3x versions for high-resolution screens. Run it after changing the SVG and
# commit the PNGs: the build uses them as they are. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources"

if ! command -v rsvg-convert >/dev/null; then
    echo "rsvg-convert is missing: sudo apt install librsvg2-bin" >&2
    exit 1
fi

for scale in 1 2 3; do
    name=webpico.png
    [[ $scale -gt 1 ]] && name=webpico@${scale}x.png
    rsvg-convert --zoom "$scale" --output "$name" webpico.svg
done
