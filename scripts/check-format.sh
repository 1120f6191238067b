#!/usr/bin/env bash
# Checks the C++ lines changed since the commit the checks last passed on (.ci/last-checked, see
# scripts/changed-lines.sh), and those not committed yet, against .clang-format; lines no change
# touched since are left as they are until the tree is reformatted as a whole (--all checks every
# file). Prints the reformatting it asks for and fails when there is any; `scripts/check-format.sh
# --fix` applies it instead.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format-diff >/dev/null || { echo "clang-format-diff is missing (package clang-format)"; exit 2; }

# --all: every C and C++ file of the tree, committed or new, not only the changed lines (what CI
# is to check once the tree has been reformatted as a whole).
if [ "${1:-}" = "--all" ]; then
  command -v clang-format >/dev/null || { echo "clang-format is missing (package clang-format)"; exit 2; }
  out=$(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
        xargs -0 -r -P "$(nproc)" -n 40 clang-format --dry-run 2>&1 || true)
  if [ -n "$out" ]; then
    files=$(printf '%s\n' "$out" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | cut -d: -f1 | sort -u)
    printf '  %s\n' $files
    echo "$(printf '%s\n' "$files" | grep -c .) file(s) are not formatted as .clang-format says."
    exit 1
  fi
  echo "Format check: every C and C++ file follows .clang-format."
  exit 0
fi

. scripts/changed-lines.sh

if [ "${1:-}" = "--fix" ]; then
  changed_lines | clang-format-diff -p1 -i
  exit 0
fi

out=$(changed_lines | clang-format-diff -p1)
if [ -n "$out" ]; then
  echo "$out"
  echo "Lines changed since ${BASE:0:12} are not formatted as .clang-format says; scripts/check-format.sh --fix applies it."
  exit 1
fi
echo "Format check: the lines changed since ${BASE:0:12} follow .clang-format."
