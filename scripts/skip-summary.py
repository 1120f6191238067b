#!/usr/bin/env python3
"""How many test cases skipped, and why: one line per reason.

Reads the JUnit files ctest wrote (--output-junit) and gathers, from each test process's output,
GoogleTest's skipped cases with the message they gave. Prints nothing when none skipped; never
fails (a file that is missing, as after a run stopped early, is passed over, and an unreadable one
is named), so a passing run stays passing.

    scripts/skip-summary.py build/release/ctest-main.xml build/release/ctest-heavy.xml
"""
import collections
import os
import re
import sys
import xml.etree.ElementTree as ET

RUN = re.compile(r"^\[ RUN      \] (\S+)")
SKIPPED_AT = re.compile(r": Skipped$")
SKIPPED_END = re.compile(r"^\[  SKIPPED \] (\S+) \(")
# Messages that name one of many files of the same kind count as one reason.
SAME_REASON = [
    (re.compile(r"^fixture .* is absent$"), "a sample picture of the shared fixtures is absent"),
]


def reason_of(lines):
    text = " ".join(line.strip() for line in lines if line.strip())
    if not text:
        return "(no reason given)"
    for pattern, reason in SAME_REASON:
        if pattern.match(text):
            return reason
    return text


def skips_in(output):
    """(case, reason) of every case the output shows skipped."""
    case, message = None, None
    for line in output.splitlines():
        m = RUN.match(line)
        if m:
            case, message = m.group(1), None
            continue
        if case is None:
            continue
        if message is None and SKIPPED_AT.search(line):
            message = []
            continue
        m = SKIPPED_END.match(line)
        if m and m.group(1) == case:
            yield case, reason_of(message or [])
            case, message = None, None
            continue
        if message is not None:
            message.append(line)


def main(paths):
    reasons = collections.Counter()
    cases = set()
    for path in paths:
        if not os.path.exists(path):
            continue
        try:
            root = ET.parse(path).getroot()
        except (OSError, ET.ParseError) as e:
            print(f"skip summary: {path} not read ({e})")
            continue
        for out in root.iter("system-out"):
            for case, reason in skips_in(out.text or ""):
                if case not in cases:
                    cases.add(case)
                    reasons[reason] += 1
    if not cases:
        print("No test case skipped.")
        return
    print(f"{len(cases)} test cases skipped:")
    for reason, count in sorted(reasons.items(), key=lambda r: (-r[1], r[0])):
        print(f"  {count:5d}  {reason}")


if __name__ == "__main__":
    main(sys.argv[1:])
