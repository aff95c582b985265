#!/usr/bin/env bash
# Draws the program's icon once: a twelve-pin module with a green and a red
# lamp, 32 x 32 in 256 colours (an 8-bit palette PNG). The result is checked
# in as resources/tarvolin.png; run this again only to change the drawing.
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
