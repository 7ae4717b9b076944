#!/usr/bin/env bash
# Draws the tray icon: a dark navy safe door with a brass-coloured dial,
# 64 × 64 RGBA. The PNG is committed; run this again only to change it.
set -euo pipefail
out=${1:-core/platform/linux/resources/tray-icon.png}
convert -size 64x64 xc:none \
  -fill '#16233E' -stroke '#0B1426' -strokewidth 2 -draw 'roundrectangle 3,3 60,60 9,9' \
  -fill none -stroke '#2C3F66' -strokewidth 2 -draw 'roundrectangle 9,9 54,54 6,6' \
  -fill '#0B1426' -stroke none -draw 'rectangle 5,16 8,24' -draw 'rectangle 5,40 8,48' \
  -fill '#C9A23A' -stroke '#8A6B1F' -strokewidth 2 -draw 'circle 32,32 32,15' \
  -fill '#E3C466' -stroke none -draw 'circle 32,32 32,22' \
  -fill '#8A6B1F' -draw 'circle 32,32 32,28' \
  -stroke '#8A6B1F' -strokewidth 2 -draw 'line 32,17 32,21' -draw 'line 47,32 43,32' \
  -draw 'line 32,47 32,43' -draw 'line 17,32 21,32' \
  -stroke '#5C4512' -strokewidth 3 -draw 'line 32,32 39,25' \
  -define png:color-type=6 -depth 8 "PNG32:$out"
