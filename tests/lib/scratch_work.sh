# Sourced by system tests and benchmarks: a scratch folder in $work, and the
# background programs a script starts (`pids+=($!)`) stopped and waited for,
# and the folder removed, when it exits.
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
