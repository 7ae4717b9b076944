#!/usr/bin/env bash
# make run: the whole system on this machine.
#   - quib-relay on https://localhost:43100 with a certificate from a local CA,
#   - quib-desktop pointed at it, on your display (or on Xvfb, with a
#     screenshot, when there is none),
#   - quib-phone, the phone simulator, here in the terminal: it asks for the
#     pairing code the popup shows, prints the comparison code, and then asks
#     before it answers each login request from its demo vault;
#   - clipboard sync, switched on: the phone hands the PC a clipboard group
#     and stays present in it; build/run/phone shares from the "phone" and
#     lists what the PC copied;
#   - the app runs from a per-user install in the profile, and a newer
#     signed version waits at a local update endpoint (demo_update.sh).
# Everything runs in a profile of its own under build/run (its own D-Bus
# session bus and keyring, HOME and XDG folders), so your own keyring and
# settings are never touched; the pairing survives from one run to the next.
# `rm -rf build/run` starts afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

. "$repo/scripts/demo_update.sh"

if [ -z "${QUIB_RUN_INSIDE:-}" ]; then
  . "$repo/tests/lib/scratch_profile.sh"
  run=$repo/build/run
  make_profile "$run/profile"
  if [ "${QUIB_UPDATE_DEMO:-1}" = 1 ]; then
    echo "Building the update demo's two versions (the first time takes a few minutes; QUIB_UPDATE_DEMO=0 skips"
    echo "  the update demo; log: build/run/demo-build.log)…"
    build_demo_versions >"$run/demo-build.log" 2>&1 || { cat "$run/demo-build.log"; exit 1; }
  fi
  export QUIB_RUN_INSIDE=$run
  run_in_profile "$run/profile" "$0" "$@"
  exit
fi

run=$QUIB_RUN_INSIDE
# Only the bus daemon's chatter is filtered; prompts go straight to the terminal.
if [ -t 0 ] && [ -w /dev/tty ]; then exec 2>/dev/tty; fi
port=43100
relay_url="https://localhost:$port"
pids=()
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

. "$repo/tests/lib/keyring.sh"
start_unlocked_keyring quib-demo

# The relay, with a CA made once for this profile.
. "$repo/tests/lib/relay_service.sh"
if [ ! -f "$run/ca.pem" ]; then make_test_ca "$run"; fi
"$repo/build/bin/quib-relay" --listen "127.0.0.1:$port" --tls-cert "$run/relay.pem" --tls-key "$run/relay.key" \
  >"$run/relay.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$run/relay.log" && break; sleep 0.1; done
grep -q listening "$run/relay.log" || { echo "quib-relay did not start:"; cat "$run/relay.log"; exit 1; }
export CURL_CA_BUNDLE=$run/ca.pem SSL_CERT_FILE=$run/ca.pem NODE_EXTRA_CA_CERTS=$run/ca.pem

# A display: yours, or a virtual one.
screenshot=""
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  fifo=$(mktemp -u) && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  read -r display <"$fifo" && rm -f "$fifo"
  export DISPLAY=":$display"
  matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
  pids+=($!)
  xdotool mousemove 1200 800 2>/dev/null || true
  screenshot=$run/screenshot.png
fi

# The app, pointed at the local relay, with clipboard sync on, from a
# per-user install in the profile with a newer version waiting at the local
# update endpoint.
"$repo/build/bin/quib-call" settings_save "{\"next\":$("$repo/build/bin/quib-call" settings_load |
  jq -c --arg url "$relay_url" '.relay_url = $url | .clipboard_sync = true')}" >/dev/null
demo_program=$repo/build/bin/quib-desktop
if [ "${QUIB_UPDATE_DEMO:-1}" = 1 ]; then
  publish_demo_update || { echo "could not publish the demo's update"; exit 1; }
  pids+=("$demo_server_pid")
