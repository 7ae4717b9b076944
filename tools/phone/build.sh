#!/bin/sh
# Compiles the phone (and the ui/messaging modules it uses) into dist/ when
# dist/ is missing or older than any of its sources. Several callers at once
# wait for one another; only the first compiles.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tsc="$root/node_modules/.bin/tsc"
stamp="$here/dist/.built"

stale() {
  [ -f "$stamp" ] || return 0
  [ "$here/tsconfig.json" -nt "$stamp" ] && return 0
  [ -n "$(find "$here/src" "$root/ui/messaging" "$root/ui/clipsync" "$root/ui/host" -name '*.ts' -newer "$stamp" -print 2>/dev/null | head -n 1)" ]
}

stale || exit 0
if [ ! -x "$tsc" ]; then
  echo "quib-phone: TypeScript is not installed; run npm ci in $root first" >&2
  exit 1
fi
mkdir -p "$here/dist"
exec 9>"$here/dist/.lock"
flock 9
stale || exit 0
# Sources changed during the compile stay newer than the stamp.
touch "$here/dist/.building"
find "$here/dist" -mindepth 1 -maxdepth 1 ! -name .lock ! -name .building -exec rm -rf {} +
"$tsc" -p "$here"
mv "$here/dist/.building" "$stamp"
