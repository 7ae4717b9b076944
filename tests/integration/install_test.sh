#!/usr/bin/env bash
# make install into a scratch prefix: the per-user layout, the launcher entry
# the desktop finds, the sign-in entry through the stable launcher, a second
# install keeping the version used before, and uninstalling.
#   tests/lib/scratch_session.sh tests/integration/install_test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
repo=$(cd "$here/../.." && pwd)
prefix="$QUIB_SCRATCH/my prefix"
export PREFIX=$prefix
version=$(sed -n 's/^QUIB_VERSION:STRING=//p' "$repo/build/CMakeCache.txt")
versions=$prefix/lib/quib-desktop
autostart=$XDG_CONFIG_HOME/autostart/com.quibsecurity.desktop.desktop

echo "# a first install"
"$repo/scripts/install.sh" install >/dev/null
check "the version's files in a folder of their own" "yes" \
  "$(test -x "$versions/$version/quib-desktop" && test -x "$versions/$version/quib-call" && echo yes)"
check "current names the version" "$version" "$(readlink "$versions/current")"
check "the launcher starts the current version" "$versions/$version/quib-desktop" \
  "$(readlink -f "$prefix/bin/quib-desktop" | sed "s|$(readlink -f "$versions")|$versions|")"
check "the desktop entry is valid" "" "$(desktop-file-validate "$prefix/share/applications/com.quibsecurity.desktop.desktop" 2>&1)"
check "it starts the launcher by the app id's icon" "Exec=\"$prefix/bin/quib-desktop\"|Icon=com.quibsecurity.desktop|Name=Quib Security" \
  "$(grep -E '^(Exec|Icon|Name)=' "$prefix/share/applications/com.quibsecurity.desktop.desktop" | sort | paste -sd '|')"
check "the icon is in the hicolor theme" "PNG" \
  "$(head -c 4 "$prefix/share/icons/hicolor/64x64/apps/com.quibsecurity.desktop.png" | tail -c 3)"

echo "# the sign-in entry of an installed program"
call() { "$versions/current/quib-call" "$@"; }
call settings_save '{"next":{"start_on_login":false}}' >/dev/null
call settings_save '{"next":{"start_on_login":true}}' >/dev/null
check "it names the stable launcher, not the version's folder" "Exec=\"$prefix/bin/quib-desktop\"" \
  "$(grep '^Exec=' "$autostart")"

echo "# installing again"
mkdir -p "$versions/0.8.0" "$versions/0.9.0"
ln -sfn 0.9.0 "$versions/current"
"$repo/scripts/install.sh" install >/dev/null
check "the new version is current, the one before kept, older ones gone" "$version 0.9.0 $version current" \
  "$(readlink "$versions/current") $(cd "$versions" && ls -A | sort -V | paste -sd ' ')"
check "no staging folder is left" "" "$(find "$versions" -maxdepth 1 -name '.*' ! -name . ! -name ..)"

echo "# a prefix the desktop entry could not hold"
check "is refused" "1" "$(PREFIX="$QUIB_SCRATCH/a\"b" "$repo/scripts/install.sh" install >/dev/null 2>&1; echo $?)"

echo "# uninstalling"
"$repo/scripts/install.sh" uninstall >/dev/null
check "removes the program, its entries and its sign-in entry" "" \
  "$(find "$prefix" -type f -o -type l; test -e "$autostart" && echo "$autostart")"

finish
