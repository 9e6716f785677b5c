#!/usr/bin/env bash
# Builds the core and the UI with clang's AddressSanitizer and UndefinedBehaviorSanitizer
# in its own build directory and runs the unit, integration and UI tests under them.
# Prints its time.
#
#   scripts/sanitize.sh                 configure, build, run every unit, integration and UI test
#   scripts/sanitize.sh -R tst_store    extra arguments go to ctest
#   scripts/sanitize.sh --configure     only configure (scripts/fuzz.sh shares this tree)
#
# Environment: ASAN_BUILD_DIR (default build-asan), JOBS (default: the number of cores).
# A finding of either sanitizer ends the test that made it, so a run without failures
# is a run without findings. Only third-party leaks are suppressed (tests/fuzz/lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)

BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
JOBS=${JOBS:-$(nproc)}
. scripts/cache-env.sh
export CC=clang-14 CXX=clang++-14
export CCACHE_IGNOREOPTIONS="${CCACHE_IGNOREOPTIONS:+$CCACHE_IGNOREOPTIONS }-fsanitize-ignorelist=*"

configure() {
  # clang 14 cannot compile the function-type check of -fsanitize=undefined into split
  # coroutine functions ("Cannot represent a difference across sections"), so that one
  # check is left out. While the top-level list does not do so itself, the flags are
  # given here instead of through QUORVEL_SANITIZE.
  local san="-fsanitize=address,undefined -fno-sanitize=function -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  # Coverage counters in every object, so that the fuzz targets of the same tree are
  # guided by the code they reach; the sanitizer runtime supplies the callbacks.
  local extra="-fsanitize=fuzzer-no-link"
  # Known undefined behaviour inside third-party headers only (see the file).
  extra+=" -fsanitize-ignorelist=$root/tests/fuzz/ubsan.ignore"
  # ccache does not hash the list's content; naming its digest in the flags makes a
  # changed list rebuild what it affects. The list's own path, absolute and so different
  # in every clone, is then left out of the hash, which the base-folder rewrite does not
  # reach in this flag.
  extra+=" -DQUORVEL_UBSAN_IGNORE_$(sha1sum tests/fuzz/ubsan.ignore | cut -c1-12)"
  # The optimisation the sanitizers are meant to run at, and line tables only: a report names
  # file and line, and the tree compiles in a tenth less time than with full debug information.
  local args=(-S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_BENCH=OFF
              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
  if grep -q 'fno-sanitize=function' CMakeLists.txt; then
    args+=(-DQUORVEL_SANITIZE=ON "-DCMAKE_CXX_FLAGS=$extra")
  else
    args+=(-DQUORVEL_SANITIZE=OFF "-DCMAKE_CXX_FLAGS=$san $extra"
           "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
           "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined")
  fi
  # The fuzz targets: through the top-level option once it exists, else attached here.
  if grep -q 'tests/fuzz' CMakeLists.txt; then
    args+=(-DQUORVEL_FUZZ=ON)
  else
    args+=("-DCMAKE_PROJECT_Quorvel_INCLUDE=$root/tests/fuzz/attach.cmake")
  fi
  cmake "${args[@]}" >/dev/null
}

# What every sanitized process of the suite runs with. The slow unwinder gives leak
# reports whole stacks: the fast one stops at Qt's libraries, which keep no frame
# pointers, so a leak would show no frame of ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/fuzz/lsan.supp:print_suppressions=0}

if [ "${1:-}" = "--configure" ]; then
  configure
  exit 0
fi

configure
# The tests of these labels and what they need. The UI tests run offscreen like in the
# plain build, so a widget freed under a running animation, handler or callback is
# caught here. The platform tests stay out: they run again inside a display and a
# session bus of their own.
labels='unit|integration|ui'
mapfile -t tests < <(ctest --test-dir "$BUILD_DIR" -N -L "$labels" | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ ${#tests[@]} -eq 0 ]; then
  echo "sanitize: no unit, integration or UI tests found" >&2
  exit 1
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${tests[@]}"
built=$(date +%s)

status=0
# The media test, the composer's (its voice notes play through the media backend) and the
# tour (it opens a conversation with a voice note and the media viewer) leave GStreamer's
# threads running at exit, where LeakSanitizer's own tracer sometimes crashes
# ("LeakSanitizer has encountered a fatal error" after every case passed); they run with
# the leak check off, every other check on.
noleaks='^(tst_media_prep|tst_composer|tst_tour)$'
log=$BUILD_DIR/sanitize-tests.log
ctest --test-dir "$BUILD_DIR" -L "$labels" -E "$noleaks" -j "$JOBS" --output-on-failure --no-tests=error \
  --output-log "$log" "$@" || status=$?
# Other tests that show a video or play a voice note leave the same threads now and then. A
# test whose every case passed and whose only failure was that crash of the tracer runs once
# more, with the leak check still on; only its second result counts. Any other failure stands.
if [ $status != 0 ] && [ -f "$BUILD_DIR/Testing/Temporary/LastTestsFailed.log" ]; then
  status=0
  for name in $(cut -d: -f2 "$BUILD_DIR/Testing/Temporary/LastTestsFailed.log"); do
    out=$(awk -v t="$name" '
      $0 ~ "Test +#[0-9]+: " t " " { on = 1; print; next }
      on && ($0 ~ "Test +#[0-9]+: " || $0 ~ "^ +Start +[0-9]+: ") { on = 0 }
      on' "$log")
    if grep -q "LeakSanitizer has encountered a fatal error" <<<"$out" &&
       grep -Eq "^Totals: [0-9]+ passed, 0 failed" <<<"$out"; then
      echo "sanitize: $name: every case passed, then the leak tracer crashed; running it once more"
      ctest --test-dir "$BUILD_DIR" -R "^$name\$" --output-on-failure || status=1
    else
      status=1
    fi
  done
fi
ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" \
  ctest --test-dir "$BUILD_DIR" -L "$labels" -R "$noleaks" --output-on-failure --no-tests=ignore "$@" || status=$?
ended=$(date +%s)
echo "sanitize: build $((built - started)) s, tests $((ended - built)) s, total $((ended - started)) s"
exit $status
