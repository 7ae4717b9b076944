# A local update endpoint: the files under a folder, served over HTTPS on
# loopback with a certificate from a CA made for this run (make_test_ca of
# relay_service.sh). Sets UPDATE_PORT, UPDATE_PID and UPDATE_CA (trust it
# through CURL_CA_BUNDLE). Usage: start_update_server WORK-DIR SERVED-DIR
. "$(dirname "${BASH_SOURCE[0]}")/relay_service.sh"

start_update_server() {
  local dir=$1 served=$2
  make_test_ca "$dir" || { echo "could not make the test CA" >&2; return 1; }
  UPDATE_CA="$dir/ca.pem"
  # A port of its own: another may be taken, so a few are tried.
  for _ in 1 2 3 4 5; do
    UPDATE_PORT=$((20000 + RANDOM % 30000))
    (cd "$served" && exec openssl s_server -quiet -WWW -accept "127.0.0.1:$UPDATE_PORT" \
      -cert "$dir/relay.pem" -key "$dir/relay.key" >"$dir/update-server.log" 2>&1) &
    UPDATE_PID=$!
    for _ in $(seq 50); do
      kill -0 "$UPDATE_PID" 2>/dev/null || break
      # s_server answers "/" with an error page: any answer shows it listens.
      curl -s --cacert "$UPDATE_CA" -o /dev/null "https://localhost:$UPDATE_PORT/" && return 0
      sleep 0.1
    done
    kill "$UPDATE_PID" 2>/dev/null
  done
  echo "the update server did not start: $(cat "$dir/update-server.log")" >&2
  return 1
}

# publish_release SERVED-DIR/NAME RELEASE-DIR: a release folder as the endpoint
# serves it (the archive, its signature and latest.json).
publish_release() {
  mkdir -p "$1" && cp "$2"/* "$1/"
}
