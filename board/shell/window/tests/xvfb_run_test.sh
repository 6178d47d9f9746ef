#!/usr/bin/env bash
# The real-window wrapper's folder of the run's own: a run killed whole (its
# process group, as ctest's time-out does) leaves it, and the next run removes
# it; a folder whose run goes on stays, and a run ended by TERM removes its
# own. The wrapped programs see an empty process tree of the run's own.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../../../../testing/support
wrapper=$here/xvfb_run.sh
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  exec "$support/missing_program.sh" "xvfb-run or Xvfb"
fi
# This test's own sample files, swept the same way.
# shellcheck source=testing/support/own_folder.sh
. "$support/own_folder.sh"
own_folder norvash-xvfb-run-test. || { echo "FAILED: no folder of this test's own"; exit 1; }
work=$own_folder_path
# The wrapper's runs make and sweep their folders in here: every other test
# that starts the wrapper meanwhile sweeps /tmp.
runs=$work/runs
mkdir "$runs" || { echo "FAILED: no folder for the runs"; exit 1; }
export NORVASH_OWN_FOLDER_BASE=$runs
pids=()
finish() {
  local p
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
bad=0
scale=${NORVASH_TIMING_SCALE:-1}

check() { # WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    bad=1
    return 1
  fi
}

# poll_until SECONDS COMMAND...: true as soon as COMMAND is; false once the
# time (widened by the timing scale) has passed, which only a fault reaches.
poll_until() {
  local end=$((SECONDS + $1 * scale))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

group_gone() { ! kill -0 -- "-$1" 2>/dev/null; }

# start NAME: the wrapper in a process group of its own, running a program
# that says its folders and then waits to be ended. Sets started_pid and
# started_dir.
start() {
  local report=$work/$1
  setsid "$wrapper" sh -c 'printf "%s %s\n" "$NORVASH_LOCK_DIR" "$NORVASH_PROC_ROOT" >"$0.part" &&
    mv "$0.part" "$0" && exec sleep 3600' "$report" </dev/null >/dev/null 2>&1 &
  started_pid=$!
  pids+=("$started_pid")
  started_dir=
  if ! poll_until 60 test -s "$report"; then
    echo "FAILED: the wrapped program of $1 never said its folder"
    exit 1
  fi
  local procs
  read -r started_dir procs <"$report"
  check "$1: its folder is the wrapper's own" [ "${started_dir#"$runs"/norvash-x11-run.}" != "$started_dir" ]
  check "$1: an empty process tree in it" [ "$procs" = "$started_dir/processes" ] &&
    check "$1: the tree is empty" [ -z "$(ls -A "$procs")" ]
  # setsid runs the wrapper itself as the group's leader.
  check "$1: a process group of its own" [ "$(ps -o pgid= -p "$started_pid" | tr -d ' ')" = "$started_pid" ]
}

start running
running_pid=$started_pid running_dir=$started_dir
start killed
killed_pid=$started_pid killed_dir=$started_dir

kill -KILL -- "-$killed_pid"
wait "$killed_pid" 2>/dev/null
check "the killed run's processes end" poll_until 60 group_gone "$killed_pid"
check "KILL left the killed run's folder" [ -d "$killed_dir" ]

# The next run sweeps it, and only it.
check "a later run passes" "$wrapper" true
check "the later run removed the folder KILL left" [ ! -e "$killed_dir" ]
check "the folder of the run that goes on stays" [ -d "$running_dir" ]

kill -TERM -- "-$running_pid"
wait "$running_pid" 2>/dev/null
check "the run ended by TERM ends" poll_until 60 group_gone "$running_pid"
check "the run ended by TERM removed its folder" [ ! -e "$running_dir" ]

exit $bad
