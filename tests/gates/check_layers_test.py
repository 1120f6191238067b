#!/usr/bin/env python3
"""The layer check (scripts/check-layers.py) on small trees, one per case: each upward use must fail
with its file, line and the layers named, each use of a layer below must pass. Each tree is a small
CMake project, which the check configures: it reads the include folders and links CMake made."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

FAULT_LINE = re.compile(r"^[^\s:]+:\d+: ")
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

PRESETS = ('{"version": 6, "configurePresets": [{"name": "release", "generator": "Ninja",\n'
           ' "binaryDir": "${sourceDir}/build/${presetName}",\n'
           ' "cacheVariables": {"CMAKE_EXPORT_COMPILE_COMMANDS": "ON"}}]}\n')
TOP_CMAKE = "cmake_minimum_required(VERSION 3.25)\nproject(Quillmark CXX)\nadd_subdirectory(imaging)\n"
CORE_CMAKE = ("add_library(velbrin_core vlbitmap.cpp)\n"
              "target_include_directories(velbrin_core PUBLIC ${PROJECT_SOURCE_DIR})\n")

# Every case's tree holds these, which use only layers below their own; the check reads what CMake
# makes of them, so each tree is a project CMake configures.
BASE = {
    "CMakePresets.json": PRESETS,
    "CMakeLists.txt": TOP_CMAKE,
    "imaging/CMakeLists.txt": "add_subdirectory(core)\nadd_subdirectory(io)\n",
    "imaging/core/vlbitmap.h": "#pragma once\n",
    "imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include <vector>\n',
    "imaging/io/velbrinio.h": '#pragma once\n#include "imaging/core/vlbitmap.h"\n',
    "imaging/io/velbrinio.cpp": '#include "velbrinio.h"\n#include "../core/vlbitmap.h"\n',
    "imaging/core/CMakeLists.txt": CORE_CMAKE,
    "imaging/io/CMakeLists.txt": "add_library(velbrin_io velbrinio.cpp)\n"
                                 "target_link_libraries(velbrin_io PUBLIC velbrin_core)\n",
}

UPWARD_INCLUDE = "imaging/core/vlbitmap.cpp:2: includes imaging/io/velbrinio.h: imaging/core may not use imaging/io"
# The core's source naming the I/O layer's header from the imaging folder.
FROM_IMAGING = {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include "io/velbrinio.h"\n'}


def core_link(line):
    return f"imaging/core/CMakeLists.txt:{line}: velbrin_core links velbrin_io: imaging/core may not use imaging/io"


# (case, files added to or replacing the base, the fault expected, or None for a pass)
CASES = [
    ("the base tree", {}, None),
    ("a relative upward include", {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include "../io/velbrinio.h"\n'},
     UPWARD_INCLUDE),
    ("a bracketed upward include",
     {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include <imaging/io/velbrinio.h>\n'}, UPWARD_INCLUDE),
    ("an upward include through an include folder added by a target",
     {**FROM_IMAGING,
      "imaging/core/CMakeLists.txt": "add_library(velbrin_core vlbitmap.cpp)\n"
                                     "target_include_directories(velbrin_core PUBLIC ${PROJECT_SOURCE_DIR}\n"
                                     "                           PRIVATE ${PROJECT_SOURCE_DIR}/imaging)\n"},
     UPWARD_INCLUDE),
    ("an upward include through a folder relative to its CMake file",
     {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#include <io/velbrinio.h>\n',
      "imaging/CMakeLists.txt": "include_directories(.)\nadd_subdirectory(core)\nadd_subdirectory(io)\n"},
     UPWARD_INCLUDE),
    ("an upward include through a variable naming the folder",
     {**FROM_IMAGING,
      "CMakeLists.txt": "cmake_minimum_required(VERSION 3.25)\nproject(Quillmark CXX)\n"
                        "set(QM_IMAGING_DIR ${CMAKE_SOURCE_DIR}/imaging)\n"
                        "include_directories(${QM_IMAGING_DIR})\nadd_subdirectory(imaging)\n"},
     UPWARD_INCLUDE),
    ("an upward include through a folder made by get_filename_component",
     {**FROM_IMAGING,
      "imaging/core/CMakeLists.txt": CORE_CMAKE + "get_filename_component(qm_up ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)\n"
                                                  "target_include_directories(velbrin_core PRIVATE ${qm_up})\n"},
     UPWARD_INCLUDE),
    ("an upward include through -I in the compile options",
     {**FROM_IMAGING,
      "imaging/core/CMakeLists.txt": CORE_CMAKE + "target_compile_options(velbrin_core PRIVATE\n"
                                                  "  -I${PROJECT_SOURCE_DIR}/imaging)\n"},
     UPWARD_INCLUDE),
    ("an upward include in a header, through -I in the compile options",
     {"imaging/core/vlbitmap.h": '#pragma once\n#include "io/velbrinio.h"\n',
      "imaging/core/CMakeLists.txt": CORE_CMAKE + "target_compile_options(velbrin_core PRIVATE -I${PROJECT_SOURCE_DIR}/imaging)\n"},
     "imaging/core/vlbitmap.h:2: includes imaging/io/velbrinio.h: imaging/core may not use imaging/io"),
    ("an include through an added folder of a layer below",
     {"imaging/io/velbrinio.cpp": '#include "velbrinio.h"\n#include "core/vlbitmap.h"\n',
      "imaging/CMakeLists.txt": "include_directories(${CMAKE_CURRENT_SOURCE_DIR})\nadd_subdirectory(core)\n"
                                "add_subdirectory(io)\n"}, None),
    ("an upward link in the top-level CMake file",
     {"CMakeLists.txt": TOP_CMAKE + "target_link_libraries(velbrin_core PRIVATE velbrin_io)\n"},
     "CMakeLists.txt:4: velbrin_core links velbrin_io: imaging/core may not use imaging/io"),
    ("an upward link in a generator expression of a file of cmake/",
     {"CMakeLists.txt": TOP_CMAKE + "include(cmake/QmLinks.cmake)\n",
      "cmake/QmLinks.cmake": "target_link_libraries(velbrin_core PUBLIC\n  $<$<BOOL:ON>:velbrin_io>)\n"},
     "cmake/QmLinks.cmake:1: velbrin_core links velbrin_io: imaging/core may not use imaging/io"),
    ("an upward link under an option this build leaves off",
     {"imaging/core/CMakeLists.txt": CORE_CMAKE + "if(QM_NEVER)\n  target_link_libraries(velbrin_core PRIVATE velbrin_io)\nendif()\n"},
     core_link(4)),
    ("an upward link through a variable",
     {"imaging/core/CMakeLists.txt": CORE_CMAKE + "set(qm_more velbrin_io)\n"
                                                  "target_link_libraries(velbrin_core PRIVATE ${qm_more})\n"},
     core_link(4)),
    ("an upward link through an INTERFACE library",
     {"imaging/core/CMakeLists.txt": CORE_CMAKE + "add_library(qm_extras INTERFACE)\n"
                                                  "target_link_libraries(qm_extras INTERFACE velbrin_io)\n"
                                                  "target_link_libraries(velbrin_core PRIVATE qm_extras)\n"},
     core_link(5)),
    ("an upward link through link_libraries",
     {"imaging/core/CMakeLists.txt": "link_libraries(velbrin_io)\n" + CORE_CMAKE},
     core_link(1)),
    ("an upward link through a list built in a function",
     {"imaging/core/CMakeLists.txt": "function(qm_link_more name)\n  list(APPEND more velbrin_io)\n"
                                     "  target_link_libraries(${name} PRIVATE ${more})\nendfunction()\n"
                                     + CORE_CMAKE + "qm_link_more(velbrin_core)\n"},
     core_link(5)),
    ("a source of another layer built into a library",
     {"imaging/core/CMakeLists.txt": CORE_CMAKE + "target_sources(velbrin_core PRIVATE\n"
                                                  "  ${CMAKE_SOURCE_DIR}/imaging/io/velbrinio.cpp)\n"},
     "imaging/core/CMakeLists.txt:4: velbrin_core builds imaging/io/velbrinio.cpp: imaging/core may not use imaging/io"),
    ("an upward include named by a macro",
     {"imaging/core/vlbitmap.cpp": '#include "vlbitmap.h"\n#define QM_IO_HEADER "imaging/io/velbrinio.h"\n'
                                   "#include QM_IO_HEADER\n"},
     "imaging/core/vlbitmap.cpp:3: includes imaging/io/velbrinio.h: imaging/core may not use imaging/io"),
    ("an upward link by the library's file",
     {"imaging/core/CMakeLists.txt": CORE_CMAKE + "target_link_libraries(velbrin_core PRIVATE\n"
                                                  "  ${CMAKE_BINARY_DIR}/imaging/io/libvelbrin_io.a)\n"},
     core_link(3)),
    ("an upward link set as a property",
     {"imaging/core/CMakeLists.txt": CORE_CMAKE + "set_property(TARGET velbrin_core APPEND PROPERTY LINK_LIBRARIES velbrin_io)\n"},
     core_link(3)),
    ("a link downward in the top-level CMake file",
     {"CMakeLists.txt": TOP_CMAKE + "target_link_libraries(velbrin_io PRIVATE velbrin_core)\n"}, None),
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
    # Each case configures its own small project: three at a time.
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = list(pool.map(lambda case: run_case(case[1]), CASES))
    for (name, files, fault), (status, output) in zip(CASES, results):
        if fault is None:
            good = status == 0
        else:
            # The slip alone, at its own place: no other use named beside it.
            named = [line for line in output.splitlines() if FAULT_LINE.match(line)]
            good = status == 1 and named == [fault]
        if not good:
            failures += 1
            print(f"FAILED: {name}: expected {'a pass' if fault is None else repr(fault)}, "
                  f"got status {status}:\n{output}")
    print(f"{len(CASES) - failures} of {len(CASES)} layer check cases as expected.")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
