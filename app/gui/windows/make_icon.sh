#!/usr/bin/env bash
# Makes the Windows application icon from the program's own window icons
# (app/gui/pictures/icon.png and icon-N.png): one .ico with an image of each
# given size, each drawn at its size, so that Explorer, the taskbar and the
# title bar never blow up a smaller one. Run by the build; needs ImageMagick
# (convert).
#   make_icon.sh OUTPUT_ICO ICON_PNG...
set -euo pipefail
output=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

entries=()
for icon in "$@"; do
  size=$(convert "$icon" -format '%wx%h' info:)
  case $size in
    16x16 | 32x32 | 48x48 | 256x256) ;;
    *) echo "make_icon.sh: $icon is $size, not one of the icon sizes 16, 32, 48 and 256" >&2; exit 1 ;;
  esac
  # RGBA for every entry: the 16 pixel icon is a palette PNG.
  entries+=("$work/$size.png")
  convert "$icon" -define png:color-type=6 "PNG32:$work/$size.png"
done
# The 16 to 48 pixel entries are BMP-based (not PNG-compressed), which every
# Windows version reads; convert writes the 256 pixel one as PNG, as Windows
# expects it.
convert "${entries[@]}" "$work/out.ico"
mv "$work/out.ico" "$output"
