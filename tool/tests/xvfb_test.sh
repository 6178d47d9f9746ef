#!/bin/sh
# Runs a test program on its own Xvfb display (1280x800, or the size given
# first as --screen WxH). Without xvfb-run: skips (77), or fails where CI=true.
if ! command -v xvfb-run >/dev/null 2>&1; then
  exec "$(dirname "$0")/../../testing/support/missing_program.sh" xvfb-run
fi
screen=1280x800
if [ "$1" = "--screen" ]; then
  screen=$2
  shift 2
fi
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 ${screen}x24" "$@"
