#!/usr/bin/env bash
# Renders icons/icon.svg (and icons/icon-small.svg for the 16 and 24 pixel images) into the
# committed icon files. Run by hand after changing a drawing; the build only reads the results.
# Needs rsvg-convert (librsvg2-bin), the DejaVu fonts (fonts-dejavu-core) and python3.
set -euo pipefail
cd "$(dirname "$0")/../icons"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # render SVG SIZE OUT: one 8-bit RGBA PNG with a single IDAT chunk
  rsvg-convert --width "$2" --height "$2" --format png "$1" --output "$work/raw.png"
  python3 ../tools/icon_files.py repack "$3" "$work/raw.png"
}

mkdir -p png
render icon-small.svg 16 png/16.png
render icon-small.svg 24 png/24.png
for size in 32 48 64 256; do
  render icon.svg "$size" "png/$size.png"
done
render icon.svg 128 128x128.png
render icon.svg 512 "$work/512.png"
cp png/32.png 32x32.png
cp png/256.png 128x128@2x.png

# Same order as the executable's icon group: 32 first, then the rest by size.
python3 ../tools/icon_files.py ico icon.ico png/32.png png/16.png png/24.png png/48.png \
  png/64.png png/256.png
python3 ../tools/icon_files.py icns icon.icns icp4=png/16.png icp5=png/32.png icp6=png/64.png \
  ic07=128x128.png ic08=png/256.png ic09="$work/512.png" ic11=png/32.png ic12=png/64.png \
  ic13=png/256.png ic14="$work/512.png"

python3 ../tools/icon_files.py check png/*.png 32x32.png 128x128.png 128x128@2x.png
