#!/usr/bin/env bash
# The Windows stage: cross-builds the application (Quorvel.exe and data\app.so), its unit and
# integration tests and the headless client with mingw-w64 against the libraries of
# scripts/windows-toolchain.sh, deploys the program folder and checks its import chain, runs the
# tests under wine on a virtual X display, and smoke-runs the deployed program through the host
# against the local test server running natively on loopback, in Russian. Screenshots of the
# smoke run are kept as $BUILD_DIR/windows-smoke.png (the chat layout), windows-smoke-welcome.png
# and windows-smoke-menu.png (the name field's own menu, in the toolkit's Russian texts). Then
# the journeys (as in the native suite) run under wine against a copy of the deployed folder
# whose application library carries the automation channel; their pictures go to
# $BUILD_DIR/windows/journeys/<journey>/.
#
# Exit 0 with "windows: passed"; exit 1 when a step fails; exit 0 with "windows: skipped (...)"
# when the Windows libraries have not been built on this machine (the message names the command)
# or wine cannot run here.
#
# WINDOWS_TESTS: a CTest label regex of the cross-built tests to run (default
# "unit|integration|platform"); WINDOWS_TESTS_EXCLUDE: a regex of test names left out (default: the
# single-instance test, whose lock and port hand-over between processes wine does not reproduce);
# WINDOWS_JOURNEYS: the journeys run under wine (default: those that run there, see below).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in /*) native=$BUILD_DIR ;; *) native=$root/$BUILD_DIR ;; esac
win=$native/windows
deploy=$win/deploy/Quorvel
JOBS=${JOBS:-$(nproc)}
labels=${WINDOWS_TESTS:-unit|integration|platform}
exclude=${WINDOWS_TESTS_EXCLUDE-^tst_single_instance\$}
# The journeys run under wine, all of the native suite's by default.
journeys=${WINDOWS_JOURNEYS-tst_journey_first_chat tst_journey_group tst_journey_offline_outbox tst_journey_link_device tst_journey_settings}
# Wine runs the tests more slowly than the machine would: their waits and limits stretch by
# this factor as on any slow machine.
slow=${WINDOWS_TEST_SLOW:-2}

elapsed() { echo "windows: stage time $(($(date +%s) - start)) s"; }
skip() {
  echo "windows: skipped ($1)"
  elapsed
  exit 0
}
fail() {
  echo "windows: FAILED ($1)"
  elapsed
  exit 1
}
step() { echo "windows: [$(($(date +%s) - start)) s] $*"; }

prefix=$(scripts/windows-toolchain.sh --prefix) ||
  skip "the Windows libraries are not built on this machine; build them once with: scripts/windows-toolchain.sh"
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || skip "no mingw-w64 compiler"
command -v wine >/dev/null 2>&1 || skip "wine is not installed"
command -v xvfb-run >/dev/null 2>&1 || skip "xvfb-run is not installed"
server=$native/tests/server/quorvel-test-server
[ -x "$server" ] || fail "no native test server at $server: build $BUILD_DIR first"

export QUORVEL_WIN_PREFIX=$prefix
. scripts/cache-env.sh

# ---- build, deploy, check the imports
step "building in $win"
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_AUTOMATION=OFF -DQUORVEL_JOURNEY_APP=ON \
  -DQUORVEL_TEST_SLOW="$slow" \
  >"$win.configure.log" 2>&1 ||
  fail "configuring, see $win.configure.log"
