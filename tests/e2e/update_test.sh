#!/usr/bin/env bash
# The signed self-update end to end: a per-user install of the test build in
# the scratch HOME, a local HTTPS update endpoint with a CA and a minisign key
# made for this run, and the installed program, driven through
# WebKitWebDriver, finding, downloading and verifying a newer release until
# its banner offers "Restart to update"; the install switches `current` and
# the new version runs. A tampered package and an older release replayed
# under a newer manifest leave the installed version untouched, and a copy run
# from its build folder keeps the update offered and says how to install it.
#   tests/lib/scratch_session.sh tests/lib/display_session.sh \
#     tests/e2e/update_test.sh BUILD-DIR NEXT-BUILD-DIR
# Both builds are test builds (QUIB_AUTOMATION), the second of a newer QUIB_VERSION.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$here/../lib/check.sh"
. "$here/../lib/wait.sh"
. "$here/../lib/webdriver.sh"
. "$here/../lib/update_server.sh"
BUILD=$(cd "${1:?the test build of the installed version}" && pwd)
NEXT=$(cd "${2:?the test build of the newer version}" && pwd)
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
version_of() { sed -n 's/^QUIB_VERSION:STRING=//p' "$1/CMakeCache.txt"; }
old=$(version_of "$BUILD")
new=$(version_of "$NEXT")
prefix=$HOME/.local
versions=$prefix/lib/quib-desktop
log=${XDG_STATE_HOME:-$HOME/.local/state}/com.quibsecurity.desktop/logs/update.log

