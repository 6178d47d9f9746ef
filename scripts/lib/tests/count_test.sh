#!/usr/bin/env bash
# The counting of scripts/test on sample results: ctest's JUnit files (with
# GoogleTest programs run whole, a test that runs itself again in a private
# network, time-outs, skips) and GoogleTest's XML files.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# A folder of its own that a later run removes when a time-out's KILL left it.
# shellcheck source=testing/support/own_folder.sh
. "$here/../../../testing/support/own_folder.sh"
own_folder norvash-count-test. || { echo "FAILED: no folder of this test's own"; exit 1; }
tmp=$own_folder_path
trap 'rm -rf "$tmp"' EXIT
bad=0

# check WHAT WANT GOT
check() {
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1"; echo "  want: $2"; echo "  got:  $3"; bad=1
  else
    echo "ok: $1"
  fi
}

# counted CI SETUP: the report of a fresh count after SETUP (a function).
counted() {
  (
    export CI=$1
    # shellcheck source=scripts/lib/count.sh
    source "$here/../count.sh"
    # shellcheck disable=SC2034 # read by count.sh
    ci_may_skip='
Cam.NeedsACamera  hardware: needs a camera
Root.*            run conditions: needs root
'
    "$2"
    count_report
  )
}

# GoogleTest's own summary as a program prints it.
summary() { # passed, then "SKIPPED name" / "FAILED name" words
  local ok=$1; shift
  local skips=() fails=() w
  while [ $# -gt 0 ]; do
    w=$1; shift
    case $w in SKIPPED) skips+=("$1") ;; FAILED) fails+=("$1") ;; esac
    shift
  done
  echo "[==========] $((ok + ${#skips[@]} + ${#fails[@]})) tests from 2 test suites ran. (12 ms total)"
  echo "[  PASSED  ] $ok tests."
  if [ ${#skips[@]} -gt 0 ]; then
    echo "[  SKIPPED ] ${#skips[@]} tests, listed below:"
    for w in "${skips[@]}"; do echo "[  SKIPPED ] $w"; done
  fi
  if [ ${#fails[@]} -gt 0 ]; then
    echo "[  FAILED  ] ${#fails[@]} tests, listed below:"
    for w in "${fails[@]}"; do echo "[  FAILED  ] $w"; done
    echo; echo " ${#fails[@]} FAILED TESTS"
  fi
}
running() { echo "[==========] Running $1 tests from 1 test suite."; }

# A ctest JUnit file of: a discovered test passed, one skipped by its own
# GTEST_SKIP, a shell test, a program run whole with a skip inside, one
# with a failure, one that timed out, one skipped with code 77, a test run
# again in a private network whose inner run skipped, one whose program
# is missing (ctest writes it "notrun" as it does a skip).
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<testsuite name="(empty)" tests="9" failures="2" disabled="0" skipped="3" hostname="" time="9">'
  echo '<testcase name="Bus.Sends" classname="Bus.Sends" time="0.01" status="run"><system-out>'
  running 1; echo "[ RUN      ] Bus.Sends"; echo "[       OK ] Bus.Sends (0 ms)"; summary 1
  echo '</system-out></testcase>'
  echo '<testcase name="Cam.NeedsACamera" classname="Cam.NeedsACamera" time="0.01" status="notrun">'
  echo '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/><system-out>'
  running 1; summary 0 SKIPPED Cam.NeedsACamera
  echo '</system-out></testcase>'
  echo '<testcase name="sdk_exports" classname="sdk_exports" time="0.01" status="run"><system-out>exports ok</system-out></testcase>'
  echo '<testcase name="zev_window_x11_tests" classname="zev_window_x11_tests" time="3" status="run"><system-out>'
  echo 'qt.qpa.xcb: a note &lt;on stderr&gt;'
  running 15; summary 14 SKIPPED Overlay.ColoursLookAsTheBoards
  echo '</system-out></testcase>'
  echo '<testcase name="zev_input_x11_tests" classname="zev_input_x11_tests" time="1" status="fail">'
  echo '<failure message="Failed"/><system-out>'
  running 3; echo "[ RUN      ] Pen/Draws.Ink/4"; echo "/src/pen_test.cpp:12: Failure"
  echo "Value of: shown"; echo "  Actual: false"; echo "Expected: true"; echo "the stroke: 0 of it shows"
  echo "/src/pen_test.cpp:14: Failure"; echo "a second assertion"
  echo "[  FAILED  ] Pen/Draws.Ink/4, where GetParam() = 4 (5 ms)"
  summary 2 FAILED "Pen/Draws.Ink/4, where GetParam() = 4"
  echo '</system-out></testcase>'
  echo '<testcase name="tool_x11_tests" classname="tool_x11_tests" time="120" status="fail">'
  echo '<failure message="Timeout"/><system-out>'
  running 3; echo "[ RUN      ] Chart.Zooms"
  echo '</system-out></testcase>'
  echo '<testcase name="presentation_office_tests" classname="presentation_office_tests" time="0" status="notrun">'
  echo '<skipped message="SKIP_RETURN_CODE=77"/><system-out>xvfb-run or Xvfb not found: skipped</system-out></testcase>'
  echo '<testcase name="Net.Joins" classname="Net.Joins" time="1" status="run"><system-out>'
  running 1; echo "[ RUN      ] Net.Joins"
  running 1; echo "[ RUN      ] Net.Joins"; summary 0 SKIPPED Net.Joins
  echo "[       OK ] Net.Joins (30 ms)"; summary 1
  echo '</system-out></testcase>'
  echo '<testcase name="zev_late_content_x11_tests" classname="zev_late_content_x11_tests" time="0" status="notrun">'
  echo '<skipped message="Unable to find executable"/>'
  echo '<system-out>Unable to find executable: /b/board/zev_late_content_x11_tests</system-out></testcase>'
  echo '</testsuite>'
} >"$tmp/junit.xml"

# shellcheck disable=SC2317 # called by counted
junit() { count_junit "ctest -L x" "$tmp/junit.xml"; }
report=$(counted false junit)
# Passed: 1 discovered, the shell test, 14 and 2 inside programs, the nested
# run's outer pass turned into its skip.
check "a JUnit file: programs run whole count their tests; the closing line is last" \
  "18 passed, 3 failed, 4 skipped" "$(tail -n 1 <<<"$report")"
check "skipped and failed tests by name, a failure with its first assertion's message; a missing program fails with ctest's reason" "skipped:
  Cam.NeedsACamera (hardware: needs a camera)
  Overlay.ColoursLookAsTheBoards
  presentation_office_tests
  Net.Joins
failed:
  Pen/Draws.Ink/4 (Value of: shown / Actual: false / Expected: true / the stroke: 0 of it shows)
  tool_x11_tests (Timeout)
  zev_late_content_x11_tests (Unable to find executable: /b/board/zev_late_content_x11_tests)" \
  "$(head -n -1 <<<"$report" | sed 's/, where.*//')"

report=$(counted true junit)
check "where CI=true only listed tests skip" "18 passed, 6 failed, 1 skipped" "$(tail -n 1 <<<"$report")"
check "an unlisted skip fails by name where CI=true" \
  "  Overlay.ColoursLookAsTheBoards (skipped, where CI=true only the listed tests may skip)" \
  "$(grep -F '  Overlay.' <<<"$report")"

# A listed skip gives its reason, or it is not allowed.
# shellcheck disable=SC2317 # called by counted
unexplained() {
  # shellcheck disable=SC2034 # read by count.sh
  ci_may_skip='
Cam.*  hardware: needs a camera
Root.*
'
  count_skip Cam.NeedsACamera; count_skip Root.HandsOver
}
check "where CI=true a listed skip without a reason fails" "skipped:
  Cam.NeedsACamera (hardware: needs a camera)
failed:
  Root.HandsOver (skipped, its line in ci_may_skip gives no reason)
0 passed, 1 failed, 1 skipped" "$(counted true unexplained)"
check "elsewhere it is a skip" "2 skipped" "$(counted false unexplained | tail -n 1 | grep -o '[0-9]* skipped')"

# No test matched, no file at all.
echo '<?xml version="1.0" encoding="UTF-8"?><testsuite name="(empty)" tests="0"></testsuite>' >"$tmp/empty.xml"
# shellcheck disable=SC2317 # called by counted
none() { count_junit "ctest -L nothing" "$tmp/empty.xml"; count_junit "ctest -L lost" "$tmp/missing.xml"; }
report=$(counted false none)
check "a label matching no test and a run without results fail" "failed:
  ctest -L nothing (no test matched)
0 passed, 2 failed, 0 skipped" "$(grep -v '^  ctest -L lost' <<<"$report")"

# GoogleTest's XML: passed, failed, skipped (unlisted and listed), disabled.
cat >"$tmp/prog.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="5" failures="1" disabled="1" errors="0" time="0.1" name="AllTests">
  <testsuite name="Buses/QtBusTest" tests="5" failures="1" disabled="1" skipped="2" errors="0" time="0.1">
    <testcase name="Sends/Socket" value_param="true" status="run" result="completed" time="0" classname="Buses/QtBusTest" />
    <testcase name="Times/Fake" value_param="false" status="run" result="skipped" time="0" classname="Buses/QtBusTest">
      <skipped message="no time-out"><![CDATA[no time-out]]></skipped>
    </testcase>
    <testcase name="Hands" status="run" result="completed" time="0" classname="Buses/QtBusTest">
      <failure message="x.cpp:3&#x0A;Expected equality" type=""><![CDATA[x.cpp:3
Expected equality]]></failure>
    </testcase>
    <testcase name="Floods" status="run" result="completed" time="0" classname="Buses/QtBusTest">
      <failure message="x.cpp:9&#x0A;LONG" type=""><![CDATA[x.cpp:9]]></failure>
    </testcase>
    <testcase name="DISABLED_Old" status="notrun" result="suppressed" time="0" classname="Buses/QtBusTest" />
  </testsuite>
  <testsuite name="Root" tests="1" failures="0" disabled="0" skipped="1" errors="0" time="0">
    <testcase name="HandsOver" status="run" result="skipped" time="0" classname="Root"><skipped message="not root"/></testcase>
  </testsuite>
</testsuites>
EOF
sed -i "s/LONG/$(printf 'word %.0s' $(seq 100))/" "$tmp/prog.xml"
cat >"$tmp/clean.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="2" failures="0" disabled="0" errors="0" time="0" name="AllTests">
  <testsuite name="A" tests="2" failures="0" disabled="0" skipped="0" errors="0" time="0">
    <testcase name="One" status="run" result="completed" time="0" classname="A" />
    <testcase name="Two" status="run" result="completed" time="0" classname="A" />
  </testsuite>
</testsuites>
EOF
cat >"$tmp/nothing.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="0" failures="0" disabled="0" errors="0" time="0" name="AllTests">
</testsuites>
EOF
# shellcheck disable=SC2317 # called by counted
programs() {
  count_gtest_xml msgbus_qt_tests 1 "$tmp/prog.xml"
  count_gtest_xml zev_scene_tests 1 "$tmp/clean.xml"      # a leak report at exit
  count_gtest_xml relay_ui_tests 0 "$tmp/nothing.xml"     # a filter matching nothing
  count_gtest_xml zev_view_tests 139 "$tmp/crashed.xml"   # no results written
}
report=$(counted true programs)
check "GoogleTest XML files and exit codes" "skipped:
  Root.HandsOver (run conditions: needs root)
failed:
  Buses/QtBusTest.Times/Fake (skipped, where CI=true only the listed tests may skip)
  Buses/QtBusTest.Hands (Expected equality)
  Buses/QtBusTest.Floods (...$(printf 'word%.0s ' $(seq 99) | tail -c 293)word)
  zev_scene_tests (exit 1)
  relay_ui_tests (no test matched)
  zev_view_tests (exit 139, no results)
3 passed, 6 failed, 1 skipped" "$report"

exit $bad
