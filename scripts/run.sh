#!/usr/bin/env bash
# Installs what is missing, builds the program and the local test server, starts the
# server on loopback with a small demo world, and runs the client against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quorvel-ccache}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

PORT=${QUORVEL_PORT:-18080}
if [ -x "$BUILD_DIR/tests/server/quorvel-test-server" ]; then
  "$BUILD_DIR/tests/server/quorvel-test-server" --port "$PORT" --seed &
  server=$!
  trap 'kill $server 2>/dev/null || true' EXIT
  sleep 0.5
fi
export QUORVEL_SERVER="http://127.0.0.1:$PORT"
export QUORVEL_DATA=${QUORVEL_DATA:-$PWD/$BUILD_DIR/demo-data}
# The messaging core against the server, without screens: logs the device in, follows
# the server's state and prints it.
"$BUILD_DIR/tools/quorvel-headless" --timeout 15000 || true
echo "Running: QUORVEL_SERVER=$QUORVEL_SERVER QUORVEL_DATA=$QUORVEL_DATA $BUILD_DIR/Quorvel $*"
"$BUILD_DIR/Quorvel" "$@"
