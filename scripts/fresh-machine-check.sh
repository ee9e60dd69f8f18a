#!/usr/bin/env bash
# The README's promise on a brand-new machine, checked: in a freshly debootstrapped Debian 12 root,
# scripts/run.sh and then scripts/test.sh pass, as a user with sudo and as root. CI runs it every time.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/fresh-machine-check.sh          (as root, or as a user with sudo)

Makes a minimal Debian 12 root with debootstrap (the mirror is the first bookworm entry of this
machine's apt sources), puts a clean git clone of this repository in it, and runs the README's two
commands there, in the README's order and with nothing before them:

  as "user", an ordinary user with sudo:  scripts/run.sh, then scripts/test.sh
                                          then run.sh's headless screenshot is checked against the
                                          model of the default view (tests/e2e/screenshot_check.cpp)
  as root, on a second pristine root
  that has no sudo at all:                the same three steps

Only committed work is checked: the clone is of HEAD (or of FRESH_REF), so uncommitted changes
in this checkout are NOT included.

Environment:
  FRESH_REF=<ref>      the commit, branch or tag to check (default HEAD of this checkout)
  FRESH_PASSES=<list>  which passes to run, of "user root" (default both, in that order)
  FRESH_CACHE=<dir>    where the debootstrapped base is kept (default /var/cache/quellmoor/fresh-machine)
  FRESH_REFRESH=1      make the base again before using it
  FRESH_KEEP=1         keep the used roots afterwards (their path is printed), for a look inside

The base is made once per machine and mirror, then copied afresh for every pass; the used roots are
never reused. It is remade by itself when it is older than 30 days (a new machine would have the
newer point release). To refresh it by hand: FRESH_REFRESH=1, or delete the cache directory.
Logs and the screenshots go to build-fresh/ in this checkout; each step has a time limit, and on
failure its last lines are printed.

Each step in a root runs chrooted in mount, pid and IPC namespaces of its own, with /proc, /sys
(read-only), a small /dev, /dev/pts and /dev/shm mounted inside: whatever it started ends with it,
and nothing stays mounted, even after a timeout or Ctrl-C. The roots share this machine's network
(the mirror) and kernel. What a real new machine may do otherwise: sudo here asks no password;
packages' services are not started (policy-rc.d); there is no display, GPU or init system.
Needs root, network to the mirror, and about 1.5 GB free under the cache directory.
EOF
}

# Time limits, in seconds. Measured on 2 cores of a shared machine: base 30-40 s, run.sh 0.5-1.5 min,
# test.sh 2-5.5 min, the whole check 7-13 min. The limits leave room for a slow mirror or machine
# without letting one hang eat CI's 90 minutes.
limit_base=900
limit_copy=300
limit_prepare=300
limit_run=900
limit_test=1500
limit_check=120

suite=bookworm
max_base_age_days=30

say() { printf '%s\n' "$*"; }
fail() {
  say "fresh-machine-check: $*" >&2
  exit 1
}

duration() {
  local s=$1
  if ((s >= 60)); then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# ------------------------------------------------------------------------------------------------
# The mirror: the first Debian entry for $suite in this machine's apt sources, in apt's own order
# (sources.list, then sources.list.d/ by name; one-line .list files and deb822 .sources files).

mirror_from_list() {
  sed -E 's/#.*//; s/\[[^]]*\]//' "$1" | awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }'
}

mirror_from_sources() {
  awk -v suite="$suite" '
    function flush() {
      if (!done && enabled != "no" && (" " types " ") ~ / deb / && (" " suites " ") ~ (" " suite " ") && uris != "") {
        split(uris, list, " ")
        print list[1]
        done = 1
      }
      types = suites = uris = enabled = key = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { value = $0; sub(/^[ \t]+/, "", value); if (key == "uris") uris = uris " " value; next }
    {
      key = tolower(substr($0, 1, index($0, ":") - 1))
      value = substr($0, index($0, ":") + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", value)
      if (key == "types") types = value
      else if (key == "suites") suites = value
      else if (key == "uris") uris = value
      else if (key == "enabled") enabled = tolower(value)
    }
    END { flush() }' "$1"
}

debian_mirror() {
  local file mirror
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*; do
    [[ -f $file ]] || continue
    case $file in
      *.list) mirror=$(mirror_from_list "$file") ;;
      *.sources) mirror=$(mirror_from_sources "$file") ;;
      *) continue ;;
    esac
    if [[ -n $mirror ]]; then
      say "$mirror"
      return 0
    fi
  done
  return 1
}

