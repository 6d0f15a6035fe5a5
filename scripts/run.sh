#!/usr/bin/env bash
# Sets up what is missing, builds the terminal and the demo trade server, starts the
# server on a free loopback port and runs the terminal against it. The terminal's
# configuration and working files live in build/run, never in the source tree.
#
# Usage: scripts/run.sh [--plain]
#   (default)  the demo server speaks TLS with a throwaway certificate for 127.0.0.1 made
#              once under build/run/tls, and the terminal trusts that CA only
#   --plain    today's plain connection, no TLS
# HALVORN_BUILD_DIR names another build folder (default build).
set -euo pipefail
usage() { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; }
tls=1
for arg in "$@"; do
  case "$arg" in
    --plain) tls=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
build=${HALVORN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target halvorn halvorn-demo-server

rundir="$root/$build/run"
mkdir -p "$rundir/config"
server_log="$rundir/demo-server.log"
server_tls=()
if [ "$tls" = 1 ]; then
  # A throwaway CA and a certificate for 127.0.0.1, made once and reused; never trusted
  # anywhere but in this run folder's configuration.
  tlsdir="$rundir/tls"
  if [ ! -s "$tlsdir/server.pem" ] || [ ! -s "$tlsdir/ca.pem" ]; then
    mkdir -p "$tlsdir"
    chmod 700 "$tlsdir"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
      -subj "/CN=Halvorn demo CA" -keyout "$tlsdir/ca.key" -out "$tlsdir/ca.pem" 2>/dev/null
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
      -subj "/CN=127.0.0.1" -keyout "$tlsdir/server.key" -out "$tlsdir/server.csr" 2>/dev/null
    printf 'basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n' \
      >"$tlsdir/server.ext"
    openssl x509 -req -in "$tlsdir/server.csr" -CA "$tlsdir/ca.pem" -CAkey "$tlsdir/ca.key" \
      -CAcreateserial -days 825 -sha256 -extfile "$tlsdir/server.ext" \
      -out "$tlsdir/server.pem" 2>/dev/null
    rm -f "$tlsdir/server.csr" "$tlsdir/server.ext"
  fi
  server_tls=(--tls-cert "$tlsdir/server.pem" --tls-key "$tlsdir/server.key")
fi
"$root/$build/server/halvorn-demo-server" --listen 127.0.0.1 --port 0 "${server_tls[@]}" \
  >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT

port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$server_log" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The demo trade server did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi

# Point the terminal at the demo server, keeping any remembered account.
ini="$rundir/config/ClientConfig.ini"
remembered=
[ -f "$ini" ] && remembered=$(sed -n '/^\[ClientID\]/,/^\[/p' "$ini" | grep -v '^\[\(TradeSrv\|TLS\)\]' || true)
{
  printf '[TradeSrv]\nIP = 127.0.0.1\nPORT = %s\n\n' "$port"
  if [ "$tls" = 1 ]; then
    printf '[TLS]\nENABLED = true\nCA_FILE = %s\n\n' "$tlsdir/ca.pem"
  else
    printf '[TLS]\nENABLED = false\n\n'
  fi
  if [ -n "$remembered" ]; then printf '%s\n' "$remembered"; fi
} >"$ini"

if [ "$tls" = 1 ]; then
  echo "Demo trade server on 127.0.0.1:$port over TLS (CA: $tlsdir/ca.pem; log: $server_log)"
else
  echo "Demo trade server on 127.0.0.1:$port, plain (log: $server_log)"
fi
echo "Demo logins: 10001234 / 888888 (two shareholder accounts), 20005678 / 666666"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: the terminal runs on Qt's offscreen platform (press Ctrl-C to stop)."
  export QT_QPA_PLATFORM=offscreen
fi
cd "$rundir"
"$root/$build/app/halvorn" --config "$ini"
