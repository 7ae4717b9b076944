#!/usr/bin/env bash
# make release with keys made here by the minisign tool, and the update
# component's verification (quib-update verify) of what it signs: both of
# minisign's algorithms, and every change that must be refused.
#   tests/integration/release_test.sh build/bin
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/check.sh"
repo=$(cd "$here/../.." && pwd)
BIN=$(cd "${1:?folder of quib-update}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^QUIB_VERSION:STRING=//p' "$repo/build/CMakeCache.txt")
name=quib-desktop-$version-linux-x86_64.tar.gz
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -G -W -p "$work/other.pub" -s "$work/other.sec" >/dev/null
verify() { "$BIN/quib-update" verify --pubkey "$1" "$2" "$3"; echo "exit $?"; }

echo "# make release"
RELEASE_KEY=$work/key.sec RELEASE_DIR=$work/out RELEASE_NOTES="Fixes" "$repo/scripts/release.sh" >/dev/null
out=$work/out
check "the archive holds the files of one version, nothing else" "-rwxr-xr-x quib-call|-rwxr-xr-x quib-desktop" \
  "$(tar -tvzf "$out/$name" | awk '{print $1, $6}' | paste -sd '|')"
check "minisign itself accepts the signature" "0" \
  "$(minisign -V -q -p "$work/key.pub" -m "$out/$name" -x "$out/$name.minisig" >/dev/null 2>&1; echo $?)"
check "the trusted comment names the file and the version" "file:$name version:$version" \
  "$(sed -n 's/^trusted comment: //p' "$out/$name.minisig" | tr '\t' '\n' | grep -E '^(file|version):' | paste -sd ' ')"
check "latest.json" "$version|Fixes|$name|yes|yes" \
  "$(jq -r --rawfile sig "$out/$name.minisig" \
    '[.version, .notes, .url, (if .signature == $sig then "yes" else "no" end),
      (if (.pub_date | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$")) then "yes" else "no" end)] | join("|")' \
    "$out/latest.json")"

echo "# quib-update verify"
result=$(verify "$work/key.pub" "$out/$name" "$out/$name.minisig")
check "accepts the release and shows its trusted comment" "true $version exit 0" \
  "$(echo "$result" | head -1 | jq -r '.ok, (.trustedComment | capture("version:(?<v>[^\t ]+)").v)' | paste -sd ' ') $(echo "$result" | tail -1)"
printf 'some file\n' >"$work/plain"
minisign -S -l -s "$work/key.sec" -m "$work/plain" -x "$work/plain.legacy.minisig" >/dev/null
check "accepts minisign's unhashed signatures too" '{"ok":true,"trustedComment":' \
  "$(verify "$work/key.pub" "$work/plain" "$work/plain.legacy.minisig" | head -1 | cut -c1-28)"
sed '1s/.*/untrusted comment: anything at all/' "$out/$name.minisig" >"$work/untrusted.minisig"
check "an edited untrusted comment changes nothing" "exit 0" "$(verify "$work/key.pub" "$out/$name" "$work/untrusted.minisig" | tail -1)"

cp "$out/$name" "$work/tampered.tar.gz"
printf 'x' | dd of="$work/tampered.tar.gz" bs=1 seek=100 conv=notrunc 2>/dev/null
head -c 1000 "$out/$name" >"$work/truncated.tar.gz"
sed '3s/version:[^\t]*/version:99.0.0/' "$out/$name.minisig" >"$work/comment.minisig"
minisign -S -s "$work/other.sec" -m "$out/$name" -x "$work/other.minisig" >/dev/null
refusal() { verify "$@" | head -1 | jq -r .error; }
check "a changed byte is refused" "the package does not match its signature" \
  "$(refusal "$work/key.pub" "$work/tampered.tar.gz" "$out/$name.minisig")"
check "a truncated archive is refused" "the package does not match its signature" \
  "$(refusal "$work/key.pub" "$work/truncated.tar.gz" "$out/$name.minisig")"
check "an edited trusted comment is refused" "the signature's trusted comment has been altered" \
  "$(refusal "$work/key.pub" "$out/$name" "$work/comment.minisig")"
check "another key's signature is refused" "the package is signed by another key" \
  "$(refusal "$work/key.pub" "$out/$name" "$work/other.minisig")"
check "the refusal exits 1" "exit 1" "$(verify "$work/key.pub" "$out/$name" "$work/other.minisig" | tail -1)"
check "a usage error exits 2" "2" "$("$BIN/quib-update" verify "$out/$name" >/dev/null 2>&1; echo $?)"

echo "# quib-update check, against an update endpoint over HTTPS"
. "$here/../lib/update_server.sh"
served=$work/served
publish_release "$served/good" "$out"
# A tampered archive under the real signature and manifest.
publish_release "$served/tampered" "$out"
cp "$work/tampered.tar.gz" "$served/tampered/$name"
# Rollback: an older signed release offered under a newer manifest version.
publish_release "$served/rollback" "$out"
jq '.version = "99.0.0"' "$out/latest.json" >"$served/rollback/latest.json"
# Another key's signature in the manifest.
publish_release "$served/other-key" "$out"
jq --rawfile sig "$work/other.minisig" '.signature = $sig' "$out/latest.json" >"$served/other-key/latest.json"
# A manifest larger than any real one.
mkdir -p "$served/huge"
jq --arg pad "$(head -c 70000 /dev/zero | tr '\0' x)" '.notes = $pad' "$out/latest.json" >"$served/huge/latest.json"
start_update_server "$work" "$served" || exit 1
trap 'kill "$UPDATE_PID" 2>/dev/null; rm -rf "$work"' EXIT
endpoint() { echo "https://localhost:$UPDATE_PORT/$1/latest.json"; }
update_check() {  # update_check FOLDER CURRENT [more flags]: the JSON and the exit status
  local folder=$1 current=$2
  shift 2
  CURL_CA_BUNDLE=$UPDATE_CA "$BIN/quib-update" check --endpoint "$(endpoint "$folder")" --pubkey "$work/key.pub" \
    --current "$current" "$@"
  echo "exit $?"
}
check "an older program finds, downloads and verifies the release" \
  "{\"state\":\"ready\",\"version\":\"$version\",\"file\":\"$name\"}|exit 0" "$(update_check good 0.0.1 | paste -sd '|')"
mkdir -p "$work/downloaded"
update_check good 0.0.1 --download-to "$work/downloaded" >/dev/null
check "--download-to writes the verified archive and its signature" "same|same" \
  "$(cmp -s "$out/$name" "$work/downloaded/$name" && echo same)|$(cmp -s "$out/$name.minisig" "$work/downloaded/$name.minisig" && echo same)"
check "the release's own version is current" '{"state":"current"}|exit 0' "$(update_check good "$version" | paste -sd '|')"
check "a tampered archive is refused" \
  "{\"state\":\"failed\",\"error\":\"refused $name: the package does not match its signature\"}|exit 1" \
  "$(update_check tampered 0.0.1 | paste -sd '|')"
check "an older release under a newer manifest is refused" \
  "refused $name: the package is signed as version \"$version\", not 99.0.0" \
  "$(update_check rollback 0.0.1 | head -1 | jq -r .error)"
check "another key's signature is refused" "refused $name: the package is signed by another key" \
  "$(update_check other-key 0.0.1 | head -1 | jq -r .error)"
check "a manifest over the size cap is not read" \
  "Could not fetch a valid release JSON: the answer is larger than 65536 bytes" \
  "$(update_check huge 0.0.1 | head -1 | jq -r .error)"
check "a missing manifest fails" "Could not fetch a valid release JSON" \
  "$(update_check nowhere 0.0.1 | head -1 | jq -r .error | cut -d: -f1)"
check "without the run's CA the endpoint is not trusted" "SSL certificate problem" \
  "$(env -u CURL_CA_BUNDLE -u SSL_CERT_FILE "$BIN/quib-update" check --endpoint "$(endpoint good)" \
    --pubkey "$work/key.pub" --current 0.0.1 | jq -r .error | grep -o 'SSL certificate problem')"
check "plain HTTP is refused away from loopback" \
  "Could not fetch a valid release JSON: the endpoint http://updates.example/latest.json is not an HTTPS address" \
  "$("$BIN/quib-update" check --endpoint http://updates.example/latest.json --pubkey "$work/key.pub" --current 0.0.1 | jq -r .error)"
check "check without its flags is a usage error" "2" \
  "$("$BIN/quib-update" check --endpoint "$(endpoint good)" >/dev/null 2>&1; echo $?)"

finish
