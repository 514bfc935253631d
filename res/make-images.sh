#!/usr/bin/env bash
# Draws Corvane's icons and bitmaps with ImageMagick, in the 16-colour
# palette of the classic desktop. Run once after changing a drawing; the
# PNG files it writes are committed beside it.
set -euo pipefail
cd "$(dirname "$0")/images"
FONT=Liberation-Sans
FONTB=Liberation-Sans-Bold

# The 16 colours every image is mapped onto.
convert -size 16x1 xc:black \
  -fill '#800000' -draw 'point 1,0'  -fill '#008000' -draw 'point 2,0' \
  -fill '#808000' -draw 'point 3,0'  -fill '#000080' -draw 'point 4,0' \
  -fill '#800080' -draw 'point 5,0'  -fill '#008080' -draw 'point 6,0' \
  -fill '#C0C0C0' -draw 'point 7,0'  -fill '#808080' -draw 'point 8,0' \
  -fill '#FF0000' -draw 'point 9,0'  -fill '#00FF00' -draw 'point 10,0' \
  -fill '#FFFF00' -draw 'point 11,0' -fill '#0000FF' -draw 'point 12,0' \
  -fill '#FF00FF' -draw 'point 13,0' -fill '#00FFFF' -draw 'point 14,0' \
  -fill white -draw 'point 15,0' /tmp/corvane-palette.png

finish() {  # input output
  convert "$1" +repage +antialias +dither -remap /tmp/corvane-palette.png -colors 16 \
    -define png:color-type=3 -define png:bit-depth=4 -define png:exclude-chunks=date,time \
    "PNG8:$2"
}

# The drawings below are made on a 32 x 32 grid; at another size the grid is
# scaled so that pixel centres stay on pixel centres, and lines keep at least
# one pixel of width.
grid() {  # size: the -affine and -strokewidth options for that size
  awk -v n="$1" 'BEGIN { s = n / 32; w = (s < 1 ? 1 / s : 1);
    printf "-affine %g,0,0,%g,%g,%g -strokewidth %g", s, s, s / 2 - 0.5, s / 2 - 0.5, w }'
}

# Program icon 128: a brick wall with a shield in front of it.
program_icon() {  # size output
  convert -size "$1x$1" xc:'#C0C0C0' +antialias $(grid "$1") \
    -fill '#800000' -draw 'rectangle 1,6 30,27' \
    -stroke '#C0C0C0' \
    -draw 'line 1,11 30,11' -draw 'line 1,16 30,16' -draw 'line 1,21 30,21' \
    -draw 'line 8,6 8,11' -draw 'line 20,6 20,11' -draw 'line 14,11 14,16' -draw 'line 26,11 26,16' \
    -draw 'line 8,16 8,21' -draw 'line 20,16 20,21' -draw 'line 14,21 14,27' -draw 'line 26,21 26,27' \
    -stroke black -fill '#0000FF' -draw 'polygon 10,3 22,3 22,17 16,28 10,17' \
    -stroke none -fill '#FFFF00' -draw 'rectangle 15,7 17,20' -draw 'rectangle 12,11 20,13' \
    /tmp/corvane-icon.png
  finish /tmp/corvane-icon.png "$2"
}

# Document icon 129: a dog-eared page carrying a small wall.
document_icon() {  # size output
  convert -size "$1x$1" xc:'#C0C0C0' +antialias $(grid "$1") \
    -stroke black -fill white -draw 'polygon 6,1 20,1 26,7 26,30 6,30' \
    -fill '#C0C0C0' -draw 'polygon 20,1 20,7 26,7' \
    -stroke none -fill '#800000' -draw 'rectangle 9,14 23,26' \
    -stroke white -draw 'line 9,18 23,18' -draw 'line 9,22 23,22' \
    -draw 'line 13,14 13,18' -draw 'line 19,14 19,18' -draw 'line 16,18 16,22' \
    -draw 'line 13,22 13,26' -draw 'line 19,22 19,26' \
    /tmp/corvane-doc.png
  finish /tmp/corvane-doc.png "$2"
}

program_icon 32 icon128.png
document_icon 32 icon129.png
# The desktop's icon theme sizes; at 32 it takes the two above.
mkdir -p hicolor
for size in 16 22 24 48 64 128 256; do
  program_icon "$size" "hicolor/corvane-$size.png"
  document_icon "$size" "hicolor/application-x-corvane-$size.png"
done

# Toolbar strip 128: nine images of 16 x 15.
tile() { convert -size 16x15 xc:'#C0C0C0' +antialias -stroke black -strokewidth 1 "$@"; }
tile -fill white -draw 'polygon 3,1 10,1 13,4 13,14 3,14' -draw 'line 10,1 10,4' -draw 'line 10,4 13,4' /tmp/tb1.png
tile -fill '#FFFF00' -draw 'polygon 1,4 5,4 6,5 12,5 12,13 1,13' \
     -fill '#808000' -draw 'polygon 3,8 15,8 12,13 1,13' \
     -stroke none -fill black -draw 'point 10,1' -draw 'point 11,2' -draw 'point 12,3' -draw 'point 13,2' -draw 'point 14,1' /tmp/tb2.png
