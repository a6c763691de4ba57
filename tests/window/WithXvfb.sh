#!/bin/sh
# Runs COMMAND on a display of its own and exits with COMMAND's status:
#   WithXvfb.sh COMMAND...
# Xvfb picks a free display number itself (-displayfd), so runs in parallel never race for one,
# and nothing is left to clean up but its own folder (xvfb-run's cleanup of its authority folder
# failed now and then under load and turned a passing run into status 5).
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/tilefall-xvfb.XXXXXX") || exit 5
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
tries=0
until grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 200 ]; then
    echo "WithXvfb.sh: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    stop
    exit 5
  fi
  tries=$((tries + 1))
  sleep 0.05
done
DISPLAY=":$(cat "$dir/display")" "$@"
status=$?
stop
exit "$status"
