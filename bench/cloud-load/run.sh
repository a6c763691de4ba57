#!/usr/bin/env bash
# Load benchmark of tilefall-cloud on 127.0.0.1: full record uploads and single-node reads by
# CLIENTS players (one connection and session each, wrk), on SQLite and then PostgreSQL;
# pgbench running the service's own upload statements; the leaderboard read over PLAYERS
# nodes. Prints a table. Everything runs on this machine and stops by itself.
#
#   bench/cloud-load/run.sh            (env: CLIENTS=64 DURATION=15 PLAYERS=100000 THREADS=32 WRK_THREADS=8
#                                        BUILD=build-cloudbench PG_PORT=15440 BACKENDS="sqlite postgresql"
#                                        PG_SETTINGS="-c name=value ...": the cluster's settings;
#                                        NETWORK_THREADS, PG_CONNECTIONS: the service's, when set;
#                                        SERVICE=PATH: that tilefall-cloud instead of building one)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
BUILD=${BUILD:-$root/build-cloudbench}
CLIENTS=${CLIENTS:-64}
DURATION=${DURATION:-15}
PLAYERS=${PLAYERS:-100000}
THREADS=${THREADS:-32}
NETWORK_THREADS=${NETWORK_THREADS:-}
PG_CONNECTIONS=${PG_CONNECTIONS:-}
WRK_THREADS=${WRK_THREADS:-8}  # as many as pgbench's -j: the load's own threads share the cores
# Both ports lie below the ephemeral range (32768-60999), where outgoing connections of the
# machine could take them first.
PG_PORT=${PG_PORT:-15440}
BACKENDS=${BACKENDS:-sqlite postgresql}
PG_SETTINGS=${PG_SETTINGS:-}
PORT=${PORT:-18480}
pg_bin=/usr/lib/postgresql/15/bin

need() { command -v "$1" >/dev/null || apt-get install -y "$2" >/dev/null; }
need wrk wrk
need pgbench postgresql-contrib
need sqlite3 sqlite3
need curl curl

# The build is quiet while it goes well and shows its whole output when it fails. Warnings do
# not stop it: an optimised build meets compiler warnings that the development presets do not
# (GCC 12 at -O3 reports a false -Wrestrict), and the benchmark measures, it does not lint.
build_log=$(mktemp /tmp/tf-cloud-load-build.XXXXXX)
quiet() {
  if ! "$@" >"$build_log" 2>&1; then
    cat "$build_log" >&2
    echo "run.sh: the build failed: $*" >&2
    rm -f "$build_log"
    exit 1
  fi
}
if [[ -n ${SERVICE:-} ]]; then
  svc_bin=$SERVICE
else
  if [[ ! -f $BUILD/build.ninja ]]; then
    quiet cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILEFALL_WERROR=OFF \
      -DTILEFALL_WINDOW=OFF -DTILEFALL_BENCH=ON -DTILEFALL_CLOUD=ON
  fi
  quiet ninja -C "$BUILD" -j6 tilefall-cloud
  svc_bin=$BUILD/cloud/tilefall-cloud
fi
rm -f "$build_log"

