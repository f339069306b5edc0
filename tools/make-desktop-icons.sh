#!/bin/sh
# Renders the desktop icons of Kelvora (hicolor theme, every size menus and docks ask for) from the window
# icon's SVG, so the menu entry and the window show the same drawing. Run from anywhere:
#     sh tools/make-desktop-icons.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
source_svg="$root/resources/images/src/icon.svg"
theme="$root/packaging/icons/hicolor"
name=com.qix_instruments.Kelvora

command -v rsvg-convert >/dev/null 2>&1 || {
    echo "make-desktop-icons.sh: rsvg-convert not found (Debian package librsvg2-bin)" >&2
    exit 1
}
[ -r "$source_svg" ] || { echo "make-desktop-icons.sh: $source_svg not found" >&2; exit 1; }

for size in 16 22 24 32 48 64 128 256 512; do
    dir="$theme/${size}x${size}/apps"
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" --format png --output "$dir/$name.png.tmp" "$source_svg"
    mv "$dir/$name.png.tmp" "$dir/$name.png"
    echo "  $dir/$name.png"
done
mkdir -p "$theme/scalable/apps"
cp "$source_svg" "$theme/scalable/apps/$name.svg"
echo "  $theme/scalable/apps/$name.svg"
