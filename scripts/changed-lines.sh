# Sourced by the check of changed code (check-tidy.sh), from the top of the tree. Sets BASE, where
# the change starts, and defines changed_files: the C++ files changed in the working tree since BASE.
# BASE defaults to the commit the checks last passed on, named in .ci/last-checked, which is
# committed with the tree: so a clean checkout (CI) checks every commit since, and a tidy fault that
# was committed fails there too. `make checks-record` runs both checks on the working tree and
# writes HEAD, the commit the change starts from, into that file: commit it with the change it
# checked, so a change and its record land in one commit (the next check starts at that commit's
# parent, and checks the change again). Without the file, or when its commit is not in this history
# (a rebase or a squash rewrote it), the check fails: it cannot tell where the change starts, and
# checking nothing would pass anything. BASE=<commit> names the start instead, for the check and for
# the record: `BASE=$(git merge-base HEAD main) make checks-record` records again after a rebase.

BASE="${BASE:-}"
if [ -z "$BASE" ]; then
  recorded=""
  [ -f .ci/last-checked ] && recorded=$(sed -n '1{s/[^0-9a-f]//g;p;q}' .ci/last-checked)
  if [ -z "$recorded" ] || ! git rev-parse -q --verify "$recorded^{commit}" >/dev/null ||
     ! git merge-base --is-ancestor "$recorded" HEAD; then
    if [ -z "$recorded" ]; then
      echo "No record of the commit the checks last passed on (.ci/last-checked is missing or empty)."
    else
      echo "The commit the checks last passed on (.ci/last-checked: ${recorded:0:12}) is not in this history (a rebase or a squash?)."
    fi
    echo "Record again from the commit your change starts at, and commit .ci/last-checked:"
    echo "  BASE=<that commit, e.g. \$(git merge-base HEAD main)> make checks-record"
    return 1 2>/dev/null || exit 1
  fi
  BASE=$recorded
fi
git rev-parse -q --verify "$BASE^{commit}" >/dev/null || { echo "BASE=$BASE is not a commit."; return 1 2>/dev/null || exit 1; }

# The C++ files changed since BASE, committed or not (renamed ones by their new names), that exist.
changed_files() {
  { git diff --name-only -M --diff-filter=d "$BASE" -- '*.cpp' '*.h'
    git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u |
    while read -r f; do [ -f "$f" ] && echo "$f"; done
}
