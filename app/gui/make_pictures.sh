#!/usr/bin/env bash
# Draws the program's pictures into the committed PNG files beside this
# script; the build embeds those files and needs no image tools.
#   pictures/logo.png: 800 x 800 RGB PNG, a blue shield with signal waves and "Ovrel"
#   pictures/logo-1600.png: the same logo drawn at twice the size, for screens
#     scaled to 200 %
#   pictures/icon.png: 16 x 16 PNG with a palette, the same shield without the name
#   pictures/icon-N.png: N x N RGB PNG (N in icon_sizes), that shield again,
#     reduced from the full drawing to each size, so that a taskbar or window
#     switcher that wants a larger icon is not left to blow up the 16 pixel one
# Needs ImageMagick (convert) with the DejaVu fonts, and awk. Run it from
# anywhere. The files hold no time stamps or other varying metadata, so that
# drawing them again gives the same bytes and leaves git with nothing to commit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/pictures

blue='rgb(51,153,255)'
shield="path 'M 400,70 C 470,110 540,125 600,125 L 600,330 C 600,460 510,560 400,610 C 290,560 200,460 200,330 L 200,125 C 260,125 330,110 400,70 Z'"

# Points of a circular arc around the dot at (400,440), from up-left to
# up-right. A polyline, because this ImageMagick fills stroked arc paths.
arc() {
  awk -v r="$1" 'BEGIN {
    pi = atan2(0, -1)
    for (i = 0; i <= 36; i++) {
      a = (225 + i * 2.5) * pi / 180
      printf "%.1f,%.1f ", 400 + r * cos(a), 440 + r * sin(a)
    }
  }'
}
wave="fill none stroke white stroke-width 26 stroke-linecap round stroke-linejoin round polyline"

# Left out of the files: the creation and change dates (tEXt and tIME chunks)
# that ImageMagick writes by default; the colour chunks (gAMA, cHRM, bKGD) stay.
# shellcheck disable=SC2054  # "date,time" is one value of ImageMagick's, not two elements
reproducible=(+set date:create +set date:modify -define png:exclude-chunks=date,time)

# The shield with its waves on a white square, drawn at `k` times 800 pixels;
# the last argument is the output file.
draw_shield_at() {
  local k=$1
  shift
  local scale="scale $k,$k"
  convert -size "$((800 * k))x$((800 * k))" xc:white \
    -fill "$blue" -stroke none -draw "$scale $shield" \
    -fill white -draw "$scale circle 400,440 400,414" \
    -draw "$scale $wave $(arc 75)" -draw "$scale $wave $(arc 135)" -draw "$scale $wave $(arc 195)" \
    "$@"
}
draw_shield() { draw_shield_at 1 "$@"; }

# The logo: the shield and the name under it, at `k` times 800 pixels.
draw_logo() {
  local k=$1
  shift
  draw_shield_at "$k" -stroke none -fill "$blue" -font DejaVu-Sans-Bold -pointsize $((150 * k)) \
    -gravity north -annotate "+0+$((615 * k))" 'Ovrel' -type TrueColor "${reproducible[@]}" "$@"
}

# The sizes of the larger icons: 32 and 48 for the desktops and the Windows
# taskbar, up to 256 for Explorer's large views and high-DPI screens.
icon_sizes=(32 48 64 128 256)

# The shield alone, centred on a white square, reduced to the given size; the
# rest of the arguments go on to convert.
draw_icon() {
  local size=$1
  shift
  draw_shield -crop 440x560+180+60 +repage -background white -gravity center -extent 560x560 \
    -resize "${size}x${size}" "$@"
}

mkdir -p "$out"
draw_logo 1 "PNG24:$out/logo.png"
draw_logo 2 "PNG24:$out/logo-1600.png"
draw_icon 16 -colors 16 -type Palette "${reproducible[@]}" "PNG8:$out/icon.png"
for size in "${icon_sizes[@]}"; do
  draw_icon "$size" -type TrueColor "${reproducible[@]}" "PNG24:$out/icon-$size.png"
done
echo "wrote $out/logo.png, $out/logo-1600.png, $out/icon.png and icon-{$(IFS=,; echo "${icon_sizes[*]}")}.png"
