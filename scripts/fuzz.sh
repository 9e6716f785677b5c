#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz in the sanitizer tree and runs each for a
# bounded time, starting from its seed corpus. A crash, a leak, an escaping exception,
# a failed check, a time-out or a sanitizer finding fails the run; the input that did
# it is kept under <build>/fuzz-artifacts/<target>/.
#
#   scripts/fuzz.sh                   every target, FUZZ_SECONDS (default 30) each
#   scripts/fuzz.sh fuzz_markup       only the named targets
#
# Environment: ASAN_BUILD_DIR (default build-asan), FUZZ_SECONDS, JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)

BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
SECONDS_EACH=${FUZZ_SECONDS:-30}
JOBS=${JOBS:-$(nproc)}
. scripts/cache-env.sh
# The sanitizer tree names its UBSan list by absolute path (see sanitize.sh).
export CCACHE_IGNOREOPTIONS="${CCACHE_IGNOREOPTIONS:+$CCACHE_IGNOREOPTIONS }-fsanitize-ignorelist=*"

scripts/sanitize.sh --configure
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzz_all

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/fuzz/lsan.supp:print_suppressions=0}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for t in "${targets[@]}"; do
  bin=$(find "$BUILD_DIR" -maxdepth 3 -type f -name "$t" -perm -u+x | head -1)
  if [ -z "$bin" ]; then
    echo "fuzz: $t was not built" >&2
    failed+=("$t")
    continue
  fi
  artifacts="$BUILD_DIR/fuzz-artifacts/$t"
  mkdir -p "$work/$t" "$artifacts"
  seeds="tests/fuzz/corpus/$t"
  [ -d "$seeds" ] || seeds=""
  log="$artifacts/last-run.log"
  # New inputs go to the scratch corpus; the seed corpus in the tree is only read.
  if "$bin" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work/$t" $seeds >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz: $t ok, ${runs:-?} runs in ${SECONDS_EACH} s"
  else
    echo "fuzz: $t FAILED (log and input in $artifacts)" >&2
    grep -E 'fuzz check failed|ERROR:|runtime error|SUMMARY' "$log" | head -5 >&2 || true
    failed+=("$t")
  fi
done

echo "fuzz: total $(( $(date +%s) - started )) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
