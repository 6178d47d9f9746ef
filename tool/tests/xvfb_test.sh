#!/bin/sh
# Runs a test program on its own Xvfb display. Without xvfb-run: skips (77), or fails where CI=true.
if ! command -v xvfb-run >/dev/null 2>&1; then
  exec "$(dirname "$0")/../../testing/support/missing_program.sh" xvfb-run
fi
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
