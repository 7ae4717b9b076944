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
# With QUIB_PLANTED_SEED_B64 (make test sets it), the device key is made from
# that seed, so that the test run can look for it afterwards in every output.
# A session inside another one stands for another device and keeps a key of
# its own.
plant=
[ -z "${QUIB_SCRATCH:-}" ] && plant=${QUIB_PLANTED_SEED_B64:-}
export QUIB_SCRATCH="$scratch"
QUIB_PLANT="$plant" run_in_profile "$scratch" bash -c '
  . "$0"
  start_unlocked_keyring scratch
  if [ -n "$QUIB_PLANT" ]; then
    printf "{\"algorithm\":\"ed25519-v1\",\"publicKey\":\"\",\"privateKey\":\"%s\"}" "$QUIB_PLANT" |
      secret-tool store --label=device-identity service com.quibsecurity.desktop account device-identity
  fi
  unset QUIB_PLANT
  exec "$@"' "$here/keyring.sh" "$@"
