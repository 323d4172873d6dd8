#!/usr/bin/env bash
# Makes the README's pictures from the intro's own headless mode: the title, the scene and the
# credits as 4:3 screenshots, and a short animated preview of the scene.
# Usage: scripts/make-readme-media.sh [BUILD_DIR]   (default build; ffmpeg is needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/media
[ -x "$build/mirkalon" ] || { echo "Build the intro first: cmake --preset default && cmake --build build" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the preview (apt-get install ffmpeg)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Emulated times: the title has faded in by 4 s, the scene runs from about 8 s; a key at 25 s
# fades the show out and leaves the credits.
"$build/mirkalon" --headless --dos-dir=assets --key-at=25 \
  --screenshot-4x3=4:"$out/title.png" --screenshot-4x3=20:"$out/scene.png" --screenshot-4x3=27:"$out/credits.png" \
  --video="$work/show.mp4" --video-size=640x480 >/dev/null

# Five seconds of the scene, 12 frames a second, one palette for the whole clip.
ffmpeg -v error -y -ss 12 -t 5 -i "$work/show.mp4" \
  -vf "fps=12,scale=320:240:flags=lanczos,split[a][b];[a]palettegen=max_colors=128[p];[b][p]paletteuse=dither=none" \
  "$out/preview.gif"
ls -l "$out"
