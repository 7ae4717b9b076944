#!/usr/bin/env bash
# After the other tiers: the planted device seed (QUIB_PLANTED_SEED_B64, from
# which every scratch session's device key was made) and the demo vault's
# passwords appear in no output, log or file the tiers left.
#   QUIB_PLANTED_SEED_B64=… tests/integration/secret_scan_test.sh VAULT.json PATH…
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
vault=${1:?the demo vault}
shift
seed_b64=${QUIB_PLANTED_SEED_B64:?the planted seed}
files=$(find "$@" -type f 2>/dev/null | wc -l)
check "there are outputs to look through" yes "$([ "$files" -gt 0 ] && echo yes || echo "no: none under $*")"

look_for() {  # look_for WHAT TEXT PATH…: the files holding TEXT, never the text itself
  local what=$1 text=$2
  shift 2
  check "$what appears in none of $files files" "" "$(grep -rlaF -e "$text" "$@" 2>/dev/null | paste -sd' ')"
}
look_for "the device seed in Base64" "$seed_b64" "$@"
look_for "the device seed in hex" "$(base64 -d <<<"$seed_b64" | od -An -tx1 | tr -d ' \n')" "$@"
look_for "the device seed in URL-safe Base64" "$(tr '+/' '-_' <<<"${seed_b64%%=*}")" "$@"
i=0
while IFS= read -r password; do
  i=$((i + 1))
  look_for "the demo vault's password $i" "$password" "$@"
done < <(jq -r '.[].password' "$vault")
check "the vault's passwords were looked for" yes "$([ "$i" -gt 0 ] && echo yes || echo no)"
finish
