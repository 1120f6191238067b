#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every C++ file changed since the last commit
# tidy passed on, and fails on any finding in those files, whole files and not only their changed
# lines. That commit is named in .ci/tidy-passed, which is committed with the tree, so a clean
# checkout (CI) knows it: `scripts/check-tidy.sh --record` runs the check and, when it passes on a
# tree with no uncommitted C++ change, writes HEAD there (commit the file afterwards). A changed
# header is checked through the source of the same name beside it, or else the first source that
# includes it. clang-tidy reads the release build's compile_commands.json, so the release preset is
# configured first. BASE=<commit> checks the files changed since another commit.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-tidy >/dev/null || { echo "clang-tidy is missing (package clang-tidy)"; exit 2; }

RECORD=false
[ "${1:-}" = "--record" ] && RECORD=true

BASE="${BASE:-}"
if [ -z "$BASE" ]; then
  BASE=$(sed -n '1{s/[^0-9a-f]//g;p;q}' .ci/tidy-passed 2>/dev/null || true)
fi
if [ -z "$BASE" ] || ! git rev-parse -q --verify "$BASE^{commit}" >/dev/null; then
  echo "The commit tidy last passed on (.ci/tidy-passed: '${BASE}') is not in this history: every file is checked."
  BASE=$(git hash-object -t tree /dev/null)
fi

# The files changed since BASE, committed or not (renamed files by their new names), that exist.
mapfile -t changed < <( { git diff --name-only -M --diff-filter=d "$BASE" -- '*.cpp' '*.h';
                          git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u |
                        while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ ${#changed[@]} -eq 0 ]; then
  echo "Tidy check: no C++ file changed since ${BASE:0:12}."
  $RECORD && git rev-parse HEAD > .ci/tidy-passed
  exit 0
fi

BUILD=build/release
[ -f "$BUILD/compile_commands.json" ] || cmake --preset release >/dev/null

# The test programs compile as unity batches, whose commands name the batches, not the test files:
# the commands of the test files come from the same configuration with the batches off (configured
# only, never built; configured each time, which finds new test files), added to the release build's.
TESTS_ONE_BY_ONE=build/tidy-commands
cmake -S . -B "$TESTS_ONE_BY_ONE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DQM_UNITY_TESTS=OFF >/dev/null
mkdir -p "$TESTS_ONE_BY_ONE/all"
# Writes the merged commands, then the sources to run tidy on, one a line: the changed sources
# that have a command, and for a changed header its source.
mapfile -t sources < <(python3 - "$BUILD/compile_commands.json" "$TESTS_ONE_BY_ONE/compile_commands.json" \
  "$TESTS_ONE_BY_ONE/all/compile_commands.json" "${changed[@]}" <<'PY'
import json, os, re, sys
commands = json.load(open(sys.argv[1]))
known = {c["file"] for c in commands}
commands += [c for c in json.load(open(sys.argv[2])) if c["file"] not in known]
json.dump(commands, open(sys.argv[3], "w"), indent=1)
top = os.getcwd()
compiled = {os.path.relpath(c["file"], top) for c in commands}
picked = []
def include_users(header):
    pattern = re.compile(r'#include\s+"([^"]+)"')
    for src in sorted(compiled):
        try:
            text = open(src, errors="replace").read()
        except OSError:
            continue
        for inc in pattern.findall(text):
            if inc == header or os.path.normpath(os.path.join(os.path.dirname(src), inc)) == header:
                return src
    return None
for f in sys.argv[4:]:
    if f.endswith(".cpp"):
        if f in compiled:
            picked.append(f)
        continue
    twin = f[:-2] + ".cpp"
    user = twin if twin in compiled else include_users(f)
    if user:
        picked.append(user)
for p in sorted(set(picked)):
    print(p)
PY
)

echo "Tidy: ${#changed[@]} file(s) changed since ${BASE:0:12}, ${#sources[@]} source(s) to check."
out=""
if [ ${#sources[@]} -gt 0 ]; then
  out=$(printf '%s\0' "${sources[@]}" | xargs -0 -r -P "${TIDY_JOBS:-3}" -n 4 \
        clang-tidy -p "$TESTS_ONE_BY_ONE/all" --quiet 2>/dev/null || true)
fi
# Findings in the changed files only: an unchanged header a changed source includes is not judged.
pattern=$(printf '%s\n' "${changed[@]}" | sed 's/[.[\*^$]/\\&/g' | paste -sd'|')
findings=$(printf '%s\n' "$out" | grep -E ': (warning|error):' | grep -E "(^|/)($pattern):[0-9]+:" | sort -u || true)
if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  echo "clang-tidy finds $(printf '%s\n' "$findings" | wc -l) problem(s) in the files changed since ${BASE:0:12}."
  exit 1
fi
echo "Tidy check: the files changed since ${BASE:0:12} are clean under .clang-tidy."
if $RECORD; then
  if git diff --quiet HEAD -- '*.cpp' '*.h' && [ -z "$(git ls-files --others --exclude-standard -- '*.cpp' '*.h')" ]; then
    git rev-parse HEAD > .ci/tidy-passed
    echo "Recorded $(git rev-parse --short HEAD) in .ci/tidy-passed: commit that file."
  else
    echo "Not recorded: C++ changes are not committed yet."
  fi
fi
