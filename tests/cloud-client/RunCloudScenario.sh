#!/usr/bin/env bash
# One cloud scenario from empty data folders.
#   RunCloudScenario.sh SIM CLOUD SCRIPT DATA [PG | shared-embedded]
# Without PG the scenario runs against the service embedded in tilefall-sim (SQLite), unless it
# needs a service of its own: lines "#@device NAME" start a part played on the game device NAME
# (a data folder of its own, kept for later parts of the same name), one after the other
# against one service; "cloud-stop" stops that service. Such a scenario, and every scenario when
# PG (a libpq URI without a database) is given, gets a tilefall-cloud process on a free port,
# with a SQLite file in DATA or a fresh database on that PostgreSQL cluster. Lines
# "#@service-args ARG..." add options to that process's command line (e.g. a short
# --verification-lifetime), so such a scenario gets a service of its own too. With
# "shared-embedded" every part runs on the service embedded in tilefall-sim instead, each device
# keeping that service in one folder given by --cloud-dir, as games sharing one do.
set -euo pipefail
. "$(dirname "$0")/StartService.sh"
export PGOPTIONS="-c client_min_messages=warning"
sim=$1 cloud=$2 script=$3 data=$4 pg=${5:-}
name=$(basename "$script" .tfs)

rm -rf "$data"
mkdir -p "$data"

own_service=0
if [ -n "$pg" ] || grep -Eq '^(#@device |#@service-args |cloud-stop)' "$script"; then
  own_service=1
fi
service_args=()
while IFS= read -r line; do
  read -ra more <<<"${line#\#@service-args }"
  service_args+=("${more[@]}")
done < <(grep -E '^#@service-args ' "$script" || true)

pid="" db=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$db" ]; then
    psql "$pg/postgres" -qAtc "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

# The parts, each with the device that plays it; "main" for lines before any "#@device".
parts=()
devices=()
part=0
current="$data/part-0.tfs"
parts+=("$current")
devices+=(main)
: >"$current"
while IFS= read -r line || [ -n "$line" ]; do
  if [[ $line =~ ^#@device[[:space:]]+([A-Za-z0-9_-]+) ]]; then
    part=$((part + 1))
    current="$data/part-$part.tfs"
    parts+=("$current")
    devices+=("${BASH_REMATCH[1]}")
    : >"$current"
  else
    printf '%s\n' "$line" >>"$current"
  fi
done <"$script"

if [ "$pg" = shared-embedded ]; then
  for i in "${!parts[@]}"; do
    grep -Evq '^[[:space:]]*(#.*)?$' "${parts[$i]}" || continue
    if ! "$sim" --quiet --cloud embedded --cloud-dir "$data/cloud" \
      --data-dir "$data/device-${devices[$i]}" "${parts[$i]}"; then
      echo "part $i (device ${devices[$i]}) of $script failed" >&2
      exit 1
    fi
  done
  rm -rf "$data"
  exit 0
fi

if [ "$own_service" = 0 ]; then
  "$sim" --quiet --cloud embedded --data-dir "$data/device-main" "$script"
  trap - EXIT
  rm -rf "$data"
  exit 0
fi

if [ -n "$pg" ]; then
  db="tf_scenario_$(printf '%s' "$name" | tr -c 'A-Za-z0-9' '_')_$$"
  psql "$pg/postgres" -qAtc "DROP DATABASE IF EXISTS $db" >/dev/null
  psql "$pg/postgres" -qAtc "CREATE DATABASE $db" >/dev/null
  url_db="$pg/$db"
else
  url_db="sqlite:$data/cloud.db"
fi
StartService "$data/service.log" "$cloud" --db "$url_db" --outbox "$data/outbox" --threads 2 \
  ${service_args[@]+"${service_args[@]}"}
export TILEFALL_CLOUD_OUTBOX="$data/outbox" TILEFALL_CLOUD_PID="$pid"

for i in "${!parts[@]}"; do
  # A part may hold only comments (e.g. the file's heading before the first "#@device").
  grep -Evq '^[[:space:]]*(#.*)?$' "${parts[$i]}" || continue
  if ! "$sim" --quiet --cloud "$url" --data-dir "$data/device-${devices[$i]}" "${parts[$i]}"; then
    echo "part $i (device ${devices[$i]}) of $script failed" >&2
    exit 1
  fi
done
cleanup
pid="" db=""
rm -rf "$data"
