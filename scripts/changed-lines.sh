# Sourced by the check of changed code (check-tidy.sh), from the top of the tree. Sets BASE, where
# the change starts, and defines changed_files: the C++ files changed in the working tree since BASE.
# BASE defaults to the commit the checks last passed on, named in .ci/last-checked, which is
# committed with the tree: so a clean checkout (CI) checks every commit since, and a tidy
# fault that was committed fails there too. `make checks-record` writes HEAD into that file once
# both checks pass (commit it afterwards). Without the file, or when its commit is not in this
# history, the change starts where HEAD left main.

BASE="${BASE:-}"
if [ -z "$BASE" ] && [ -f .ci/last-checked ]; then
  BASE=$(sed -n '1{s/[^0-9a-f]//g;p;q}' .ci/last-checked)
  if [ -z "$BASE" ] || ! git rev-parse -q --verify "$BASE^{commit}" >/dev/null; then
    echo "The commit the checks last passed on (.ci/last-checked: '$BASE') is not in this history."
    BASE=""
  fi
fi
if [ -z "$BASE" ]; then
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      BASE=$(git merge-base HEAD "$ref")
      break
    fi
  done
  BASE="${BASE:-HEAD}"
fi

# The C++ files changed since BASE, committed or not (renamed ones by their new names), that exist.
changed_files() {
  { git diff --name-only -M --diff-filter=d "$BASE" -- '*.cpp' '*.h'
    git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u |
    while read -r f; do [ -f "$f" ] && echo "$f"; done
}
