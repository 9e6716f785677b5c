#!/usr/bin/env bash
# Installs what is missing, builds the program and the local test server, starts the
# server on loopback with a small demo world, and opens the application against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
. scripts/cache-env.sh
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
# The server keeps its world in memory, so each run starts as a new device: the welcome
# page first, then the demo chats. A data directory given from outside is kept.
if [ -z "${QUORVEL_DATA:-}" ]; then
  export QUORVEL_DATA=$PWD/$BUILD_DIR/demo-data
  rm -rf "$QUORVEL_DATA"
fi
echo "Running: QUORVEL_SERVER=$QUORVEL_SERVER QUORVEL_DATA=$QUORVEL_DATA $BUILD_DIR/Quorvel $*"
"$BUILD_DIR/Quorvel" "$@"
