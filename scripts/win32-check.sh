#!/usr/bin/env bash
# The Win32 stage: cross-compiles the Qt-free Win32 layer (app/platform/windows_native_win32.cpp)
# with mingw-w64 and runs its unit tests (tests/win32) under wine, in a fresh wine prefix under
# the build directory, on a virtual X display so that real windows can be created.
#
# Exit 0 with "win32: passed" when every case passes, exit 1 when compiling or a case fails,
# exit 0 with "win32: skipped (<reason>)" when the toolchain or wine cannot run here at all.
# The toolchain comes from the project's install script (its optional --win32 set).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)

BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in /*) out=$BUILD_DIR/win32 ;; *) out=$root/$BUILD_DIR/win32 ;; esac
# The tests run from a directory with blanks in its name: paths must survive quoting.
bin="$out/bin dir"
exe="$bin/tst_windows_native.exe"

elapsed() { echo "win32: stage time $(($(date +%s) - start)) s"; }
skip() {
  echo "win32: skipped ($1)"
  elapsed
  exit 0
}
fail() {
  echo "win32: FAILED ($1)"
  elapsed
  exit 1
}

scripts/install-deps.sh --win32 || echo "win32: the optional packages could not be installed"

CXX=x86_64-w64-mingw32-g++
command -v "$CXX" >/dev/null 2>&1 || skip "no $CXX"

mkdir -p "$bin"
"$CXX" -std=c++20 -O1 -Wall -Wextra -Werror -municode -static -I"$root/app" \
  "$root/tests/win32/tst_windows_native.cpp" "$root/app/platform/windows_native_win32.cpp" \
  -o "$exe" || fail "cross-compiling the Win32 layer"
# The same program, planted as reg.exe beside the tests; see tst_windows_native.cpp.
cp "$exe" "$bin/reg.exe"
echo "win32: compiled in $(($(date +%s) - start)) s"

command -v wine >/dev/null 2>&1 || skip "wine is not installed"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run is not installed"

export WINEPREFIX="$out/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ -d "$WINEPREFIX" ]; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$out"
if ! timeout 120 env -u DISPLAY wineboot -i >"$out/wineboot.log" 2>&1; then
  skip "wineboot could not create a prefix, see $out/wineboot.log"
fi
# Wait for the boot's wineserver to end, so that the tests start one bound to their display.
timeout 30 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true

rm -f "$out/probe.log" "$out/tests.log"
export QV_EXE="$exe" QV_OUT="$out"
timeout 150 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  cd "$(dirname "$QV_EXE")"
  if timeout 60 wine "$QV_EXE" --probe >"$QV_OUT/probe.log" 2>&1; then
    timeout 90 wine "$QV_EXE" >"$QV_OUT/tests.log" 2>&1
    rc=$?
  else
    rc=0
  fi
  wineserver -k >/dev/null 2>&1
  exit $rc
'
rc=$?

grep -q "probe ok" "$out/probe.log" 2>/dev/null || skip "wine cannot run programs here"
grep -E '^(ok|FAIL|    )' "$out/tests.log" | tr -d '\r'
summary=$(grep -a '^win32 tests:' "$out/tests.log" | tr -d '\r')
[ -n "$summary" ] || fail "the tests ended early (exit code $rc), see $out/tests.log"
echo "$summary"
[ "$rc" -eq 0 ] || fail "$summary"
echo "win32: passed"
elapsed
