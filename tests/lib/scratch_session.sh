#!/usr/bin/env bash
# scratch_session.sh COMMAND [ARGS…]
# Runs the command with a scratch HOME and XDG directories, on a private
# D-Bus session bus with gnome-keyring's Secret Service unlocked, so that no
# test touches the user's own keyring or files. Everything is removed after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scratch_profile.sh"
scratch=$(mktemp -d /tmp/quib-scratch.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
make_profile "$scratch"
export QUIB_SCRATCH="$scratch"
run_in_profile "$scratch" bash -c '
  . "$0"
  start_unlocked_keyring scratch
  exec "$@"' "$here/keyring.sh" "$@"
