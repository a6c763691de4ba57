# Sourced by the test drivers: StartService LOG CLOUD ARG... starts tilefall-cloud on a free
# port of 127.0.0.1 with its output in LOG, and sets `pid` and `url` (exits 1 when it does not
# come up within 10 s, with its log).
StartService() {
  local log=$1 cloud=$2
  shift 2
  # Made here: the service's own redirection may come after the first look at it.
  : >"$log"
  "$cloud" --port 0 "$@" >"$log" 2>&1 &
  pid=$!
  url=""
  for _ in $(seq 1 500); do
    url=$(sed -n 's/^tilefall-cloud: listening on \(http[^ ]*\).*/\1/p' "$log")
    [ -n "$url" ] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.02
  done
  echo "tilefall-cloud did not start:" >&2
  cat "$log" >&2
  exit 1
}
