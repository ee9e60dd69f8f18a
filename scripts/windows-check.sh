#!/usr/bin/env bash
# The Windows user's path, checked under wine: builds the 64-bit installer from the mingw-w64 cross
# build, installs it silently into a private wine prefix on a private Xvfb, runs the end-to-end
# tests against the installed viewer, and uninstalls it, checking that nothing of it is left.
#
# Usage: scripts/windows-check.sh          (as root, or as a user with sudo, for the packages)
#
# What it does to the machine: installs missing Debian packages through scripts/install-deps.sh.
# Nothing else outside this tree: Debian's GLFW source comes through apt source lists, indexes and
# caches of its own in build-windows/apt/, and wine runs in build-windows/wineprefix/.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$repo/build-windows
logs=$build/check
linux_build=$repo/build-test
jobs=$(nproc)
mkdir -p "$logs"

started=$SECONDS
timings=()
phase() {  # phase NAME FUNCTION: runs one phase and notes its time
  local name=$1 phase_started=$SECONDS
  echo "=== $name"
  "$2"
  timings+=("$name $((SECONDS - phase_started)) s")
}
fail() {
  echo "windows-check: $*" >&2
  echo "windows-check: FAIL after $((SECONDS - started)) s" >&2
  exit 1
}
quietly() {  # quietly LOG COMMAND...: the command's output goes to LOG, shown only if it fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -40 "$log" >&2; fail "failed: $* (log: $log)"; }
}

packages() {
  scripts/install-deps.sh build test windows
}

# GLFW for Windows, built once as a static library from Debian's source package of the release
# that vcpkg.json pins for the Visual Studio build, so that both Windows builds carry the same GLFW
# whichever Debian builds the installer. It is kept between runs and clones in a cache of the user's
# (QUELLMOOR_CACHE, by default ~/.cache/quellmoor), under a key of what built it: the release, the
# cross compiler, the toolchain file and this function's recipe; a change to any of them builds anew.
glfw_version=  # read from vcpkg.json once python3 is there
# The Debian suite whose glfw3 source package is that release; a new pin needs its line here.
declare -A glfw_debian_suite=(
  [3.3.8]=bookworm
  [3.4]=trixie
)
glfw_prefix=$build/glfw-prefix
glfw_cache=${QUELLMOOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quellmoor}/glfw-windows

# The source entries of a Debian suite on the machine's own mirror, as its apt sources name it.
source scripts/lib/debian-sources.bash

