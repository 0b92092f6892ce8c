# Sourced by the tools' shell tests: a scratch folder ($work) removed when the test ends, and
# fail, which reports a failed check and counts it in $failures.
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
