# The update in the demo of make run: a per-user install in the demo profile
# that updates itself from a local HTTPS endpoint, so that its banner offers
# "Restart to update" and the restart really switches versions.
#
# The shipped build accepts releases only from the maker's endpoint, under
# the maker's key. The demo therefore runs two builds of its own, made with a
# signing key of the profile and the local endpoint compiled in: the version
# that is installed (QUIB_VERSION) and the next minor version, which is
# published signed. Sourced by run.sh; expects `repo` and `run`.
demo_update_port=43101

# Outside the profile's session: the key (once) and both builds (quick when
# nothing changed; the first takes a few minutes).
build_demo_versions() {
  [ -f "$run/update-key.sec" ] || minisign -G -W -p "$run/update-key.pub" -s "$run/update-key.sec" >/dev/null
  local version next key
  version=$(sed -n 's/^QUIB_VERSION:STRING=//p' "$repo/build/CMakeCache.txt")
  next=$(awk -F. '{ print $1 "." $2 + 1 ".0" }' <<<"${version%%-*}")
  key=$(base64 -w0 "$run/update-key.pub")
  local dir target_version
  for dir in build-demo build-demo-next; do
    target_version=$version
    [ "$dir" = build-demo-next ] && target_version=$next
    cmake -S "$repo" -B "$repo/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_BUILD_RELAY=OFF \
      -DQUIB_VERSION="$target_version" -DQUIB_UPDATE_PUBLIC_KEY="$key" \
      -DQUIB_UPDATE_ENDPOINT="https://localhost:$demo_update_port/desktop/{{target}}/latest.json" &&
      cmake --build "$repo/$dir" -j2 --target quib-desktop quib-call || return 1
  done
}

# Inside the profile: installs the demo's version into the profile's
# ~/.local (again each run, so there is always an update to take), publishes
# the next one and serves it (the relay's certificate serves localhost).
# Sets demo_program, demo_next and demo_server_pid.
publish_demo_update() {
  BUILD_DIR=build-demo PREFIX=$HOME/.local "$repo/scripts/install.sh" install >/dev/null || return 1
  demo_program=$HOME/.local/bin/quib-desktop
  local folder=$run/updates/desktop/linux-x86_64
  rm -rf "$run/updates" && mkdir -p "$folder"
  BUILD_DIR=build-demo-next RELEASE_KEY=$run/update-key.sec RELEASE_DIR=$folder RELEASE_NOTES="The demo's update" \
    "$repo/scripts/release.sh" >/dev/null || return 1
  demo_next=$(jq -r .version "$folder/latest.json")
  (cd "$run/updates" && exec openssl s_server -quiet -WWW -accept "127.0.0.1:$demo_update_port" \
    -cert "$run/relay.pem" -key "$run/relay.key" >"$run/updates.log" 2>&1) &
  demo_server_pid=$!
}
