#!/bin/sh
# Screenshots of the earlier build's pages under Xvfb on a 1920 x 1080
# screen (the simulation view's buttons sit beyond 1280 pixels).
# Usage: screenshots.sh PROGRAM OUTDIR. Without xvfb-run: skips (77), or fails where CI=true.
prog="$1"
out="$2"
if ! command -v xvfb-run >/dev/null 2>&1; then
  exec "$(dirname "$0")/../../testing/support/missing_program.sh" xvfb-run
fi
mkdir -p "$out"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1920x1080x24" "$prog" --out "$out"
