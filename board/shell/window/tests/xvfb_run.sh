#!/bin/sh
# Runs a test program on its own Xvfb display of 1920 x 1080. Skips (77) without xvfb-run.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not found: skipped"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
