#!/usr/bin/env python3
"""clang-tidy (the checks of .clang-tidy) over every C++ source of the tree that has a compile
command, failing on any finding in a file of the tree (a source, or a header of ours it includes).

A full run costs about two hours of one core, so a source is run again only when nothing vouches
for what the project gave clang-tidy to read. That is summed up in the source's key: a SHA-256 of
clang-tidy's version (not the machine's processor it names) and arguments, every .clang-tidy the
tree tracks (without comments), the source's compile commands (the top of the tree written as
"<top>") and the content of every file of the tree the source includes, as clang finds them
(clang-scan-deps on the same commands, on every run). The system's headers (the compiler's, the
libraries') are left out of the key: they are not the project's to change, and every source reads
one, so an update of a system package would otherwise leave the record vouching for nothing and
cost the full run. A new release of clang-tidy changes every key (its version is in them). Two things vouch for a key, the cache first:

- this machine's cache, outside the tree (QM_TIDY_CACHE, by default ~/.cache/quillmark-tidy):
  each entry is written by this script after clang-tidy ran on a source of that key, and holds
  its findings (an empty entry: none). A commit cannot write it;
- the record committed in the tree, .ci/tidy-record, one "<key> <source>" a line, written by
  `scripts/check-tidy.py --record` (`make checks-record`) after a run with no finding.

A key the record does not hold, because the record is missing, stale, written by hand, or left
over from other content, vouches for nothing: that source is checked. So a committed finding fails
however the record came to be, unless someone computes by hand the key of content that was never
checked and writes it into the record (and even then not on a machine whose cache holds that
content's findings); TIDY_RECORD=ignore trusts this machine's cache only.

  scripts/check-tidy.py            the check (`make tidy`)
  scripts/check-tidy.py --record   the check, then the record of every source's key when it passes
TIDY_JOBS sets how many clang-tidy processes run at once (default: the number of cores).
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORD = os.path.join(TOP, ".ci", "tidy-record")
# Changing what a key sums up, or what a cache entry holds, changes this.
KEY_VERSION = "quillmark-tidy-key 3"
# The release build's commands are GCC's: clang-tidy's clang skips the warning options it lacks
# (-Wno-subobject-linkage) instead of failing the source.
TIDY_ARGUMENTS = ["--quiet", "--extra-arg=-Wno-unknown-warning-option"]
FINDING = re.compile(r"^(.+?):(\d+):(\d+): (warning|error): ")


def tool(*names):
    for name in names:
        if shutil.which(name):
            return name
    sys.exit(f"{names[0]} is missing (scripts/install-deps.sh installs it)")


def cache_dir():
    default = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "quillmark-tidy")
    return os.environ.get("QM_TIDY_CACHE") or default


def configure():
    """The compile commands of every source: the release build's, and those of the test files one by
    one (the test programs compile as unity batches, whose commands name the batches), from the same
    configuration with the batches off, configured only, each time (which finds new test files)."""
    release = os.path.join(TOP, "build", "release")
    if not os.path.isfile(os.path.join(release, "compile_commands.json")):
        subprocess.run(["cmake", "--preset", "release"], cwd=TOP, check=True, stdout=subprocess.DEVNULL)
    one_by_one = os.path.join(TOP, "build", "tidy-commands")
    subprocess.run(["cmake", "-S", TOP, "-B", one_by_one, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DQM_UNITY_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    commands = json.load(open(os.path.join(release, "compile_commands.json")))
    known = {c["file"] for c in commands}
    commands += [c for c in json.load(open(os.path.join(one_by_one, "compile_commands.json"))) if c["file"] not in known]
    # Our sources only: not the files the build writes (moc's, the unity batches).
    build = os.path.join(TOP, "build") + os.sep
    ours = [c for c in commands if c["file"].startswith(TOP + os.sep) and not c["file"].startswith(build)]
    folder = os.path.join(one_by_one, "all")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "compile_commands.json"), "w") as f:
        json.dump(ours, f, indent=1)
    # A source compiled into several programs (the test support) has a command for each, and
    # clang-tidy runs them all.
    by_source = {}
    for c in ours:
        by_source.setdefault(os.path.relpath(c["file"], TOP), []).append(c)
    return folder, by_source


def dependencies(database, jobs):
    """Every file each source includes (itself among them), as clang finds them under each of its
    commands: source -> {paths}. A
    source whose includes cannot be found is missing: clang-tidy runs on it and says why."""
    scan = subprocess.run([tool("clang-scan-deps-14", "clang-scan-deps"),
                           f"--compilation-database={os.path.join(database, 'compile_commands.json')}",
                           f"-j={jobs}", "--format=make"], capture_output=True, text=True)
    deps = {}
    for rule in scan.stdout.replace("\\\n", " ").splitlines():
        if ":" not in rule:
            continue
        files = rule.split(":", 1)[1].split()
        if files:
            deps.setdefault(os.path.relpath(os.path.normpath(files[0]), TOP), set()).update(
                os.path.normpath(f) for f in files)
    return deps


def file_digest(path, memo):
    if path not in memo:
        h = hashlib.sha256()
        try:
            with open(path, "rb") as f:
                h.update(f.read())
            memo[path] = h.hexdigest()
        except OSError:
            memo[path] = "missing"
    return memo[path]


def config_text(path):
    """A .clang-tidy without its comments, which change nothing clang-tidy does."""
    with open(path, encoding="utf-8", errors="replace") as f:
        return "".join(line for line in f if line.strip() and not line.lstrip().startswith("#"))


def in_tree(path):
    return os.path.relpath(path, TOP) if path.startswith(TOP + os.sep) else path


def ours_path(path):
    """A path of the tree, from its top (what in_tree gives); False for a file outside it."""
    return not os.path.isabs(path) and not path.startswith(".." + os.sep)


def tidy_version():
    """What of `clang-tidy --version` decides its findings: the release and how it was built, not the
    machine it runs on (the "Host CPU:" line names the processor, "(unknown)" on some machines)."""
    text = subprocess.run([tool("clang-tidy"), "--version"], capture_output=True, text=True).stdout
    return "".join(line.strip() + "\n" for line in text.splitlines()
                   if line.strip() and not line.strip().lower().startswith("host cpu"))


def keys(commands, deps):
    """source -> key, for the sources whose includes were found."""
    memo = {}
    common = hashlib.sha256(KEY_VERSION.encode())
    common.update(tidy_version().encode())
    common.update((" ".join(TIDY_ARGUMENTS) + "\n").encode())
    # The configurations the tree holds (tracked), as every clone of it has them: not what else lies
    # in one working folder.
    configs = subprocess.run(["git", "ls-files", "--cached", "*.clang-tidy"],
                             cwd=TOP, capture_output=True, text=True, check=True).stdout.split()
    for config in sorted(configs):
        common.update(f"config {config}\n{config_text(os.path.join(TOP, config))}".encode())
    result = {}
    for source, source_commands in commands.items():
        if source not in deps:
            continue
        h = common.copy()
        h.update(("source " + source + "\n").encode())
        lines = set()
        for command in source_commands:
            arguments = command.get("arguments") or shlex.split(command["command"])
            lines.add(f"command {in_tree(command['directory'])} " + " ".join(a.replace(TOP, "<top>") for a in arguments))
        for line in sorted(lines):
            h.update((line + "\n").encode())
        # The files of the tree only, in the order of their names from the top of the tree, so that
        # every clone of the tree, wherever it is and whatever system headers its machine holds,
        # gives the same key.
        for path in sorted(p for p in map(in_tree, deps[source]) if ours_path(p)):
            h.update(f"file {path} {file_digest(os.path.join(TOP, path), memo)}\n".encode())
        result[source] = h.hexdigest()
    return result


def read_record():
    vouched = set()
    if os.environ.get("TIDY_RECORD") == "ignore" or not os.path.isfile(RECORD):
        return vouched
    with open(RECORD) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2 and not line.startswith("#"):
                vouched.add((parts[0], parts[1]))
    return vouched


def cache_entry(key):
    return os.path.join(cache_dir(), key[:2], key)


def run_tidy(database, source, key):
    """clang-tidy on one source: its findings, written to the cache when clang-tidy completed and the
    source has a key (a source it could not compile gives errors and no entry); (findings, failure
    text or None)."""
    run = subprocess.run([tool("clang-tidy"), "-p", database, *TIDY_ARGUMENTS, os.path.join(TOP, source)],
                         capture_output=True, text=True, cwd=TOP)
    lines = [line.replace(TOP + os.sep, "") for line in run.stdout.splitlines()]
    findings = "".join(line + "\n" for line in lines if FINDING.match(line))
    if run.returncode != 0:
        tail = (run.stdout + run.stderr).strip().splitlines()[-20:]
        return findings, "\n".join(tail) or f"clang-tidy exited with status {run.returncode}"
    if key is None:
        return findings, None
    entry = cache_entry(key)
    os.makedirs(os.path.dirname(entry), exist_ok=True)
    with open(entry + ".tmp", "w") as f:
        f.write(findings)
    os.replace(entry + ".tmp", entry)
    return findings, None


def ours(finding):
    """A finding in a file of the tree (not a system header, not a file the build wrote)."""
    m = FINDING.match(finding)
    return m and not os.path.isabs(m.group(1)) and not m.group(1).startswith("build/")


def main():
    record = "--record" in sys.argv[1:]
    jobs = int(os.environ.get("TIDY_JOBS") or os.cpu_count() or 2)
    database, commands = configure()
    deps = dependencies(database, jobs)
    key_of = keys(commands, deps)
    vouched = read_record()

    findings, failures, to_run = [], [], []
    from_record = from_cache = 0
    for source in sorted(commands):
        key = key_of.get(source)
        # The cache first: what clang-tidy found on this machine stands against any record.
        if key is not None and os.path.isfile(cache_entry(key)):
            from_cache += 1
            with open(cache_entry(key)) as f:
                findings += f.read().splitlines()
        elif key is not None and (key, source) in vouched:
            from_record += 1
        else:
            to_run.append(source)
    print(f"Tidy: {len(commands)} sources; {from_cache} found in this machine's cache ({cache_dir()}), "
          f"{from_record} vouched for by {os.path.relpath(RECORD, TOP)}, {len(to_run)} to check now "
          f"({jobs} at a time).",
          flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = {pool.submit(run_tidy, database, s, key_of.get(s)): s for s in to_run}
        for done, run in enumerate(concurrent.futures.as_completed(runs), 1):
            found, failure = run.result()
            findings += found.splitlines()
            if failure is not None:
                failures.append(f"{runs[run]}: clang-tidy could not check it:\n{failure}")
            if done % 50 == 0:
                print(f"  {done} of {len(to_run)} checked", flush=True)

    findings = sorted({f for f in findings if ours(f)})
    for finding in findings:
        print(finding)
    for failure in failures:
        print(failure)
    if findings or failures:
        print(f"clang-tidy finds {len(findings)} problem(s)" +
              (f" and cannot check {len(failures)} source(s)" if failures else "") + " in the tree.")
        if record:
            print(f"{os.path.relpath(RECORD, TOP)} is left as it was.")
        return 1
    print("Tidy check: every source of the tree, and every header of ours it includes, is clean under .clang-tidy.")
    if record:
        os.makedirs(os.path.dirname(RECORD), exist_ok=True)
        with open(RECORD, "w") as f:
            f.write("# The keys of the sources clang-tidy found clean (scripts/check-tidy.py --record).\n")
            for source in sorted(key_of):
                f.write(f"{key_of[source]} {source}\n")
        print(f"Recorded {len(key_of)} sources in {os.path.relpath(RECORD, TOP)}: commit it with the change.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
