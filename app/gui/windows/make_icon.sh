#!/usr/bin/env bash
# Makes the Windows application icon from the program's own 16 x 16 window
# icon (the Base64 PNG in pictures_data.cpp): one .ico with 16, 32 and 48
# pixel images, the larger ones scaled by whole pixels so the picture stays
# sharp. Run by the build; needs ImageMagick (convert) and base64.
#   make_icon.sh PICTURES_DATA_CPP OUTPUT_ICO
set -euo pipefail
source_file=$1
output=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The string literal lines of ovrelCloudIconString, quotes removed.
sed -n '/ovrelCloudIconString =/,/;/p' "$source_file" \
  | sed -n 's/^ *"\([A-Za-z0-9+\/=]*\)" *$/\1/p' | base64 -d >"$work/icon16.png"
convert "$work/icon16.png" -format '%wx%h' info: | grep -qx '16x16' \
  || { echo "make_icon.sh: the window icon in $source_file is not 16 x 16" >&2; exit 1; }
convert "$work/icon16.png" -define png:color-type=6 "PNG32:$work/16.png"
convert "$work/icon16.png" -filter point -resize 32x32 "PNG32:$work/32.png"
convert "$work/icon16.png" -filter point -resize 48x48 "PNG32:$work/48.png"
# BMP-based entries (not PNG-compressed): every Windows version reads them.
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/out.ico"
mv "$work/out.ico" "$output"
