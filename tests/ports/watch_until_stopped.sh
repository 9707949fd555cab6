#!/bin/sh
# quorvane-ports --watch --script into a file: once it has written a "present" line for each port
# that --script lists, SIGTERM ends it with status 0, every line whole.
set -u
program=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
listed=$("$program" --script | wc -l)
"$program" --watch --script >"$out" &
watcher=$!
tries=0
while [ "$(wc -l <"$out")" -lt "$listed" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 500 ]; then echo "no present lines within 5 s"; kill "$watcher"; exit 1; fi
  sleep 0.01
done
kill -TERM "$watcher"
wait "$watcher"
status=$?
[ "$status" = 0 ] || { echo "status $status after SIGTERM"; exit 1; }
bad=$(grep -cv "^present	.*	.*	" "$out")
[ "$bad" = 0 ] || { echo "lines that are not whole present lines:"; cat "$out"; exit 1; }
[ "$(wc -l <"$out")" = "$listed" ] || { echo "expected $listed lines:"; cat "$out"; exit 1; }