fi
"$demo_program" >"$run/desktop.log" 2>&1 &
pids+=($!)
# A first run opens the popup at once; a paired one waits in the tray.
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Quib Security$' >/dev/null 2>&1 && break
  grep -q "^\[quib\] warning: this desktop shows no tray icons" "$run/desktop.log" 2>/dev/null && break
  sleep 0.1
done
if [ -n "$screenshot" ]; then
  import -window root "$screenshot" 2>/dev/null || true
  echo "No display here: the popup runs on the virtual display $DISPLAY (a screenshot is in $screenshot)."
  if command -v x11vnc >/dev/null 2>&1; then
    # A password made for this run, so that other users of this machine
    # cannot look in; the view listens on this machine only.
    vnc_password=$(head -c 9 /dev/urandom | base64 | tr -d '/+=' | cut -c1-8)
    (umask 077 && printf '%s\n' "$vnc_password" >"$run/vnc.pass")
    x11vnc -display "$DISPLAY" -localhost -autoport 5900 -forever -shared -quiet \
      -passwdfile "rm:$run/vnc.pass" >"$run/vnc.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do grep -q "^PORT=" "$run/vnc.log" && break; sleep 0.1; done
    vnc_port=$(sed -n 's/^PORT=//p' "$run/vnc.log")
    if [ -n "$vnc_port" ]; then
      echo "To see and use the popup, open a VNC viewer on localhost:$vnc_port with the password $vnc_password"
      echo "  (from another machine: ssh -L $vnc_port:localhost:$vnc_port $(hostname), then a viewer on localhost:$vnc_port)."
    fi
  fi
fi
echo "Quib Security is running (relay $relay_url, profile $run)."
if [ "${QUIB_UPDATE_DEMO:-1}" = 1 ]; then
  echo "Version $demo_next waits at https://localhost:$demo_update_port: Quib finds it a minute after start (or at once"
  echo "  with \"Check for updates\" in the tray or Settings); \"Restart to update\" installs it and restarts into it."
fi

phone=("$repo/tools/phone/quib-phone" --relay "$relay_url" --state "$run/phone.json")
# The demo's phone for other terminals: this relay, its CA and this profile's phone.
cat >"$run/phone" <<SCRIPT
#!/bin/sh
NODE_EXTRA_CA_CERTS='$run/ca.pem' exec '$repo/tools/phone/quib-phone' --relay '$relay_url' --state '$run/phone.json' "\$@"
SCRIPT
chmod +x "$run/phone"
paired() { [ -n "$("${phone[@]}" sessions 2>/dev/null | grep -v '^$' || true)" ]; }
# The phone hands the PC the demo's clipboard group (the same key each run)
# and stays present in it, so that the PC shares what is copied there.
start_clip_sync() {
  "${phone[@]}" clip-key quib-demo >/dev/null || return 0
  "${phone[@]}" clip-present >"$run/phone-present.log" 2>&1 &
  pids+=($!)
  echo
  echo "Clipboard sync is on: what you copy on the PC reaches the phone sealed, and what the phone"
  echo "shares shows in the popup as a tile for 60 seconds (a click copies it). In another terminal:"
  echo "  $run/phone clip-share --text 'hello from the phone'    (or --image FILE.png)"
  echo "  $run/phone clip-list                                   (what the PC copied, opened on the phone)"
}
if [ ! -t 0 ]; then
  if paired; then start_clip_sync; fi
  echo "Standard input is not a terminal: the phone simulator is not started. Press Ctrl+C to stop."
  wait
  exit 0
fi
if ! paired; then
  echo
  read -r -p "Phone: type the pairing code shown in the popup: " code
  "${phone[@]}" pair "$code"
  echo "Check that the popup shows the same comparison code, then confirm it there."
fi
start_clip_sync
echo
echo "Phone: waiting for login requests (press the hotkey or use the tray). Ctrl+C stops everything."
"${phone[@]}" --vault "$repo/tools/phone/demo-vault.json" serve
