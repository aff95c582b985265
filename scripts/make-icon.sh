#!/usr/bin/env bash
# Draws the program's icons once; the results are checked in, so run this
# again only to change a drawing.
#
# - resources/tarvolin.png: the window's own icon, a twelve-pin module with a
#   green and a red lamp, 32 x 32 in 256 colours (an 8-bit palette PNG),
#   drawn pixel by pixel with ImageMagick, and its XPM copy
#   resources/tarvolin.xpm, which the program compiles in.
# - resources/icons/hicolor/*: the desktop's icons, rendered from the vector
#   drawing resources/icons/org.tarvolin.Tarvolin.svg (librsvg2-bin), and
#   resources/icons/tarvolin.ico, the same sizes up to 256 for Windows.
# - resources/installer/*.bmp: the Windows installer's header picture (150 x
#   57) and the picture beside its welcome and finish pages (164 x 314),
#   24-bit BMPs as NSIS takes them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/resources/tarvolin.png

pins=()
for k in 0 1 2 3 4 5; do
  y=$((5 + 4 * k))
  pins+=(-draw "rectangle 3,$y 7,$((y + 1))" -draw "rectangle 24,$y 28,$((y + 1))")
done

convert -size 32x32 xc:none \
  -fill '#b8bec6' "${pins[@]}" \
  -fill '#2b3440' -stroke '#11161c' -draw 'roundrectangle 8,2 23,29 3,3' \
  -stroke none \
  -fill '#00ff00' -draw 'circle 15.5,10.5 15.5,7.5' \
  -fill '#ff0000' -draw 'circle 15.5,20.5 15.5,17.5' \
  -colors 256 -strip "PNG8:$out"
echo "$out"
# The program compiles the window icon in as XPM, which needs no image plugin.
"$root/scripts/icon-xpm.sh"

svg=$root/resources/icons/org.tarvolin.Tarvolin.svg
for size in 16 22 24 32 48 64 128 256; do
  png=$root/resources/icons/hicolor/${size}x${size}/apps/org.tarvolin.Tarvolin.png
  mkdir -p "$(dirname "$png")"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$png"
  echo "$png"
done

# The Windows icon (programs and installer): the same renderings in one .ico.
ico=$root/resources/icons/tarvolin.ico
sizes=()
for size in 16 24 32 48 64 128 256; do
  sizes+=("$root/resources/icons/hicolor/${size}x${size}/apps/org.tarvolin.Tarvolin.png")
done
convert "${sizes[@]}" "$ico"
echo "$ico"

# The installer's pictures: the icon on white in the header, and on the
# module's own slate beside the welcome and finish pages.
installer=$root/resources/installer
mkdir -p "$installer"
png48=$root/resources/icons/hicolor/48x48/apps/org.tarvolin.Tarvolin.png
png128=$root/resources/icons/hicolor/128x128/apps/org.tarvolin.Tarvolin.png
convert -size 150x57 xc:white "$png48" -geometry +96+4 -composite -strip -type TrueColor "BMP3:$installer/header.bmp"
echo "$installer/header.bmp"
convert -size 164x314 xc:'#2b3440' "$png128" -geometry +18+40 -composite -strip -type TrueColor "BMP3:$installer/side.bmp"
echo "$installer/side.bmp"
