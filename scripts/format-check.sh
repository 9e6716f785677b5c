#!/usr/bin/env bash
# Fails, naming the files, when a C++ source is not as .clang-format writes it.
# With --fix it rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
# The include-check fixture keeps the include lines it is made of exactly as written.
mapfile -d '' files < <(find app bench host tests tools -type f \( -name '*.cpp' -o -name '*.h' \) \
  -not -path 'tests/include_rules/fixture/*' -print0 | sort -z)
if [[ ${1:-} == --fix ]]; then
  "$format" -i "${files[@]}"
  exit 0
fi
# One run over all files, a line per file that differs: its first difference.
mapfile -t bad < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 64 -P "$(nproc)" "$format" --dry-run --ferror-limit=1 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if ((${#bad[@]})); then
  printf 'format-check: not as .clang-format writes it (scripts/format-check.sh --fix):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format-check: ${#files[@]} files as .clang-format writes them"