# Only what the stage runs: the program, the headless client, the tests of the chosen labels
# and the journeys with the program's library that carries the automation channel.
targets=(Quorvel app quorvel_assets quorvel-headless tst_qt_translations app_journey tests_journey)
for l in ${labels//|/ }; do targets+=("tests_$l"); done
cmake --build "$win" -j "$JOBS" --target "${targets[@]}" >"$win.build.log" 2>&1 || {
  grep -E "error|FAILED" "$win.build.log" | head -20
  fail "building, see $win.build.log"
}
step "built"
scripts/windows-deploy.sh "$win" "$deploy" || fail "deploying or checking the import chain"
# The journey runs a copy of the deployed folder whose application library has the channel.
journey_deploy=$win/deploy/Quorvel-journey
rm -rf "$journey_deploy" && cp -r "$deploy" "$journey_deploy"
x86_64-w64-mingw32-strip --strip-unneeded -o "$journey_deploy/data/app.so" "$win/journey-data/app.so" ||
  fail "no journey library in $win/journey-data"
scripts/windows-deploy.sh --check "$journey_deploy" >/dev/null || fail "the journey library imports what is not deployed"

# ---- a fresh wine prefix
export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ -d "$WINEPREFIX" ]; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi
if ! timeout 180 env -u DISPLAY wineboot -i >"$win/wineboot.log" 2>&1; then
  skip "wineboot could not create a prefix, see $win/wineboot.log"
fi
timeout 60 wineserver -w >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true
step "wine prefix ready"