tile -fill black -draw 'rectangle 1,1 14,14' -fill '#808080' -stroke none -draw 'rectangle 4,2 11,6' \
     -fill white -draw 'rectangle 4,9 11,14' -fill black -draw 'rectangle 9,3 10,5' /tmp/tb3.png
# The plug on the left, the socket on the right, pins pointing at each other.
PLUG=(-fill '#808080' -draw 'rectangle 0,5 4,9' -draw 'line 5,6 6,6' -draw 'line 5,8 6,8'
      -fill '#808080' -draw 'rectangle 11,4 15,10' -fill black -draw 'point 11,6' -draw 'point 11,8')
tile "${PLUG[@]}" -stroke '#FF0000' -fill '#FF0000' -draw 'line 4,1 10,1' -draw 'polygon 10,0 12,1 10,2' \
     -draw 'line 4,13 10,13' -draw 'polygon 10,12 12,13 10,14' /tmp/tb4.png
tile "${PLUG[@]}" -stroke '#FF0000' -fill '#FF0000' -draw 'line 5,1 11,1' -draw 'polygon 5,0 3,1 5,2' \
     -draw 'line 5,13 11,13' -draw 'polygon 5,12 3,13 5,14' /tmp/tb5.png
tile -fill white -draw 'rectangle 1,1 10,14' -stroke '#000080' -draw 'line 3,4 8,4' -draw 'line 3,7 8,7' -draw 'line 3,10 6,10' \
     -stroke black -fill '#FFFF00' -draw 'polygon 14,2 15,3 9,11 8,10' -fill black -draw 'point 7,12' /tmp/tb6.png
tile -fill '#FFFF00' -draw 'ellipse 7,7 6,6 0,360' -stroke none -fill black \
     -draw 'rectangle 2,5 6,7' -draw 'rectangle 9,5 13,7' -draw 'line 6,5 9,5' \
     -stroke black -draw 'line 5,10 9,10' /tmp/tb7.png
tile -fill '#FFFF00' -draw 'ellipse 7,9 5,5 0,360' -fill '#000080' -draw 'rectangle 1,5 14,5' -draw 'rectangle 4,0 11,5' \
     -stroke none -fill '#FFFF00' -draw 'rectangle 4,4 11,4' -fill black -draw 'point 5,8' -draw 'point 9,8' \
     -stroke black -draw 'line 5,11 9,11' /tmp/tb8.png
tile -stroke none -fill '#000080' -font $FONTB -pointsize 15 -gravity center -annotate +0+0 '?' /tmp/tb9.png
convert /tmp/tb{1,2,3,4,5,6,7,8,9}.png +append /tmp/corvane-toolbar.png
finish /tmp/corvane-toolbar.png toolbar128.png

# Button faces: a small symbol, then the button's name.
face() {  # output text symbol-drawing...
  local out=$1 text=$2; shift 2
  convert -size 101x32 xc:'#C0C0C0' +antialias -stroke black -strokewidth 1 "$@" \
    -stroke none -fill black -font $FONT -pointsize 11 -gravity west -annotate +25+0 "$text" /tmp/face.png
  finish /tmp/face.png "$out"
}
face button162.png 'Add Rule' -fill '#008000' -stroke '#008000' -draw 'rectangle 9,8 12,23' -draw 'rectangle 3,14 18,17'
face button146.png 'Change Rule' -fill white -draw 'rectangle 3,6 16,25' -stroke '#000080' -draw 'line 5,10 13,10' -draw 'line 5,14 13,14' \
     -stroke black -fill '#FFFF00' -draw 'polygon 22,6 24,8 13,22 11,20' -fill black -draw 'point 10,23'
face button163.png 'Delete Rule' -stroke '#FF0000' -strokewidth 3 -draw 'line 5,8 19,23' -draw 'line 19,8 5,23'
face button165.png 'Masquerading' -fill black -draw 'ellipse 12,15 9,6 0,360' -fill '#C0C0C0' -stroke none \
     -draw 'ellipse 8,14 2,2 0,360' -draw 'ellipse 16,14 2,2 0,360'

# About picture 174: a portrait, 44 x 65.
convert -size 44x65 xc:'#008080' +antialias -stroke none \
  -fill '#000080' -draw 'polygon 2,64 6,48 16,43 28,43 38,48 42,64' \
  -fill white -draw 'polygon 18,43 22,52 26,43' \
  -fill white -draw 'ellipse 22,27 11,14 0,360' \
  -fill '#800000' -draw 'ellipse 22,16 12,6 180,360' -draw 'rectangle 10,15 12,24' -draw 'rectangle 32,15 34,24' \
  -fill black -draw 'rectangle 16,25 19,27' -draw 'rectangle 25,25 28,27' \
  -fill '#800000' -draw 'rectangle 21,30 23,32' -fill '#800000' -draw 'rectangle 18,36 26,37' \
  /tmp/corvane-portrait.png
finish /tmp/corvane-portrait.png about174.png
echo "images written to $(pwd)"
