#!/usr/bin/env python3
"""Checks that every folder of the sources uses only the folders below it.

Each layer below names the folders it may use directly; what those may use, it may use too. The
check fails, naming the file and the line, for an #include of a header of a layer that is not
below the including file's own, for a source file in a folder no layer names, and for a library
that links a library of a layer not below its own.

What the compiler and the linker are given is read from what CMake produced for the release build
(build/release, configured when missing and brought up to date by its own rule when a CMake file
changed), not from the CMake files' spelling, so that every way of naming a folder or a library
counts:
- An #include names a header as the compiler finds it: "..." beside the including file first
  ("../io/velbrinio.h"), then in the include folders of the source's compile commands
  (compile_commands.json: -I, -isystem, -iquote, -idirafter, however CMake came to them); <...> in
  those folders only. A header, which has no command, is judged with the folders of every command.
  The folders a CMake file names plainly (target_include_directories, include_directories) count
  too, for every file, so that a folder added under an option this build leaves off is seen. A
  name found in more than one folder is judged as each: which one the compiler takes depends on
  the target.
- A library's links are the targets build.ninja makes it depend on (directly, through a variable,
  an INTERFACE library, link_libraries, a generator expression...), and the plain
  target_link_libraries lines of every CMake file of the tree. A fault names the CMake command that
  brings the link where it can be found, else the line that makes the target.
- An object is judged by the layer of the library it is built into (the object's folder in the
  compile commands, CMakeFiles/<library>.dir): a source of another layer built into a library is
  named at the CMake line that adds it (target_sources, add_library). Every file of the tree the
  compiler opens for the object (clang-scan-deps over the compile commands: what a computed
  "#include NAME" names too) must belong to that layer or one below it; a header no readable
  #include line explains is named at the computed #include that brings it.
- A link by the library's file ("${CMAKE_BINARY_DIR}/imaging/io/libvelbrin_io.a") counts as a link
  of that library, and so do the LINK_LIBRARIES properties set_property and set_target_properties
  give. A link build.ninja shows alone is named as a direct one, not with the libraries it brings.
Tests, demonstration programs, fuzz targets and benchmarks are left out as users: they may use any
layer.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys

# Folder: the folders it uses directly. A folder's sub-folders belong to it unless they are
# layers of their own (platform/devices/scansources). The order is the libraries' links in the CMake
# files.
LAYERS = {
    "platform/rtl": [],
    "platform/bench": [],  # the start-up benchmark's yardstick: a Qt program using nothing of ours
    "platform/gdi": ["platform/rtl"],
    "platform/devices": ["platform/gdi"],
    "platform/devices/sane": ["platform/gdi"],
    "platform/devices/scansources": ["platform/devices/sane"],
    "platform/devices/picturedevices": ["platform/devices", "platform/devices/sane"],
    "platform/ui": ["platform/devices", "platform/devices/scansources", "platform/devices/picturedevices"],
    "widgets": ["platform/ui"],
    "imaging/core": ["platform/gdi"],
    "imaging/proc": ["imaging/core"],
    "imaging/metadata": ["imaging/proc", "platform/devices"],
    "imaging/formats": ["imaging/metadata"],
    "imaging/io": ["imaging/formats"],
    "imaging/acquire": ["imaging/io", "platform/devices/scansources", "platform/devices/picturedevices"],
    "imaging/vector": ["imaging/io"],
    "imaging/coreui": ["imaging/core", "platform/ui"],
    "imaging/procui": ["imaging/proc", "platform/ui"],
    "imaging/controls": ["imaging/vector", "platform/ui"],
    "imaging/view": ["imaging/acquire", "imaging/coreui", "imaging/procui"],
    "imaging/mview": ["imaging/view", "imaging/vector"],
    "imaging/vectorview": ["imaging/view", "imaging/controls"],
    "imaging/dialogs": ["imaging/mview", "imaging/controls", "widgets"],
    "app/info": ["imaging/io"],
    "app": ["app/info", "imaging/dialogs", "widgets"],
}

# The libraries of each layer (plat_rtl holds both the run-time and the drawing layer).
LIBRARIES = {
    "plat_rtl": "platform/gdi",
    "plat_devices": "platform/devices",
    "plat_sane": "platform/devices/sane",
    "plat_scansources": "platform/devices/scansources",
    "plat_picturedevices": "platform/devices/picturedevices",
    "plat_ui": "platform/ui",
    "velbrin_widgets": "widgets",
    "velbrin_core": "imaging/core",
    "velbrin_proc": "imaging/proc",
    "velbrin_metadata": "imaging/metadata",
    "velbrin_formats": "imaging/formats",
    "velbrin_io": "imaging/io",
    "velbrin_acquire": "imaging/acquire",
    "velbrin_vector": "imaging/vector",
    "velbrin_coreui": "imaging/coreui",
    "velbrin_procui": "imaging/procui",
    "velbrin_controls": "imaging/controls",
    "velbrin_view": "imaging/view",
    "velbrin_mview": "imaging/mview",
    "velbrin_vectorview": "imaging/vectorview",
    "velbrin_dialogs": "imaging/dialogs",
    "quillmark_info": "app/info",
    "quillmark_ui": "app",
    "quillmark": "app",
}

ROOTS = ("platform", "widgets", "imaging", "app")
SOURCE_SUFFIXES = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
LINK = re.compile(r"target_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
INCLUDE_DIRS = re.compile(r"\b(target_include_directories|include_directories)\(([^)]*)\)", re.S | re.I)
SET = re.compile(r"\bset\(\s*([A-Za-z0-9_]+)\s+([^)\s]+)\s*\)", re.I)
# Any command that may bring a link: its name, its arguments.
LINK_COMMANDS = re.compile(r"\b(target_link_libraries|link_libraries|set_property|set_target_properties|set|list)"
                           r"\(([^)]*)\)", re.S | re.I)
# A library named by its file: the word is the library's target name.
LIBRARY_FILE = re.compile(r"(?:[^\s\"()]*/)?lib([A-Za-z0-9_]+)\.(?:a|so)(?:\.[0-9.]+)?\b")
LINK_PROPERTIES = ("LINK_LIBRARIES", "INTERFACE_LINK_LIBRARIES")
MAKES_TARGET = re.compile(r"\badd_(?:library|executable)\(\s*([A-Za-z0-9_]+)", re.I)
ADDS_SOURCES = re.compile(r"\b(?:target_sources|add_library|add_executable)\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S | re.I)
COMPUTED_INCLUDE = re.compile(r"^\s*#\s*include\s+([A-Za-z_][A-Za-z0-9_]*)")
OBJECT_TARGET = re.compile(r"(?:^|/)CMakeFiles/([A-Za-z0-9_]+)\.dir/")
ORDER_DEPENDS = re.compile(r"^build cmake_object_order_depends_target_(\S+): phony(?: \|\| (.*))?$")
INCLUDE_FLAGS = ("-I", "-isystem", "-iquote", "-idirafter", "--include-directory=")
# The folders outside the sources no CMake file of the tree is looked for in.
SKIPPED = {".git", "build"}


def below(layer):
    """The layers a layer may use: those it names and, in turn, theirs."""
    seen, todo = set(), list(LAYERS[layer])
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo.extend(LAYERS[name])
    return seen


def layer_of(path):
    """The layer a path of the sources belongs to (its longest folder named in LAYERS), or None."""
    folder = os.path.dirname(path)
    while folder:
        if folder in LAYERS:
            return folder
        folder = os.path.dirname(folder)
    return None


def source_files(root):
    for top in ROOTS:
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            # The Qt backend's own tests sit beside it.
            subfolders[:] = sorted(d for d in subfolders if d != "tests")
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def cmake_files(root):
    """Every CMake file of the tree (CMakeLists.txt and *.cmake), the top-level one first."""
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED and not d.startswith("build"))
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.relpath(os.path.join(folder, name), root)


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def include_folders(root):
    """The folders of the tree, from its top ("" for the top itself), that a CMake file adds to an
    include path. A folder is named through the source folder's variables, as a path relative to
    the CMake file's folder, or through a variable set to one of those in a CMake file of the tree;
    the others (Qt's, a library's, the build folder's) are outside the sources."""
    texts = {path: read(root, path) for path in cmake_files(root)}
    variables = {}
    for text in texts.values():
        for m in SET.finditer(text):
            variables.setdefault(m.group(1), m.group(2).strip('"'))
    folders = {""}
    for path, text in texts.items():
        here = os.path.dirname(path)
        for m in INCLUDE_DIRS.finditer(text):
            words = m.group(2).split()
            if m.group(1).lower() == "target_include_directories":
                words = words[1:]  # the target
            for word in words:
                folder = tree_folder(word.strip('"'), here, variables)
                if folder is not None:
                    folders.add(folder)
    return sorted(folders)


def tree_folder(word, here, variables, depth=0):
    """The folder of the tree a word of an include directory list names, from the top, or None."""
    if word.upper() in ("PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER"):
        return None
    word = re.sub(r"^\$<BUILD_INTERFACE:(.*)>$", r"\1", word)
    for top in ("${PROJECT_SOURCE_DIR}", "${CMAKE_SOURCE_DIR}", "${Quillmark_SOURCE_DIR}"):
        if word.startswith(top):
            word = word[len(top):].lstrip("/")
            return os.path.normpath(word) if word else ""
    for here_var in ("${CMAKE_CURRENT_SOURCE_DIR}", "${CMAKE_CURRENT_LIST_DIR}"):
        if word.startswith(here_var):
            word = os.path.join(here, word[len(here_var):].lstrip("/"))
            return "" if os.path.normpath(word) == "." else os.path.normpath(word)
    m = re.match(r"^\$\{([A-Za-z0-9_]+)\}(.*)$", word)
    if m:
        if m.group(1) in variables and depth < 8:
            return tree_folder(variables[m.group(1)] + m.group(2), here, variables, depth + 1)
        return None
    if word.startswith(("$", "/")):
        return None
    folder = os.path.normpath(os.path.join(here, word))
    return None if folder.startswith("..") else ("" if folder == "." else folder)


def included_paths(root, path, quoted, bracketed, folders):
    """The headers of the tree an #include of the file at path may name, as paths from the top of
    the tree; none for one outside the tree's folders (the standard library's, Qt's...). As the
    compiler does, a quoted name is looked for beside the including file first ("../io/velbrinio.h",
    "vlbitmap.h"), then in the include folders; a bracketed one in the include folders only. A name
    found beside the file is that file; otherwise every include folder that holds it counts."""
    name = quoted if quoted is not None else bracketed
    inside = tuple(r + "/" for r in ROOTS)
    if quoted is not None:
        beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
        if os.path.isfile(os.path.join(root, beside)):
            return [beside] if beside.startswith(inside) else []
    found = []
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, name))
        if candidate.startswith(inside) and os.path.isfile(os.path.join(root, candidate)):
            found.append(candidate)
    if found:
        return found
    # A header of the tree not found (a generated one) belongs to the folder it names from the top.
    top = os.path.normpath(name)
    return [top] if top.startswith(inside) else []


