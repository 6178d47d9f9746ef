#!/usr/bin/env python3
"""Reads test results and prints one line per outcome for scripts/lib/count.sh:

    passed N          N tests passed
    skipped NAME      a test that skipped itself
    failed NAME       a test that failed or could not run (or a run that
                      gave no results)

  count.py junit LABEL FILE      a ctest --output-junit file; a test whose
                                 output holds GoogleTest's summary (a program
                                 that ctest runs whole, or one discovered
                                 test) counts its tests from that summary
  count.py gtest NAME RC FILE    a GoogleTest program's XML output and its
                                 exit code

Never fails itself: a file it cannot read is one failed run.
"""

import re
import sys
import xml.etree.ElementTree as ET

# GoogleTest's text output: a run's head and its closing summary.
RUNNING = re.compile(r"^\[==========\] Running \d+ tests? from", re.M)
# ctest's messages for a test that ran and asked to be skipped; any other
# "notrun" (a missing program, a missing required file, a failed fixture)
# is a test that could not run.
CTEST_SKIPS = re.compile(r"^(SKIP_RETURN_CODE=\d+|SKIP_REGULAR_EXPRESSION_MATCHED)$")
RAN = re.compile(r"^\[==========\] (\d+) tests? from \d+ test (?:suites?|cases?) ran\.", re.M)
PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.", re.M)
LISTED = re.compile(r"^\[  (SKIPPED|FAILED)  ?\] (\d+) tests?, listed below:\s*$", re.M)
ITEM = re.compile(r"^\[  (SKIPPED|FAILED)  ?\] (\S+)")
# A failed assertion's head as GoogleTest prints it ("file:line: Failure"),
# and the marks that end its message.
FAILURE = re.compile(r"^\S.*: Failure$", re.M)
MARK = re.compile(r"^\[ {0,2}[A-Z =-]+ {0,2}\]", re.M)
# A failure's reason on the closing list stays short: CI shows only the end.
REASON_CHARS = 300


def shorten(lines):
    """Lines of a failure message as one bounded line. A long one keeps its
    end, where the test's own words (and a death test's result) are."""
    text = " / ".join(l.strip() for l in lines if l.strip())
    return text if len(text) <= REASON_CHARS else "..." + text[3 - REASON_CHARS:]


def failure_reason(text, name):
    """What the first failed assertion of test `name` said in GoogleTest's
    output `text`, or empty: the closing list then says why, not only who."""
    start = text.rfind("[ RUN      ] %s\n" % name)
    if start < 0:
        return ""
    end = text.find("[  FAILED  ] %s" % name, start)
    block = text[start:end if end >= 0 else len(text)]
    head = FAILURE.search(block)
    if not head:
        return ""
    rest = block[head.end():]
    stop = [m.start() for m in (FAILURE.search(rest), MARK.search(rest)) if m]
    return shorten((rest[:min(stop)] if stop else rest).splitlines())


def named(name, why):
    return "%s (%s)" % (name, why) if why else name


def gtest_summary(text):
    """The GoogleTest runs whose summaries are in text: (passed, skipped
    names, failed names) summed over the outermost runs, or None. A run that
    starts and ends inside another (a test that runs its own program again,
    as in a private network) is that test: its skips turn passes of the outer
    run into skips."""
    marks = sorted([(m.start(), "run", m) for m in RUNNING.finditer(text)] +
                   [(m.start(), "ran", m) for m in RAN.finditer(text)], key=lambda t: t[0])
    if not any(kind == "ran" for _, kind, _ in marks):
        return None
    passed, skips, fails, inner = 0, [], [], []
    depth = 0
    for i, (pos, kind, _) in enumerate(marks):
        if kind == "run":
            depth += 1
            continue
        depth = max(depth - 1, 0)
        block = text[pos:marks[i + 1][0] if i + 1 < len(marks) else len(text)]
        ok, s, f = summary_block(block)
        if depth == 0:
            passed += ok
            skips += s
            fails += f
        else:
            inner += s
    for name in inner:
        if name not in skips and passed > 0:
            passed -= 1
            skips.append(name)
    return passed, skips, fails


