# WebKitWebDriver from shell tests: start it, open a session on a program,
# run scripts in its page. Needs check.sh and wait.sh. Every call has a time
# limit; one that passes it counts as a failed check.
WD_CALL_SECS=${WD_CALL_SECS:-60}

# start_webdriver LOG: starts WebKitWebDriver on a free port; sets WD_PORT and
# WD_PID (the caller stops it).
start_webdriver() {
  WD_PORT=$((20000 + RANDOM % 20000))
  WebKitWebDriver --port="$WD_PORT" >"$1" 2>&1 &
  WD_PID=$!
  wait_for 10 curl -s --max-time 2 "http://127.0.0.1:$WD_PORT/status"
}

# wd METHOD PATH [BODY]: one WebDriver call; prints the answer's JSON.
wd() {
  curl -s --max-time "$WD_CALL_SECS" -X "$1" "http://127.0.0.1:$WD_PORT$2" -H 'Content-Type: application/json' ${3:+-d "$3"}
  local status=$?
  [ "$status" -eq 28 ] && fail "WebDriver $1 $2 answers within $WD_CALL_SECS s" "it did not"
  return "$status"
}

# new_session BINARY [ARG…]: asks for a session on the program; prints the answer.
new_session() {
  local binary=$1
  shift
  local args='[]'
  [ $# -gt 0 ] && args=$(printf '%s\n' "$@" | jq -R . | jq -s -c .)
  wd POST /session "$(jq -n --arg b "$binary" --argjson a "$args" \
    '{capabilities: {alwaysMatch: {"webkitgtk:browserOptions": {binary: $b, args: $a}}}}')"
}

# open_session BINARY [ARG…]: a session on the program; sets WD_SESSION.
open_session() {
  WD_SESSION=$(new_session "$@" | jq -r '.value.sessionId // empty')
  [ -n "$WD_SESSION" ] || fail "a WebDriver session starts on $1" "no session id"
}

close_session() { wd DELETE "/session/$WD_SESSION" >/dev/null; }

# page SCRIPT: the value the script returns, as compact JSON.
page() { wd POST "/session/$WD_SESSION/execute/sync" "$(jq -n --arg s "$1" '{script: $s, args: []}')" | jq -c .value; }
# page_text SCRIPT: the value the script returns, a string as raw text.
page_text() { wd POST "/session/$WD_SESSION/execute/sync" "$(jq -n --arg s "$1" '{script: $s, args: []}')" | jq -r .value; }
# page_async SCRIPT: the script gets a `done` callback as arguments[0].
page_async() {
  wd POST "/session/$WD_SESSION/execute/async" \
    "$(jq -n --arg s "const done = arguments[0]; $1" '{script: $s, args: []}')" | jq -c .value
}
# post_command JSON: the core's raw answer to one call from the page.
post_command() {
  page_async "window.webkit.messageHandlers.quib.postMessage(JSON.stringify($1)).then(done, (e) => done('rejected: ' + e));" | jq -r .
}
# record_events: from here on the page keeps every event it is given in window.__seen.
record_events() {
  page 'const deliver = window.__quibEvent; window.__seen = [];
        window.__quibEvent = (name, payload) => { window.__seen.push([name, payload]); return deliver(name, payload); };
        return true;' >/dev/null
}
seen_events() { page 'return window.__seen;'; }
clear_events() { page 'window.__seen = []; return true;' >/dev/null; }
