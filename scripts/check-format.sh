#!/usr/bin/env bash
# Checks every C and C++ file of the tree (committed, and new ones not yet committed) against
# .clang-format, so that a committed formatting fault fails CI on a clean checkout as it does in a
# working tree. Prints the files and what clang-format asks for, and fails when there is any;
# `scripts/check-format.sh --fix` reformats those files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "clang-format is missing (package clang-format)"; exit 2; }

sources() { git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' | \
  while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done; }
jobs=$(nproc)

if [ "${1:-}" = "--fix" ]; then
  sources | xargs -0 -r -P "$jobs" -n 40 clang-format -i
  exit 0
fi

out=$(sources | xargs -0 -r -P "$jobs" -n 40 clang-format --dry-run 2>&1 || true)
if [ -n "$out" ]; then
  printf '%s\n' "$out" | head -200
  files=$(printf '%s\n' "$out" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | cut -d: -f1 | sort -u)
  echo "$(printf '%s\n' "$files" | grep -c .) file(s) are not formatted as .clang-format says:"
  printf '  %s\n' $files
  echo "scripts/check-format.sh --fix applies it."
  exit 1
fi
echo "Format check: every C and C++ file follows .clang-format."