def build_folder(root):
    """The release build's folder, configured and up to date with the CMake files."""
    build = os.path.join(root, "build", "release")
    if not os.path.isfile(os.path.join(build, "build.ninja")):
        run = subprocess.run(["cmake", "--preset", "release"], cwd=root, capture_output=True, text=True)
    else:
        run = subprocess.run(["cmake", "--build", build, "--target", "build.ninja"], cwd=root,
                             capture_output=True, text=True)
    if run.returncode != 0 or not os.path.isfile(os.path.join(build, "compile_commands.json")):
        sys.exit(f"The layer check reads the release build's configuration, which CMake could not make:\n"
                 f"{run.stdout}{run.stderr}")
    return build


def command_folders(root, command):
    """The folders of the tree a compile command looks for headers in, from the top ("" for it)."""
    arguments = command.get("arguments") or shlex.split(command["command"])
    folders = set()
    for i, argument in enumerate(arguments):
        for flag in INCLUDE_FLAGS:
            if argument == flag and i + 1 < len(arguments) and not flag.endswith("="):
                folder = arguments[i + 1]
            elif argument.startswith(flag) and argument != flag:
                folder = argument[len(flag):]
            else:
                continue
            folder = os.path.relpath(os.path.normpath(os.path.join(command["directory"], folder)), root)
            if folder != ".." and not folder.startswith(".." + os.sep):
                folders.add("" if folder == "." else folder)
            break
    return folders


