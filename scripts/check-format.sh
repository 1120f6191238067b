#!/usr/bin/env bash
# Checks every C and C++ file of the tree, committed or new, against .clang-format. Names the files
# that differ and fails when there is any; `scripts/check-format.sh --fix` reformats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "clang-format is missing (package clang-format)"; exit 2; }

files() { git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c'; }

if [ "${1:-}" = "--fix" ]; then
  files | xargs -0 -r -P "$(nproc)" -n 40 clang-format -i
  exit 0
fi

out=$(files | xargs -0 -r -P "$(nproc)" -n 40 clang-format --dry-run 2>&1 || true)
if [ -n "$out" ]; then
  printf '%s\n' "$out" | head -40
  bad=$(printf '%s\n' "$out" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | cut -d: -f1 | sort -u)
  printf '  %s\n' $bad
  echo "$(printf '%s\n' "$bad" | grep -c .) file(s) are not formatted as .clang-format says; scripts/check-format.sh --fix formats them."
  exit 1
fi
echo "Format check: every C and C++ file follows .clang-format."
