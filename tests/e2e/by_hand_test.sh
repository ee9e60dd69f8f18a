#!/usr/bin/env bash
# Runs the command docs/testing.md gives for running one end-to-end test by hand on DESKTOP, as a
# developer pastes it: from the source root, with BUILD in place of build-test/. So the page cannot
# drift from the wrappers and the binaries: it fails if the page gives no such command, if the
# command is not the desktop's wrapper, if it fails, or if its test binary ran no case.
# Usage: by_hand_test.sh DESKTOP WRAPPER SOURCE BUILD   (WRAPPER as the page names it: tests/with-xvfb.sh)
set -euo pipefail
(($# == 4)) || { echo "usage: by_hand_test.sh DESKTOP WRAPPER SOURCE BUILD" >&2; exit 2; }
desktop=$1 wrapper=$2 source=$3 build=$4
page=$source/docs/testing.md

# The page's line for the desktop ends in "# <desktop>", in the block of commands run by hand.
mapfile -t lines < <(grep -E "^tests/with-[a-z0-9]+\.sh .*# $desktop\$" "$page" || true)
((${#lines[@]} == 1)) || {
  echo "by_hand_test: $page has ${#lines[@]} lines ending in '# $desktop', not one" >&2
  exit 1
}
command=${lines[0]%%#*}
[[ $command == "$wrapper "* ]] || { echo "by_hand_test: '$command' does not run under $wrapper" >&2; exit 1; }
command=${command//build-test\//$build/}
echo "\$ $command"

output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
(cd "$source" && env -u QUELLMOOR_E2E_DESKTOP bash -c "$command") 2>&1 | tee "$output" || status=$?
((status == 0)) || { echo "by_hand_test: the command ended with status $status" >&2; exit 1; }
grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$output" || { echo "by_hand_test: the command ran no test" >&2; exit 1; }
