# Starts quib-relay over TLS on loopback with a certificate from a CA made for
# this run; sets RELAY_PORT, RELAY_PID and RELAY_CA (trust it through
# CURL_CA_BUNDLE or SSL_CERT_FILE). Usage: start_relay DIR QUIB_RELAY [extra flags…]
make_test_ca() {
  local dir=$1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Quib test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null &&
    make_server_cert "$dir" relay localhost DNS:localhost,IP:127.0.0.1
}

# make_server_cert DIR NAME COMMON-NAME SUBJECT-ALT-NAMES: DIR/NAME.pem and
# DIR/NAME.key, issued by the CA in DIR.
make_server_cert() {
  local dir=$1 name=$2
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$3" \
    -keyout "$dir/$name.key" -out "$dir/$name.csr" 2>/dev/null &&
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$4" >"$dir/$name.ext" &&
  openssl x509 -req -in "$dir/$name.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/$name.ext" -out "$dir/$name.pem" 2>/dev/null
}

start_relay() {
  local dir=$1 binary=$2
  shift 2
  make_test_ca "$dir" || { echo "could not make the test CA" >&2; return 1; }
  RELAY_CA="$dir/ca.pem"
  "$binary" --listen 127.0.0.1:0 --tls-cert "$dir/relay.pem" --tls-key "$dir/relay.key" "$@" >"$dir/relay.out" 2>"$dir/relay.err" &
  RELAY_PID=$!
  for _ in $(seq 100); do
    RELAY_PORT=$(sed -nE 's/^quib-relay listening on https?:\/\/[^:]+:([0-9]+).*/\1/p' "$dir/relay.out")
    [ -n "$RELAY_PORT" ] && return 0
    sleep 0.05
  done
  echo "quib-relay did not start: $(cat "$dir/relay.err")" >&2
  return 1
}