# ---- tests and smoke run, on one virtual display
smoke=$win/smoke
rm -rf "$smoke" && mkdir -p "$smoke"
export QV_WIN=$win QV_DEPLOY=$deploy QV_SMOKE=$smoke QV_SERVER=$server QV_JOBS=$JOBS QV_LABELS=$labels
export QV_EXCLUDE=${exclude:-^\$}
export QV_JOURNEYS=$journeys QV_SLOW=$slow
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export QV_DLLS="$prefix/bin:$runtime:/usr/x86_64-w64-mingw32/lib" QV_ROOT=$root
export QV_SHOT=$native/windows-smoke.png QV_JOURNEY_DEPLOY=$journey_deploy
rm -f "$QV_SHOT"
timeout 3000 xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  winpath() { local p=$1; echo "Z:${p//\//\\}"; }
  t0=$(date +%s)
  # Wine on a loaded machine stretches the short waits of the timing cases now and then:
  # a test that fails is run once more, so that only a repeated failure counts.
  (cd "$QV_WIN" && ctest -j "$QV_JOBS" -L "$QV_LABELS" -E "$QV_EXCLUDE" --output-on-failure --timeout 300 \
    --repeat until-pass:2 >"$QV_SMOKE/ctest.log" 2>&1)
  echo $? >"$QV_SMOKE/ctest.rc"
  echo "tests $(($(date +%s) - t0)) s" >"$QV_SMOKE/times"
  # The toolkit'"'"'s Russian texts, as the deployed folder carries them.
  QUORVEL_DEPLOYED_TRANSLATIONS=$(winpath "$QV_DEPLOY/data/translations") timeout 120 \
    "$QV_ROOT/scripts/wine-run.sh" ${QV_DLLS//:/ } -- "$QV_WIN/tests/tst_qt_translations.exe" deployedFolderLoads \
    >"$QV_SMOKE/translations.log" 2>&1
  echo $? >"$QV_SMOKE/translations.rc"

  # One server each for the headless client and the program, so that each request log is one client'"'"'s.
  server() {
    "$QV_SERVER" --port 0 --seed --log-requests >"$QV_SMOKE/server-$1.log" 2>&1 &
    echo $! >>"$QV_SMOKE/servers.pid"
    for _ in $(seq 50); do grep -q "^listening" "$QV_SMOKE/server-$1.log" && break; sleep 0.1; done
    echo "http://127.0.0.1:$(sed -n "s/^listening //p" "$QV_SMOKE/server-$1.log")"
  }

  # The core on Windows: the headless client signs its device in and follows the server.
  QUORVEL_SERVER=$(server headless) QUORVEL_DATA=$(winpath "$QV_SMOKE/headless-data") timeout 120 \
    "$QV_ROOT/scripts/wine-run.sh" ${QV_DLLS//:/ } -- "$QV_WIN/tools/quorvel-headless.exe" --timeout 60000 \
    >"$QV_SMOKE/headless.log" 2>&1
  echo $? >"$QV_SMOKE/headless.rc"

  # The program itself, from the deployed folder, on a fresh data directory, in Russian.
  wine reg add "HKCU\\Software\\Quorvel\\Quorvel" /v language /t REG_SZ /d ru /f >/dev/null 2>&1
  t1=$(date +%s)
  export QUORVEL_SERVER=$(server app)
  log=$QV_SMOKE/server-app.log
  (cd "$QV_DEPLOY" && QUORVEL_DATA=$(winpath "$QV_SMOKE/app-data") wine ./Quorvel.exe >"$QV_SMOKE/app.log" 2>&1) 2>/dev/null &
  app=$!
  shown=0
  for _ in $(seq 120); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"Quorvel\""; then shown=1; break; fi
    kill -0 $app 2>/dev/null || break
    sleep 0.5
  done
  echo "shown $(($(date +%s) - t1)) s" >>"$QV_SMOKE/times"
  echo $shown >"$QV_SMOKE/shown"
  # Once the application talks to the server, it has to get as far as signing in.
  if [ $shown = 1 ]; then
    for i in $(seq 60); do
      grep -q "^request POST /api/v1/auth/device" "$log" && break
      grep -q "^request" "$log" || [ "$i" -lt 10 ] || break
      sleep 0.5
    done
    sleep 3
    xwininfo -root -tree >"$QV_SMOKE/windows.txt" 2>&1
    # A fresh account opens on the welcome page: a name typed there and sent leads into
    # the chat layout.
    if grep -q "^request POST /api/v1/auth/device" "$log"; then
      import -window root "${QV_SHOT%.png}-welcome.png" 2>/dev/null
      xdotool search --name "^Quorvel\$" windowfocus 2>/dev/null
      # The name field has the focus: its own menu shows the toolkit'"'"'s texts in Russian.
      xdotool key Menu && sleep 1.5
      import -window root "${QV_SHOT%.png}-menu.png" 2>/dev/null
      xdotool key Escape && sleep 0.5
      xdotool type --delay 40 "Smoke Test" && xdotool key Return
      for i in $(seq 60); do grep -q "^request PATCH /api/v1/me\$" "$log" && break; sleep 0.5; done
      sleep 3
    fi
    import -window root "$QV_SHOT" 2>/dev/null
  fi
  kill -0 $app 2>/dev/null && echo 1 >"$QV_SMOKE/alive" || echo 0 >"$QV_SMOKE/alive"
  grep "^request" "$log" >"$QV_SMOKE/app-requests.log"
  wineserver -k >/dev/null 2>&1
  kill $(cat "$QV_SMOKE/servers.pid") 2>/dev/null
  wait 2>/dev/null

  # The journeys, with the deployed program on this display (their server lives in the
  # journey'"'"'s own process, under wine too), in English as the journeys read their labels.
  # One after another: each starts its devices as processes of the one wine server.
  for j in $QV_JOURNEYS; do
    exe=$QV_WIN/tests/$j.exe
    t2=$(date +%s)
    # On Windows the preferences live in the registry, not in a device'"'"'s home folder: each
    # journey starts from none, as it does natively (the smoke run above chose Russian; the
    # settings journey leaves its own look behind).
    # As with the tests above, a journey that fails is run once more and only a repeated
    # failure counts: on a loaded machine a program under wine now and then never gets past
    # its start ("QSocketNotifier: Invalid socket specified"). The first log is kept.
    for attempt in 1 2; do
      wine reg delete "HKCU\\Software\\Quorvel\\Quorvel" /f >/dev/null 2>&1
      # QtTest'"'"'s own limit on a test function, above the stretched waits, so that a wait
      # that runs out names its line.
      QTEST_FUNCTION_TIMEOUT=540000 QUORVEL_TEST_SLOW=$QV_SLOW \
        QUORVEL_JOURNEY_HOST=$(winpath "$QV_JOURNEY_DEPLOY/Quorvel.exe") timeout 600 \
        "$QV_ROOT/scripts/wine-run.sh" ${QV_DLLS//:/ } -- "$exe" >"$QV_SMOKE/$j.log" 2>&1
      rc=$?
      echo $rc >"$QV_SMOKE/$j.rc"
      wineserver -k >/dev/null 2>&1
      [ $rc = 0 ] && break
      [ $attempt = 1 ] && cp "$QV_SMOKE/$j.log" "$QV_SMOKE/$j.log.first"
    done
    note=""
    [ $attempt = 2 ] && note=" (run twice)"
    echo "$j $(($(date +%s) - t2)) s$note" >>"$QV_SMOKE/times"
  done
  exit 0
'

# ---- verdict
sed -n 's/^/windows: /p' "$smoke/times" 2>/dev/null
[ -f "$smoke/ctest.rc" ] || fail "the tests did not run, see $smoke"
grep -E "tests passed|tests failed|Skipped|\*\*\*|Failed" "$smoke/ctest.log" | sed 's/^/windows: /'
[ "$(cat "$smoke/ctest.rc")" = 0 ] || fail "cross-built tests failed, see $smoke/ctest.log"
[ "$(cat "$smoke/headless.rc" 2>/dev/null)" = 0 ] && grep -q '"conn":"online"' "$smoke/headless.log" ||
  fail "the headless client did not sign in under wine, see $smoke/headless.log"
grep -q "^request POST /api/v1/auth/device" "$smoke/server-headless.log" ||
  fail "the server saw no device login from the headless client, see $smoke/server-headless.log"
step "the headless client signed in under wine"
[ "$(cat "$smoke/translations.rc" 2>/dev/null)" = 0 ] && grep -q "QINFO.*toolkit texts in Russian" "$smoke/translations.log" ||
  fail "the deployed folder's Russian toolkit texts did not load, see $smoke/translations.log"
step "$(sed -n 's/.*QINFO *: *[^ ]* *//p' "$smoke/translations.log" | head -1)"
[ "$(cat "$smoke/shown" 2>/dev/null)" = 1 ] || fail "the program showed no window, see $smoke/app.log"
[ "$(cat "$smoke/alive" 2>/dev/null)" = 1 ] || fail "the program ended early, see $smoke/app.log"
if [ -s "$smoke/app-requests.log" ]; then
  grep -q "^request POST /api/v1/auth/device" "$smoke/app-requests.log" ||
    fail "the program talked to the server but did not sign in, see $smoke/app-requests.log"
  grep -q "^request PATCH /api/v1/me\$" "$smoke/app-requests.log" ||
    fail "the welcome page did not send the typed name, see ${QV_SHOT%.png}-welcome.png"
  step "the program signed in and left the welcome page ($(wc -l <"$smoke/app-requests.log") requests)"
else
  step "the program showed its window and made no requests"
fi
step "$(tr -d '\r' <"$smoke/app.log" | grep -a -m1 '^notifications:' || echo 'notifications: the program named no path')"
[ -s "$QV_SHOT" ] || fail "no screenshot"
step "screenshot $QV_SHOT"
journeys=0
for log in "$smoke"/tst_journey_*.log; do
  [ -e "$log" ] || fail "no journey ran under wine, see $smoke"
  j=$(basename "$log" .log)
  grep -E "^(PASS|FAIL!|Totals)" "$log" | sed "s/^/windows: $j: /"
  [ "$(cat "$smoke/$j.rc" 2>/dev/null)" = 0 ] || fail "$j failed under wine, see $log"
  journeys=$((journeys + 1))
done
step "the $journeys journeys passed under wine; their screenshots are in $win/journeys"
echo "windows: passed"
elapsed
