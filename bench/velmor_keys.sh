#!/bin/sh
# velmor's keys on a real terminal, driven through tmux: pause, next position, next file and
# quit, and the terminal's echo back on after the program ends. Silent speakers (SDL's dummy
# driver). Usage: bench/velmor_keys.sh [BUILD_DIR]   (default build)
set -eu
build=${1:-build}
velmor=$(cd "$(dirname "$0")/.." && pwd)/$build/velmor
a=/usr/share/games/tecnoballz/musics/high-score.mod
b=/usr/share/games/tecnoballz/musics/over-theme.mod
[ -x "$velmor" ] && [ -f "$a" ] && [ -f "$b" ] || { echo "needs $velmor and the tecnoballz modules"; exit 2; }
session=velmor-keys-$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true' EXIT
tmux new -d -s "$session" -x 120 -y 20 \
  "SDL_AUDIODRIVER=dummy '$velmor' '$a' '$b'; echo EXIT=\$?; stty -a | tr ' ' '\n' | grep -x -- '-\?echo'; sleep 60"
last() { tmux capture-pane -p -t "$session" | grep -v '^$' | tail -n "${1:-1}"; }
fail=0
check() { if echo "$2" | grep -q -- "$3"; then echo "ok   $1: $2"; else echo "FAIL $1: $2 (wanted $3)"; fail=1; fi; }
sleep 2
check "keys shown" "$(tmux capture-pane -p -t "$session")" "keys: space pause"
tmux send-keys -t "$session" ' '; sleep 0.5; before=$(last); sleep 1
check "pause holds the song" "$(last)" "$before"
tmux send-keys -t "$session" ' '; tmux send-keys -t "$session" Right; sleep 1
check "next position" "$(last)" "position   2/9"
tmux send-keys -t "$session" n; sleep 1.5
check "next file" "$(last)" "/12 "
tmux send-keys -t "$session" q; sleep 1.5
check "quit" "$(last 2)" "EXIT=0"
check "echo restored" "$(last)" "^echo"
exit $fail
