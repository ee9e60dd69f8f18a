#!/usr/bin/env bash
# Installs the Debian packages a task of this project needs, only those that are missing.
# Usage: install-deps.sh build|test|bench|reliability|fresh ...
set -euo pipefail

declare -A packages=(
  [build]="cmake make g++ pkg-config libglfw3-dev python3-glad libgl-dev libgl1-mesa-dri"
  [test]="xvfb xauth xdotool x11-utils imagemagick libgtest-dev libgmock-dev libglm-dev libx11-dev libxtst-dev libxdamage-dev apitrace"
  [bench]="libbenchmark-dev valgrind linux-perf"
  [reliability]="valgrind gdb"
  [fresh]="debootstrap git"
)

wanted=()
for task in "$@"; do
  [[ -n ${packages[$task]+set} ]] || { echo "install-deps: unknown task '$task'" >&2; exit 2; }
  for package in ${packages[$task]}; do wanted+=("$package"); done
done

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
((${#missing[@]})) || exit 0

sudo=()
if ((EUID != 0)); then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