def summary_block(block):
    m = PASSED.search(block)
    passed = int(m.group(1)) if m else 0
    names = {"SKIPPED": [], "FAILED": []}
    for head in LISTED.finditer(block):
        kind, count = head.group(1), int(head.group(2))
        for line in block[head.end():].lstrip("\n").splitlines()[:count]:
            item = ITEM.match(line)
            if not item or item.group(1) != kind:
                break
            names[kind].append(item.group(2).rstrip(","))
        # Names lost in other output still count.
        while len(names[kind]) < count:
            names[kind].append("(unnamed test %d of %s)" % (len(names[kind]) + 1, kind.lower()))
    return passed, names["SKIPPED"], names["FAILED"]


def junit(label, path):
    try:
        cases = ET.parse(path).getroot().iter("testcase")
        cases = list(cases)
    except (OSError, ET.ParseError) as e:
        print("failed %s (no results: %s)" % (label, e))
        return
    if not cases:
        print("failed %s (no test matched)" % label)
        return
    passed = 0
    for case in cases:
        name = case.get("name", "?")
        status = case.get("status", "")
        failed = (status == "fail" or case.find("failure") is not None or case.find("error") is not None
                  or not_run(case))
        skipped = not failed and (case.find("skipped") is not None or status in ("notrun", "disabled"))
        out = case.findtext("system-out") or ""
        summary = gtest_summary(out)
        if summary:
            ok, skips, fails = summary
            passed += ok
            for s in skips:
                print("skipped %s" % s)
            for f in fails:
                print("failed %s" % named(f, failure_reason(out, f)))
            # A crash after the summary, a sanitizer report at exit, a time-out.
            if failed and not fails:
                print("failed %s (%s)" % (name, reason(case)))
        elif failed:
            print("failed %s (%s)" % (name, reason(case)))
        elif skipped:
            print("skipped %s" % name)
        else:
            passed += 1
    print("passed %d" % passed)


def not_run(case):
    """A test ctest could not start: "notrun" without a skip's message."""
    if case.get("status") != "notrun":
        return False
    e = case.find("skipped")
    return not CTEST_SKIPS.match(e.get("message", "") if e is not None else "")


def reason(case):
    for tag in ("failure", "error", "skipped"):
        e = case.find(tag)
        if e is not None and e.get("message"):
            msg = e.get("message")
            # ctest's output line names what was missing.
            first = (case.findtext("system-out") or "").strip().split("\n")[0]
            if tag == "skipped" and first.startswith(msg + ":"):
                return first
            return msg
    return case.get("status") or "failed"


def gtest(name, rc, path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        root = None
    if root is None:
        # Ended before writing its results: a crash, a kill, a time-out.
        print("failed %s (exit %d, no results)" % (name, rc))
        return
    passed = 0
    bad = 0
    ran = 0
    for case in root.iter("testcase"):
        if case.get("status") == "notrun":  # DISABLED_
            continue
        ran += 1
        full = "%s.%s" % (case.get("classname", "?"), case.get("name", "?"))
        failure = case.find("failure")
        if failure is not None:
            # Its first line is the assertion's file and line.
            print("failed %s" % named(full, shorten(failure.get("message", "").splitlines()[1:])))
            bad += 1
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            print("skipped %s" % full)
        else:
            passed += 1
    if ran == 0:
        print("failed %s (no test matched)" % name)
    elif rc != 0 and bad == 0:
        # A sanitizer report at exit, a crash after the last test.
        print("failed %s (exit %d)" % (name, rc))
    print("passed %d" % passed)


def main(argv):
    if len(argv) == 4 and argv[1] == "junit":
        junit(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "gtest":
        try:
            rc = int(argv[3])
        except ValueError:
            rc = 1
        gtest(argv[2], rc, argv[4])
    else:
        sys.stderr.write(__doc__)
        print("failed count.py %s (bad arguments)" % " ".join(argv[1:]))


if __name__ == "__main__":
    main(sys.argv)
