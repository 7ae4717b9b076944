#!/usr/bin/env bash
# display_session.sh COMMAND [ARGS…]
# Runs the command on a fresh Xvfb display (1920 × 1080) with
# matchbox-window-manager, which sets _NET_ACTIVE_WINDOW like a desktop does.
set -euo pipefail
fifo=$(mktemp -u /tmp/quib-display.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display"
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null; wait $wm $xvfb 2>/dev/null' EXIT
. "$(dirname "$0")/wait.sh"
# Without the window manager nothing is ever in front: no test could pass.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_for 30 wm_ready || { echo "display_session: the window manager did not start" >&2; exit 1; }
"$@"
