# Sourced by the checks of changed lines (check-format.sh, check-tidy.sh), from the top of the tree.
# Sets BASE, where the change starts (default: where HEAD left main, so on main itself only what is
# not committed), and defines changed_lines: the C++ lines changed in the working tree since BASE as
# a diff with no context, a moved file counting only its edited lines.

BASE="${BASE:-}"
if [ -z "$BASE" ]; then
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      BASE=$(git merge-base HEAD "$ref")
      break
    fi
  done
  BASE="${BASE:-HEAD}"
fi

changed_lines() { git diff -U0 -M --no-color "$BASE" -- '*.cpp' '*.h'; }
