#!/usr/bin/env bash
# Starts what exists so far. Today that is the core's command console on a
# scratch keyring: it shows the device identity and settings a fresh install
# would have, then leaves a shell where quib-call can be tried by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/build/bin:$PATH"
exec tests/lib/scratch_session.sh bash -c '
  echo "Quib Security core on a scratch keyring (nothing of yours is touched)."
  echo "device_public_key: $(quib-call device_public_key)"
  echo "settings_load:     $(quib-call settings_load)"
  echo "roster_load:       $(quib-call roster_load)"
  if [ -t 0 ]; then
    echo
    echo "Try: quib-call roster_save '"'"'{\"json\":\"[]\"}'"'"'   (exit the shell to end)"
    exec bash --norc -i
  fi'
