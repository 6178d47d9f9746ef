#!/bin/sh
# Runs a test program on its own Xvfb display of 1920 x 1080. Without xvfb-run
# it skips (77), but fails where the environment says CI=true.
support="$(dirname "$0")/../../../../testing/support"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  exec "$support/missing_program.sh" "xvfb-run or Xvfb"
fi
export QT_QPA_PLATFORM=xcb
# The message bus and the named locks are per user: other boards and recorders
# of this user (another test run, a board in use) would answer our programs'
# look-ups. This run gets folders of its own, under /tmp as the user's are:
# the bus's socket names must stay short. A run killed whole leaves its folder
# to the next run (see own_folder.sh); the name is not the one earlier
# wrappers, which held no lock, gave theirs, so no run of those is swept.
. "$support/own_folder.sh"
own_folder norvash-x11-run. || exit 1
locks=$own_folder_path
trap 'rm -rf "$locks"' EXIT
trap 'exit 143' HUP INT TERM
# The machine's processes stay out too (a calibration program that another
# run starts makes the device link busy): an empty process tree of its own.
if [ -z "${NORVASH_PROC_ROOT:-}" ]; then
  mkdir "$locks/processes" || exit 1
  NORVASH_PROC_ROOT=$locks/processes
  export NORVASH_PROC_ROOT
fi
NORVASH_LOCK_DIR=$locks xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
