#!/usr/bin/env bash
# Fails when a C++ file or the review sheet's script differs from what
# .clang-format makes of it.
#   scripts/format-check.sh --fix   rewrites them instead
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files -- '*.cpp' '*.h' '*.js' 2>/dev/null ||
  find src tests bench -name '*.cpp' -o -name '*.h' -o -name '*.js')
[[ -z "$files" ]] && exit 0
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i $files
  exit 0
fi
bad=0
for f in $files; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "needs formatting: $f"
    bad=1
  fi
done
[[ $bad -eq 0 ]] || { echo "run scripts/format-check.sh --fix"; exit 1; }
