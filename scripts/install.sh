#!/usr/bin/env bash
# make install | make uninstall: a per-user install of the built program, no
# root needed. Under PREFIX (default ~/.local):
#   lib/quib-desktop/VERSION/     the files of one version
#   lib/quib-desktop/current      a link to the version in use
#   bin/quib-desktop              starts the current version
#   share/applications/com.quibsecurity.desktop.desktop   the launcher entry
#   share/icons/hicolor/64x64/apps/com.quibsecurity.desktop.png
# Installing again replaces that version's files and keeps the version used
# before it (the updater does the same), removing older ones.
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-install}
prefix=${PREFIX:-$HOME/.local}
app_id=com.quibsecurity.desktop
versions=$prefix/lib/quib-desktop
entry=$prefix/share/applications/$app_id.desktop
icon=$prefix/share/icons/hicolor/64x64/apps/$app_id.png
launcher=$prefix/bin/quib-desktop
# As an Exec= value: quoted when the path holds more than plain characters
# (PREFIX may not hold the characters that would need escaping inside).
exec_value=$launcher
[[ "$launcher" =~ ^[A-Za-z0-9/._+-]+$ ]] || exec_value="\"$launcher\""

# An icon cache the user already keeps there must learn of the icon's change;
# none is made where there was none (desktops read the folder then).
refresh_icon_cache() {
  if [ -f "$prefix/share/icons/hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" 2>/dev/null || true
  fi
}

case "$prefix" in
  *$'\n'* | *'"'* | *'\'* | *'`'* | *'$'*) echo "install: PREFIX may not hold quotes, \$, \` or line breaks" >&2; exit 1 ;;
esac

if [ "$action" = uninstall ]; then
  rm -rf "$versions"
  [ -L "$launcher" ] && rm -f "$launcher"
  rm -f "$entry" "$icon"
  # The sign-in entry the program wrote, when it starts this install.
  autostart=${XDG_CONFIG_HOME:-$HOME/.config}/autostart/$app_id.desktop
  if [ -f "$autostart" ] && grep -qxF "Exec=$exec_value" "$autostart"; then rm -f "$autostart"; fi
  refresh_icon_cache
  echo "Removed Quib Security from $prefix."
  exit 0
fi

# BUILD_DIR: the build to take the program from (tests use the automation build).
build=${BUILD_DIR:-build}
version=$(sed -n 's/^QUIB_VERSION:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ -n "$version" ] && [ -x "$build/bin/quib-desktop" ] || { echo "install: build first (make build)" >&2; exit 1; }
mkdir -p "$versions" "$prefix/bin" "$(dirname "$entry")" "$(dirname "$icon")"
# The new version's folder is filled beside its final place, then renamed.
staging=$(mktemp -d "$versions/.incoming.XXXXXX")
trap 'rm -rf "$staging"' EXIT
install -m 755 "$build/bin/quib-desktop" "$build/bin/quib-call" "$staging/"
chmod 755 "$staging"
previous=$(readlink "$versions/current" 2>/dev/null || true)
rm -rf "$versions/$version"
mv -T "$staging" "$versions/$version"
# Switched in one step: a launch never finds the link missing.
ln -sfn "$version" "$versions/.current.new"
mv -T "$versions/.current.new" "$versions/current"
for folder in "$versions"/*/; do
  name=$(basename "$folder")
  [ "$name" = "$version" ] || [ "$name" = "$previous" ] || [ "$name" = current ] || rm -rf "$folder"
done
ln -sfn ../lib/quib-desktop/current/quib-desktop "$launcher"

install -m 644 core/platform/linux/resources/tray-icon.png "$icon"
cat >"$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quib Security
Comment=Logins from the vault on your phone
Exec=$exec_value
Icon=$app_id
Terminal=false
Categories=Utility;
StartupNotify=false
ENTRY
refresh_icon_cache
echo "Installed Quib Security $version in $prefix (start it from your launcher or with $launcher)."
