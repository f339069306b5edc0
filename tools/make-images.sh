#!/bin/sh
# Regenerates every PNG under resources/images and resources/icons from its
# SVG source with rsvg-convert. Run from the repository root:
#     sh tools/make-images.sh
set -eu

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "make-images.sh: rsvg-convert not found (Debian package librsvg2-bin)" >&2
    exit 1
fi
if [ ! -d resources/images/src ] || [ ! -d resources/icons/src ]; then
    echo "make-images.sh: run this from the repository root" >&2
    exit 1
fi

# render SRC OUT WIDTH HEIGHT
render() {
    rsvg-convert --width "$3" --height "$4" \
        --format png --output "$2.tmp" "$1"
    mv "$2.tmp" "$2"
    echo "  $2 (${3}x${4})"
}

echo "pictures:"
for svg in resources/images/src/*.svg; do
    name=$(basename "$svg" .svg)
    case "$name" in
        none)
            echo "make-images.sh: none.png must not exist; remove $svg" >&2
            exit 1
            ;;
        miravox_logo) render "$svg" "resources/images/$name.png" 600 200 ;;
        icon) render "$svg" "resources/images/$name.png" 256 256 ;;
        *) render "$svg" "resources/images/$name.png" 180 180 ;;
    esac
done

echo "icons:"
for svg in resources/icons/src/*.svg; do
    name=$(basename "$svg" .svg)
    render "$svg" "resources/icons/$name.png" 48 48
done
