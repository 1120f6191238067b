#!/usr/bin/env bash
# The tests `make test-tsan` runs: the suites marked QM_THREADED_SUITE (tests/support/threadedsuites.h)
# in the sources of the test programs of a configured build (BUILD/test-sources/<program>.txt,
# written by cmake/QmTest.cmake).
#   scripts/threaded-tests.sh BUILD programs   the programs that hold a marked suite, one a line
#   scripts/threaded-tests.sh BUILD regex      a ctest -R expression of their tests
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
what=${2:?programs or regex}
lists=("$build"/test-sources/*.txt)
[ -f "${lists[0]}" ] || { echo "No test programs configured in $build." >&2; exit 1; }
programs=() suites=()
for list in "${lists[@]}"; do
  mapfile -t marked < <(xargs -r -d '\n' grep -ho 'QM_THREADED_SUITE([A-Za-z0-9_]*)' < "$list" |
                        sed 's/.*(\(.*\))/\1/' | sort -u)
  if [ ${#marked[@]} -gt 0 ]; then
    programs+=("$(basename "$list" .txt)")
    suites+=("${marked[@]}")
  fi
done
[ ${#suites[@]} -gt 0 ] || { echo "No test suite is marked QM_THREADED_SUITE." >&2; exit 1; }
case $what in
  programs) printf '%s\n' "${programs[@]}" ;;
  # A suite's tests, those of its value-parameterised instantiations ("Prefix/Suite.Test/0") and
  # of its typed forms ("Suite/0.Test", "Prefix/Suite/0.Test").
  regex) printf '%s\n' "${suites[@]}" | sort -u | paste -sd'|' | sed 's/.*/^([^.]*\/)?(&)(\/[^.]*)?\\./' ;;
  *) echo "programs or regex, not $what" >&2; exit 2 ;;
esac
