#!/bin/sh
# Runs a test program on its own Xvfb display of 1920 x 1080. Without xvfb-run
# it skips (77), but fails where the environment says CI=true.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
  if [ "$CI" = "true" ]; then
    echo "xvfb-run or Xvfb not found (scripts/install brings them)" >&2
    exit 1
  fi
  echo "xvfb-run not found: skipped"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
