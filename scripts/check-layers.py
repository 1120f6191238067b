#!/usr/bin/env python3
"""Checks that every folder of the sources uses only the folders below it.

Each layer below names the folders it may use directly; what those may use, it may use too. The
check fails, naming the file and the line, for an #include of a header of a layer that is not
below the including file's own, for a source file in a folder no layer names, and for a library
that links a library of a layer not below its own (the link lines of the CMake files). An
#include names a header as the compiler finds it: "..." beside the including file first
("../io/velbrinio.h"), then from the top of the tree; <...> from the top of the tree
(<imaging/io/velbrinio.h>), the only folder the CMake files add to the include path. Tests,
demonstration programs, fuzz targets and benchmarks are left out: they may use any layer.
"""

import os
import re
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


def included_path(root, path, quoted, bracketed):
    """The header an #include of the file at path names, as a path from the top of the tree, or None
    for one outside the tree's folders (the standard library's, Qt's...). As the compiler does, a
    quoted name is looked for beside the including file first ("../io/velbrinio.h", "vlbitmap.h"),
    then from the top of the tree; a bracketed one from the top of the tree only."""
    name = quoted if quoted is not None else bracketed
    candidates = [os.path.normpath(name)]
    if quoted is not None:
        candidates.insert(0, os.path.normpath(os.path.join(os.path.dirname(path), name)))
    for candidate in candidates:
        if candidate.startswith(tuple(r + "/" for r in ROOTS)) and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    # A header of the tree not found (a generated one) belongs to the folder it names from the top.
    return candidates[-1] if candidates[-1].startswith(tuple(r + "/" for r in ROOTS)) else None


def check_includes(root, allowed, faults):
    for path in source_files(root):
        own = layer_of(path)
        if own is None:
            faults.append(f"{path}: the folder is in no layer (scripts/check-layers.py)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = included_path(root, path, m.group(1), m.group(2))
                if header is None:
                    continue
                used = layer_of(header)
                if used is None:
                    faults.append(f"{path}:{number}: includes {header}, whose folder is in no layer")
                elif used != own and used not in allowed[own]:
                    faults.append(f"{path}:{number}: includes {header}: {own} may not use {used}")


def check_links(root, allowed, faults):
    for top in ROOTS:
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders.sort()
            if "CMakeLists.txt" not in files:
                continue
            path = os.path.relpath(os.path.join(folder, "CMakeLists.txt"), root)
            with open(os.path.join(root, path), encoding="utf-8") as f:
                text = f.read()
            for m in LINK.finditer(text):
                if m.group(1) not in LIBRARIES:
                    continue
                own = LIBRARIES[m.group(1)]
                number = text.count("\n", 0, m.start()) + 1
                for lib in m.group(2).split():
                    used = LIBRARIES.get(lib)
                    if used is not None and used != own and used not in allowed[own]:
                        faults.append(f"{path}:{number}: {m.group(1)} links {lib}: {own} may not use {used}")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    allowed = {layer: below(layer) for layer in LAYERS}
    faults = []
    check_includes(root, allowed, faults)
    check_links(root, allowed, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} uses of a layer that is not below the user's own (the order is in scripts/check-layers.py).")
        return 1
    print("Layer check: every include and every link goes to a layer below.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
