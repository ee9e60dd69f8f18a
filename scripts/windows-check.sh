#!/usr/bin/env bash
# Builds Quellmoor 9 for 64-bit Windows with mingw-w64 and checks the exe
# under wine on a private Xvfb, the way the Linux end-to-end tests check the
# native viewer: window title and size, sky and wall pixels, the console
# greeting, and ESC ending the program with exit status 0.
#
# Usage: scripts/windows-check.sh          (as root, or as a user with sudo)
#
# Everything it makes lives in build-windows/ (or $QUELLMOOR_WINDOWS_BUILD_DIR):
#   glfw-prefix/   GLFW 3.3 for Windows, built once from Debian's source package
#   wineprefix/    a private wine prefix
#   check/         logs, the screenshot and the program's console output
#   quellmoor.exe  the viewer
# Missing Debian packages are installed with apt-get; a deb-src entry for the
# machine's Debian suites is added when none exists, for `apt-get source`.
set -euo pipefail

script_start=$(date +%s.%N)
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUELLMOOR_WINDOWS_BUILD_DIR:-$repo/build-windows}
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
glfw_prefix=$build/glfw-prefix
wine_prefix=$build/wineprefix
check_dir=$build/check
jobs=$(nproc 2>/dev/null || echo 2)

title="Quellmoor 9"
want_width=1024
want_height=786
sky="0 128 230"  # glClearColor(0, 0.5, 0.9) in 8 bits

say() { printf '==> %s\n' "$*"; }
die() {
  printf 'windows-check: %s\n' "$*" >&2
  printf 'windows-check: FAIL after %s s\n' "$(elapsed)" >&2
  exit 1
}
since() { LC_ALL=C awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
elapsed() { since "$script_start"; }

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  as_root=(no_root)  # only matters if something actually has to be installed
fi
no_root() { die "not root and no sudo: cannot run $*"; }

# ---------------------------------------------------------------------------
# Debian packages
# ---------------------------------------------------------------------------
# wine's recommended libraries are listed by hand (GL, Mesa's software
# rasteriser and the X extensions winex11.drv loads), so that the install
# stays small with --no-install-recommends.
packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake make python3-glad
  dpkg-dev xz-utils
  wine wine64
  libgl1 libgl1-mesa-dri libglx-mesa0 libxrandr2 libxi6 libxcursor1 libxinerama1
  libxcomposite1 libxrender1 libxfixes3 libxxf86vm1 libxext6
  xvfb x11-utils xdotool imagemagick mesa-utils
)

apt_updated=0
apt_update_once() {
  if [[ $apt_updated -eq 0 ]]; then
    "${as_root[@]}" apt-get update -q >"$check_dir/apt-update.log" 2>&1 \
      || { cat "$check_dir/apt-update.log" >&2; die "apt-get update failed"; }
    apt_updated=1
  fi
}

is_installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}

mkdir -p "$check_dir"
rm -f "$check_dir"/quellmoor.* "$check_dir"/greeting.expected

