#!/usr/bin/env bash
# Checks the C++ lines a change adds or edits against .clang-format; lines the change does not touch
# are left as they are (reformatting the whole tree would rewrite about a tenth of its lines under
# everyone's feet). The change is everything since BASE (default: where HEAD left main, so on main
# itself only what is not committed), plus what is not committed yet. Prints the reformatting it
# asks for and fails when there is any; `scripts/check-format.sh --fix` applies it instead.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format-diff >/dev/null || { echo "clang-format-diff is missing (package clang-format)"; exit 2; }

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
