#!/usr/bin/env bash
# scratch_session.sh COMMAND [ARGS…]
# Runs the command with a scratch HOME and XDG directories, on a private
# D-Bus session bus with gnome-keyring's Secret Service unlocked, so that no
# test touches the user's own keyring or files. Everything is removed after.
set -euo pipefail
scratch=$(mktemp -d /tmp/quib-scratch.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,cache,runtime}
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
export QUIB_SCRATCH="$scratch"
# dbus-daemon warns that it may not raise its file limit inside a sandbox; that is harmless.
dbus-run-session -- bash -c '
  echo -n scratch | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' scratch "$@" 2> >(grep -v "Failed to set fd limit" >&2)
