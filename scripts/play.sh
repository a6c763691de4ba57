#!/usr/bin/env bash
# Builds the game and opens its window (extra arguments go to the game).
#
# With --web: builds the game for browsers (scripts/web.sh) and serves it with tilefall-cloud
# on a free port of 127.0.0.1 (or --listen ADDRESS, --port N), its accounts and progress in
# ~/.local/share/tilefall/web-cloud (or --data-dir DIR), and prints the address to open. With
# --listen 0.0.0.0 it prints this machine's addresses, for a phone on the same network. Further
# arguments (e.g. --tls-cert FILE --tls-key FILE) go to tilefall-cloud.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--web" ]; then
  bash scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target tilefall assets
  exec ./build/tilefall "$@"
fi
shift
listen=127.0.0.1
port=0
data="${XDG_DATA_HOME:-$HOME/.local/share}/tilefall/web-cloud"
cloud_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --listen) listen="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    --data-dir) data="$2"; shift 2 ;;
    *) cloud_args+=("$1"); shift ;;
  esac
done
bash scripts/web.sh
cmake --build --preset default -j "$(nproc)" --target tilefall-cloud >/dev/null
mkdir -p "$data"
chmod 700 "$data"
scheme=http
public_given=0
for a in "${cloud_args[@]}"; do
  [ "$a" = "--tls-cert" ] && scheme=https
  [ "$a" = "--public-url" ] && public_given=1
done
if [ "$listen" = "0.0.0.0" ] || [ "$listen" = "::" ]; then
  [ "$port" = "0" ] && port=8080
  echo "Open one of these on a phone on the same network:"
  first=""
  for ip in $(hostname -I 2>/dev/null); do
    case "$ip" in *:*) url="$scheme://[$ip]:$port" ;; *) url="$scheme://$ip:$port" ;; esac
    echo "  $url/"
    [ -n "$first" ] || first=$url
  done
  # The verification mails' links must open on the phone too, not on 127.0.0.1.
  [ "$public_given" -eq 1 ] || [ -z "$first" ] || cloud_args+=(--public-url "$first")
fi
exec ./build/cloud/tilefall-cloud --listen "$listen" --port "$port" --web-root build-web/site \
  --db "sqlite:$data/cloud.db" --outbox "$data/outbox" "${cloud_args[@]}"
