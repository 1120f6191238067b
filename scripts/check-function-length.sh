#!/bin/sh
# Lists the functions of the given C++ files (default: app/) longer than a number of lines
# (default 120), with their lengths, by clang-tidy's function-size check over the release
# build's compile commands; fails when there is any.
#   scripts/check-function-length.sh [-n LINES] [FILE...]
set -eu
cd "$(dirname "$0")/.."
limit=120
if [ "${1:-}" = -n ]; then limit=$2; shift 2; fi
[ $# -gt 0 ] || set -- $(find app -name '*.cpp' | sort)
[ -f build/release/compile_commands.json ] || { echo "configure the release preset first (cmake --preset release)"; exit 2; }
config="{Checks: '-*,readability-function-size', WarningsAsErrors: '', HeaderFilterRegex: '', CheckOptions: [{key: readability-function-size.LineThreshold, value: '$limit'}]}"
out=$(clang-tidy -p build/release --quiet --config="$config" "$@" 2>/dev/null |
    awk '/warning: function .* exceeds recommended size/ { fn = $0; sub(/.*function /, "", fn); sub(/ exceeds.*/, "", fn); loc = $1 }
         /note: [0-9]+ lines including/ { n = $0; sub(/.*note: /, "", n); sub(/ lines.*/, "", n); print n "\t" fn "\t" loc }' |
    sort -rn)
[ -z "$out" ] && { echo "no function over $limit lines"; exit 0; }
echo "functions over $limit lines:"
echo "$out"
exit 1