glfw() {
  glfw_version=$(python3 -c 'import json, sys
print(next(o["version"] for o in json.load(sys.stdin)["overrides"] if o["name"] == "glfw3"))' <vcpkg.json) \
    || fail "vcpkg.json pins no glfw3 version in its overrides"
  local key kept
  key=$( (echo "GLFW $glfw_version"; x86_64-w64-mingw32-gcc-posix --version | head -n 1
    sha256sum cmake/mingw-w64-x86_64.cmake | cut -d' ' -f1; declare -f glfw) | sha256sum | cut -c1-16)
  kept=$glfw_cache/$glfw_version-$key
  if [[ -f $kept/lib/libglfw3.a ]]; then
    rm -rf "$glfw_prefix"
    cp -a "$kept" "$glfw_prefix"
    echo "GLFW $glfw_version from the cache, $kept ($(cat "$kept/built-from"))"
    return
  fi
  local suite=${glfw_debian_suite[$glfw_version]:-}
  [[ -n $suite ]] || fail "vcpkg.json pins GLFW $glfw_version, which has no Debian suite in glfw_debian_suite"
  # That suite's source entries, in apt lists of our own, so that the machine's apt configuration
  # stays as it was.
  local apt=$build/apt
  rm -rf "$apt" "$build/glfw-source" "$build/glfw-build" "$glfw_prefix"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$build/glfw-source"
  debian_sources_for "$suite" "$apt" || fail "no Debian mirror for this machine's release in its apt sources"
  local entries
  for entries in "$apt/sources.list" "$apt"/sources.list.d/*; do
    if [[ -f $entries ]]; then sed -i -E 's/^deb([[:space:]])/deb-src\1/; s/^Types:.*$/Types: deb-src/' "$entries"; fi
  done
  local private=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
  quietly "$logs/apt-update.log" apt-get "${private[@]}" update
  # The newest Debian revision of that upstream release.
  local version
  version=$(apt-cache "${private[@]}" showsrc glfw3 | sed -n 's/^Version: //p' \
    | awk -v v="$glfw_version-" 'index($0, v) == 1' | sort -V | tail -1 || true)
  [[ -n $version ]] || fail "Debian $suite has no glfw3 source of GLFW $glfw_version (log: $logs/apt-update.log)"
  (cd "$build/glfw-source" && quietly "$logs/glfw-source.log" apt-get "${private[@]}" source "glfw3=$version")
  local source
  source=$(find "$build/glfw-source" -mindepth 1 -maxdepth 1 -type d -name 'glfw3-*')
  quietly "$logs/glfw-build.log" cmake -S "$source" -B "$build/glfw-build" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$glfw_prefix" -DBUILD_SHARED_LIBS=OFF \
    -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  quietly "$logs/glfw-build.log" cmake --build "$build/glfw-build" -j "$jobs" --target install
  echo "Debian $suite's glfw3 $version" >"$glfw_prefix/built-from"
  rm -rf "$apt" "$build/glfw-source" "$build/glfw-build"
  # Into the cache whole or not at all: a run stopped half-way leaves no entry that looks made.
  mkdir -p "$glfw_cache"
  rm -rf "$kept.partial"
  cp -a "$glfw_prefix" "$kept.partial" && mv -T "$kept.partial" "$kept"
  echo "GLFW $glfw_version from Debian $suite's glfw3 $version, in $glfw_prefix and kept in $kept"
}

werror=OFF
[[ ${CI:-} == true ]] && werror=ON
installer=
installer() {
  quietly "$logs/configure.log" cmake --preset windows-check -DQUELLMOOR_WERROR="$werror"
  quietly "$logs/build.log" cmake --build --preset windows-check -j "$jobs"
  installer=$(find "$build" -maxdepth 1 -name 'Quellmoor-9-*-win64.exe' -newer "$logs/configure.log")
  [[ -f $installer ]] || fail "no installer in $build"
  # Self-contained: nothing but DLLs that come with Windows.
  local dlls foreign
  dlls=$(x86_64-w64-mingw32-objdump -p "$build/quellmoor.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f)
  foreign=$(grep -viE '^(kernel32|user32|gdi32|shell32|opengl32|msvcrt|advapi32|ole32|imm32|winmm)\.dll$' <<<"$dlls" || true)
  [[ -z $foreign ]] || fail "quellmoor.exe needs DLLs Windows does not have: $foreign"
  # The GLFW linked in is the pinned release: the version string GLFW reports (glfwGetVersionString)
  # opens with its version (3.4 calls itself 3.4.0).
  local described linked
  described=$(strings -a "$build/quellmoor.exe" | grep -E '^[0-9]+\.[0-9]+\.[0-9]+ Win32 ' | sort -u || true)
  linked=$(cut -d' ' -f1 <<<"$described" | sort -u)
  [[ $linked == "$glfw_version" || $linked == "$glfw_version.0" ]] \
    || fail "quellmoor.exe carries GLFW '${linked//$'\n'/ and }', not $glfw_version, the release vcpkg.json pins"
  echo "$(basename "$installer"), $(du -k "$installer" | cut -f1) KiB; quellmoor.exe needs only" $dlls
  echo "quellmoor.exe carries GLFW $linked: $described"
}

# The end-to-end tests, built for Linux: they drive the Windows viewer through wine's X11 windows.
linux_tests() {
  # The tree keeps the warnings setting it was made with (scripts/test.sh's), which a change would
  # rebuild it for; a new one gets this run's.
  local options=()
  [[ -f $linux_build/CMakeCache.txt ]] || options=(-DQUELLMOOR_WERROR="$werror")
  quietly "$logs/linux-configure.log" cmake --preset test "${options[@]}"
  quietly "$logs/linux-build.log" cmake --build --preset test -j "$jobs" --target \
    e2e_window_test e2e_picture_test e2e_keys_test e2e_resize_test e2e_no_shaders_test e2e_startup_failure_test \
    e2e_minimise_test e2e_small_screen_test
}

# A private X server and wine prefix; the wine server stays up for the whole check, on this display.
export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko install prompts, and no desktop entries that winemenubuilder would make in the
# user's own ~/.local/share/applications and ~/.config/menus for the installer's Start-menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# wine reads Unix file names in the locale's character set, and the accented shader folder's name is
# UTF-8, as the tree writes it: a new machine has no locale set, and in the C one wine finds no folder.
export LC_ALL=C.UTF-8
# Every wine process without address-space randomization, as under a debugger. Debian's wine has no
# wine64-preloader, which elsewhere keeps the kernel off the addresses Windows needs, so the kernel
# puts wine64's heap anywhere in the gigabyte after its image at 0x7d000000. In 2 starts of 8,125
# it landed on the page at 0x7ffe0000 where wine maps Windows' shared user data, and that process
# exited with status 1 within milliseconds, silently under WINEDEBUG=-all ("failed to map the
# shared user data: c0000018"). Unrandomized, the heap starts right after the image, 47 MiB below
# that page. The wrappers come first on PATH, for the viewer commands the end-to-end tests start too;
# the processes wine starts inherit the setting. Made once wine is installed, before its first start.
unrandomized_wine() {
  local wrappers=$build/unrandomized-wine command real
  mkdir -p "$wrappers"
  # wineboot runs wine-stable where Debian names wine so.
  for command in wine wine-stable; do
    real=$(command -v "$command") || continue
    printf '#!/bin/sh\nexec setarch %s --addr-no-randomize %s "$@"\n' "$(uname -m)" "$real" >"$wrappers/$command"
    chmod +x "$wrappers/$command"
  done
  export PATH=$wrappers:$PATH
}
# The X11 desktop the end-to-end binaries are told they run on, as tests/with-xvfb.sh starts it.
source tests/lib/desktop-session.bash
wm_state_keeper_pid=
cleanup() {
  set +e
  [[ -d $WINEPREFIX ]] && wineserver -k >/dev/null 2>&1
  [[ -n $wm_state_keeper_pid ]] && kill "$wm_state_keeper_pid" && wait "$wm_state_keeper_pid" 2>/dev/null
  stop_private_xvfb
}
trap cleanup EXIT
# A fresh prefix for every run, copied from one wineboot made once (it takes wine a quarter of a
# minute to make one, a copy well under a second).
wine_prefix() {
  unrandomized_wine
  # Without a window manager wine puts the window's corner at (4, 23): room for 1500 x 1100 and 1024 x 1200.
  start_x11_desktop 1600x1300 "$logs/xvfb.log" || fail "Xvfb did not start"
  # No window manager, but the WM_STATE one would keep, without which wine 10 takes no resize, and
  # a minimise as a task bar asks for one (e2e_minimise_test).
  python3 scripts/lib/wm-state-keeper.py 2>"$logs/wm-state-keeper.log" &
  wm_state_keeper_pid=$!
  local pristine=$build/wineprefix-pristine
  if [[ $(cat "$pristine/made-by" 2>/dev/null) != "$(wine --version)" ]]; then
    rm -rf "$pristine"
    WINEPREFIX=$pristine quietly "$logs/wineboot.log" wineboot --init
    WINEPREFIX=$pristine wineserver -w
    wine --version >"$pristine/made-by"
  fi
  rm -rf "$WINEPREFIX"
  cp -a "$pristine" "$WINEPREFIX"
  wineserver -p
  echo "wine prefix $WINEPREFIX on $DISPLAY"
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quellmoor 9'
install_dir=$WINEPREFIX/drive_c/Program\ Files/Quellmoor\ 9
start_menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Quellmoor\ 9
registry_value() {  # registry_value NAME: the value of NAME under the uninstall key, or nothing
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}
registry_number() {  # registry_number NAME: the REG_DWORD NAME under the uninstall key, in decimal, or nothing
  local hex
  hex=$(wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_DWORD *//p")
  if [[ -n $hex ]]; then echo $((hex)); fi
}
# The project's one version, as the top-level CMakeLists sets it, which the viewer, the installer and
# Apps & features all show.
project_version=$(sed -n 's/^project(Quellmoor9 VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
# Before the install and after the uninstall, the prefix's files, to compare.
files_before_install=$logs/files-before-install.txt

install() {
  (cd "$WINEPREFIX" && find drive_c | sort) >"$files_before_install"
  quietly "$logs/install.log" wine "$installer" /S
  local file
  for file in quellmoor.exe Quellmoor.vert Quellmoor.frag Uninstall.exe; do
    [[ -f $install_dir/$file ]] || fail "the installer left out C:\\Program Files\\Quellmoor 9\\$file"
  done
  [[ -f "$start_menu/Quellmoor 9.lnk" ]] || fail "no Start-menu entry $start_menu/Quellmoor 9.lnk"
  strings -a "$start_menu/Quellmoor 9.lnk" | grep -xF 'C:\Program Files\Quellmoor 9\quellmoor.exe' >/dev/null \
    || fail "the Start-menu entry does not start C:\\Program Files\\Quellmoor 9\\quellmoor.exe"
  local name
  for name in DisplayName DisplayVersion Publisher UninstallString; do
    [[ -n $(registry_value "$name") ]] || fail "no $name under $uninstall_key"
    echo "$name: $(registry_value "$name")"
  done
  [[ $(registry_value DisplayVersion) == "$project_version" ]] \
    || fail "Apps & features shows version $(registry_value DisplayVersion), not the project's $project_version"
  # Apps & features' size is EstimatedSize in KiB: the installed files', the uninstaller's among them.
  local size bytes
  size=$(registry_number EstimatedSize)
  bytes=$(find "$install_dir" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
  [[ $size == $((bytes / 1024)) ]] || fail "EstimatedSize is '$size' KiB, where the installed files take $bytes bytes"
  [[ $(registry_value InstallLocation) == 'C:\Program Files\Quellmoor 9' ]] \
    || fail "InstallLocation is '$(registry_value InstallLocation)', not C:\\Program Files\\Quellmoor 9"
  [[ $(registry_value QuietUninstallString) == '"C:\Program Files\Quellmoor 9\Uninstall.exe" /S' ]] \
    || fail "QuietUninstallString is '$(registry_value QuietUninstallString)', not the uninstaller with /S"
  for name in InstallLocation QuietUninstallString; do echo "$name: $(registry_value "$name")"; done
  echo "EstimatedSize: $size KiB, the installed files' $bytes bytes"
}

# What Windows reads of the installed viewer and of its installer before either runs: the viewer's
# application manifest and version resource, by which Task Manager and Properties name it, and the
# installer's, with its DPI awareness, all from the project's one version.
program_resources() {
  local quad=$project_version
  while [[ $quad =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; do quad+=.0; done
  local versions="version 040904b0 FileVersion: $project_version
version 040904b0 ProductName: Quellmoor 9
version 040904b0 ProductVersion: $project_version
version Translation: 0409 04b0
version fixed FileVersion: $quad
version fixed ProductVersion: $quad"
  local windows="manifest dependency: Microsoft.Windows.Common-Controls 6.0.0.0
manifest supportedOS: {1f676c76-80e1-4239-95bb-83d0f6d0da78}
manifest supportedOS: {35138b9a-5d96-4fbd-8e2d-a2440225f93a}
manifest supportedOS: {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}
manifest supportedOS: {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
  local viewer="$windows
manifest activeCodePage: UTF-8
manifest dpiAware: true/pm
manifest dpiAwareness: PerMonitorV2, PerMonitor
manifest longPathAware: true
manifest requestedExecutionLevel: asInvoker
$versions
version 040904b0 CompanyName: Quellmoor
version 040904b0 FileDescription: Quellmoor 9
version 040904b0 InternalName: quellmoor
version 040904b0 LegalCopyright: Copyright (C) Quellmoor
version 040904b0 OriginalFilename: quellmoor.exe"
  local setup="$windows
manifest dpiAware: true
manifest requestedExecutionLevel: requireAdministrator
$versions
version 040904b0 CompanyName: Quellmoor
version 040904b0 FileDescription: Quellmoor 9 Setup
version 040904b0 LegalCopyright: Copyright (C) Quellmoor
version 040904b0 OriginalFilename: $(basename "$installer")"
  local file expected
  for file in "$install_dir/quellmoor.exe" "$installer"; do
    expected=$viewer
    if [[ $file == "$installer" ]]; then expected=$setup; fi
    python3 scripts/lib/windows-resources.py "$file" >"$logs/resources-$(basename "$file").txt" \
      || fail "the resources of $file cannot be read"
    diff <(sort <<<"$expected") "$logs/resources-$(basename "$file").txt" >"$logs/resources.diff" \
      || { cat "$logs/resources.diff" >&2; fail "$(basename "$file")'s manifest or version resource is not as it should be (< wanted, > found)"; }
  done
  echo "quellmoor.exe: Quellmoor 9 $project_version ($quad), PerMonitorV2, Common Controls 6, Windows 7 to 11, UTF-8, long paths"
  echo "$(basename "$installer"): Quellmoor 9 Setup $project_version, DPI-aware, Common Controls 6, Windows 7 to 11, as administrator"
}

# Each test binary runs whole, one after another on the one display: the tests focus windows and
# type keys, and the wine server serves a single display.
run_e2e() {  # run_e2e LOG-NAME GTEST-FILTER TEST-BINARY...
  local name=$1 filter=$2 binary failed=()
  shift 2
  for binary in "$@"; do
    "$linux_build/tests/e2e/$binary" --gtest_filter="$filter" --gtest_brief=1 >"$logs/$name-$binary.log" 2>&1 \
      || { cat "$logs/$name-$binary.log" >&2; failed+=("$binary"); }
    # gtest's brief output names each failed test but gives no count of them.
    echo "$binary:" $(grep -E '^\[  (PASSED|SKIPPED) +\] [0-9]' "$logs/$name-$binary.log") \
      $(grep -c '^\[  FAILED  \] ' "$logs/$name-$binary.log" | sed -n 's/^[1-9][0-9]*$/[ FAILED ] & tests./p')
  done
  ((${#failed[@]} == 0)) || fail "failed: ${failed[*]} (logs: $logs/$name-*.log)"
}

installed_viewer='wine "C:\Program Files\Quellmoor 9\quellmoor.exe"'
# All but the layout switched on the X server while the viewer runs (setxkbmap): wine 8 keeps the
# keyboard mapping it read when it started, so the switch never reaches a Windows program under it,
# where Windows' own switch would reach it through GLFW's scan codes.
e2e() {
  QUELLMOOR_E2E_VIEWER_COMMAND=$installed_viewer \
    QUELLMOOR_E2E_NO_SHADERS_COMMAND="wine $build/tests/windows/quellmoor_no_shaders.exe" \
    QUELLMOOR_E2E_EMPTY_SHADER_DIR="Z:$build/tests/windows/empty-shader-dir" \
    run_e2e installed '-GermanLayout/*' e2e_window_test e2e_picture_test e2e_keys_test e2e_resize_test \
    e2e_no_shaders_test e2e_startup_failure_test e2e_minimise_test
}

# The same picture and a silent stderr from a viewer whose shader folder is named with accents. Then,
# with that folder empty and the viewer's stdout on a console, the console in UTF-8 while the viewer
# runs and in its own code page again after, and the sentence naming the folder, on stderr in a
# file, in the same UTF-8 bytes as on a pipe.
unicode_folder() {
  local folder="$build/tests/windows/Tést Ünïcode ß"
  QUELLMOOR_E2E_VIEWER_COMMAND="wine $build/tests/windows/quellmoor_unicode_folder.exe" \
    run_e2e unicode-folder 'DefaultPicture.ShowsTheWallsWhereTheModelProjectsThem:ViewerOutput.*' \
    e2e_picture_test e2e_window_test
  # Under wine the console's text itself cannot show it: wine's msvcrt turns the bytes into text in a
  # code page of its own before the console sees them (tests/windows/read_console.cpp).
  local out=$logs/console-utf8.out said=$logs/console-utf8.stderr
  mkdir -p "$logs/shaders-aside"
  mv "$folder/Quellmoor.vert" "$folder/Quellmoor.frag" "$logs/shaders-aside/"
  local status=0
  wine "$build/tests/windows/read_console.exe" 'Press ESC to quit, then hit any key.' \
    "$build/tests/windows/quellmoor_unicode_folder.exe" "Z:$said" >"$out" 2>&1 </dev/null || status=$?
  mv "$logs/shaders-aside/"* "$folder/"
  ((status == 0)) || { cat "$out" >&2; fail "the viewer on a console never showed its greeting (log: $out)"; }
  local before running after
  before=$(tr -d '\r' <"$out" | sed -n 's/^code page before: //p')
  running=$(tr -d '\r' <"$out" | sed -n 's/^code page while running: //p')
  after=$(tr -d '\r' <"$out" | sed -n 's/^code page after: //p')
  [[ $running == 65001 ]] || fail "on a console the viewer ran with its code page $running, not UTF-8's 65001 (log: $out)"
  [[ $after == "$before" && $before != 65001 ]] || fail "the console's code page was $before before the viewer, $after after"
  printf 'quellmoor: no shading: Z:%s/Quellmoor.vert (a UTF-8 name): cannot be opened\r\n' "$folder" >"$logs/console-utf8.wanted"
  cmp -s "$logs/console-utf8.wanted" "$said" \
    || fail "on stderr the viewer wrote other bytes than the sentence in UTF-8 (logs: $said, $logs/console-utf8.wanted)"
  echo "on a console: code page $before, $running while the viewer ran, $after after; the sentence on stderr in UTF-8"
}

# Started as Explorer starts it, from its Start-menu shortcut, the viewer has a console of its own,
# under its window and gone as it ends: a failed start and a start without shading say why in a
# message box too. Started from a Command Prompt window, whose console stays, and at a normal start,
# it shows none; with no console (the tests' pipes above) neither. A box is read from the X server as
# a window, its icon by its colours, and its text from wine's own trace of it.
shortcut='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quellmoor 9\Quellmoor 9.lnk'
box_wait=30  # s, for a box or a window to come, or a viewer to end

windows_titled() {  # windows_titled RESIZE: the windows titled "Quellmoor 9" that offer (yes) or lack (no) a resize
  local window functions offers
  for window in $(xdotool search --name '^Quellmoor 9$' 2>/dev/null); do
    # The second field of _MOTIF_WM_HINTS is what the window offers; 0x2 is a resize, which the
    # viewer's window offers and a message box does not.
    functions=$(xprop -id "$window" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/^[^=]*= 0x[0-9a-f]*, \(0x[0-9a-f]*\),.*/\1/p')
    [[ -n $functions ]] || continue
    offers=no
    if (((functions & 0x2) != 0)); then offers=yes; fi
    if [[ $offers == "$1" ]]; then echo "$window"; fi
  done
}

box_icon() {  # box_icon WINDOW PNG: error (red) or warning (orange) from the icon's colours in the window, kept in PNG, or none
  import -window "$1" "$2" 2>/dev/null && convert "$2" ppm:- | python3 -c 'import re, sys
ppm = sys.stdin.buffer.read()
header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+\d+\s", ppm)
pixels = memoryview(ppm)[header.end():]
red = orange = 0
for i in range(0, int(header[1]) * int(header[2]) * 3, 3):
    r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
    red += r > 180 and g < 90 and b < 90
    orange += r > 180 and g > 120 and b < 90
print("error" if red > 50 and orange == 0 else "warning" if orange > 50 and red == 0 else "none")'
}

# explorer_start NAME BOX TEXT STATUS [--from-command-prompt]: one start from the shortcut, in the
# environment the caller set. BOX is error, warning or none; TEXT the box's text, with \n between
# its lines; STATUS the viewer's. A viewer that runs on is ended with ESC once it draws its sky.
explorer_start() {
  local name=$1 box=$2 text=$3 status=$4 mode=${5:-}
  local out=$logs/explorer-$name.out trace=$logs/explorer-$name.trace
  WINEDEBUG=-all,trace+msgbox,+dwmapi wine "$build/tests/windows/start_as_explorer.exe" "$shortcut" $mode >"$out" 2>"$trace" &
  local starter=$! deadline=$((SECONDS + box_wait)) window= icon seen
  if [[ $box != none ]]; then
    until window=$(windows_titled no) && [[ -n $window ]]; do
      ((SECONDS < deadline)) && kill -0 "$starter" 2>/dev/null || fail "$name: no message box came (log: $out)"
      sleep 0.2
    done
    # Mapped, the box is painted a moment later.
    until icon=$(box_icon "$window" "$logs/explorer-$name-box.png") && [[ $icon != none ]]; do
      ((SECONDS < deadline)) || fail "$name: the box shows no icon"
      sleep 0.2
    done
    [[ $icon == "$box" ]] || fail "$name: the box shows the $icon icon, not the $box one (picture: $logs/explorer-$name-box.png)"
    seen=$(sed -n 's/^[0-9a-f]*:trace:msgbox:MSGBOX_OnInit L"\(.*\)"$/\1/p' "$trace")
    [[ $seen == "$text" ]] || fail "$name: the box says '$seen', not '$text'"
    kill -0 "$starter" 2>/dev/null || fail "$name: the viewer ended without waiting for its box to be closed"
    echo "$name: a box with the $box icon: $seen"
    xdotool windowfocus --sync "$window" key Return
  fi
  if ((status == 0)); then
    # Drawing its sky, the viewer is past its start-up and in its loop.
    until window=$(windows_titled yes) && [[ -n $window ]] \
      && [[ $(import -window "$window" -crop 1x1+10+10 -format '%[pixel:p{0,0}]' info: 2>/dev/null) == 'srgb(0,128,230)' ]]; do
      ((SECONDS < deadline)) && kill -0 "$starter" 2>/dev/null || fail "$name: the viewer's window never showed its sky (log: $out)"
      sleep 0.2
    done
    xdotool windowfocus --sync "$window" key Escape
  fi
  while kill -0 "$starter" 2>/dev/null; do
    [[ $box != none || -z $(windows_titled no) ]] || fail "$name: a message box came (log: $trace)"
    ((SECONDS < deadline)) || fail "$name: the viewer has not ended (log: $out)"
    sleep 0.2
  done
  local ended=0
  wait "$starter" || ended=$?
  ((ended == status)) || fail "$name: status $ended, not $status (log: $out)"
  if [[ $box == none ]]; then
    ! grep -q ':trace:msgbox:' "$trace" || fail "$name: a message box came (log: $trace)"
    echo "$name: no box, status $ended"
  else
    echo "$name: status $ended once the box was closed"
  fi
}

explorer_starts() {
  # The failed start's box says what the same start writes on stderr where that is read (in lines
  # that end as Windows' text mode ends them). With no console, that start shows no box: one would
  # keep it from ending.
  local said=$logs/explorer-failed-start.stderr status=0
  MESA_GL_VERSION_OVERRIDE=3.3 timeout "$box_wait" wine "C:\Program Files\Quellmoor 9\quellmoor.exe" \
    >/dev/null 2>"$said" </dev/null || status=$?
  ((status == 1)) || fail "on OpenGL 3.3 with its stderr on a pipe the viewer ended with $status, not 1 (log: $said)"
  MESA_GL_VERSION_OVERRIDE=3.3 explorer_start failed-start error "$(sed -z 's/\r//g; s/\n$//; s/\n/\\n/g' "$said")" 1
  MESA_GL_VERSION_OVERRIDE=3.3 explorer_start failed-start-from-command-prompt none '' 1 --from-command-prompt
  mkdir -p "$logs/shaders-aside"
  mv "$install_dir/Quellmoor.vert" "$install_dir/Quellmoor.frag" "$logs/shaders-aside/"
  explorer_start no-shading warning 'quellmoor: no shading: C:/Program Files/Quellmoor 9/Quellmoor.vert: cannot be opened' 0
  mv "$logs/shaders-aside/"* "$install_dir/"
  app_theme light
  explorer_start normal-start none '' 0
  ! asks_dark_title_bar "$logs/explorer-normal-start.trace" \
    || fail "with Windows' light app theme the viewer asked DWM for the dark title bar (log: $logs/explorer-normal-start.trace)"
  echo "normal-start: on the light app theme, no dark title bar asked for"
}

# Windows' app theme, as Settings > Personalisation > Colours sets it for the user.
app_theme() {  # app_theme light|dark
  local light=1
  if [[ $1 == dark ]]; then light=0; fi
  quietly "$logs/app-theme.log" wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
    /v AppsUseLightTheme /t REG_DWORD /d "$light" /f
}
# Whether a viewer's trace (WINEDEBUG +dwmapi) shows it asking DWM for the dark title bar:
# DwmSetWindowAttribute with DWMWA_USE_IMMERSIVE_DARK_MODE (0x14, or 0x13 before Windows 10 20H1) and
# a BOOL, which wine prints in hex. Wine only traces the call; Windows would draw the bar.
asks_dark_title_bar() {  # asks_dark_title_bar TRACE
  grep -qE ':dwmapi:DwmSetWindowAttribute \([0-9A-Fa-fx]+, (0x)?1[34], [0-9A-Fa-fx]+, (0x)?4\)' "$1"
}

# The viewer's icon, drawn by cmake/windows-icon.py, is quellmoor.exe's group icon GLFW_ICON: the one
# Apps & features shows through the uninstall entry's DisplayIcon, the Start-menu shortcut through
# its target, and GLFW gives the viewer's window, whose icons wine puts in its _NET_WM_ICON. That
# start is on the dark app theme, for the title bar the viewer asks DWM for.
icon() {
  local shown file drawn=$build/quellmoor.ico
  shown=$(registry_value DisplayIcon)
  [[ $shown == 'C:\Program Files\Quellmoor 9\quellmoor.exe' ]] || fail "the uninstall entry's DisplayIcon is '$shown', not quellmoor.exe"
  file=$WINEPREFIX/drive_c/${shown#C:\\}
  file=${file//\\//}
  wrestool -l "$file" | grep -qF -- "--type=14 --name='GLFW_ICON'" || fail "$shown has no group icon GLFW_ICON"
  # wrestool ends the .ico it rebuilds with as many zeros as the group's own resource has bytes.
  wrestool -x --type=14 --name=GLFW_ICON "$file" >"$logs/installed.ico"
  cmp -s -n "$(stat -c %s "$drawn")" "$drawn" "$logs/installed.ico" \
    || fail "the group icon in $shown is not the drawn one (logs: $logs/installed.ico, $drawn)"
  echo "DisplayIcon $shown: GLFW_ICON of $(icotool -l "$drawn" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | tr '\n' ' ')px"

  # On the dark app theme, which the viewer reads as it starts and asks DWM for the dark title bar.
  app_theme dark
  local out=$logs/icon-start.out
  WINEDEBUG=-all,+dwmapi wine "$build/tests/windows/start_as_explorer.exe" "$shortcut" >"$out" 2>&1 &
  local starter=$! deadline=$((SECONDS + box_wait)) window=
  until window=$(windows_titled yes) && [[ -n $window ]]; do
    ((SECONDS < deadline)) && kill -0 "$starter" 2>/dev/null || fail "the viewer's window never came (log: $out)"
    sleep 0.2
  done
  # A shortcut without an icon of its own shows its target's.
  local named
  named=$(tr -d '\r' <"$out" | sed -n 's/^icon: //p')
  [[ $named == ',0' ]] || fail "the Start-menu shortcut names an icon of its own: '$named'"
  until xprop -id "$window" -notype 32c _NET_WM_ICON >"$logs/net-wm-icon.txt" 2>&1 \
    && python3 scripts/lib/window-icon-check.py "$drawn" <"$logs/net-wm-icon.txt" >"$logs/net-wm-icon.log" 2>&1; do
    ((SECONDS < deadline)) || { cat "$logs/net-wm-icon.log" >&2; fail "the viewer's window does not carry its icon"; }
    sleep 0.2
  done
  cat "$logs/net-wm-icon.log"
  xdotool windowfocus --sync "$window" key Escape
  wait "$starter" || fail "the viewer started from its shortcut ended with $? (log: $out)"
  asks_dark_title_bar "$out" || fail "with Windows' dark app theme the viewer never asked DWM for the dark title bar (log: $out)"
  echo "on the dark app theme: $(grep -m1 -oE 'DwmSetWindowAttribute \(.*\)' "$out")"
  app_theme light
}

# The installed viewer on desktops at 125, 150 and 200 %, and on a screen smaller than its window.
# Windows' display scale is the user's LogPixels (desktop_dpi below says when it takes). Each runs on an X server of its own (the wine server
# serves one display): the scaled tables on a screen of 1600 x 1300 desktop units at 200 %, which
# holds the largest window of the resize table with wine's frame; the small screen as 1920 x 1080
# with a task bar's 40 pixels off its work area (_NET_WORKAREA, which wine reads once, as its first
# process on the display starts).
wine_on_screen() {  # wine_on_screen WIDTHxHEIGHT [WORK-AREA as x,y,width,height]
  wineserver -k || true
  wineserver -w
  kill "$wm_state_keeper_pid" && wait "$wm_state_keeper_pid" 2>/dev/null || true
  stop_private_xvfb
  start_x11_desktop "$1" "$logs/xvfb-$1.log" || fail "Xvfb did not start"
  if [[ -n ${2:-} ]]; then xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$2"; fi
  python3 scripts/lib/wm-state-keeper.py 2>>"$logs/wm-state-keeper.log" &
  wm_state_keeper_pid=$!
  wineserver -p
  echo "wine on $DISPLAY, a $1 screen${2:+ with the work area $2}"
}
# Then a new wine server, as Windows asks the user to sign out: wine 10's desktop process (explorer),
# which the first program on a wine server starts, reads the scale as it starts, and a program whose
# scale is not the desktop's gets a window that wine itself scales, in which the sky never shows.
desktop_dpi() {  # desktop_dpi DPI: the display scale Windows' display settings give the user
  quietly "$logs/logpixels.log" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
  wineserver -k || true
  wineserver -w
  wineserver -p
}
# The DPIs are the X11 entries' (QUELLMOOR_E2E_DPIS in tests/e2e/CMakeLists.txt), one table for both.
entry_dpis() {  # entry_dpis NAME: the DPIs of the ctest entries NAME.dpi<DPI>
  ctest --test-dir "$linux_build" -N | sed -n "s/^ *Test *#[0-9]*: ${1//./\\.}\\.dpi\([0-9]*\)\$/\1/p"
}
scaled_desktops() {
  local tables keys dpi
  tables=$(entry_dpis e2e.picture)
  keys=$(entry_dpis e2e.keys.table)
  [[ -n $tables && -n $keys ]] || fail "no e2e.picture.dpi or e2e.keys.table.dpi entries in $linux_build"
  wine_on_screen 3200x2600
  for dpi in $tables; do
    desktop_dpi "$dpi"
    QUELLMOOR_E2E_DPI=$dpi QUELLMOOR_E2E_VIEWER_COMMAND=$installed_viewer \
      run_e2e "dpi$dpi" 'DefaultPicture.*:WindowSizes/*' e2e_picture_test e2e_resize_test
  done
  # The key table does not depend on the scale: one besides 96 is enough.
  for dpi in $keys; do
    desktop_dpi "$dpi"
    QUELLMOOR_E2E_DPI=$dpi QUELLMOOR_E2E_VIEWER_COMMAND=$installed_viewer run_e2e "dpi$dpi" 'KeyTable/*' e2e_keys_test
  done
  desktop_dpi 96
}
small_screen() {
  wine_on_screen 1920x1080 0,0,1920,1040
  desktop_dpi 144
  QUELLMOOR_E2E_DPI=144 QUELLMOOR_E2E_VIEWER_COMMAND=$installed_viewer run_e2e small-screen '*' e2e_small_screen_test
  desktop_dpi 96
}

# Silently, as Apps & features would: the registered quiet uninstall. It copies itself away to be able
# to delete itself and returns at once, so the wait is for wine's processes to end. Then nothing of
# the viewer's is left: no file the install added, but the uninstaller's copy, which it leaves for
# Windows to delete as it next starts (PendingFileRenameOperations), and no registry key or value
# naming it, HKLM\Software\Quellmoor among them.
uninstall() {
  local command
  command=$(registry_value QuietUninstallString)
  [[ $command =~ ^\"([^\"]+)\"\ /S$ ]] || fail "the quiet uninstall '$command' is no uninstaller with /S"
  wineserver -k || true
  wineserver -w
  quietly "$logs/uninstall.log" wine "${BASH_REMATCH[1]}" /S
  # Read before the next wine process starts a session, which, as Windows' start does, carries out
  # the pending deletions.
  wineserver -w
  local added pending left
  added=$(cd "$WINEPREFIX" && find drive_c | sort | comm -13 "$files_before_install" -)
  pending=$(sed -n 's/^"PendingFileRenameOperations"=str(7):"\(.*\)"$/\1/p' "$WINEPREFIX/system.reg" \
    | sed 's/\\0\\0/\n/g; s/\\0/\n/g' | sed -n 's/^\\\\??\\\\C:\\\\/drive_c\\\\/p' | sed 's/\\\\/\//g' | sort)
  left=$(comm -23 <(echo "$added") <(echo "$pending") | sed '/^$/d')
  [[ -z $left ]] || fail "the uninstall left files the install added: ${left//$'\n'/ }"
  [[ ! -e $install_dir ]] || fail "left behind: $(find "$install_dir" | tr '\n' ' ')"
  [[ ! -e $start_menu ]] || fail "Start-menu entries left behind: $(find "$start_menu" | tr '\n' ' ')"
  if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall key $uninstall_key is still there"; fi
  if wine reg query 'HKLM\Software\Quellmoor' >/dev/null 2>&1; then fail "the key HKLM\\Software\\Quellmoor is still there"; fi
  wineserver -w  # the registry on disk as the last process left it
  local named
  named=$(grep -ih quellmoor "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" "$WINEPREFIX/userdef.reg" || true)
  [[ -z $named ]] || fail "the registry still names the viewer: $named"
  echo "no install folder, no Start-menu entry, no uninstall key, no HKLM\\Software\\Quellmoor, no registry entry naming it;" \
    "left for Windows to delete at its next start:" $(echo "$added" | sed '/^$/d')
}

phase packages packages
phase "GLFW for Windows" glfw
phase "installer" installer
phase "end-to-end tests for Linux" linux_tests
phase "wine prefix" wine_prefix
phase "silent install" install
phase "manifests and versions" program_resources
phase "end-to-end tests against the installed viewer" e2e
phase "shader folder with accents" unicode_folder
phase "started as Explorer starts it" explorer_starts
phase "icon, and the dark title bar" icon
phase "desktops at 125, 150 and 200 %" scaled_desktops
phase "a screen smaller than the window" small_screen
phase "silent uninstall" uninstall
echo "windows-check: ${timings[*]/%/;}"
echo "windows-check: PASS in $((SECONDS - started)) s"
