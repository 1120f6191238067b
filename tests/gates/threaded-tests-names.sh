#!/usr/bin/env bash
# The ThreadSanitizer run's choice of tests (scripts/threaded-tests.sh regex) over the probe of the
# thread guard: every test of a marked suite is taken, in each form gtest names it ("Suite/0.Test",
# "Prefix/Suite/0.Test", "Prefix/Suite.Test/0"), and no test of an unmarked suite.
#   tests/gates/threaded-tests-names.sh PROBE PROBE_SOURCE
set -euo pipefail
probe=${1:?probe program} source=${2:?probe source}
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir "$build/test-sources"
echo "$source" > "$build/test-sources/threadguard_probe.txt"
regex=$("$(dirname "$0")/../../scripts/threaded-tests.sh" "$build" regex)
# The full names, as ctest's entries name them.
names=$("$probe" --gtest_list_tests | sed 's/  *#.*//' |
        awk '/^[^ ]/ { suite = $0; next } { sub(/^ +/, ""); print suite $0 }')
faults=0
while read -r name; do
  if [[ $name == Marked* || $name == */Marked* ]]; then
    grep -Eq "$regex" <<< "$name" || { echo "not taken: $name"; faults=1; }
  else
    grep -Eq "$regex" <<< "$name" && { echo "taken, though its suite is not marked: $name"; faults=1; }
  fi
done <<< "$names"
[ "$(wc -l <<< "$names")" -ge 10 ] || { echo "the probe lists too few tests: $names"; faults=1; }
[ $faults -eq 0 ] && echo "The ThreadSanitizer run takes the marked suites' $(grep -Ec "$regex" <<< "$names") tests and no other."
exit $faults
