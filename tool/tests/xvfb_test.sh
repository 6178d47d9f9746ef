#!/bin/sh
# Runs a test program on its own Xvfb display. Skips (77) without xvfb-run.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not found: skipped"
  exit 77
fi
unset QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
