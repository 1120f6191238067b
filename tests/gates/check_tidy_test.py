#!/usr/bin/env python3
"""The tidy check (scripts/check-tidy.py) as CI meets it: a small tree is recorded on one machine,
then checked in a fresh clone at another path, with an empty cache, a system header that differs
from the recorder's and a clang-tidy whose --version names another processor. Only the sources
whose own files changed may be checked again; a finding in one of them must still fail, and the
system's headers must neither be checked nor change a key."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-tidy.py")

# The "system" folder lies outside the tree and is named by the environment, as a package's
# headers are found by the compiler, not written in the tree.
TREE = {
    "CMakePresets.json": '{"version": 6, "configurePresets": [{"name": "release", "generator": "Ninja",\n'
                         ' "binaryDir": "${sourceDir}/build/${presetName}",\n'
                         ' "cacheVariables": {"CMAKE_EXPORT_COMPILE_COMMANDS": "ON"}}]}\n',
    "CMakeLists.txt": "cmake_minimum_required(VERSION 3.25)\nproject(TidyProbe CXX)\n"
                      "add_library(probe STATIC a.cpp b.cpp c.cpp)\n"
                      "target_include_directories(probe PRIVATE ${PROJECT_SOURCE_DIR}/include)\n"
                      "target_include_directories(probe SYSTEM PRIVATE $ENV{QM_PROBE_SYSTEM_DIR})\n",
    ".clang-tidy": "Checks: '-*,bugprone-integer-division'\nHeaderFilterRegex: '.*'\n",
    ".gitignore": "build/\n",
    "include/proj.h": "#pragma once\ninline int Half(int v) { return v / 2; }\n",
    "a.cpp": '#include "proj.h"\n#include <sys.h>\nint A(int v) { return Half(v) + SysValue(); }\n',
    "b.cpp": "#include <sys.h>\nint B() { return SysValue(); }\n",
    "c.cpp": '#include "proj.h"\nint C(int v) { return Half(v); }\n',
}
SYSTEM_HEADER = "#pragma once\ninline int SysValue() { return 1; }\n"
# The update of the system package: other content, and a finding clang-tidy would report in it.
UPDATED_SYSTEM_HEADER = "#pragma once\ninline double SysRatio(int a, int b) { return a / b; }\n" \
                        "inline int SysValue() { return 2; }\n"
SUMMARY = re.compile(r"Tidy: (\d+) sources; (\d+) found in this machine's cache .*?, (\d+) vouched for by "
                     r"\.ci/tidy-record, (\d+) to check now")


def write(root, files):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)


def git(root, *arguments):
    subprocess.run(["git", "-c", "user.name=probe", "-c", "user.email=probe@localhost", *arguments], cwd=root,
                   check=True, capture_output=True)


def other_machine(folder):
    """A folder holding a clang-tidy that is this machine's, but says it runs on another processor,
    as the same package does on another machine."""
    real = shutil.which("clang-tidy")
    os.makedirs(folder)
    wrapper = os.path.join(folder, "clang-tidy")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\n"
                'if [ "$1" = --version ]; then\n'
                f'  "{real}" --version | sed "s/Host CPU: .*/Host CPU: probe-other-cpu/"\n'
                "  exit 0\n"
                "fi\n"
                f'exec "{real}" "$@"\n')
    os.chmod(wrapper, 0o755)
    return folder


def check(root, system, cache, *arguments, path_first=None):
    """The script on the tree: (exit status, (sources, from cache, from record, checked), output)."""
    env = {**os.environ, "QM_PROBE_SYSTEM_DIR": system, "QM_TIDY_CACHE": cache, "TIDY_JOBS": "2"}
    if path_first is not None:
        env["PATH"] = path_first + os.pathsep + env["PATH"]
    env.pop("TIDY_RECORD", None)
    run = subprocess.run([sys.executable, os.path.join(root, "scripts", "check-tidy.py"), *arguments],
                         cwd=root, env=env, capture_output=True, text=True)
    output = run.stdout + run.stderr
    summary = SUMMARY.search(output)
    return run.returncode, tuple(int(n) for n in summary.groups()) if summary else None, output


def main():
    work = tempfile.mkdtemp(prefix="tidy-")
    failures = []

    def expect(name, got, wanted, output):
        if got != wanted:
            failures.append(f"FAILED: {name}: expected {wanted}, got {got}:\n{output}")

    try:
        recorder, clone = os.path.join(work, "recorder"), os.path.join(work, "clone")
        # The same folder on both machines (the compile commands name it), with other content.
        system = os.path.join(work, "system")
        write(system, {"sys.h": SYSTEM_HEADER})
        write(recorder, TREE)
        os.makedirs(os.path.join(recorder, "scripts"))
        shutil.copy(SCRIPT, os.path.join(recorder, "scripts", "check-tidy.py"))

        # The recorder's machine: every source checked, then recorded and committed.
        # The recorder's folder also holds a configuration it never commits.
        git(recorder, "init", "-q")
        git(recorder, "add", "-A")
        write(recorder, {"scratch/.clang-tidy": "Checks: '-*,bugprone-assert-side-effect'\n"})
        status, summary, output = check(recorder, system, os.path.join(work, "cache-recorder"), "--record")
        expect("the recording run", (status, summary), (0, (3, 0, 0, 3)), output)
        git(recorder, "add", ".ci/tidy-record")
        git(recorder, "commit", "-q", "-m", "recorded")

        # CI: a clone elsewhere, an empty cache, the updated system header, another processor. The
        # record vouches for all.
        git(work, "clone", "-q", recorder, clone)
        write(system, {"sys.h": UPDATED_SYSTEM_HEADER})
        elsewhere = other_machine(os.path.join(work, "other-machine"))
        status, summary, output = check(clone, system, os.path.join(work, "cache-ci-1"), path_first=elsewhere)
        expect("a clean clone on another machine", (status, summary), (0, (3, 0, 3, 0)), output)

        # A header of ours changed: the two sources that include it are checked, the third is vouched for.
        write(clone, {"include/proj.h": "#pragma once\ninline int Half(int v) { return v >> 1; }\n"})
        status, summary, output = check(clone, system, os.path.join(work, "cache-ci-2"), path_first=elsewhere)
        expect("a changed header of ours", (status, summary), (0, (3, 0, 1, 2)), output)
        expect("no finding reported from the system header", "sys.h" in output, False, output)

        # A finding committed in a source fails, though the system header and the processor differ too.
        write(clone, {"b.cpp": "#include <sys.h>\ndouble B(int a, int b) { return a / b + SysValue(); }\n"})
        status, summary, output = check(clone, system, os.path.join(work, "cache-ci-3"), path_first=elsewhere)
        expect("a finding in a changed source", (status, summary), (1, (3, 0, 0, 3)), output)
        expect("the finding named", any(line.startswith("b.cpp:2:") and "bugprone-integer-division" in line
                                        for line in output.splitlines()), True, output)
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print(failure)
    print("The tidy check keys only the tree's own files." if not failures else f"{len(failures)} failure(s).")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
