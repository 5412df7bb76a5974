#!/usr/bin/env bash
# Draws the program's icon (a display with a capture frame over it) and
# writes the files that are committed: src/app/icons/kelvane-256.png (the
# window icon, through a Qt resource) and src/app/win/kelvane.ico (the exe's
# icon, 16 to 256 pixels). Needs ImageMagick; run it after changing the
# drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v convert >/dev/null || scripts/deps.sh run
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Drawn at 1024 px and scaled down, so the small sizes stay smooth.
convert -size 1024x1024 xc:none \
  -fill '#1f4e8c' -draw 'roundrectangle 40,40 984,984 180,180' \
  -fill '#e8eef6' -draw 'roundrectangle 170,230 854,690 40,40' \
  -fill '#2f6fbf' -draw 'rectangle 215,275 809,645' \
  -fill '#7fb2ea' -draw 'rectangle 215,275 809,340' \
  -fill '#e8eef6' -draw 'rectangle 462,690 562,790' \
  -fill '#e8eef6' -draw 'roundrectangle 330,780 694,840 25,25' \
  -fill '#ffb02e' \
  -draw 'rectangle 108,128 152,330' -draw 'rectangle 108,128 310,172' \
  -draw 'rectangle 872,128 916,330' -draw 'rectangle 714,128 916,172' \
  -draw 'rectangle 108,700 152,902' -draw 'rectangle 108,858 310,902' \
  -draw 'rectangle 872,700 916,902' -draw 'rectangle 714,858 916,902' \
  -draw 'circle 512,470 512,395' \
  "$tmp/kelvane-1024.png"

convert "$tmp/kelvane-1024.png" -resize 256x256 -strip src/app/icons/kelvane-256.png
for size in 16 24 32 48 64 256; do
  convert "$tmp/kelvane-1024.png" -resize "${size}x${size}" -strip "PNG32:$tmp/$size.png"
done
convert "$tmp"/16.png "$tmp"/24.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png "$tmp"/256.png \
  src/app/win/kelvane.ico
echo "wrote src/app/icons/kelvane-256.png and src/app/win/kelvane.ico"