# ------------------------------------------------------------------------------------------------
# What runs under a time limit, in a process of its own: `fresh-machine-check.sh --run <function> ...`

# Makes the base root into a temporary name and renames it when complete, so that a run that dies
# half-way never leaves a half-made base under the final name.
make_base() {
  local base=$1 mirror=$2 partial=$3
  rm -rf --one-file-system "$partial"
  # debootstrap mounts /proc and more inside the target while it works: in a mount namespace of its
  # own, with its own pids, nothing of it outlives it.
  unshare --mount --pid --fork --kill-child --mount-proc \
    debootstrap --variant=minbase "$suite" "$partial" "$mirror"
  say "made $(date -u +%FT%TZ) by: debootstrap --variant=minbase $suite <root> $mirror" >"$partial.info"
  rm -f "$base.info"
  mv -T "$partial" "$base"
  mv -T "$partial.info" "$base.info"
}

# This machine's apt sources and settings (the mirror may refuse a client configured otherwise), its
# name resolution, and no starting of services by packages (nothing could stop them in a root).
prepare_root() {
  local root=$1 dir
  rm -f "$root/etc/apt/sources.list"
  [[ -f /etc/apt/sources.list ]] && cp /etc/apt/sources.list "$root/etc/apt/"
  for dir in sources.list.d apt.conf.d preferences.d trusted.gpg.d keyrings; do
    [[ -d /etc/apt/$dir ]] || continue
    mkdir -p "$root/etc/apt/$dir"
    cp -a "/etc/apt/$dir/." "$root/etc/apt/$dir/"
  done
  cp -L /etc/resolv.conf /etc/hosts "$root/etc/"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
}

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

# place_clone CLONE ROOT HOME ACCOUNT: the clone as HOME/quellmoor in the root, owned by ACCOUNT.
place_clone() {
  local clone=$1 root=$2 home=$3 account=$4
  cp -a "$clone" "$root$home/quellmoor"
  chroot "$root" chown -R "$account:" "$home/quellmoor"
}

# take_screenshot ROOT HOME COPY: run.sh's screenshot, for a person to look at (COPY) and for the
# model check in the root (/tmp/run-screenshot.png).
take_screenshot() {
  local root=$1 home=$2 copy=$3 screenshot="$1$2/quellmoor/build/screenshot.png"
  [[ -f $screenshot ]] || { say "scripts/run.sh left no build/screenshot.png" >&2; return 1; }
  cp "$screenshot" "$copy"
  install -m 644 "$screenshot" "$root/tmp/run-screenshot.png"
}

