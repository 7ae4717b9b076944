#!/usr/bin/env bash
# wine_session.sh COMMAND [ARGS…]
# Runs the command with a scratch Wine prefix of its own (WINEPREFIX), made and
# started before the command runs, and Wine's server ended afterwards. The
# command's Windows programs then start in well under a second each and find
# an empty Credential Manager and registry. Run it inside display_session.sh
# when the programs need a display (tray, clipboard, windows).
set -euo pipefail
prefix=$(mktemp -d /tmp/quib-wine.XXXXXX)
export WINEPREFIX=$prefix WINEARCH=win64
# Only real faults on the terminal; no Mono or Gecko installers offered.
export WINEDEBUG=${WINEDEBUG:--all,err+module} WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap stop_wine EXIT
# A persistent server, started before anything else: Wine's first start
# leaves its services holding the caller's output open otherwise, and a
# reader of that output (ctest) would wait for them for ever.
wineserver -p >/dev/null 2>&1
wine cmd /c exit >/dev/null 2>&1
"$@"