work=$(mktemp -d /tmp/tf-cloud-load.XXXXXX)
chmod 755 "$work"
svc_pid=
pg_dir=
cleanup() {
  [[ -n $svc_pid ]] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null || true
  if [[ -n $pg_dir ]]; then
    su postgres -s /bin/sh -c "$pg_bin/pg_ctl -D $pg_dir/data -m fast -w stop" >/dev/null || true
    rm -rf "$pg_dir"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$here/gen.py" "$work" "$CLIENTS" "$PLAYERS"
results=()
row() { results+=("$(printf '%-11s %-34s %s' "$1" "$2" "$3")"); echo "  $1 $2: $3"; }
fmt() { # RESULT line -> "rps p99"
  sed -E 's/.*rps=([0-9.]+) p50_ms=([0-9.]+) p90_ms=([0-9.]+) p99_ms=([0-9.]+) max_ms=([0-9.]+) errors=([0-9]+).*/\1 req\/s  p50 \2 ms  p99 \4 ms  max \5 ms  errors \6/'
}

start_service() {
  local extra=()
  [[ -n $NETWORK_THREADS ]] && extra+=(--network-threads "$NETWORK_THREADS")
  [[ -n $PG_CONNECTIONS ]] && extra+=(--pg-connections "$PG_CONNECTIONS")
  "$svc_bin" --port "$PORT" --db "$1" --outbox "$work/outbox" --threads "$THREADS" "${extra[@]}" \
    --quiet >"$work/service.log" 2>&1 &
  svc_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$PORT/healthz" >/dev/null && return 0
    sleep 0.1
  done
  echo "service did not start" >&2
  cat "$work/service.log" >&2
  exit 1
}
stop_service() {
  kill "$svc_pid"
  wait "$svc_pid" 2>/dev/null || true
  svc_pid=
}

settle() { # wrk leaves requests queued in the service when it stops: let them drain
  local token
  token=$(awk 'NR==1{print $2}' "$work/tokens.txt")
  for _ in $(seq 300); do
    t=$(curl -sf -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" \
      "http://127.0.0.1:$PORT/v1/tree/Users/bench-device-000/Level")
    [[ $(echo "$t < 0.02" | bc) == 1 ]] && return 0
    sleep 0.1
  done
}

wrk_load() { # upload song|all, or read
  settle
  wrk -t"$WRK_THREADS" -c"$CLIENTS" -d"${DURATION}s" --timeout 10s -s "$here/load.lua" \
    "http://127.0.0.1:$PORT" -- "$1" "$work/tokens.txt" "$work/bodies-${2:-song}.txt" \
    "$WRK_THREADS" | grep '^RESULT'
}

leaderboard() { # BACKEND
  local token times=()
  token=$(awk 'NR==1{print $2}' "$work/tokens.txt")
  curl -sf -H "Authorization: Bearer $token" \
    "http://127.0.0.1:$PORT/v1/tree/Users?orderBy=TotalScoreEasy" -o "$work/board.json"
  local n
  n=$(jq '.order | length' "$work/board.json")
  for _ in 1 2 3 4 5; do
    times+=("$(curl -sf -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" \
      "http://127.0.0.1:$PORT/v1/tree/Users?orderBy=TotalScoreEasy")")
  done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n | awk '{printf "%.0f ", $1*1000}')
  read -r -a ms <<<"$sorted"
  row "$1" "leaderboard ($n players, 5 reads)" \
    "min ${ms[0]} ms  median ${ms[2]} ms  max ${ms[4]} ms  ($(stat -c %s "$work/board.json") bytes)"
  # The page the game reads: the best ten and the rank of one player (the lowest of the fill).
  local page="http://127.0.0.1:$PORT/v1/tree/Users?orderBy=TotalScoreEasy&limitToLast=10&rankOf=fill-0"
  times=()
  for _ in 1 2 3 4 5; do
    times+=("$(curl -sf -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" "$page")")
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n | awk '{printf "%.1f ", $1*1000}')
  read -r -a ms <<<"$sorted"
  row "$1" "leaderboard page (10 + own rank, 5 reads)" \
    "min ${ms[0]} ms  median ${ms[2]} ms  max ${ms[4]} ms"
}

