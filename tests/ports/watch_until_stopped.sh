#!/bin/sh
# quorvane-ports --watch --script into a file: once it has written a "present" line for each port
# that --script lists and catches SIGTERM, SIGTERM ends it with status 0, every line whole.
set -u
program=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
listed=$("$program" --script | wc -l)
"$program" --watch --script >"$out" &
watcher=$!
tries=0
# SIGTERM is signal 15: bit 0x4000 of the caught signals' mask.
catches_term() {
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$watcher/status" 2>/dev/null)
  [ -n "$mask" ] && [ $((0x$mask & 0x4000)) != 0 ]
}
while [ "$(wc -l <"$out")" -lt "$listed" ] || ! catches_term; do
  tries=$((tries + 1))
  if [ "$tries" -gt 500 ]; then echo "no present lines, or SIGTERM not caught, within 5 s"; kill "$watcher"; exit 1; fi
  sleep 0.01
done
kill -TERM "$watcher"
wait "$watcher"
status=$?
[ "$status" = 0 ] || { echo "status $status after SIGTERM"; exit 1; }
bad=$(grep -cv "^present	.*	.*	" "$out")
[ "$bad" = 0 ] || { echo "lines that are not whole present lines:"; cat "$out"; exit 1; }
[ "$(wc -l <"$out")" = "$listed" ] || { echo "expected $listed lines:"; cat "$out"; exit 1; }
