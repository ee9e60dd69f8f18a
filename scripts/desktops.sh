#!/usr/bin/env bash
# Runs the end-to-end entries under the compositors of the Linux desktops, each private and headless:
# installs what they need, configures build-test/ so that it registers their entries, builds it and
# runs them. Each word is one desktop; its entries carry its label.
# Usage: desktops.sh gnome|kde ... [-- ctest arguments]   (Debian 13: their entries need GLFW 3.4)
set -euo pipefail
cd "$(dirname "$0")/.."

# The install-deps.sh task and the ctest label of each desktop.
declare -A task=([gnome]=gnome [kde]=kde)
declare -A label=([gnome]=gnome [kde]=kde)

desktops=()
while (($#)) && [[ $1 != -- ]]; do
  [[ -n ${task[$1]+set} ]] || { echo "desktops: unknown desktop '$1' (known: ${!task[*]})" >&2; exit 2; }
  desktops+=("$1")
  shift
done
[[ ${1:-} == -- ]] && shift
((${#desktops[@]})) || { echo "usage: desktops.sh gnome|kde ... [-- ctest arguments]" >&2; exit 2; }

tasks=() labels=()
for desktop in "${desktops[@]}"; do
  tasks+=("${task[$desktop]}")
  labels+=("${label[$desktop]}")
done
scripts/install-deps.sh build test "${tasks[@]}"

cmake --preset test >/dev/null
cmake --build --preset test --parallel "$(nproc)"
selection="^($(IFS='|'; echo "${labels[*]}"))\$"
# An entry is registered only where it can run; configure said why one is not.
listed=$(ctest --preset test -N -L "$selection")
if ! grep -q 'Test *#' <<<"$listed"; then
  echo "desktops: build-test/ has no entries labelled ${labels[*]}; configure says why:" >&2
  cmake --preset test 2>&1 | grep -E 'entries are left out' >&2 || true
  exit 1
fi
ctest --preset test --parallel "$(nproc)" -L "$selection" "$@"
