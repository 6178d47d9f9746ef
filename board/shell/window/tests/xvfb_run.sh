#!/bin/sh
# Runs a test program on its own Xvfb display of 1920 x 1080. Without xvfb-run
# it skips (77), but fails where the environment says CI=true.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  exec "$(dirname "$0")/../../../../testing/support/missing_program.sh" "xvfb-run or Xvfb"
fi
export QT_QPA_PLATFORM=xcb
# The message bus and the named locks are per user: other boards and recorders
# of this user (another test run, a board in use) would answer our programs'
# look-ups. This run gets folders of its own, under /tmp as the user's are:
# the bus's socket names must stay short.
locks=$(mktemp -d /tmp/norvash-x11-test.XXXXXX) || exit 1
chmod 700 "$locks"
trap 'rm -rf "$locks"' EXIT
trap 'exit 143' HUP INT TERM
NORVASH_LOCK_DIR=$locks xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
