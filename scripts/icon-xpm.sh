#!/usr/bin/env bash
# Writes resources/tarvolin.xpm from resources/tarvolin.png: the same 32 x 32
# palette image as C source, which the panel compiles in. QImage reads XPM by
# itself, so showing the icon loads no image plugin and decodes no PNG. Run it
# after changing the PNG; a GUI test compares the two pixel by pixel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
png=$root/resources/tarvolin.png
out=$root/resources/tarvolin.xpm

# ImageMagick lists every pixel as "x,y: (...) #RRGGBBAA ..."; colours are
# written in hex (XPM colour names differ between X11 and SVG) and only fully
# transparent or fully opaque pixels are allowed, as XPM has nothing between.
convert "$png" -depth 8 txt:- | awk -v name=tarvolin_xpm '
  NR == 1 { next }  # the header
  {
    split($1, at, /[,:]/); x = at[1]; y = at[2]; rgba = substr($3, 2)
    if (length(rgba) == 6) rgba = rgba "FF"
    alpha = substr(rgba, 7, 2)
    if (alpha == "00") colour = "None"
    else if (alpha == "FF") colour = "#" substr(rgba, 1, 6)
    else { print "partly transparent pixel at " x "," y > "/dev/stderr"; exit 1 }
    if (!(colour in key)) {
      if (n >= length(chars)) { print "more colours than one character can name" > "/dev/stderr"; exit 1 }
      key[colour] = substr(chars, n + 1, 1); order[n++] = colour
    }
    row[y] = row[y] key[colour]
    if (x + 1 > w) w = x + 1
    if (y + 1 > hgt) hgt = y + 1
  }
  BEGIN { chars = " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`|]}[{" }
  END {
    print "/* XPM */"
    print "/* Generated from tarvolin.png by scripts/icon-xpm.sh; do not edit. */"
    print "static const char* const " name "[] = {"
    printf "\"%d %d %d 1\",\n", w, hgt, n
    for (i = 0; i < n; i++) printf "\"%s c %s\",\n", key[order[i]], order[i]
    for (j = 0; j < hgt; j++) printf "\"%s\"%s\n", row[j], (j + 1 < hgt ? "," : "")
    print "};"
  }' >"$out"
echo "$out"
