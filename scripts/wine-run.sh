#!/usr/bin/env bash
# Runs a cross-built Windows program under wine; the Windows build's CTest emulator.
#
#   scripts/wine-run.sh DLL_DIR... -- PROGRAM [ARG...]
#
# The DLL folders go on wine's search path. A QtTest program writes its results to a file that is
# printed afterwards, because under wine QtTest prints nothing on standard output. Under wine the
# variables whose names start with QT_ never reach the program, and TZ has to be in the POSIX
# form that the Windows C run-time understands (MSK-3, not Europe/Moscow).
set -uo pipefail
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

path=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  path+="${path:+;}$(winpath "$1")"
  shift
done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: wine-run.sh DLL_DIR... -- PROGRAM [ARG...]" >&2; exit 2; }
program=$1
shift

export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if grep -qa "Qt6Test.dll" "$program" && [[ " $* " != *" -o "* ]]; then
  out=$(mktemp "${TMPDIR:-/tmp}/qtest.XXXXXX")
  trap 'rm -f "$out"' EXIT
  wine "$program" "$@" -o "$(winpath "$out"),txt"
  rc=$?
  tr -d '\r' <"$out"
  exit $rc
fi
exec wine "$program" "$@"