phase_start=$(date +%s.%N)
missing=()
for p in "${packages[@]}"; do is_installed "$p" || missing+=("$p"); done
if [[ ${#missing[@]} -gt 0 ]]; then
  say "Installing ${missing[*]}"
  apt_update_once
  # env, not a prefix assignment: sudo would drop it.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" \
    >"$check_dir/apt-install.log" 2>&1 \
    || { tail -30 "$check_dir/apt-install.log" >&2; die "apt-get install failed"; }
else
  say "Debian packages: all there"
fi
install_seconds=$(since "$phase_start")

# ---------------------------------------------------------------------------
# GLFW 3.3 for Windows, from Debian's own source package, built once
# ---------------------------------------------------------------------------
deb_src_file=/etc/apt/sources.list.d/quellmoor-deb-src.sources

glfw_source_known() {
  apt-cache showsrc glfw3 2>/dev/null | grep -q '^Package: glfw3$'
}

deb_src_configured() {
  grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*\<deb-src\>)' \
    /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}

add_deb_src() {
  local tmp
  tmp=$(mktemp)
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    # The same Debian suites, components and keys, as source entries.
    sed -e 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$tmp"
  elif [[ -f /etc/apt/sources.list ]] && grep -qE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list; then
    deb_src_file=/etc/apt/sources.list.d/quellmoor-deb-src.list
    sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$tmp"
  else
    rm -f "$tmp"
    die "no Debian apt sources found to derive a deb-src entry from"
  fi
  say "Adding source entries for apt-get source: $deb_src_file"
  "${as_root[@]}" install -m 0644 "$tmp" "$deb_src_file"
  rm -f "$tmp"
}

glfw_stamp=$glfw_prefix/quellmoor-glfw.stamp
toolchain_sum=$(sha256sum "$toolchain" | cut -d' ' -f1)

phase_start=$(date +%s.%N)
if [[ -f $glfw_stamp && -f $glfw_prefix/lib/libglfw3.a && -f $glfw_prefix/lib/cmake/glfw3/glfw3Config.cmake ]] \
  && grep -qx "toolchain $toolchain_sum" "$glfw_stamp"; then
  say "GLFW for Windows: cached in $glfw_prefix ($(sed -n 's/^source //p' "$glfw_stamp"))"
else
  if ! glfw_source_known; then
    deb_src_configured || add_deb_src
    apt_updated=0
    apt_update_once
    glfw_source_known || die "apt-get knows no source package glfw3 even with deb-src entries"
  fi
  glfw_version=$(apt-cache showsrc glfw3 | sed -n 's/^Version: //p' | sort -V | tail -1)
  [[ $glfw_version == 3.3.* ]] || die "Debian's glfw3 source is $glfw_version, not GLFW 3.3"

  src_root=$build/glfw-source
  rm -rf "$src_root" "$build/glfw-build" "$glfw_prefix"
  mkdir -p "$src_root"
  # apt's download sandbox user must be able to write where it downloads.
  if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then chown _apt "$src_root"; fi
  say "Fetching Debian's glfw3 $glfw_version source"
  (cd "$src_root" && apt-get source -q "glfw3=$glfw_version") >"$check_dir/glfw-source.log" 2>&1 \
    || { cat "$check_dir/glfw-source.log" >&2; die "apt-get source glfw3 failed"; }
  glfw_src=$(find "$src_root" -mindepth 1 -maxdepth 1 -type d -name 'glfw3-*' | head -1)
  [[ -n $glfw_src && -f $glfw_src/CMakeLists.txt ]] || die "no unpacked glfw3 source in $src_root"

  say "Building GLFW $glfw_version as a static Windows library"
  {
    cmake -S "$glfw_src" -B "$build/glfw-build" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$glfw_prefix" \
      -DBUILD_SHARED_LIBS=OFF \
      -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF \
      && cmake --build "$build/glfw-build" -j "$jobs" \
      && cmake --install "$build/glfw-build"
  } >"$check_dir/glfw-build.log" 2>&1 \
    || { tail -30 "$check_dir/glfw-build.log" >&2; die "building GLFW for Windows failed"; }
  printf 'source %s\ntoolchain %s\n' "$glfw_version" "$toolchain_sum" >"$glfw_stamp"
  rm -rf "$build/glfw-build"
fi
glfw_seconds=$(since "$phase_start")

# ---------------------------------------------------------------------------
# The viewer
# ---------------------------------------------------------------------------
# wine maps Z: to the Unix root, so this is the source tree's shaders/ as the
# exe sees it.
shader_dir="Z:$repo/shaders"

phase_start=$(date +%s.%N)
say "Configuring and building quellmoor.exe in $build"
{
  cmake -S "$repo" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$glfw_prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DQUELLMOOR_BUILD_TESTS=OFF \
    -DQUELLMOOR_BUILD_BENCH=OFF \
    -DQUELLMOOR_SHADER_DIR="$shader_dir" \
    && cmake --build "$build" --target quellmoor -j "$jobs"
} >"$check_dir/build.log" 2>&1 \
  || { tail -40 "$check_dir/build.log" >&2; die "the Windows build failed (log: $check_dir/build.log)"; }
build_seconds=$(since "$phase_start")
exe=$build/quellmoor.exe
[[ -f $exe ]] || die "no $exe after the build"
warnings=$(grep -c 'warning:' "$check_dir/build.log" || true)

# ---------------------------------------------------------------------------
# Checks
# ---------------------------------------------------------------------------
passed=0
failed=0
results=()
check() {  # check NAME OK(0/1) DETAIL
  if [[ $2 -eq 0 ]]; then
    passed=$((passed + 1))
    results+=("PASS  $1: $3")
  else
    failed=$((failed + 1))
    results+=("FAIL  $1: $3")
  fi
}

dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f | tr '\n' ' ')
foreign=$(printf '%s\n' $dlls | grep -viE '^(kernel32|user32|gdi32|shell32|opengl32|msvcrt|advapi32|ole32|imm32|winmm|ucrtbase|api-ms-win-.*)\.dll$' || true)
if [[ -z $foreign ]]; then
  check "system DLLs only" 0 "$dlls"
else
  check "system DLLs only" 1 "also needs $(echo $foreign)"
fi

# ---------------------------------------------------------------------------
# A private Xvfb and wine prefix, cleaned up on exit
# ---------------------------------------------------------------------------
export WINEPREFIX=$wine_prefix
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
# The wgl channel shows the context wine asks the host's GLX for.
export WINEDEBUG=${QUELLMOOR_WINEDEBUG:--all,err+wgl,trace+wgl}

source "$repo/scripts/lib/private-xvfb.bash"
wine_pid=
cleanup() {
  set +e
  if [[ -n $wine_pid ]] && kill -0 "$wine_pid" 2>/dev/null; then kill "$wine_pid" 2>/dev/null; fi
  if [[ -d $wine_prefix ]]; then wineserver -k >/dev/null 2>&1; fi
  stop_private_xvfb
}
trap cleanup EXIT

start_private_xvfb 1280x1024 "$check_dir/xvfb.log" || die "Xvfb did not start"
say "Private Xvfb on $DISPLAY"

host_gl=$(glxinfo -B 2>/dev/null | sed -n 's/^OpenGL core profile version string: //p')
host_renderer=$(glxinfo -B 2>/dev/null | sed -n 's/^OpenGL renderer string: //p')

phase_start=$(date +%s.%N)
if [[ ! -f $wine_prefix/system.reg ]]; then
  say "Initialising the wine prefix $wine_prefix"
  rm -rf "$wine_prefix"
  WINEDEBUG=-all wineboot --init >"$check_dir/wineboot.log" 2>&1 || { cat "$check_dir/wineboot.log" >&2; die "wineboot failed"; }
  wineserver -w
fi
[[ $(readlink "$wine_prefix/dosdevices/z:") == / ]] || die "the wine prefix does not map Z: to /"
wineserver -k >/dev/null 2>&1 || true  # a server left from an earlier run would keep its old display
prefix_seconds=$(since "$phase_start")

# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------
out=$check_dir/quellmoor.stdout
err=$check_dir/quellmoor.stderr
say "Running quellmoor.exe under $(wine --version 2>/dev/null)"
run_start=$(date +%s.%N)
(cd "$build" && exec wine "$exe" >"$out" 2>"$err") &
wine_pid=$!

window=
for _ in $(seq 1 120); do
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
  [[ -n $window ]] && break
  kill -0 "$wine_pid" 2>/dev/null || break
  sleep 0.5
done
if [[ -n $window ]]; then
  check "window appears" 0 "\"$title\" is X window $window after $(since "$run_start") s"
else
  if kill -0 "$wine_pid" 2>/dev/null; then
    check "window appears" 1 "no window titled \"$title\" within 60 s"
  else
    check "window appears" 1 "the program ended before a window titled \"$title\" was seen"
  fi
fi

if [[ -n $window ]]; then
  # Let the first frames reach the screen.
  sleep 2
  if ! info=$(xwininfo -id "$window" 2>/dev/null); then
    # GLFW makes the window before the context: a context it cannot have ends the program here.
    check "window stays" 1 "window $window is gone again"
    window=
  fi
fi
if [[ -n $window ]]; then
  width=$(sed -n 's/^ *Width: //p' <<<"$info")
  height=$(sed -n 's/^ *Height: //p' <<<"$info")
  x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  parent=$(xwininfo -children -id "$window" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  if [[ $parent == "$root" ]]; then frame="no frame around it (no window manager)"; else frame="inside frame window $parent"; fi
  geometry="${width}x${height}+${x}+${y}"
  wm_name=$(xprop -id "$window" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p')
  net_wm_name=$(xprop -id "$window" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p')
  if [[ $wm_name == "$title" && $net_wm_name == "$title" ]]; then
    check "window title" 0 "WM_NAME and _NET_WM_NAME are \"$title\""
  else
    check "window title" 1 "WM_NAME \"$wm_name\", _NET_WM_NAME \"$net_wm_name\""
  fi
  if [[ $width == "$want_width" && $height == "$want_height" ]]; then
    check "window size" 0 "$geometry, $frame"
  else
    check "window size" 1 "$geometry, wanted ${want_width}x${want_height}; $frame"
  fi

  shot=$check_dir/quellmoor.png
  if /usr/bin/import -window "$window" "$shot" 2>"$check_dir/import.log" \
    && /usr/bin/convert "$shot" -depth 8 "rgb:$check_dir/quellmoor.rgb" 2>>"$check_dir/import.log"; then
    shot_size=$(/usr/bin/identify -format '%w %h' "$shot")
    # One line per check: NAME|0 or 1|DETAIL.
    while IFS='|' read -r name failed_flag detail; do
      check "$name" "$failed_flag" "$detail"
    done < <(python3 - "$check_dir/quellmoor.rgb" $shot_size $sky <<'EOF'
# The picture against the default view, as the Linux end-to-end tests see it:
# sky at the corners and edge midpoints, the walls' bounding box where the
# camera (elevation 15, azimuth 45, distance 300, vertical field 30) projects
# the walls' corners, and every wall pixel a grey.
import math
import sys

raw, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sky = tuple(int(v) for v in sys.argv[4:7])
data = open(raw, "rb").read()


def at(x, y):
    i = (y * width + x) * 3
    return tuple(data[i:i + 3])


def report(name, ok, detail):
    print(f"{name}|{0 if ok else 1}|{detail}")


if (width, height) != (1024, 786):
    report("screenshot", False, f"{width} x {height}, wanted 1024 x 786")
    sys.exit()

points = [(0, 0), (1023, 0), (0, 785), (1023, 785), (511, 0), (511, 785), (0, 392), (1023, 392), (5, 5)]
off_sky = [f"({x},{y}) is {at(x, y)}" for x, y in points if at(x, y) != sky]
report("sky colour", not off_sky,
       "; ".join(off_sky) + f", wanted {sky}" if off_sky
       else f"{sky} at the 4 corners, the 4 edge midpoints and (5,5)")

cx, cy = width // 2, height // 2
c = at(cx, cy)
report("wall at the centre", c != sky and max(c) - min(c) <= 16,
       f"pixel ({cx},{cy}) is {c}")

# Where the walls should be: lookAt from the orbiting eye to the origin, then
# a perspective of 30 degrees vertically, in double precision.
e, a = math.radians(15.0), math.radians(45.0)
eye = (300 * math.sin(a) * math.cos(e), 300 * math.sin(e), 300 * math.cos(a) * math.cos(e))
norm = lambda v: tuple(t / math.sqrt(sum(u * u for u in v)) for t in v)
cross = lambda p, q: (p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0])
dot = lambda p, q: sum(s * t for s, t in zip(p, q))
f = norm(tuple(-t for t in eye))
side = norm(cross(f, (0.0, 1.0, 0.0)))
up = cross(side, f)
half = math.tan(math.radians(30.0) / 2)
left = top = math.inf
right = bottom = -math.inf
for z0 in (7.5, -9.5):
    for z in (z0, z0 + 2.0):
        for y in (0.0, 12.0):
            for x in (-50.0, 50.0):
                d = (x - eye[0], y - eye[1], z - eye[2])
                depth = dot(f, d)
                px = (dot(side, d) / (half * width / height) / depth + 1) * 0.5 * width
                py = (1 - dot(up, d) / half / depth) * 0.5 * height
                left, right = min(left, px), max(right, px)
                top, bottom = min(top, py), max(bottom, py)
want = (max(math.ceil(left - 0.5), 0), max(math.ceil(top - 0.5), 0),
        min(math.floor(right - 0.5), width - 1), min(math.floor(bottom - 0.5), height - 1))

xs, ys, shades, coloured = [], [], {}, []
for y in range(height):
    row = data[y * width * 3:(y + 1) * width * 3]
    for x in range(width):
        p = tuple(row[3 * x:3 * x + 3])
        if p == sky:
            continue
        xs.append(x)
        ys.append(y)
        if p[0] == p[1] == p[2]:
            shades[p[0]] = shades.get(p[0], 0) + 1
        elif len(coloured) < 3:
            coloured.append(f"{p} at ({x},{y})")
if xs:
    seen = (min(xs), min(ys), max(xs), max(ys))
    worst = max(abs(s - w) for s, w in zip(seen, want))
    report("walls where the camera puts them", worst <= 3,
           f"non-sky box {seen}, modelled {want} (left, top, right, bottom), off by {worst} px at most")
    widest = max(shades, key=shades.get) if shades else None
    ok = not coloured and len(shades) >= 2 and widest is not None and 100 <= widest <= 130
    report("walls in shades of grey", ok,
           f"{len(xs)} wall pixels, {len(shades)} shades, most common {widest}"
           + (", not grey: " + "; ".join(coloured) if coloured else ""))
else:
    report("walls where the camera puts them", False, f"no wall pixel at all, modelled {want}")
EOF
    )
    rm -f "$check_dir/quellmoor.rgb"
  else
    check "screenshot" 1 "$(cat "$check_dir/import.log")"
  fi
fi

# ESC through the keyboard, the way a person quits: focus the window, then a
# real key press (XTEST).  Sent straight to the window only if that is ignored.
exit_status=
if [[ -n $window ]]; then
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  xdotool key Escape >/dev/null 2>&1 || true
  esc_sent=$(date +%s.%N)
  how="focus and key Escape"
  for i in $(seq 1 60); do
    kill -0 "$wine_pid" 2>/dev/null || break
    if [[ $i -eq 20 ]]; then
      xdotool key --window "$window" Escape >/dev/null 2>&1 || true
      how="key --window Escape (the focused key press was not taken)"
    fi
    sleep 0.5
  done
fi
if kill -0 "$wine_pid" 2>/dev/null; then
  [[ -n $window ]] && check "ESC quits" 1 "still running 30 s after ESC"
  kill "$wine_pid" 2>/dev/null || true
  wait "$wine_pid" 2>/dev/null || true
else
  exit_status=0
  wait "$wine_pid" || exit_status=$?
  if [[ -n $window ]]; then
    took=$(since "$esc_sent")
    if [[ $exit_status -eq 0 ]]; then
      check "ESC quits" 0 "exit status 0, $took s after ESC ($how)"
    else
      check "ESC quits" 1 "exit status $exit_status, $took s after ESC ($how)"
    fi
  else
    check "program runs" 1 "ended by itself with exit status $exit_status"
  fi
fi
wine_pid=

# The whole greeting, as the Linux tests want it; msvcrt's text mode ends each
# line with CRLF in a redirected stdout, as it does on Windows.
printf '%s\n' "Welcome to Quellmoor 9" "" "Use the mouse to resize the window." "" \
  "Press the right and left arrow keys to rotate the viewpoint right or left." \
  "Press the up and down arrow keys to rotate the viewpoint up or down." \
  "Press the + and - keys to zoom in or out." "" "Press ESC to quit, then hit any key." "" >"$check_dir/greeting.expected"
if grep -q $'\r$' "$out" 2>/dev/null; then line_end=CRLF; else line_end=LF; fi
if tr -d '\r' <"$out" 2>/dev/null | cmp -s - "$check_dir/greeting.expected"; then
  check "greeting on stdout" 0 "the 10 lines, \"Welcome to Quellmoor 9\" first ($line_end line ends)"
elif [[ $(head -1 "$out" 2>/dev/null | tr -d '\r') == "Welcome to Quellmoor 9" ]]; then
  check "greeting on stdout" 1 "starts with \"Welcome to Quellmoor 9\" but differs later (see $out)"
else
  check "greeting on stdout" 1 "first line is \"$(head -1 "$out" 2>/dev/null | tr -d '\r')\""
fi

# The program's own stderr, without wine's debug channels and notes.
program_stderr=$(grep -vE '^([0-9a-f]{4}:(trace|err|warn|fixme):|wine: )' "$err" || true)
if [[ -z $program_stderr ]]; then
  check "nothing on stderr" 0 "the program wrote nothing to stderr"
else
  check "nothing on stderr" 1 "$(head -3 <<<"$program_stderr" | tr '\n' ' ')"
fi

# The context: what the program asked wine for, and what GLX gave.
ctx_lines=$(grep 'X11DRV_wglCreateContextAttribsARB' "$err" || true)
attr() { sed -n "s/.*X11DRV_wglCreateContextAttribsARB $1 0x\([0-9a-f]*\)\$/\1/p" <<<"$ctx_lines" | tail -1; }
ctx_major=$(attr 0x2091)
ctx_minor=$(attr 0x2092)
ctx_profile=$(attr 0x9126)
ctx_made=$(grep -c 'X11DRV_wglCreateContextAttribsARB 0x[0-9a-f]* -> 0x[0-9a-f]*[1-9a-f]' <<<"$ctx_lines" || true)
case $ctx_profile in
  1) profile="core profile" ;;
  2) profile="compatibility profile" ;;
  "") profile="no profile bit, which WGL_ARB_create_context_profile takes as core" ;;
  *) profile="profile mask 0x$ctx_profile" ;;
