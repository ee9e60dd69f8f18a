#!/usr/bin/env bash
# The heavier reliability checks of the real viewer: the unit and GL tests built with sanitizers, GL
# validity, key and resize storms and extreme zoom (on the shipped build and on the sanitized one),
# a memcheck run, and a long run whose memory must stay flat. Each runs on both display servers where
# the test tree's GLFW has both (a private Xvfb, and a private sway for the viewer as a Wayland
# client); with an older GLFW the Wayland runs are skipped, saying why. scripts/test.sh runs the
# quick tests; CI runs this once, on the newest release, as a user.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test reliability

jobs=$(nproc)
werror=OFF
[[ ${CI:-} == true ]] && werror=ON
# The test tree has the shipped optimisation with debug information, so that memcheck can tell the
# viewer's own source lines from the driver's and gdb can find the frame loop. After scripts/test.sh
# it is built already. The sanitized tree is built here, where its tests run.
# The test tree keeps the warnings setting it was made with (scripts/test.sh's), which a change would
# rebuild it for; a new one gets this run's.
test_tree=()
[[ -f build-test/CMakeCache.txt ]] || test_tree=(-DQUELLMOOR_WERROR="$werror")
cmake --preset test "${test_tree[@]}" >/dev/null
cmake --preset sanitize -DQUELLMOOR_WERROR="$werror" >/dev/null
cmake --build --preset test --parallel "$jobs"
cmake --build --preset sanitize --parallel "$jobs" --target quellmoor quellmoor_unit_and_gl_tests \
  >build-sanitize/build.log 2>&1 || { cat build-sanitize/build.log >&2; exit 1; }

output=$PWD/build-test/reliability-output
rm -rf "$output"
mkdir -p "$output"
passed=0
skipped=0
failed=0
since= # a command that began before its check (finished below) sets when, for the check's time
check() {
  local name=$1
  shift
  echo "=== $name"
  local started=$SECONDS
  since=
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name: passed in $((SECONDS - ${since:-$started})) s"
  else
    failed=$((failed + 1))
    echo "=== $name: FAILED after $((SECONDS - ${since:-$started})) s"
  fi
}

# Why the test tree has no Wayland entries, as its configure left it (tests/CMakeLists.txt), or
# nothing where it has them.
wayland_skip_reason=$(cat build-test/wayland-left-out.txt 2>/dev/null || true)

# on_servers <name> <command...>: the check once per display server, as "<name>, X11" and
# "<name>, Wayland", the command seeing server=x11 or wayland; each command picks the entries or the
# wrapper of that server, which tells the harness its desktop. The Wayland run is skipped, saying
# why, where the tree cannot run it.
on_servers() {
  local name=$1
  shift
  check "$name, X11" on_server x11 "$@"
  if [[ -n $wayland_skip_reason ]]; then
    skipped=$((skipped + 1))
    echo "=== $name, Wayland: skipped: $wayland_skip_reason"
  else
    check "$name, Wayland" on_server wayland "$@"
  fi
}
on_server() {
  local server=$1 # seen by the command, which runs in this shell: a long run waits for its own job
  shift
  "$@"
}
# The storm entries of one server, from a test preset: each entry starts its own server.
storm_entries() {
  local preset=$1
  if [[ $server == wayland ]]; then
    ctest --preset "$preset" --parallel "$jobs" -R '^reliability\.wayland\.'
  else
    ctest --preset "$preset" --parallel "$jobs" -E '^reliability\.wayland\.'
  fi
}

# both_at_once NAME COMMAND...: on_servers NAME COMMAND, both servers' runs started together, each in
# the background with its output kept and shown as its check ends.
declare -A runs=() began=()
both_at_once() {
  local name=$1 key=${1// /-}
  shift
  started "$key" x11 "$@"
  [[ -n $wayland_skip_reason ]] || started "$key" wayland "$@"
  on_servers "$name" finished "$key"
}
started() {  # started KEY SERVER COMMAND...
  local key=$1 server=$2
  shift 2
  on_server "$server" "$@" >"$output/$key-$server.txt" 2>&1 &
  runs[$key-$server]=$!
  began[$key-$server]=$SECONDS
}
finished() {  # finished KEY: on_server's command for a run started above
  local status=0
  wait "${runs[$1-$server]}" || status=$?
  since=${began[$1-$server]}
  cat "$output/$1-$server.txt"
  return "$status"
}

# memcheck of the shipped viewer (built with -g), one ctest entry per server.
memcheck_entry() {
  if [[ $server == wayland ]]; then
    ctest --preset memcheck -R '\.wayland$'
  else
    ctest --preset memcheck -E '\.wayland$'
  fi
}
long_run() {
  if [[ $server == wayland ]]; then
    tests/with-sway.sh tests/reliability/long_run.py --wayland --viewer build-test/quellmoor \
      --session build-test/tests/support/quellmoor_viewer_session --output "$output/long-run-wayland"
  else
    tests/with-xvfb.sh tests/reliability/long_run.py --viewer build-test/quellmoor \
      --session build-test/tests/support/quellmoor_viewer_session --output "$output/long-run"
  fi
}

# The GL fixture keeps the driver loaded to the end, so what it holds stays reachable; only what Mesa
# 25 itself loses is suppressed (tests/sanitizer-suppressions/lsan.supp). The sanitizers' options are
# the preset's.
check "unit and GL tests, built with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer" \
  ctest --preset sanitize --parallel "$jobs"
# Each validity entry starts its own display server and judges the calls sent, not how fast.
check "GL validity" ctest --preset validity --parallel "$jobs"
on_servers "storms, shipped viewer" storm_entries storm
# The driver is unloaded by glfwTerminate before LeakSanitizer looks, which turns what it still
# holds into leaks of unknown modules: leaks are memcheck's to find, here ASan and UBSan stop the
# viewer at the first bad access or undefined operation (the preset's options).
on_servers "storms, viewer built with AddressSanitizer and UndefinedBehaviorSanitizer" storm_entries storm-sanitized
# memcheck and the long run judge each its own viewer's memory, which the other server's load does
# not change: both servers' runs go at once. One after the other, on 2 cores, the memchecks took
# 80 s and the long runs 2 min 24 s of the run.
both_at_once memcheck memcheck_entry
both_at_once "long run" long_run

echo "reliability: $passed passed, $skipped skipped, $failed failed"
((failed == 0))
