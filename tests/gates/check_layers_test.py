#!/usr/bin/env python3
"""The layer check (scripts/check-layers.py) on small trees, one per case: each upward use must fail
with its file, line and the layers named, each use of a layer below must pass."""

import os
import shutil
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

# Every case's tree holds these, which use only layers below their own.
BASE = {
    "CMakeLists.txt": "project(Quillmark CXX)\nadd_subdirectory(imaging)\n",
    "imaging/core/vlbitmap.h": "#pragma once\n",
    "imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include <vector>\n',
    "imaging/io/velbrinio.h": '#pragma once\n#include "imaging/core/vlbitmap.h"\n',
    "imaging/io/velbrinio.cpp": '#include "velbrinio.h"\n#include "../core/vlbitmap.h"\n',
    "imaging/core/CMakeLists.txt": "add_library(velbrin_core vlbitmap.cpp)\n"
                                   "target_include_directories(velbrin_core PUBLIC ${PROJECT_SOURCE_DIR})\n",
    "imaging/io/CMakeLists.txt": "add_library(velbrin_io velbrinio.cpp)\n"
                                 "target_link_libraries(velbrin_io PUBLIC velbrin_core)\n",
}

UPWARD_INCLUDE = "imaging/core/vlbitmap.cpp:2: includes imaging/io/velbrinio.h: imaging/core may not use imaging/io"

# (case, files added to or replacing the base, the fault expected, or None for a pass)
CASES = [
    ("the base tree", {}, None),
    ("a relative upward include", {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include "../io/velbrinio.h"\n'},
     UPWARD_INCLUDE),
    ("a bracketed upward include",
     {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include <imaging/io/velbrinio.h>\n'}, UPWARD_INCLUDE),
    ("an upward include through an include folder added by a target",
     {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include "io/velbrinio.h"\n',
      "imaging/core/CMakeLists.txt": "add_library(velbrin_core vlbitmap.cpp)\n"
                                     "target_include_directories(velbrin_core PUBLIC ${PROJECT_SOURCE_DIR}\n"
                                     "                           PRIVATE ${PROJECT_SOURCE_DIR}/imaging)\n"},
     UPWARD_INCLUDE),
    ("an upward include through a folder relative to its CMake file",
     {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include <io/velbrinio.h>\n',
      "imaging/CMakeLists.txt": "include_directories(.)\n"},
     UPWARD_INCLUDE),
    ("an upward include through a variable naming the folder",
     {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include "io/velbrinio.h"\n',
      "CMakeLists.txt": "project(Quillmark CXX)\nset(QM_IMAGING_DIR ${CMAKE_SOURCE_DIR}/imaging)\n"
                        "include_directories(${QM_IMAGING_DIR})\n"},
     UPWARD_INCLUDE),
    ("an include through an added folder of a layer below",
     {"imaging/io/velbrinio.cpp": '#include "velbrinio.h"\n#include "core/vlbitmap.h"\n',
      "imaging/CMakeLists.txt": "include_directories(${CMAKE_CURRENT_SOURCE_DIR})\n"}, None),
    ("an upward link in the top-level CMake file",
     {"CMakeLists.txt": "project(Quillmark CXX)\nadd_subdirectory(imaging)\n"
                        "target_link_libraries(velbrin_core PRIVATE velbrin_io)\n"},
     "CMakeLists.txt:3: velbrin_core links velbrin_io: imaging/core may not use imaging/io"),
    ("an upward link in a generator expression of a file of cmake/",
     {"cmake/QmLinks.cmake": "target_link_libraries(velbrin_core PUBLIC\n  $<$<BOOL:ON>:velbrin_io>)\n"},
     "cmake/QmLinks.cmake:1: velbrin_core links velbrin_io: imaging/core may not use imaging/io"),
    ("a link downward in the top-level CMake file",
     {"CMakeLists.txt": "project(Quillmark CXX)\ntarget_link_libraries(velbrin_io PRIVATE velbrin_core)\n"}, None),
]


def run_case(files):
    root = tempfile.mkdtemp(prefix="layers-")
    try:
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(SCRIPT, os.path.join(root, "scripts", "check-layers.py"))
        for path, text in {**BASE, **files}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        run = subprocess.run([sys.executable, os.path.join(root, "scripts", "check-layers.py")],
                             capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr
    finally:
        shutil.rmtree(root)


def main():
    failures = 0
    for name, files, fault in CASES:
        status, output = run_case(files)
        if fault is None:
            good = status == 0
        else:
            good = status == 1 and fault in output.splitlines()
        if not good:
            failures += 1
            print(f"FAILED: {name}: expected {'a pass' if fault is None else repr(fault)}, "
                  f"got status {status}:\n{output}")
    print(f"{len(CASES) - failures} of {len(CASES)} layer check cases as expected.")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
