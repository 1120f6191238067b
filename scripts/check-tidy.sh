#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every C++ file changed since the commit the
# checks last passed on (.ci/last-checked, see scripts/changed-lines.sh), committed or not, and
# fails on any finding in those files: whole files, not only their changed lines. A changed header
# is checked through the source of the same name beside it, or else the first source that includes
# it. clang-tidy reads the release build's compile_commands.json, so the release preset is
# configured first. BASE=<commit> checks the files changed since another commit.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-tidy >/dev/null || { echo "clang-tidy is missing (package clang-tidy)"; exit 2; }

. scripts/changed-lines.sh

mapfile -t changed < <(changed_files)
if [ ${#changed[@]} -eq 0 ]; then
  echo "Tidy check: no C++ file changed since ${BASE:0:12}."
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
