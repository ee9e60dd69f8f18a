#!/usr/bin/env bash
# The viewer's Debian package on this machine, from build to purge: scripts/package.sh builds it,
# lintian finds no errors in it, apt installs it, desktop-file-validate passes its entry, the installed
# viewer shows the default view on a private Xvfb (checked against the model by the test tree's
# e2e_screenshot_check, which it builds), and `apt purge` leaves none of its files. It installs and
# removes the package on this machine, which must not have it yet: scripts/fresh-machine-check.sh
# runs it in a brand-new root of each release.
# Usage: package-check.sh   (as root, or as a user with sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
(($# == 0)) || { echo "usage: package-check.sh" >&2; exit 2; }
package=quellmoor9
entry=/usr/share/applications/org.quellmoor.Quellmoor9.desktop
fail() {
  echo "package-check: $*" >&2
  exit 1
}
# Each phase's line, and at the end when each started.
phases=()
phase() {
  phases+=("$1 at $SECONDS s")
  echo "=== $1"
}
as_root=()
((EUID == 0)) || as_root=(sudo)
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)

phase "the package"
deb=$(scripts/package.sh | tail -n 1)
echo "$deb"

phase "the model check"
scripts/install-deps.sh test package-check headless
# Alone of the test tree (a tree made already keeps its settings).
cmake --preset test >/dev/null
cmake --build --preset test --parallel "$(nproc)" --target e2e_screenshot_check >/dev/null

phase "lintian"
# Its errors fail the check; its warnings are shown (docs/linux-desktop.md says which remain and why).
lintian --fail-on error "$deb"

phase "apt install"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$'; then
  fail "$package is installed already: run this on a machine without it"
fi
"${apt[@]}" install "$deb" >/dev/null
mapfile -t files < <(dpkg-query -L "$package")
desktop-file-validate "$entry"

phase "the installed viewer"
output=$(mktemp -d)
source scripts/lib/headless-screenshot.bash
headless_screenshot /usr/bin/quellmoor "$output/installed-viewer.png" "$output"
[[ ! -s $headless_stderr ]] || fail "the installed viewer said on stderr: $(cat "$headless_stderr")"
build-test/tests/e2e/e2e_screenshot_check "$output/installed-viewer.png"
rm -rf "$output"

phase "apt purge"
"${apt[@]}" purge "$package" >/dev/null
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' && fail "$package is still installed"
left=()
for file in "${files[@]}"; do
  [[ -e $file ]] || continue
  # A folder other packages share (/usr/bin, the theme's) stays, and is theirs.
  [[ -d $file ]] && dpkg-query -S "$file" >/dev/null 2>&1 && continue
  left+=("$file")
done
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
echo "installed ${#files[@]} paths, none of its own left after the purge"
printf -v started '%s, ' "${phases[@]}"
echo "=== done in $SECONDS s; started: ${started%, }"