def compile_folders(root, build):
    """source -> the include folders of its commands; and the folders of every command."""
    by_source, every = {}, set()
    with open(os.path.join(build, "compile_commands.json")) as f:
        for command in json.load(f):
            folders = command_folders(root, command)
            every |= folders
            source = os.path.relpath(os.path.normpath(os.path.join(command["directory"], command["file"])), root)
            by_source.setdefault(source, set()).update(folders)
    return by_source, every


def check_includes(root, build, allowed, faults):
    """The #include lines of every file of the sources; the files in which one is at fault."""
    at_fault = set()
    declared = set(include_folders(root))
    by_source, every = compile_folders(root, build)
    every |= declared
    for path in source_files(root):
        folders = sorted(by_source[path] | declared) if path in by_source else sorted(every)
        own = layer_of(path)
        if own is None:
            faults.append(f"{path}: the folder is in no layer (scripts/check-layers.py)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                for header in included_paths(root, path, m.group(1), m.group(2), folders):
                    used = layer_of(header)
                    if used is None:
                        faults.append(f"{path}:{number}: includes {header}, whose folder is in no layer")
                        at_fault.add(path)
                    elif used != own and used not in allowed[own]:
                        faults.append(f"{path}:{number}: includes {header}: {own} may not use {used}")
                        at_fault.add(path)
    return at_fault


def object_of(root, command):
    """The object a compile command writes, from the top of the tree, or None."""
    arguments = command.get("arguments") or shlex.split(command["command"])
    for i, argument in enumerate(arguments):
        if argument == "-o" and i + 1 < len(arguments):
            return os.path.relpath(os.path.normpath(os.path.join(command["directory"], arguments[i + 1])), root)
    return None


def opened_files(root, build):
    """object -> the files of the sources the compiler opens for it (from the top of the tree), as
    clang-scan-deps finds them under the object's compile command."""
    scanner = next((n for n in ("clang-scan-deps-14", "clang-scan-deps") if shutil.which(n)), None)
    if scanner is None:
        sys.exit("clang-scan-deps is missing (scripts/install-deps.sh installs it)")
    scan = subprocess.run([scanner, f"--compilation-database={os.path.join(build, 'compile_commands.json')}",
                           f"-j={os.cpu_count() or 2}", "--format=make"], capture_output=True, text=True, cwd=build)
    inside = tuple(r + "/" for r in ROOTS)
    opened = {}
    for rule in scan.stdout.replace("\\\n", " ").splitlines():
        target, _, files = rule.partition(": ")
        if not files:
            continue
        obj = os.path.relpath(os.path.normpath(os.path.join(build, target.strip())), root)
        paths = (os.path.relpath(os.path.normpath(os.path.join(build, f)), root) for f in files.split())
        opened.setdefault(obj, set()).update(p for p in paths if p.startswith(inside))
    return opened


def adding_line(root, target, source, made):
    """Where a CMake file adds a source to a target (the line naming the file), else where it makes it."""
    name = os.path.basename(source)
    for path in cmake_files(root):
        text = read(root, path)
        for m in ADDS_SOURCES.finditer(text):
            if m.group(1) == target and name in m.group(2):
                at = m.start(2) + m.group(2).index(name)
                return f"{path}:{text.count(chr(10), 0, at) + 1}"
    path, line = made.get(target, (os.path.join("build", "release", "build.ninja"), 1))
    return f"{path}:{line}"


def computed_include(root, header, files):
    """The "#include NAME" line of the files that brings a header: the one whose NAME a #define of
    the files sets to the header's name, else the first; (path, line) or None."""
    found, defined = [], {}
    for path in files:
        for number, line in enumerate(read(root, path).splitlines(), 1):
            m = COMPUTED_INCLUDE.match(line)
            if m:
                found.append((path, number, m.group(1)))
            d = re.match(r'^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)\s+["<]([^">]+)[">]', line)
            if d:
                defined.setdefault(d.group(1), d.group(2))
    for path, number, name in found:
        if os.path.basename(defined.get(name, "")) == os.path.basename(header):
            return path, number
    return found[0][:2] if found else None


def check_objects(root, build, allowed, at_fault, faults):
    """Each object of a library by that library's layer: its source, and every file of the sources
    the compiler opens for it."""
    made = made_targets(root)
    opened = opened_files(root, build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    for command in commands:
        obj = object_of(root, command)
        m = OBJECT_TARGET.search(obj or "")
        if not m or m.group(1) not in LIBRARIES:
            continue
        target, own = m.group(1), LIBRARIES[m.group(1)]
        source = os.path.relpath(os.path.normpath(os.path.join(command["directory"], command["file"])), root)
        if source.startswith(("build" + os.sep, ".." + os.sep)):
            continue  # written by the build (moc's), judged by what it includes
        layer = layer_of(source)
        if layer is None or layer != own and layer not in allowed[own]:
            where = adding_line(root, target, source, made)
            faults.append(f"{where}: {target} builds {source}: " +
                          (f"{own} may not use {layer}" if layer else "its folder is in no layer"))
            continue
        files = sorted(opened.get(obj, ()), key=lambda p: (p != source, p))
        if at_fault & set(files):
            continue  # an #include line already named
        for header in files:
            used = layer_of(header)
            if used is None or used == own or used in allowed[own]:
                continue
            path, line = computed_include(root, header, files) or (source, 1)
            faults.append(f"{path}:{line}: includes {header}: {own} may not use {used}")


def built_links(build):
    """target -> the targets build.ninja makes it depend on directly, through whatever CMake
    spelling: of what it depends on, not those it gets through another of them."""
    links = {}
    with open(os.path.join(build, "build.ninja"), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = ORDER_DEPENDS.match(line.rstrip("\n"))
            if m:
                links[m.group(1)] = {d[len("cmake_object_order_depends_target_"):] for d in (m.group(2) or "").split()}
    return {target: {d for d in used if not any(d in links.get(e, ()) for e in used if e != d)}
            for target, used in links.items()}


def link_commands(root):
    """Every command of the CMake files that may bring a link: (file, line, command, its words); a
    library's file ("${CMAKE_BINARY_DIR}/imaging/io/libvelbrin_io.a") is the word of its name."""
    def library_name(m):
        return m.group(1) if m.group(1) in LIBRARIES else m.group(0)

    for path in cmake_files(root):
        text = read(root, path)
        for m in LINK_COMMANDS.finditer(text):
            arguments = LIBRARY_FILE.sub(library_name, m.group(2))
            words = re.findall(r"\$\{[A-Za-z0-9_]+\}|[A-Za-z0-9_]+(?:::[A-Za-z0-9_]+)*", arguments)
            yield path, text.count("\n", 0, m.start()) + 1, m.group(1).lower(), words


def property_links(command, words):
    """The (targets, linked words) a set_property or set_target_properties command gives a link
    property; ([], []) for any other."""
    if command == "set_property" and words[:1] == ["TARGET"] and "PROPERTY" in words:
        i = words.index("PROPERTY")
        if words[i + 1:i + 2] and words[i + 1] in LINK_PROPERTIES:
            return [w for w in words[1:i] if w not in ("APPEND", "APPEND_STRING")], words[i + 2:]
    if command == "set_target_properties" and "PROPERTIES" in words:
        i = words.index("PROPERTIES")
        linked, rest = [], words[i + 1:]
        for j, word in enumerate(rest):
            if word in LINK_PROPERTIES:
                # The value runs to the next upper-case word that is no library (the next property).
                for value in rest[j + 1:]:
                    if value.isupper() and value not in LIBRARIES:
                        break
                    linked.append(value)
        return words[:i], linked
    return [], []


def spelled_libraries(word, commands, seen):
    """The libraries of the layers a word of a link list names: itself, or what the variable
    (set, list(APPEND)) or the target of the tree that is no layer's library (an INTERFACE library)
    it names holds, in any CMake file of the tree, followed as far as they go."""
    if word in LIBRARIES:
        return {word}
    if word in seen:
        return set()
    seen.add(word)
    variable = word[2:-1] if word.startswith("${") else None
    found = set()
    for _, _, command, words in commands:
        if variable is not None:
            if command == "set" and words[:1] == [variable]:
                listed = words[1:]
            elif command == "list" and words[:2] == ["APPEND", variable]:
                listed = words[2:]
            else:
                continue
        elif command == "target_link_libraries" and words[:1] == [word]:
            listed = words[1:]
        else:
            continue
        for w in listed:
            found |= spelled_libraries(w, commands, seen)
    return found


def made_targets(root):
    """target -> (CMake file, line) of the command that makes it."""
    made = {}
    for path in cmake_files(root):
        text = read(root, path)
        for m in MAKES_TARGET.finditer(text):
            made.setdefault(m.group(1), (path, text.count("\n", 0, m.start()) + 1))
    return made


def spelled_links(root, commands, made):
    """(target, library) -> the place of the command that links them, as the CMake files spell it:
    target_link_libraries of the target, and link_libraries before the target is made in its
    file or a file of a folder below."""
    links = {}
    for path, number, command, words in commands:
        if command == "target_link_libraries" and words:
            for lib in set().union(*(spelled_libraries(w, commands, set()) for w in words[1:])):
                links.setdefault((words[0], lib), f"{path}:{number}")
        elif command in ("set_property", "set_target_properties"):
            targets, linked = property_links(command, words)
            libs = set().union(*(spelled_libraries(w, commands, set()) for w in linked))
            for target in targets:
                for lib in libs:
                    links.setdefault((target, lib), f"{path}:{number}")
        elif command == "link_libraries":
            libs = set().union(*(spelled_libraries(w, commands, set()) for w in words))
            folder = os.path.dirname(path)
            for target, (where, line) in made.items():
                below_here = where == path and line > number or \
                    where != path and (folder == "" or where.startswith(folder + "/"))
                if below_here:
                    for lib in libs:
                        links.setdefault((target, lib), f"{path}:{number}")
    return links


def check_links(root, build, allowed, faults):
    """Every link the CMake files spell is judged, and every dependency build.ninja gives a library
    (one through a spelling the CMake files' text does not show). A dependency build.ninja shows
    but no spelled link explains is named at the line that makes the library; as CMake orders a
    circle of static libraries in a chain, such faults are named only when no spelled link is
    at fault."""
    commands = list(link_commands(root))
    made = made_targets(root)

    def fault(target, lib):
        own, used = LIBRARIES.get(target), LIBRARIES.get(lib)
        return own is not None and used is not None and used != own and used not in allowed[own]

    spelled = spelled_links(root, commands, made)
    found = [f"{where}: {t} links {lib}: {LIBRARIES[t]} may not use {LIBRARIES[lib]}"
             for (t, lib), where in sorted(spelled.items()) if fault(t, lib)]
    if not found:
        for target, used in sorted(built_links(build).items()):
            for lib in sorted(used):
                if fault(target, lib):
                    path, line = made.get(target, (os.path.join("build", "release", "build.ninja"), 1))
                    found.append(f"{path}:{line}: {target} links {lib}: {LIBRARIES[target]} may not use {LIBRARIES[lib]}")
    faults.extend(found)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    allowed = {layer: below(layer) for layer in LAYERS}
    build = build_folder(root)
    faults = []
    at_fault = check_includes(root, build, allowed, faults)
    check_objects(root, build, allowed, at_fault, faults)
    check_links(root, build, allowed, faults)
    faults = list(dict.fromkeys(faults))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} uses of a layer that is not below the user's own (the order is in scripts/check-layers.py).")
        return 1
    print("Layer check: every include and every link goes to a layer below.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
