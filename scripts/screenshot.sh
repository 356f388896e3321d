#!/usr/bin/env bash
# Draws docs/screenshot.png from a real run: build/quorvane on a copy of the
# example tree in an 80 x 25 tmux pane, captured with its colours and drawn
# with a monospace font from Debian's packages.
#   scripts/screenshot.sh [OUTPUT.png]       (BUILD=dir picks another build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
output="${1:-$root/docs/screenshot.png}"
binary="$build/quorvane"
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

# What the capture and the drawing need, from Debian's packages only.
missing=()
command -v tmux >/dev/null || missing+=(tmux)
[ -f "$font" ] || missing+=(fonts-dejavu-core)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
[ -x "$binary" ] || { echo "no $binary: run make build first" >&2; exit 1; }

work="$(mktemp -d)"
socket="quorvane-screenshot-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$root/examples" "$work/bbs"
printf 'set -g status off\nset -g default-terminal "tmux-256color"\n' >"$work/tmux.conf"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 80 -y 25 -s shot \
  "cd '$work/bbs' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$binary' door.cfg; echo \"[exit \$?]\"; sleep 600"

# Wait for the first page of the menu: it ends in the paging prompt, and the
# status rows are drawn by then.
screen=""
for _ in $(seq 1 100); do
  screen="$(tmux -L "$socket" capture-pane -p -t shot)"
  grep -q '<S>top, <N>onstop' <<<"$screen" && grep -q 'HOME\] For Help' <<<"$screen" && break
  sleep 0.1
done
if ! grep -q '<S>top, <N>onstop' <<<"$screen"; then
  echo "the menu did not appear; the pane shows:" >&2
  echo "$screen" >&2
  exit 1
fi
sleep 0.3  # let the last frame reach the pane

tmux -L "$socket" capture-pane -e -N -p -t shot >"$work/screen.ansi"
tmux -L "$socket" display-message -p -t shot '#{cursor_x} #{cursor_y}' >"$work/cursor"
size="$(tmux -L "$socket" display-message -p -t shot '#{pane_width}x#{pane_height}')"
[ "$size" = "80x25" ] || { echo "the pane is $size, not 80x25" >&2; exit 1; }

# End the door the ordinary way: S stops the list, Enter alone leaves the record.
tmux -L "$socket" send-keys -t shot S
sleep 0.3
tmux -L "$socket" send-keys -t shot Enter

mkdir -p "$(dirname "$output")"
/usr/bin/python3 "$root/scripts/screenshot_render.py" --font "$font" \
  --cursor "$(cat "$work/cursor")" "$work/screen.ansi" "$output"
echo "wrote $output"
