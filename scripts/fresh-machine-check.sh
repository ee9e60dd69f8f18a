#!/usr/bin/env bash
# The README's promise on brand-new machines, checked: in fresh minimal roots of each Debian release
# (made by mmdebstrap), scripts/run.sh and then scripts/test.sh pass, as a user with sudo and as root.
# CI runs it every time.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/fresh-machine-check.sh          (as root, or as a user with sudo)

For each Debian release, and for each pass of it, makes a brand-new minimal root with mmdebstrap,
puts a clean git clone of this repository in it, and runs the README's two commands there, in the
README's order and with nothing before them:

  "user", an ordinary user with sudo        scripts/run.sh, then scripts/test.sh, then run.sh's
  (sudo asks no password):                  headless screenshot is checked against the model of the
                                            default view (tests/e2e/screenshot_check.cpp)
  root, on a root that has no sudo at all,  scripts/run.sh, then scripts/test.sh -L unit, then the
  as containers and CI runners are:         Debian package is built, linted, installed, run and
                                            purged (scripts/package-check.sh)

Every step runs with CI=true, as CI has it (warnings are errors). The suite runs once per release,
in its first pass, and a later pass's test.sh installs and checks all the same as its account and
builds and runs the unit layer alone, and then checks the Debian package (scripts/package-check.sh),
beside the first pass's suite. The newest release's first pass, a user's unless FRESH_PASSES
says otherwise, then runs the heavier checks (scripts/reliability.sh, scripts/windows-check.sh, and
the entries under GNOME's and KDE's compositors, scripts/desktops.sh gnome kde, which only a GLFW
that speaks Wayland has): as a user, as people run them. Every pass has a root of its own, so that none
leans on what another installed or built. The check fails if any pass fails; a failed pass does not
stop the others. A release's later passes run beside its first, their output shown as they end:
they install and build, which the first pass's installs, a package at a time, leave a core for.
On a machine of 4 cores or more the releases run at the same time as well, each on its share of
the processors, each one's output shown as it ends.

Every ctest entry's result line, and the phase lines of the heavier checks, are shown as they
come; the rest of each step's output is in its log. Last come the closing lines of each step's
last ctest run, as ctest printed them.

Only committed work is checked: the clone is of HEAD (or of FRESH_REF), so uncommitted changes
in this checkout are NOT included.

Environment:
  FRESH_REF=<ref>           the commit, branch or tag to check (default HEAD of this checkout)
  FRESH_RELEASES=<list>     the Debian releases, oldest first (default "bookworm trixie"); a new
                            Debian is one more word
  FRESH_PASSES=<list>       the passes of each release, of "user root" (default both, in that order)
  FRESH_EXTRAS=<list>       the heavier checks of the first pass of the newest release, of
                            "reliability windows desktops bench" (default "reliability windows
                            desktops"; empty for none)
  FRESH_WORKDIR=<dir>       where the roots are made (default /var/tmp/quellmoor-fresh)
  FRESH_KEEP=1              keep the used roots afterwards (their path is printed), for a look inside
  FRESH_CACHE=<dir>         where GLFW for Windows is kept between runs (default
                            /var/cache/quellmoor-fresh)
  FRESH_PARALLEL=0|1        the releases one after another, or at once (default: at once on 4 cores
                            or more)

Each root gets this machine's apt sources, with this machine's release renamed to the root's
(the Debian entries only: one-line and deb822 files, as they are named here), its apt.conf.d
settings (the mirror may refuse a client configured otherwise), /etc/hosts and resolv.conf.
Nothing else is carried in but GLFW for Windows, built by the Windows check under a key of what
built it (scripts/windows-check.sh), which is kept between runs in /var/cache/quellmoor-fresh/.
Logs and the screenshots go to build-fresh/ in this checkout. Every step has a time limit and
says how long it took; on failure its last 60 lines are printed; a table of all steps ends it.

mmdebstrap makes each root in a mount and pid namespace of its own and runs the steps as its
customize hooks, so that whatever it mounted vanishes with it, even after a timeout or Ctrl-C.
Each step in a root runs chrooted in pid and IPC namespaces of its own, with its own /proc and
/dev/shm: whatever it started ends with it, and is named. The roots share this machine's network
(the mirror) and kernel. What a real new machine may do otherwise: packages' services are not
started (policy-rc.d); there is no display, GPU or init system.
Needs root, network to the mirror, and about 6 GB free under the work directory.
EOF
}

