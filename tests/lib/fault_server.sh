# Starts the scripted fault server in the background; sets FAULT_PORT and FAULT_PID.
start_fault_server() {
  local dir=$1 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  node "$here/../peers/fault_server.mjs" >"$dir/fault.out" 2>&1 &
  FAULT_PID=$!
  for _ in $(seq 100); do
    FAULT_PORT=$(sed -n 's/^listening //p' "$dir/fault.out")
    [ -n "$FAULT_PORT" ] && return 0
    sleep 0.05
  done
  echo "fault server did not start" >&2
  return 1
}
fault_script() { curl -s -X POST --data-binary "$1" "http://127.0.0.1:$FAULT_PORT/__script" >/dev/null; }
fault_requests() { curl -s "http://127.0.0.1:$FAULT_PORT/__requests"; }
