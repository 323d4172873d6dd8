#!/usr/bin/env bash
# Makes the README's pictures with the intro's own headless mode: the title, the scene and the
# credits at 4:3, and a short animated preview of the scene, into docs/media/. The emulated PC is
# deterministic, so the same build makes the same pictures.
# Usage: scripts/make-readme-media.sh [build folder, default build]   (needs ffmpeg)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program=$build/mirkalon
out=docs/media
if [ ! -x "$program" ]; then
  echo "$program is not built: cmake --build $build --target mirkalon" >&2
  exit 1
fi
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "this needs ffmpeg (apt-get install ffmpeg)" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out" "$tmp/frames"

# One run: the title at 5 s, the scene at 12 s, its frames from there for the preview, a key at
# 16 s that ends the show; at 30 s the program has ended and its last screen, the credits, stays.
"$program" --headless --dos-dir=assets --key-at=16 --until=30 --frames="$tmp/frames" \
  --screenshot=5:"$tmp/title.png" --screenshot=12:"$tmp/scene.png" --screenshot=30:"$tmp/credits.png" >/dev/null

# Sharp 4:3 at 960x720: each pixel enlarged by whole numbers past the size, then shrunk smoothly.
sharp() {  # source.png width height target.png
  local w=$2 h=$3
  local up_w=$(( w * ((960 + w - 1) / w) )) up_h=$(( h * ((720 + h - 1) / h) ))
  ffmpeg -v error -y -i "$1" -vf "scale=$up_w:$up_h:flags=neighbor,scale=960:720:flags=bilinear" "$4"
}
sharp "$tmp/title.png" 320 200 "$out/title.png"
sharp "$tmp/scene.png" 320 200 "$out/scene.png"
sharp "$tmp/credits.png" 720 400 "$out/credits.png"

# Three seconds of the scene from 12 s (frame 841 on, at 70.086 a second), every other frame,
# sharp at 480x360, one palette for the whole clip; under 2 MB.
ffmpeg -v error -y -framerate 70.086 -start_number 841 -i "$tmp/frames/frame-%06d.png" \
  -vf "select='not(mod(n\,2))',setpts=N/(35.043*TB),scale=640:400:flags=neighbor,scale=480:360:flags=bilinear,split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=none" \
  -frames:v 105 -r 35.043 -loop 0 "$out/preview.gif"

ls -l "$out"