# Time limits, in seconds. Measured on 2 cores of a busy shared machine: a root 10-27 s, run.sh
# 23-50 s, test.sh 3-4 min (Debian 12) and 5-6 min (Debian 13), reliability.sh about 5 min on Debian
# 13, windows-check.sh 1-2 min; a pass 3.5-6.5 min, the newest release's last one about 12. The
# limits leave room for a slow mirror or machine without letting one hang eat CI's time.
limit_deps=600
limit_root=900
limit_prepare=300
limit_run=900
limit_test=1800
limit_check=120
limit_package=600
# desktops: the end-to-end entries under GNOME's and KDE's own compositors, which need GLFW 3.4 (the
# newest release, where the extras run).
declare -A extra_script=([reliability]=scripts/reliability.sh [windows]=scripts/windows-check.sh [bench]=scripts/bench.sh
  [desktops]="scripts/desktops.sh gnome kde")
declare -A extra_limit=([reliability]=1800 [windows]=1800 [bench]=1200 [desktops]=1500)

# Progress goes to descriptor 3, the check's own output: mmdebstrap sends its hooks' output to its log.
say() { printf '%s\n' "$*" >&3; }
fail() {
  printf 'fresh-machine-check: %s\n' "$*" >&2
  exit 1
}

duration() {
  local s=$1
  if ((s >= 60)); then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# For a hook, which mmdebstrap runs with sh: one word, whatever it holds.
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# ------------------------------------------------------------------------------------------------
# The apt sources of a root: scripts/lib/debian-sources.bash.
# shellcheck source=lib/debian-sources.bash
source "$(dirname "${BASH_SOURCE[0]}")/lib/debian-sources.bash"

# stage_apt DIR RELEASE: the /etc/apt of a root of RELEASE (this machine's Debian sources renamed,
# and apt.conf.d), put in by mmdebstrap before it runs apt.
stage_apt() {
  local dir=$1 release=$2
  cp -a /etc/apt/apt.conf.d "$dir/"
  debian_sources_for "$release" "$dir" || fail "no apt sources for the $release root"
}

# ------------------------------------------------------------------------------------------------
# What runs under a time limit, in a process of its own: `fresh-machine-check.sh --run <function> ...`

# A clean clone of one commit, with no remote: the root cannot reach this checkout anyway.
clone_commit() {
  local repo=$1 commit=$2 destination=$3
  git clone --quiet --no-hardlinks --no-checkout "$repo" "$destination"
  git -C "$destination" checkout --quiet --detach "$commit" 2>/dev/null || {
    git -C "$destination" fetch --quiet "$repo" "$commit"
    git -C "$destination" checkout --quiet --detach "$commit"
  }
  git -C "$destination" remote remove origin
  git -C "$destination" log -1 --format='%h %s'
}

# place_clone ROOT CLONE HOME ACCOUNT: the clone as HOME/quellmoor in the root, owned by ACCOUNT.
place_clone() {
  local root=$1 clone=$2 home=$3 account=$4
  cp -a "$clone" "$root$home/quellmoor"
  chroot "$root" chown -R "$account:" "$home/quellmoor"
}

# take_screenshot ROOT HOME COPY: run.sh's screenshot, for a person to look at (COPY) and for the
# model check in the root (/tmp/run-screenshot.png).
take_screenshot() {
  local root=$1 home=$2 copy=$3 screenshot="$1$2/quellmoor/build/screenshot.png"
  [[ -f $screenshot ]] || { echo "scripts/run.sh left no build/screenshot.png" >&2; return 1; }
  cp "$screenshot" "$copy"
  install -m 644 "$screenshot" "$root/tmp/run-screenshot.png"
}

# carry_glfw_in ROOT HOME ACCOUNT, carry_glfw_out ROOT HOME: GLFW for Windows, which the Windows
# check builds under a key of what built it and keeps in the account's cache, from this machine's
# cache into the root's and back, so that a new root builds it only when the key is new.
carry_glfw_in() {
  local root=$1 home=$2 account=$3
  mkdir -p "$cache/glfw-windows" "$root$home/.cache/quellmoor"
  cp -a "$cache/glfw-windows" "$root$home/.cache/quellmoor/"
  chroot "$root" chown -R "$account:" "$home/.cache"
  ls "$cache/glfw-windows"
}
carry_glfw_out() {
  local root=$1 home=$2 kept
  for kept in "$root$home/.cache/quellmoor/glfw-windows"/*; do
    [[ -d $kept && $kept != *.partial && ! -e $cache/glfw-windows/${kept##*/} ]] || continue
    cp -a --no-preserve=ownership "$kept" "$cache/glfw-windows/"
    echo "kept ${kept##*/}"
  done
}

