#!/usr/bin/env bash
# make release RELEASE_KEY=SECRET.key [RELEASE_DIR=build/release] [RELEASE_NOTES=TEXT]
# Packs the built program as quib-desktop-VERSION-linux-x86_64.tar.gz (the
# files of one version, as they go into lib/quib-desktop/VERSION/), signs it
# with minisign and writes the update endpoint's latest.json beside it:
#   {"version", "notes", "pub_date", "url" (the archive, beside the manifest),
#    "signature" (the whole .minisig text)}
# The signature's trusted comment names the file and the version, which the
# updater checks: a signed archive cannot pass for another file or version.
set -euo pipefail
cd "$(dirname "$0")/.."
key=${RELEASE_KEY:?set RELEASE_KEY to the minisign secret key file}
out=${RELEASE_DIR:-build/release}
notes=${RELEASE_NOTES:-}
target=linux-x86_64

# BUILD_DIR: the build to take the program from (tests use the automation build).
build=${BUILD_DIR:-build}
version=$(sed -n 's/^QUIB_VERSION:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ -n "$version" ] && [ -x "$build/bin/quib-desktop" ] || { echo "release: build first (make build)" >&2; exit 1; }
name=quib-desktop-$version-$target.tar.gz

mkdir -p "$out"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
install -m 755 "$build/bin/quib-desktop" "$build/bin/quib-call" "$staging/"
# Plain files only, owned by nobody in particular, in a fixed order.
tar -C "$staging" --owner=0 --group=0 --numeric-owner --mtime=@0 -czf "$out/$name" quib-call quib-desktop
rm -f "$out/$name.minisig"
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" \
  -t "$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$name" "$version")" >/dev/null
jq -n --arg version "$version" --arg notes "$notes" --arg date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  --arg url "$name" --rawfile signature "$out/$name.minisig" \
  '{version: $version, notes: $notes, pub_date: $date, url: $url, signature: $signature}' >"$out/latest.json"
echo "Release $version for $target in $out: $name, $name.minisig, latest.json"
