#!/usr/bin/env bash
# scratch_session.sh COMMAND [ARGS…]
# Runs the command with a scratch HOME and XDG directories, on a private
# D-Bus session bus with gnome-keyring's Secret Service unlocked, so that no
# test touches the user's own keyring or files. Only the accessibility bus and
# the desktop's settings store (dconf, where the accessibility bus keeps its
# on/off switch) and the keyring's prompter can be started on demand there (no
# desktop portals).
# Everything is removed after.
set -euo pipefail
scratch=$(mktemp -d /tmp/quib-scratch.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,cache,runtime,dbus-services}
chmod 700 "$scratch/runtime"
# The keyring's prompter shows its unlock dialog, as on a desktop, on the
# display named in the bus's activation environment.
for service in org.a11y.Bus.service ca.desrt.dconf.service \
  org.gnome.keyring.SystemPrompter.service org.gnome.keyring.PrivatePrompter.service; do
  [ -f "/usr/share/dbus-1/services/$service" ] && cp "/usr/share/dbus-1/services/$service" "$scratch/dbus-services/"
done
cat >"$scratch/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=$scratch/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
export QUIB_SCRATCH="$scratch"
# dbus-daemon warns that it may not raise its file limit inside a sandbox, and
# notes each service it starts; the accessibility registry announces itself.
# None of it matters here.
dbus-run-session --config-file="$scratch/session.conf" -- bash -c '
  . "$0"
  start_unlocked_keyring scratch
  exec "$@"' "$(cd "$(dirname "$0")" && pwd)/keyring.sh" "$@" 2> >(grep -v -E "Failed to set fd limit|Activating service name|Successfully activated service|SpiRegistry daemon is running" >&2)
