#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on the C++ files a change adds or edits, and reports
# what it finds on the lines the change touches: like scripts/check-format.sh, a finding on a line
# the change leaves alone does not fail it. The change is everything since BASE (default: where
# HEAD left main), plus what is not committed yet. clang-tidy reads the release build's
# compile_commands.json, so the release preset is configured first. Fails when there is a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-tidy-diff >/dev/null || { echo "clang-tidy-diff is missing (package clang-tidy)"; exit 2; }

. scripts/changed-lines.sh

BUILD=build/release
[ -f "$BUILD/compile_commands.json" ] || cmake --preset release >/dev/null

# The test programs compile as unity batches, whose commands name the batches, not the test files:
# the commands of the test files come from the same configuration with the batches off (configured
# only, never built; configured each time, which finds new test files), added to the release build's.
TESTS_ONE_BY_ONE=build/tidy-commands
cmake -S . -B "$TESTS_ONE_BY_ONE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DQM_UNITY_TESTS=OFF >/dev/null
mkdir -p "$TESTS_ONE_BY_ONE/all"
python3 - "$BUILD/compile_commands.json" "$TESTS_ONE_BY_ONE/compile_commands.json" \
  "$TESTS_ONE_BY_ONE/all/compile_commands.json" <<'PY'
import json, sys
commands = json.load(open(sys.argv[1]))
known = {c["file"] for c in commands}
commands += [c for c in json.load(open(sys.argv[2])) if c["file"] not in known]
json.dump(commands, open(sys.argv[3], "w"), indent=1)
PY

# Sources only: a header has no compile command of its own.
out=$(changed_lines |
  clang-tidy-diff -p1 -path "$TESTS_ONE_BY_ONE/all" -j "${TIDY_JOBS:-3}" -quiet -iregex '.*\.cpp' 2>/dev/null || true)
findings=$(printf '%s\n' "$out" | grep -E ': (warning|error):' || true)
if [ -n "$findings" ]; then
  printf '%s\n' "$out"
  echo "clang-tidy finds $(printf '%s\n' "$findings" | wc -l) problem(s) on the lines changed since ${BASE:0:12}."
  exit 1
fi
echo "Tidy check: the lines changed since ${BASE:0:12} are clean under .clang-tidy."
