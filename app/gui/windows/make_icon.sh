#!/usr/bin/env bash
# Makes the Windows application icon from the program's own 16 x 16 window
# icon (app/gui/pictures/icon.png): one .ico with 16, 32 and 48 pixel images,
# the larger ones scaled by whole pixels so the picture stays sharp. Run by
# the build; needs ImageMagick (convert).
#   make_icon.sh ICON_PNG OUTPUT_ICO
set -euo pipefail
icon=$1
output=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert "$icon" -format '%wx%h' info: | grep -qx '16x16' \
  || { echo "make_icon.sh: the window icon $icon is not 16 x 16" >&2; exit 1; }
convert "$icon" -define png:color-type=6 "PNG32:$work/16.png"
convert "$icon" -filter point -resize 32x32 "PNG32:$work/32.png"
convert "$icon" -filter point -resize 48x48 "PNG32:$work/48.png"
# BMP-based entries (not PNG-compressed): every Windows version reads them.
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/out.ico"
mv "$work/out.ico" "$output"