# --- helpers ---------------------------------------------------------------
start_session() {  # start_session [PROGRAM]: by default the installed program, through its launcher
  open_session "${1:-$prefix/bin/quib-desktop}" --automation
}
banner() { page 'const b = document.querySelector(".update-banner"); return b ? b.className + "|" + b.textContent : "";' | jq -r .; }
current_link() { readlink "$versions/current"; }
folders() { find "$versions" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort | paste -sd ' '; }
instance_owner() {  # the process holding the single-instance name
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID com.quibsecurity.desktop 2>/dev/null |
    sed -E 's/^\(uint32 ([0-9]+),\)$/\1/'
}
menu_update_label() {
  gdbus call --session --dest "org.kde.StatusNotifierItem-$1-1" --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []' | grep -oE "'label': <'(Check for updates|Restart to update[^']*|Checking for updates…|Installing update…)'>" |
    sed -E "s/'label': <'(.*)'>/\1/"
}
# Publishes a release folder as the endpoint's one manifest and archive.
publish() { rm -rf "$served/desktop" && mkdir -p "$served/desktop/linux-x86_64" && cp "$1"/* "$served/desktop/linux-x86_64/"; }
user_check() { page_async 'window.webkit.messageHandlers.quib.postMessage(JSON.stringify({cmd: "update_check", args: {}})).then(done, done);' >/dev/null; }

# --- the install, the releases and the endpoint ----------------------------
echo "# a per-user install of $old, and releases of $new signed with a key of this run"
BUILD_DIR=$BUILD PREFIX=$prefix "$repo/scripts/install.sh" install >/dev/null
check "the install runs $old from its own folder" "$old|$old" "$(current_link)|$(folders)"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
BUILD_DIR=$NEXT RELEASE_KEY=$work/key.sec RELEASE_DIR=$work/good "$repo/scripts/release.sh" >/dev/null
BUILD_DIR=$BUILD RELEASE_KEY=$work/key.sec RELEASE_DIR=$work/older "$repo/scripts/release.sh" >/dev/null
name=quib-desktop-$new-linux-x86_64.tar.gz
# The new release with one byte changed.
mkdir -p "$work/tampered" && cp "$work/good"/* "$work/tampered/"
printf 'x' | dd of="$work/tampered/$name" bs=1 seek=200 conv=notrunc 2>/dev/null
# The installed version's own signed release, replayed under a newer version's manifest.
mkdir -p "$work/replayed" && cp "$work/older"/* "$work/replayed/"
jq --arg v "$new" '.version = $v' "$work/older/latest.json" >"$work/replayed/latest.json"
served=$work/served
mkdir -p "$served"
start_update_server "$work" "$served" || exit 1
pids+=("$UPDATE_PID")

# The test build takes the endpoint and the key from the environment.
export QUIB_UPDATE_ENDPOINT="https://localhost:$UPDATE_PORT/desktop/{{target}}/latest.json"
QUIB_UPDATE_PUBLIC_KEY=$(base64 -w0 "$work/key.pub")
export QUIB_UPDATE_PUBLIC_KEY CURL_CA_BUNDLE=$UPDATE_CA
start_webdriver "$work/webdriver.log"
pids+=("$WD_PID")
ready_banner() { banner | grep -q '^update-banner ready|'; }
failed_banner() { banner | grep -q '^update-banner failed|'; }

echo "# a copy outside a per-user install finds the update but does not replace itself"
publish "$work/good"
start_session "$BUILD/bin/quib-desktop"
user_check
wait_for 60 ready_banner
page 'document.querySelector(".update-banner .chip.on").click(); return true;' >/dev/null
wait_for 30 failed_banner
check "the banner says how to install it so it can update" \
  "update-banner failed|Couldn't install version $new. If this copy of Quib runs from its build folder or a system package, install it for yourself first (make install), then try again.Try againOK" \
  "$(banner)"
check "the log says why" "install of $new failed: this copy runs from $BUILD/bin, not from a per-user install" \
  "$(grep -o "install of .*" "$log" | tail -1)"
check "the update stays offered in the tray" "Restart to update to $new" "$(menu_update_label "$(instance_owner)")"
check "the installed version is untouched" "$old|$old" "$(current_link)|$(folders)"
close_session
no_instance() { [ -z "$(instance_owner)" ]; }
wait_for 10 no_instance

start_session
app=$(instance_owner)
check "the installed $old runs" "$versions/$old/quib-desktop" "$(readlink "/proc/$app/exe")"
log_started() { grep -q " started, version $old$" "$log"; }
wait_for 10 log_started
check "the updater's log starts in the state folder" "started, version $old" "$(tail -1 "$log" | cut -d' ' -f2-)"

echo "# refused packages leave the install as it was"
declare -A refusal=(
  [tampered]="refused $name: the package does not match its signature"
  [replayed]="refused quib-desktop-$old-linux-x86_64.tar.gz: the package is signed as version \"$old\", not $new"
)
for refused in tampered replayed; do
  publish "$work/$refused"
  user_check
  wait_for 30 failed_banner
  check "$refused: the banner says the check failed" \
    "update-banner failed|Couldn't check for updates. Check your internet connection and try again.Try againOK" "$(banner)"
  check "$refused: the log says why" "check failed: ${refusal[$refused]}" "$(grep -o 'check failed: .*' "$log" | tail -1)"
  check "$refused: the installed version stays" "$old|$old" "$(current_link)|$(folders)"
  page 'document.querySelector(".update-banner button:last-child").click(); return true;' >/dev/null
done

echo "# the newer release: found, downloaded, verified, installed"
publish "$work/good"
user_check
wait_for 60 ready_banner
check "the banner offers the restart" "update-banner ready|Version $new is ready to install.Restart to updateLater" "$(banner)"
check "the tray's update item offers it too" "Restart to update to $new" "$(menu_update_label "$app")"
check "the log tells of the download and the verification" \
  "$new available; downloading|$new downloaded and verified; waiting for a restart" \
  "$(cut -d' ' -f2- "$log" | grep -E "^$new (available|downloaded)" | tail -2 | paste -sd '|')"
check "nothing is installed before the restart" "$old" "$(current_link)"

page 'document.querySelector(".update-banner .chip.on").click(); return true;' >/dev/null
new_runs() {
  [ "$(readlink "/proc/$app/exe")" = "$versions/$new/quib-desktop" ] && [ "$(instance_owner)" = "$app" ] &&
    grep -q " started, version $new$" "$log"
}
wait_for 30 new_runs
check "the restart runs $new as the single instance" "$versions/$new/quib-desktop|$app" \
  "$(readlink "/proc/$app/exe")|$(instance_owner)"
check "current points at $new, and $old is kept" "$new|$old $new" "$(current_link)|$(folders)"
check "the log tells of the install and the restart" "installing $new|installed $new; restarting|started, version $new" \
  "$(cut -d' ' -f2- "$log" | grep -E "^(installing|installed|started)" | tail -3 | paste -sd '|')"

echo "# started again through the launcher, the program is $new"
kill "$app"
app_gone() { ! kill -0 "$app"; }
wait_for 10 app_gone
close_session
start_session
check "its version query answers $new" "\"$new\"" \
  "$(page_async 'window.webkit.messageHandlers.quibHost.postMessage("version").then(done, done);' | jq -r .)"
check "and it runs from $new's folder" "$versions/$new/quib-desktop" "$(readlink "/proc/$(instance_owner)/exe")"
close_session

finish
