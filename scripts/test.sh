#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --win32
# The sources as .clang-format writes them, before anything is built.
scripts/format-check.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
. scripts/cache-env.sh
started=$(date +%s)
stage() { echo "test: $1 done at $(( $(date +%s) - started )) s"; }
# The automation channel is compiled in: the journey tests drive the built program through it.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_AUTOMATION=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
stage "native build"
# A test that hangs (seen once, in a UI test on a loaded 2-core machine) is run once more.
(cd "$BUILD_DIR" && ctest -j "$JOBS" --output-on-failure --no-tests=error --repeat after-timeout:2 "$@")
stage "native tests"
# The core's unit and integration tests again under AddressSanitizer and UBSan (clang),
# then every parser's fuzz target for a bounded time.
JOBS="$JOBS" scripts/sanitize.sh
stage "sanitizer stage"
JOBS="$JOBS" FUZZ_SECONDS=${FUZZ_SECONDS:-15} scripts/fuzz.sh
stage "fuzzing"
BUILD_DIR="$BUILD_DIR" scripts/win32-check.sh
stage "Win32 layer"
# The application itself for Windows, when this machine has its libraries (built once with
# scripts/windows-toolchain.sh): cross-built, its tests and a smoke run under wine.
BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" scripts/windows-stage.sh
stage "Windows stage"