for backend in $BACKENDS; do
  echo "== $backend"
  if [[ $backend == sqlite ]]; then
    db="sqlite:$work/cloud.db"
  else
    if [[ -z $pg_dir ]]; then
      # wal_init_zero=off: the first load of a fresh cluster runs out of recycled WAL segments
      # and made each new 16 MB one by writing zeros, a stall of every commit for about 20 ms
      # each 0.3 s; the loads after it found the segments it had made, so the service's load,
      # which comes first, met stalls that pgbench's never did. A new segment is now made
      # without the zeros, for every load alike.
      pg_dir=$(mktemp -d /tmp/tf-cloud-pg.XXXXXX)
      chown postgres "$pg_dir"
      su postgres -s /bin/sh -c "$pg_bin/initdb -D $pg_dir/data -A trust -U postgres" >/dev/null
      su postgres -s /bin/sh -c "$pg_bin/pg_ctl -D $pg_dir/data -l $pg_dir/log -w -o \
        '-p $PG_PORT -k $pg_dir -c listen_addresses=127.0.0.1 -c max_connections=300 \
        -c wal_init_zero=off $PG_SETTINGS' start" \
        >/dev/null
    fi
    db="postgresql://postgres@127.0.0.1:$PG_PORT/postgres"
  fi
  start_service "$db"
  # The leaderboard's players are there during the loads too.
  t0=$(date +%s.%N)
  if [[ $backend == sqlite ]]; then
    sqlite3 -bail "$work/cloud.db" <"$work/fill-sqlite.sql"
  else
    psql -q -v ON_ERROR_STOP=1 "$db" -f "$work/fill-pg.sql" >/dev/null
  fi
  echo "  filled $PLAYERS players in $(echo "$(date +%s.%N) - $t0" | bc) s"
  python3 "$here/setup.py" "http://127.0.0.1:$PORT" "$CLIENTS" "$work/tokens.txt" "$work/bodies"
  # On PostgreSQL each service load is followed at once by pgbench's load of the same
  # statements, each on a vacuumed database after a checkpoint, as pgbench vacuums its own
  # tables: the autovacuum that the fill or the previous load calls for, and that load's WAL,
  # then do not fall into the next one's time, and the two that are compared meet the machine
  # as alike as a shared one allows.
  settled_db() { psql -q -v ON_ERROR_STOP=1 "$db" -c VACUUM -c CHECKPOINT >/dev/null; }
  pgbench_load() { # song|all
    settle
    psql -q -v ON_ERROR_STOP=1 "$db" -f "$work/pgbench-prep.sql" >/dev/null
    settled_db
    rm -f "$work"/pgb.*
    (cd "$work" && pgbench -n -M prepared -c "$CLIENTS" -j "$WRK_THREADS" -T "$DURATION" -l \
      --log-prefix=pgb -f "pgbench-upload-$1.sql" "$db" >"$work/pgbench.out" 2>&1) ||
      { cat "$work/pgbench.out" >&2; exit 1; }
    row "pgbench" "same statements ($1), $CLIENTS clients" \
      "$(python3 "$here/pct.py" "$DURATION" "$work"/pgb.* | fmt)"
  }
  for mode in song all; do
    what="12 of 68"
    if [[ $mode == all ]]; then what="60 of 68"; fi
    if [[ $backend == postgresql ]]; then settled_db; fi
    row "$backend" "upload, $what changed, $CLIENTS clients" "$(wrk_load upload $mode | fmt)"
    if [[ $backend == postgresql ]]; then pgbench_load $mode; fi
  done
  row "$backend" "read one child, $CLIENTS clients" "$(wrk_load read | fmt)"
  settle
  leaderboard "$backend"
  # wrk's errors include refusals: the answers other than 200 that the service counted.
  refused=$(curl -sf "http://127.0.0.1:$PORT/metrics" |
    sed -nE 's/^tilefall_http_requests_total\{route="([^"]*)",status="([0-9]+)"\} ([0-9]+)$/\1 \2: \3/p' |
    grep -v ' 20[01]: ' | paste -sd ';' || true)
  row "$backend" "answers other than 200/201 (all loads)" "${refused:-none}"
  stop_service
done

echo
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); service --threads $THREADS${NETWORK_THREADS:+ --network-threads $NETWORK_THREADS}${PG_CONNECTIONS:+ --pg-connections $PG_CONNECTIONS}; wrk and pgbench $WRK_THREADS threads; $DURATION s per load"
printf '%s\n' "${results[@]}"
