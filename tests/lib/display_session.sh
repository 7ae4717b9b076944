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
wm_log=$(mktemp /tmp/quib-wm.XXXXXX)
wm=
trap 'kill $wm $xvfb 2>/dev/null; wait $wm $xvfb 2>/dev/null; rm -f "$wm_log"' EXIT
start_wm() {
  matchbox-window-manager -use_titlebar no >/dev/null 2>"$wm_log" &
  wm=$!
}
. "$(dirname "$0")/wait.sh"
# Without the window manager nothing is ever in front: no test could pass.
# On a busy machine its first connection is now and then refused ("can't
# open display") although the server has said it is ready; a manager that
# has gone is started again.
wm_ready() {
  if ! kill -0 "$wm" 2>/dev/null; then
    start_wm
    return 1
  fi
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
start_wm
wait_for 30 wm_ready || {
  echo "display_session: the window manager did not start: $(cat "$wm_log")" >&2
  exit 1
}
"$@"
