#!/usr/bin/env bash
# The service as an operator runs it: the systemd unit passes `systemd-analyze verify` (where
# systemd is installed), the service starts with the shipped configuration file (paths moved to
# a temporary folder by options, which override the file), answers /healthz and /metrics, and
# stops cleanly on SIGTERM.
#   ServiceUnit.sh SOURCE-DIR TILEFALL-CLOUD
set -euo pipefail
src=$1 cloud=$2
work=$(mktemp -d /tmp/tilefall-unit.XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
trap 'echo "failed at line $LINENO; the service said:"; cat "$work/out.log" 2>/dev/null' ERR

if command -v systemd-analyze >/dev/null; then
  sed -e "s|/usr/bin/tilefall-cloud|$cloud|" \
      -e "s|/etc/tilefall-cloud/tilefall-cloud.conf|$src/packaging/tilefall-cloud.conf|" \
      "$src/packaging/tilefall-cloud.service" >"$work/tilefall-cloud.service"
  out=$(systemd-analyze verify --man=no "$work/tilefall-cloud.service" 2>&1 || true)
  # Only findings about this unit count (a container lacks units that others name).
  if printf '%s\n' "$out" | grep "tilefall-cloud.service" | grep -v -i "Failed to load\|not found" ; then
    echo "systemd-analyze verify found problems in the unit"; exit 1
  fi
  echo "unit verified"
fi

"$cloud" --config "$src/packaging/tilefall-cloud.conf" --port 0 \
  --db "sqlite:$work/cloud.db" --outbox "$work/outbox" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/out.log" && break
  sleep 0.1
done
url=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$work/out.log" | head -1)
[ -n "$url" ] || { cat "$work/out.log"; exit 1; }
curl -fsS "$url/healthz" >/dev/null
curl -fsS "$url/metrics" | grep -q '^tilefall_http_requests_total{route="GET /healthz",status="200"} 1$'
# A sign-up (a password hashed: the slowest request there is) under way when SIGTERM comes is
# answered before the service ends.
curl -sS -o "$work/signup.json" -w '%{http_code}' -H 'Content-Type: application/json' \
  -d '{"email":"unit@example.org","password":"correct horse battery"}' \
  "$url/v1/accounts" >"$work/signup.status" &
client=$!
sleep 0.05
kill -TERM "$pid"
wait "$client"
grep -qx 201 "$work/signup.status" || { echo "sign-up cut off: $(cat "$work/signup.status")"; cat "$work/out.log"; exit 1; }
wait "$pid"
pid=""
# One line per request, and nothing that identifies a player or a secret.
grep -q 'GET /healthz 200' "$work/out.log" || { cat "$work/out.log"; exit 1; }
if grep -q -e 'unit@example.org' -e 'correct horse' -e 'Bearer' "$work/out.log"; then
  echo "the log holds an address or a secret"; cat "$work/out.log"; exit 1
fi
echo "service ran with its configuration file and stopped on SIGTERM"