# Runs a shell command in the root as `account`, in a login shell as a person would have it. It is
# the first process of a pid namespace (and of a mount namespace with the step's own /proc) made
# by the caller: every process started inside ends when it does.
inside() {
  local root=$1 account=$2 command=$3 status=0 pid cmdline leftover=()
  mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
  env -i TERM=dumb /usr/sbin/chroot "$root" /usr/sbin/runuser --login "$account" --command "$command" || status=$?

  # Whatever is still running dies with this shell. Say what.
  for pid in "$root"/proc/[0-9]*; do
    pid=${pid##*/}
    ((pid == 1)) && continue
    cmdline=$(tr '\0' ' ' <"$root/proc/$pid/cmdline" 2>/dev/null) || continue
    [[ -n $cmdline ]] && leftover+=("$pid: $cmdline")
  done
  if ((${#leftover[@]})); then
    echo "fresh-machine-check: still running when the command ended, ended now:" >&2
    printf '  %s\n' "${leftover[@]}" >&2
  fi
  return "$status"
}

# The log of the next step, numbered in order.
log_for() {
  printf '%s/%02d-%s.log' "$logs" $(($(wc -l <"$state") + 1)) "$(printf '%s' "$1" | tr -cs 'A-Za-z0-9.' '-')"
}

# What of a step's output is shown as it comes: ctest's line for each entry, its closing lines and
# the list of what failed, and the heavier checks' phase lines ("=== name").
shown_lines='^ *[0-9]+/[0-9]+ Test +#[0-9]+: |^[0-9]+% tests passed|^Total Test time|^The following tests FAILED|^[[:space:]]+[0-9]+ - .* \(|^=== '

# step LIMIT NAME COMMAND...: runs COMMAND with its output in a log, under a time limit, says what
# it runs, shows the lines above as they come, how long it took and, on failure, how it ended;
# notes the result for the summary.
step() {
  local limit=$1 name=$2 log status=0 start elapsed pid shower
  shift 2
  log=$(log_for "$name")
  say "==> $name (limit $(duration "$limit"))"
  say "    $ ${step_command:-$*}"
  start=$SECONDS
  : >"$log"
  timeout --kill-after=10 "$limit" "$@" </dev/null >"$log" 2>&1 &
  pid=$!
  main_step=$pid
  # tail ends once the step has and it has read the log to its end.
  tail -n +1 -f --pid="$pid" "$log" | grep --line-buffered -E "$shown_lines" >&3 &
  shower=$!
  wait "$pid" || status=$?
  main_step=
  wait "$shower" || true
  elapsed=$((SECONDS - start))
  if grep -q '^fresh-machine-check: still running' "$log"; then
    say "    note: processes were still running when it ended (ended now; see $log)"
  fi
  if ((status == 0)); then
    say "    ok, $(duration "$elapsed")"
    printf '%s\t%s\tok\t%s\n' "$name" "$elapsed" "$log" >>"$state"
    return 0
  fi
  if ((status == 124 || status == 137)); then
    say "    FAILED: ran out of its time limit ($(duration "$limit")) and was ended"
  else
    say "    FAILED with status $status after $(duration "$elapsed")"
  fi
  printf '%s\t%s\tFAILED\t%s\n' "$name" "$elapsed" "$log" >>"$state"
  say "    the last 60 lines of $log:"
  tail -n 60 "$log" | sed 's/^/    | /' >&3
  return 1
}

# The hooks of a pass: `fresh-machine-check.sh --hook <function> ARGS... ROOT`, run by mmdebstrap.

# hook_created ROOT NAME: the root is made; its time is from the start of the pass.
hook_created() {
  local elapsed=$(($(date +%s) - FRESH_PASS_START))
  say "    ok, $(duration "$elapsed")"
  printf '%s\t%s\tok\n' "$2" "$elapsed" >>"$state"
  touch "$FRESH_CREATED"
}

# hook_in_root ROOT LIMIT NAME ACCOUNT COMMAND: a step that runs COMMAND in the root (see inside()).
hook_in_root() {
  local root=$1 limit=$2 name=$3 account=$4 command=$5
  step_command="(in the fresh root, as $account) $command" \
    step "$limit" "$name" unshare --pid --fork --kill-child --ipc --mount-proc="$root/proc" -- \
    bash "$self" --run inside "$root" "$account" "$command"
}

# hook_step ROOT LIMIT NAME FUNCTION ARGS...: a step that runs FUNCTION ROOT ARGS... out of the root.
hook_step() {
  local root=$1 limit=$2 name=$3 function=$4
  shift 4
  step_command="$function <root> $*" step "$limit" "$name" bash "$self" --run "$function" "$root" "$@"
}

self=$(realpath "$0")
case ${1:-} in
  --run)
    shift
    "$@"
    exit
    ;;
  --hook)
    shift
    root=${*: -1}
    function=$1
    set -- "${@:2:$#-2}"
    "$function" "$root" "$@"
    exit
    ;;
  -h | --help)
    usage
    exit 0
    ;;
  "") ;;
  *)
    usage >&2
    exit 2
    ;;