# Runs a shell command in the root as `account`, in a login shell as a person would have it. It
# runs in mount, pid and IPC namespaces of its own (made by the caller), so that the mounts here
# vanish with it and every process started inside ends when this one does.
inside() {
  local root=$1 account=$2 command=$3 node status=0 pid cmdline leftover=()
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
  mount -t tmpfs -o nosuid,mode=0755,size=16m dev "$root/dev"
  for node in null zero full random urandom tty; do
    : >"$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec devpts "$root/dev/pts"
  mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"

  env -i TERM=dumb /usr/sbin/chroot "$root" /usr/sbin/runuser --login "$account" --command "$command" || status=$?

  # This shell is the namespace's first process: whatever is still running dies with it. Say what.
  for pid in "$root"/proc/[0-9]*; do
    pid=${pid##*/}
    ((pid == 1)) && continue
    cmdline=$(tr '\0' ' ' <"$root/proc/$pid/cmdline" 2>/dev/null) || continue
    [[ -n $cmdline ]] && leftover+=("$pid: $cmdline")
  done
  if ((${#leftover[@]})); then
    say "fresh-machine-check: still running when the command ended, ended now:" >&2
    printf '  %s\n' "${leftover[@]}" >&2
  fi
  return "$status"
}

if [[ ${1:-} == --run ]]; then
  shift
  "$@"
  exit
fi

# ------------------------------------------------------------------------------------------------
# The check

case ${1:-} in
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

self=$(realpath "$0")
repo=$(cd "$(dirname "$self")/.." && pwd)
if ((EUID != 0)); then
  exec sudo --preserve-env=FRESH_REF,FRESH_PASSES,FRESH_CACHE,FRESH_REFRESH,FRESH_KEEP "$self" "$@"
fi

ref=${FRESH_REF:-HEAD}
passes=${FRESH_PASSES:-user root}
cache=${FRESH_CACHE:-/var/cache/quellmoor/fresh-machine}
logs=$repo/build-fresh
for pass in $passes; do
  [[ $pass == user || $pass == root ]] || fail "FRESH_PASSES: unknown pass '$pass' (user, root)"
done

steps=()       # "name<TAB>seconds<TAB>result" for the summary
step_pid=      # the running step's timeout process, which leads the step's process group
work=          # this run's roots, under the cache
partial=       # a base being made
step_number=0

# step LIMIT NAME COMMAND...: runs COMMAND with its output in a log, under a time limit, and says
# what it runs, how long it took and, on failure, how it ended.
step() {
  local limit=$1 name=$2 log status=0 start elapsed
  shift 2
  step_number=$((step_number + 1))
  log=$logs/$(printf '%02d-%s' "$step_number" "$name" | tr -cs 'A-Za-z0-9.\n' '-').log
  say "==> $name (limit $(duration "$limit"))"
  say "    $ ${step_command:-$*}"
  start=$SECONDS
  timeout --kill-after=10 "$limit" "$@" </dev/null >"$log" 2>&1 &
  step_pid=$!
  wait "$step_pid" || status=$?
  step_pid=
  elapsed=$((SECONDS - start))
  if grep -q '^fresh-machine-check: still running' "$log"; then
    say "    note: processes were still running when it ended (ended now; see $log)"
  fi
  if ((status == 0)); then
    say "    ok, $(duration "$elapsed")"
    steps+=("$name"$'\t'"$elapsed"$'\t'ok)
    return 0
  fi
  if ((status == 124 || status == 137)); then
    say "    FAILED: ran out of its time limit ($(duration "$limit")) and was ended"
  else
    say "    FAILED with status $status after $(duration "$elapsed")"
  fi
  steps+=("$name"$'\t'"$elapsed"$'\t'FAILED)
  say "    the last 60 lines of $log:"
  tail -n 60 "$log" | sed 's/^/    | /'
  summary
  exit 1
}

# in_root LIMIT NAME ROOT ACCOUNT COMMAND: a step that runs COMMAND in the root (see inside()).
in_root() {
  local limit=$1 name=$2 root=$3 account=$4 command=$5
  step_command="(in the fresh root, as $account) $command" \
    step "$limit" "$name" unshare --mount --pid --fork --kill-child --ipc -- \
    bash "$self" --run inside "$root" "$account" "$command"
}

summary() {
  local entry name seconds result
  say ""
  say "Steps:"
  for entry in "${steps[@]}"; do
    IFS=$'\t' read -r name seconds result <<<"$entry"
    printf '  %-52s %12s  %s\n' "$name" "$(duration "$seconds")" "$result"
  done
  printf '  %-52s %12s\n' "total" "$(duration "$SECONDS")"
}

# Kills what a step left (by process group, then anything whose root is one of ours) and removes
# the roots. The namespaces make the mounts vanish with their processes; --one-file-system keeps rm
# out of anything that might still be mounted.
cleanup() {
  local pid root
  if [[ -n $step_pid ]]; then
    kill -KILL -- "-$step_pid" 2>/dev/null || kill -KILL "$step_pid" 2>/dev/null || true
    wait "$step_pid" 2>/dev/null || true
  fi
  [[ -z $partial ]] || rm -rf --one-file-system "$partial" "$partial.info"
  [[ -n $work && -d $work ]] || return 0
  for pid in /proc/[0-9]*; do
    root=$(readlink "$pid/root" 2>/dev/null) || continue
    [[ $root == "$work"/* ]] && kill -KILL "${pid#/proc/}" 2>/dev/null
  done
  if [[ -n ${FRESH_KEEP:-} ]]; then
    say "The roots are kept in $work (remove with: rm -rf --one-file-system $work)"
    return 0
  fi
  if grep -qF " $work/" /proc/self/mountinfo; then
    say "fresh-machine-check: mounts left under $work; not removing it" >&2
    return 0
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'say "fresh-machine-check: interrupted"; exit 130' INT
trap 'say "fresh-machine-check: terminated"; exit 143' TERM HUP

rm -rf "$logs"
mkdir -p "$logs" "$cache"

commit=$(git -C "$repo" rev-parse --verify --quiet "$ref^{commit}") || fail "FRESH_REF: no commit '$ref'"
mirror=$(debian_mirror) || fail "no '$suite' entry in this machine's apt sources"
case $mirror in
  http://* | https://* | file:/*) ;;
  *) fail "debootstrap cannot use the mirror '$mirror'" ;;
esac
say "Fresh-machine check of $(git -C "$repo" log -1 --format='%h %s' "$commit")"
say "Debian $suite from $mirror, on $(nproc) cores; logs in $logs"
say ""

step 600 "the project's packages for this check" "$repo/scripts/install-deps.sh" fresh

# The base is named after how it is made: another mirror or recipe makes another base.
base=$cache/base-$(printf '%s\n' "minbase $suite $mirror" | sha256sum | cut -c1-12)
exec 9>"$cache/.lock"
flock -w "$limit_base" 9 || fail "another run holds $cache/.lock"
if [[ -n ${FRESH_REFRESH:-} ]] || [[ -d $base && -n $(find "$base.info" -mtime +"$max_base_age_days" 2>/dev/null) ]]; then
  rm -rf --one-file-system "$base" "$base.info"
fi
# Roots of runs that were killed outright, which no trap could remove.
for old in "$cache"/work.*; do
  [[ -d $old ]] || continue
  owner=$(cat "$old/owner" 2>/dev/null || true)
  [[ -n $owner ]] && kill -0 "$owner" 2>/dev/null && continue
  rm -rf --one-file-system "$old"
done
if [[ -d $base ]]; then
  say "==> base root: cached, $(cat "$base.info")"
  steps+=("base root: cached"$'\t'0$'\t'ok)
else
  # Only the newest base is kept, and whatever a dead run left half-made goes too.
  rm -rf --one-file-system "$cache"/base-*
  partial=$base.partial.$$
  step "$limit_base" "base root: debootstrap --variant=minbase $suite" \
    bash "$self" --run make_base "$base" "$mirror" "$partial"
  partial=
fi
# Every pass gets a pristine copy, taken now, while no other run can be remaking the base.
work=$(mktemp -d "$cache/work.XXXXXX")
echo $$ >"$work/owner"
for pass in $passes; do
  step "$limit_copy" "$pass: pristine copy of the base" cp -a --reflink=auto "$base" "$work/root-$pass"
done
flock -u 9
exec 9>&-

step "$limit_copy" "clean clone of $ref" bash "$self" --run clone_commit "$repo" "$commit" "$work/clone"

# Each pass has a root of its own, both from the pristine base, rather than root running test.sh
# after the user on the same root: that way root's run.sh is a first command too, on a machine with
# no sudo at all (as many root-only machines are: containers, CI runners), and neither pass can lean
# on what the other installed or built. It costs one more install and build (about 6 min on 2 cores),
# which CI's time allows.
for pass in $passes; do
  root=$work/root-$pass
  step "$limit_prepare" "$pass: this machine's apt sources and settings" bash "$self" --run prepare_root "$root"
  if [[ $pass == user ]]; then
    home=/home/user
    # sudo as a Debian user with sudo has it; without a password, as CI cannot type one.
    in_root "$limit_prepare" "user: sudo, and an ordinary user in its group" "$root" root \
      "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo >/dev/null \
       && apt-get clean && useradd --create-home --shell /bin/bash --groups sudo user \
       && echo 'user ALL=(ALL:ALL) NOPASSWD: ALL' >/etc/sudoers.d/user && chmod 440 /etc/sudoers.d/user"
  else
    home=/root
  fi
  step "$limit_copy" "$pass: the clone into $home/quellmoor" bash "$self" --run place_clone "$work/clone" "$root" "$home" "$pass"

  in_root "$limit_run" "$pass: scripts/run.sh" "$root" "$pass" "cd ~/quellmoor && scripts/run.sh"
  step 60 "$pass: run.sh's screenshot" bash "$self" --run take_screenshot "$root" "$home" "$logs/screenshot-$pass.png"
  in_root "$limit_test" "$pass: scripts/test.sh" "$root" "$pass" "cd ~/quellmoor && scripts/test.sh"
  in_root "$limit_check" "$pass: run.sh's screenshot against the model" "$root" "$pass" \
    "cd ~/quellmoor && build-test/tests/e2e/e2e_screenshot_check /tmp/run-screenshot.png"
  if [[ -z ${FRESH_KEEP:-} ]]; then rm -rf --one-file-system "$root"; fi
done

summary
say "PASSED: the README's two commands work on a fresh Debian $suite (${passes// / and })."
