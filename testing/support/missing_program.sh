#!/bin/sh
# For test scripts: reports a program scripts/install brings as missing and
# exits 1 where CI=true (a skip there would hide a missing install step),
# else 77, which ctest takes for a skip (SKIP_RETURN_CODE 77).
# Usage: exec missing_program.sh PROGRAM
if [ "${CI:-}" = true ]; then
  echo "$1 not found, which scripts/install brings (CI=true): failed"
  exit 1
fi
echo "$1 not found: skipped"
exit 77