esac

# ------------------------------------------------------------------------------------------------
# The check

repo=$(cd "$(dirname "$self")/.." && pwd)
if ((EUID != 0)); then
  exec sudo --preserve-env=FRESH_REF,FRESH_RELEASES,FRESH_PASSES,FRESH_EXTRAS,FRESH_WORKDIR,FRESH_KEEP,FRESH_PARALLEL,FRESH_CACHE \
    "$self" "$@"
fi
exec 3>&1

ref=${FRESH_REF:-HEAD}
read -ra releases <<<"${FRESH_RELEASES:-bookworm trixie}"
read -ra passes <<<"${FRESH_PASSES:-user root}"
read -ra extras <<<"${FRESH_EXTRAS-reliability windows desktops}"
parent=${FRESH_WORKDIR:-/var/tmp/quellmoor-fresh}
export cache=${FRESH_CACHE:-/var/cache/quellmoor-fresh}
((${#releases[@]})) || fail "FRESH_RELEASES: no release"
((${#passes[@]})) || fail "FRESH_PASSES: no pass"
for pass in "${passes[@]}"; do
  [[ $pass == user || $pass == root ]] || fail "FRESH_PASSES: unknown pass '$pass' (user, root)"
done
for extra in "${extras[@]}"; do
  [[ -n ${extra_script[$extra]+set} ]] || fail "FRESH_EXTRAS: unknown check '$extra' (${!extra_script[*]})"
done

# What the hooks, which mmdebstrap starts, need of this run. mmdebstrap keeps the environment.
export logs=$repo/build-fresh
export state=$logs/steps.tsv # "name<TAB>seconds<TAB>result" for the summary, one line a step
export self
main_step=  # the running step's timeout process, which leads the step's process group
pass_group= # the running pass's timeout process, which leads the pass's process group
work=       # this run's roots

# The steps of the check and of each release, in order ("name<TAB>seconds<TAB>result<TAB>log").
step_lists() {
  local release pass
  for release in "${releases[@]}"; do
    for pass in "${passes[@]}"; do
      [[ -f $logs/steps-$release-$pass.tsv ]] && cat "$logs/steps-$release-$pass.tsv"
    done
  done
}

summary() {
  local name seconds result log
  say ""
  say "Steps:"
  while IFS=$'\t' read -r name seconds result log; do
    printf '  %-58s %12s  %s\n' "$name" "$(duration "$seconds")" "$result" >&3
  done < <(cat "$state"; step_lists)
  printf '  %-58s %12s\n' "total" "$(duration "$SECONDS")" >&3
}

# The closing lines of each step's last ctest run, as ctest printed them, the last step's last.
closing_lines() {
  local name seconds result log
  while IFS=$'\t' read -r name seconds result log; do
    [[ -n $log && -f $log ]] && grep -qE '^[0-9]+% tests passed' "$log" || continue
    say ""
    say "$name:"
    grep -E '^[0-9]+% tests passed|^Total Test time' "$log" | tail -n 2 >&3
  done < <(step_lists)
}

# end_processes [ROOTS]: ends every process of the running pass or step and whatever runs in a root
# whose path starts with ROOTS (by default all of this run's), so that the roots can go. The namespaces make the
# mounts vanish with their processes; --one-file-system keeps rm out of anything still mounted.
end_processes() {
  local roots=${1:-$work} group pid root
  for group in "$main_step" "$pass_group"; do
    [[ -n $group ]] || continue
    kill -KILL -- "-$group" 2>/dev/null || kill -KILL "$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
  done
  [[ -n $roots ]] || return 0
  for _ in {1..20}; do
    local found=0
    for pid in /proc/[0-9]*; do
      root=$(readlink "$pid/root" 2>/dev/null) || continue
      [[ $root == "$roots"* ]] || continue
      found=1
      kill -KILL "${pid#/proc/}" 2>/dev/null || true
    done
    ((found)) || return 0
    sleep 0.5
  done
}

remove_root() {
  local root=$1
  if grep -qF " $root" /proc/self/mountinfo; then
    say "fresh-machine-check: mounts left under $root; not removing it"
    return 1
  fi
  rm -rf --one-file-system "$root"
}

release_jobs=() # the releases' jobs, where they run at once
pass_jobs=()    # the later passes' jobs of the release running here
cleanup() {
  stop_jobs "${release_jobs[@]}" "${pass_jobs[@]}"
  end_processes
  [[ -n $work && -d $work ]] || return 0
  if [[ -n ${FRESH_KEEP:-} ]]; then
    touch "$work/kept" # not a killed run's, for a later run to remove
    say "The roots are kept in $work (remove with: rm -rf --one-file-system $work)"
    return 0
  fi
  remove_root "$work" || true
}
trap cleanup EXIT
trap 'say "fresh-machine-check: interrupted"; exit 130' INT
trap 'say "fresh-machine-check: terminated"; exit 143' TERM HUP

# hook FUNCTION ARGS...: a customize hook that runs FUNCTION with the root's path last.
hook() {
  local word line
  line=$(quote bash)' '$(quote "$self")' --hook'
  for word in "$@"; do line+=" $(quote "$word")"; done
  # shellcheck disable=SC2016 # "$1" is for sh, where mmdebstrap gives it the root's path
  printf '%s "$1"' "$line"
}

# run_pass RELEASE ACCOUNT SUITE EXTRA...: one pass on a brand-new root of its own, all its steps as
# mmdebstrap's customize hooks; SUITE is "whole", or "unit" for the unit layer alone. Returns
# non-zero if any step failed.
run_pass() {
  local release=$1 account=$2 suite=$3 extra home ci='CI=true ' status=0 start log test_arguments='' checks=()
  shift 3
  local name="$release $account" root=$work/$release-$account options=() hooks=()
  export FRESH_CREATED=$work/$release-$account.created
  if [[ $account == root ]]; then
    home=/root
  else
    home=/home/$account
    # sudo as a Debian user with sudo has it; without a password, as CI cannot type one.
    options+=(--include=sudo)
    hooks+=(--customize-hook="$(hook hook_in_root "$limit_prepare" "$name: an ordinary user in the sudo group" root \
      "useradd --create-home --shell /bin/bash --groups sudo $account \
&& echo '$account ALL=(ALL:ALL) NOPASSWD: ALL' >/etc/sudoers.d/$account && chmod 440 /etc/sudoers.d/$account")")
  fi
  # The model check needs the harness, which the unit layer's build leaves out.
  if [[ $suite == unit ]]; then
    test_arguments=' -L unit'
    # The package once per release, in the later pass, which runs beside the release's first, whose
    # suite takes far longer: what it adds, a build of the viewer and of the model check, lintian and
    # the install, is off the release's longest path.
    checks=(--customize-hook="$(hook hook_in_root "$limit_package" "$name: ${ci}scripts/package-check.sh" "$account" \
      "cd ~/quellmoor && ${ci}scripts/package-check.sh")")
  else
    checks=(--customize-hook="$(hook hook_in_root "$limit_check" "$name: run.sh's screenshot against the model" "$account" \
      "cd ~/quellmoor && build-test/tests/e2e/e2e_screenshot_check /tmp/run-screenshot.png")")
  fi
  hooks=(--setup-hook="sync-in $work/apt-$release /etc/apt" --setup-hook="copy-in /etc/hosts /etc"
    --customize-hook="$(hook hook_created "$name: brand-new root")"
    "${hooks[@]}"
    --customize-hook="$(hook hook_step "$limit_prepare" "$name: the clone into $home/quellmoor" place_clone "$work/clone" "$home" "$account")"
    --customize-hook="$(hook hook_in_root "$limit_run" "$name: ${ci}scripts/run.sh" "$account" "cd ~/quellmoor && ${ci}scripts/run.sh")"
    --customize-hook="$(hook hook_step 60 "$name: run.sh's screenshot" take_screenshot "$home" "$logs/screenshot-$release-$account.png")"
    --customize-hook="$(hook hook_in_root "$limit_test" "$name: ${ci}scripts/test.sh$test_arguments" "$account" \
      "cd ~/quellmoor && ${ci}scripts/test.sh$test_arguments")"
    "${checks[@]}")
  for extra in "$@"; do
    [[ $extra == windows ]] && hooks+=(--customize-hook="$(hook hook_step "$limit_prepare" "$name: GLFW for Windows from the cache" \
      carry_glfw_in "$home" "$account")")
    hooks+=(--customize-hook="$(hook hook_in_root "${extra_limit[$extra]}" "$name: ${ci}${extra_script[$extra]}" "$account" \
      "cd ~/quellmoor && ${ci}${extra_script[$extra]}")")
    [[ $extra == windows ]] && hooks+=(--customize-hook="$(hook hook_step "$limit_prepare" "$name: GLFW for Windows into the cache" \
      carry_glfw_out "$home")")
  done

  log=$(log_for "$name mmdebstrap")
  say ""
  say "==> $name: brand-new root (limit $(duration "$limit_root"))"
  say "    $ mmdebstrap --mode=root --variant=minbase ${options[*]:+${options[*]} }$release <root>, with this machine's apt sources and settings"
  export FRESH_PASS_START
  FRESH_PASS_START=$(date +%s)
  start=$SECONDS
  # The pass's limit is that of its steps together, for mmdebstrap's own work after the hooks.
  local limit=$((limit_root + limit_prepare * 4 + limit_run + 60 + limit_test + limit_check + limit_package))
  for extra in "$@"; do limit=$((limit + extra_limit[$extra])); done
  timeout --kill-after=10 "$limit" unshare --mount --pid --fork --kill-child -- \
    mmdebstrap --mode=root --variant=minbase "${options[@]}" --logfile="$log" "${hooks[@]}" \
    "$release" "$root" "$work/no-mirror.list" </dev/null &
  pass_group=$!
  # The root's making has its own limit: its end is the first hook.
  while [[ ! -e $FRESH_CREATED ]] && kill -0 "$pass_group" 2>/dev/null; do
    if ((SECONDS - start >= limit_root)); then
      say "    FAILED: ran out of its time limit ($(duration "$limit_root")) and was ended"
      end_processes "$root"
      break
    fi
    sleep 1
  done
  wait "$pass_group" 2>/dev/null || status=$?
  pass_group=
  if ((status != 0)); then
    if [[ ! -e $FRESH_CREATED ]]; then
      printf '%s\t%s\tFAILED\n' "$name: brand-new root" $((SECONDS - start)) >>"$state"
    fi
    if [[ $(tail -n 1 "$state" | cut -f3) != FAILED ]] || [[ ! -e $FRESH_CREATED ]]; then
      say "    FAILED: mmdebstrap ended with status $status; the last 60 lines of $log:"
      tail -n 60 "$log" | sed 's/^/    | /' >&3
    fi
  fi
  printf '%s\t%s\t%s\n' "$name: the whole pass" $((SECONDS - start)) "$( ((status == 0)) && echo ok || echo FAILED)" >>"$state"
  end_processes "$root"
  [[ -n ${FRESH_KEEP:-} ]] || remove_root "$root" || true
  return "$status"
}

rm -rf "$logs"
mkdir -p "$logs" "$parent"
: >"$state"

commit=$(git -C "$repo" rev-parse --verify --quiet "$ref^{commit}") || fail "FRESH_REF: no commit '$ref'"
say "Fresh-machine check of $(git -C "$repo" log -1 --format='%h %s' "$commit")"
say "Debian ${releases[*]}, passes ${passes[*]} each, on $(nproc) cores; logs in $logs"
say ""

step "$limit_deps" "the project's packages for this check" "$repo/scripts/install-deps.sh" fresh || {
  summary
  exit 1
}

# Roots of runs that were killed outright, which no trap could remove.
for old in "$parent"/work.*; do
  [[ -d $old && ! -e $old/kept ]] || continue
  owner=$(cat "$old/owner" 2>/dev/null || true)
  [[ -n $owner ]] && kill -0 "$owner" 2>/dev/null && continue
  remove_root "$old" || true
done
work=$(mktemp -d "$parent/work.XXXXXX")
chmod 755 "$work" # apt's download user (_apt) reaches the roots through it
echo $$ >"$work/owner"
: >"$work/no-mirror.list" # the sources come in by the setup hook, under this machine's names
for release in "${releases[@]}"; do
  stage_apt "$work/apt-$release" "$release"
done

step 300 "clean clone of $ref" bash "$self" --run clone_commit "$repo" "$commit" "$work/clone" || {
  summary
  exit 1
}

# noted_pass RELEASE PASS SUITE EXTRA...: run_pass with the pass's own list of steps; a failed pass's
# name goes to $work/failed.
noted_pass() {
  local -x state=$logs/steps-$1-$2.tsv
  : >"$state"
  run_pass "$@" || echo "$1 $2" >>"$work/failed"
}

# stop_jobs PIDS...: ends those jobs, each of which ends what it runs first (its TERM trap).
stop_jobs() {
  local job
  for job in "$@"; do kill -TERM "$job" 2>/dev/null || true; done
  for job in "$@"; do wait "$job" 2>/dev/null || true; done
}

# run_release RELEASE: its first pass with the suite (and, on the newest release, the heavier checks
# after it), and beside it the later passes with the unit layer, each in a job of its own whose
# progress is shown once the first pass has ended.
run_release() {
  local release=$1 i these_extras=()
  [[ $release == "${releases[-1]}" ]] && these_extras=("${extras[@]}")
  for ((i = 1; i < ${#passes[@]}; i++)); do
    (
      trap 'end_processes "$work/$release-${passes[i]}"; exit 143' TERM
      exec 3>"$logs/progress-$release-${passes[i]}.txt"
      noted_pass "$release" "${passes[i]}" unit
    ) &
    pass_jobs+=($!)
  done
  noted_pass "$release" "${passes[0]}" whole "${these_extras[@]}"
  for ((i = 1; i < ${#passes[@]}; i++)); do
    wait "${pass_jobs[i - 1]}" || true
    cat "$logs/progress-$release-${passes[i]}.txt" >&3
  done
  pass_jobs=()
}

: >"$work/failed"
# share_of_cpus I N: the I-th of N shares of the processors this check may use, as taskset lists
# them, the last share taking what does not divide. A release then builds and runs its entries as on
# a machine of its own: on all of them, each would run as many entries at once as the machine has
# cores.
share_of_cpus() {
  local i=$1 n=$2 range cpu cpus=() size
  local IFS=,
  for range in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status); do
    for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do cpus+=("$cpu"); done
  done
  size=$((${#cpus[@]} / n))
  if ((i == n - 1)); then echo "${cpus[*]:i*size}"; else echo "${cpus[*]:i*size:size}"; fi
}

parallel=${FRESH_PARALLEL:-$(($(nproc) >= 4))}
if ((parallel && ${#releases[@]} > 1)); then
  # Each release in a job of its own, on its share of the processors, its progress in a file shown
  # once it ends; a job stopped from here ends what it runs first.
  for i in "${!releases[@]}"; do
    release=${releases[i]}
    (
      trap 'stop_jobs "${pass_jobs[@]}"; end_processes "$work/$release-"; exit 143' TERM
      exec 3>"$logs/progress-$release.txt"
      taskset -cp "$(share_of_cpus "$i" "${#releases[@]}")" "$BASHPID" >/dev/null
      run_release "$release"
    ) &
    release_jobs+=($!)
  done
  for i in "${!releases[@]}"; do
    wait "${release_jobs[i]}" || true
    cat "$logs/progress-${releases[i]}.txt"
  done
  release_jobs=()
else
  for release in "${releases[@]}"; do run_release "$release"; done
fi

mapfile -t failed <"$work/failed"
summary
if ((${#failed[@]})); then
  say "FAILED on a fresh Debian: $(printf '%s, ' "${failed[@]}" | sed 's/, $//')."
  closing_lines
  exit 1
fi
say "PASSED: the README's two commands work on brand-new roots of Debian ${releases[*]}, the passes ${passes[*]} of each."
closing_lines
