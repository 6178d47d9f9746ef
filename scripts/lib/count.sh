# shellcheck shell=bash
# Counts of a test run, sourced by scripts/test (and by its own test).
# Every test ends as passed, skipped or failed; skipped and failed ones are
# kept by name. Where CI=true a skip counts as a failure unless the test
# matches a pattern of ci_may_skip (lines "PATTERN  reason", set by the
# caller), since a CI machine is expected to run everything else.
count_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

passed=0
skipped=0
failed=0
skipped_names=()
failed_names=()
ci_may_skip=${ci_may_skip:-}

# The reason a skip is allowed for where CI=true; status 1 where no line
# matches, 2 where the first line that matches gives no reason (which allows
# nothing: a skip must say why).
count_skip_reason() { # name
  local pattern reason
  while read -r pattern reason; do
    [ -n "$pattern" ] || continue
    case $pattern in \#*) continue ;; esac
    # shellcheck disable=SC2254 # the pattern is a glob
    case $1 in
      $pattern)
        [ -n "$reason" ] || return 2
        echo "$reason"; return 0 ;;
    esac
  done <<<"$ci_may_skip"
  return 1
}

count_fail() { # name
  failed=$((failed + 1)); failed_names+=("$1")
}

count_skip() { # name
  local why listed=0
  why=$(count_skip_reason "$1") || listed=$?
  if [ "$listed" -eq 0 ]; then
    skipped=$((skipped + 1)); skipped_names+=("$1 ($why)")
  elif [ "${CI:-}" = true ] && [ "$listed" -eq 2 ]; then
    count_fail "$1 (skipped, its line in ci_may_skip gives no reason)"
  elif [ "${CI:-}" = true ]; then
    count_fail "$1 (skipped, where CI=true only the listed tests may skip)"
  else
    skipped=$((skipped + 1)); skipped_names+=("$1")
  fi
}

count_pass() { # n
  passed=$((passed + $1))
}

# Takes count.py's lines.
count_read() {
  local kind rest
  while read -r kind rest; do
    case $kind in
      passed) count_pass "$rest" ;;
      skipped) count_skip "$rest" ;;
      failed) count_fail "$rest" ;;
      *) count_fail "unreadable count: $kind $rest" ;;
    esac
  done
}

# A ctest --output-junit file; LABEL names the run where it gave no results.
count_junit() { # label file
  count_read < <(python3 "$count_lib/count.py" junit "$1" "$2")
}

# A GoogleTest program's XML output and its exit code.
count_gtest_xml() { # name rc file
  count_read < <(python3 "$count_lib/count.py" gtest "$1" "$2" "$3")
}

# The skipped and failed tests by name, then the closing line.
count_report() {
  local n
  if [ "$skipped" -gt 0 ]; then
    echo "skipped:"
    for n in "${skipped_names[@]}"; do echo "  $n"; done
  fi
  if [ "$failed" -gt 0 ]; then
    echo "failed:"
    for n in "${failed_names[@]}"; do echo "  $n"; done
  fi
  echo "$passed passed, $failed failed, $skipped skipped"
}