esac
if [[ -n $ctx_major ]]; then
  requested="$((16#$ctx_major)).$((16#${ctx_minor:-0}))"
  if [[ $ctx_made -gt 0 && $requested == 4.5 && $exit_status == 0 ]]; then
    check "OpenGL 4.5 context" 0 "wglCreateContextAttribsARB $requested, $profile, created by GLX on ${host_renderer:-?} (core ${host_gl:-?})"
  else
    check "OpenGL 4.5 context" 1 "wglCreateContextAttribsARB $requested, $profile, created: $ctx_made; host core ${host_gl:-?}"
  fi
elif [[ $WINEDEBUG == *trace+wgl* ]]; then
  check "OpenGL 4.5 context" 1 "no wglCreateContextAttribsARB call seen; host core ${host_gl:-?}"
fi

run_seconds=$(since "$run_start")

# ---------------------------------------------------------------------------
# Summary
# ---------------------------------------------------------------------------
echo
echo "Quellmoor 9 for Windows, under $(wine --version 2>/dev/null) on Xvfb $DISPLAY"
printf '  %s\n' "${results[@]}"
if [[ -n $program_stderr ]]; then
  echo "  The program's stderr:"
  sed 's/^/    /' <<<"$program_stderr"
fi
echo "  Build warnings: $warnings; screenshot and logs: $check_dir"
echo "  Times (s): packages $install_seconds, GLFW $glfw_seconds, build $build_seconds, wine prefix $prefix_seconds, run $run_seconds"
echo "windows-check: $passed passed, $failed failed"
if [[ $failed -eq 0 ]]; then
  echo "windows-check: PASS in $(elapsed) s"
else
  echo "windows-check: FAIL in $(elapsed) s"
  exit 1
fi
