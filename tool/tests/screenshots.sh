#!/bin/sh
# Screenshots of every page of both builds under Xvfb, kept in the build tree.
# Usage: screenshots.sh PROGRAM OUTDIR. Without xvfb-run: skips (77), or fails where CI=true.
prog="$1"
out="$2"
if ! command -v xvfb-run >/dev/null 2>&1; then
  exec "$(dirname "$0")/../../testing/support/missing_program.sh" xvfb-run
fi
mkdir -p "$out"
unset QT_QPA_PLATFORM
status=0
for lang in ch en; do
  xvfb-run -a -s "-screen 0 1280x800x24" "$prog" --lang "$lang" --out "$out" || status=1
done
exit $status
