#!/usr/bin/env bash
# Installs the Debian packages a task of this project needs, only those that are missing.
# Usage: install-deps.sh build|headless|test|package|package-check|checks|gnome|kde|bench|reliability|windows|fresh ...   (as root, or as a user with sudo)
set -euo pipefail

declare -A packages=(
  # The viewer: compiler, CMake, GLFW, the glad 2 generator (its loader declares all of OpenGL), and
  # Mesa to run it.
  [build]="cmake make g++ libglfw3-dev python3-glad libgl1-mesa-dri"
  # scripts/run.sh with no display: a private X server, the window found by its title, a screenshot.
  [headless]="xvfb xdotool imagemagick"
  # scripts/test.sh: what the tests link against and the tools they run. valgrind too, though
  # test.sh leaves memcheck to reliability.sh: every entry a label selects (ctest -L wayland, -L
  # memcheck) then runs after test.sh. It brings libc6-dbg: 22 MB to fetch, 100 MB installed (Debian 13).
  [test]="xvfb xdotool imagemagick apitrace python3 libgtest-dev libglm-dev libx11-dev libxtst-dev libxdamage-dev clang-format git mesa-vulkan-drivers openbox valgrind x11-xserver-utils"
  [bench]="xvfb libbenchmark-dev valgrind python3"
  [reliability]="valgrind gdb python3"
  # The mingw-w64 cross build and its installer, wine to run them (with the libraries of wine's
  # recommends that it loads for GL and X), dpkg-dev for apt-get source of Debian's GLFW, and
  # icoutils and x11-utils (xprop) to read the viewer's icon in its exe and on its window, and to set
  # a screen's work area.
  [windows]="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis dpkg-dev xz-utils wine wine64 libgl1 libglx-mesa0 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxrender1 libxfixes3 libxxf86vm1 libxext6 icoutils x11-utils"
  # scripts/package.sh: dpkg-shlibdeps for the package's dependencies, and file, with which CPack
  # finds the binaries to give it.
  [package]="dpkg-dev file"
  # scripts/package-check.sh: lintian on the package, desktop-file-validate on its entry.
  [package-check]="lintian desktop-file-utils"
  # scripts/check-source.sh: the checks before any build.
  [checks]="python3 clang-format"
  # scripts/fresh-machine-check.sh: new Debian roots, and a clone of this tree to put in them.
  [fresh]="mmdebstrap git"
  # The e2e.gnome entries (scripts/desktops.sh gnome): only with GLFW 3.4, below.
  [gnome]=""
  # The e2e.kwin entries (scripts/desktops.sh kde): only with GLFW 3.4, below.
  [kde]=""
)

# What GLFW 3.4 and later (Debian 13 on) add, as they speak Wayland: the viewer then needs a libdecor
# plugin to draw its title bar and close button where a Wayland desktop leaves them to the program (as
# GNOME's does); apt only recommends one. Cairo's brings 22 packages (16 MiB); GTK's at least 29 more
# (77 MiB more, systemd and dbus among them) for the same bar; and it is built against the Wayland
# client library, which paces its frames. The tests then also drive the viewer under a headless sway,
# through a Wayland client of their own, and weston inside it for the bar.
declare -A with_wayland=(
  [build]="libdecor-0-plugin-1-cairo libwayland-dev"
  [test]="sway weston grim libwayland-dev libxkbcommon-dev nlohmann-json3-dev"
  # A private headless gnome-shell (tests/with-gnome.sh): its session bus, a mock logind on a bus of
  # its own, gdbus to see it ready; GIO for the harness's calls to it.
  [gnome]="gnome-shell dbus-daemon python3-dbusmock libglib2.0-bin libglib2.0-dev"
  # A private headless KWin (tests/with-kwin.sh) on a session bus of its own, dbus-send for its
  # scripting, kscreen-doctor (a Qt Wayland client) for its scales, the fake input protocol's
  # description, and apitrace's EGL wrapper, which records what the viewer sends where KWin shows no
  # picture.
  [kde]="kwin-wayland dbus-daemon dbus-bin libkscreen-bin qt6-wayland plasma-wayland-protocols apitrace apitrace-tracers"
)
# The GLFW this machine has, or else the one apt would install; unknown on a machine that has never
# fetched its package lists, which is then asked again once GLFW is installed (at the end).
glfw_version=$(dpkg-query -W -f='${Version}' libglfw3-dev 2>/dev/null || true)
[[ -n $glfw_version ]] || glfw_version=$(apt-cache policy libglfw3-dev 2>/dev/null | sed -n 's/^ *Candidate: \([0-9]\)/\1/p')
if [[ -n $glfw_version ]] && dpkg --compare-versions "$glfw_version" ge 3.4; then
  for task in "${!with_wayland[@]}"; do packages[$task]+=" ${with_wayland[$task]}"; done
fi

declare -A seen=()
missing=()
for task in "$@"; do
  [[ -n ${packages[$task]+set} ]] || { echo "install-deps: unknown task '$task'" >&2; exit 2; }
  for package in ${packages[$task]}; do
    [[ -z ${seen[$package]+set} ]] || continue
    seen[$package]=1
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
  done
done
((${#missing[@]})) || exit 0

as_root=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing, and installing them needs root or sudo:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
# Through env: sudo would drop an exported DEBIAN_FRONTEND. The lock timeout lets a fresh machine's
# own first update finish instead of failing at once. A configuration file already there (a fresh root
# gets this machine's apt.conf.d, 50appstream among them, before appstream, which lintian needs on
# Debian 13) is kept without a question, which nobody would answer.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# Without package lists before the update, GLFW's version was unknown above: look again, installed.
if [[ -z $glfw_version ]] &&
  [[ $(dpkg-query -W -f='${Status}' libglfw3-dev 2>/dev/null) == "install ok installed" ]]; then
  exec "$BASH" "$0" "$@"
fi
