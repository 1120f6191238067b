# A test process under the sanitizers costs about half a second before its test starts (relocating
# the large test program, registering its globals), as much as an average test; with QM_TEST_SHARDS
# each test program runs as a few processes of about QM_TEST_SHARD_SIZE tests each, and only the
# tests the property files of tests/ name (heavy, screen, media graph) get processes of their own.
option(QM_TEST_SHARDS "Run each test program as a few processes, each a shard of its tests" OFF)
set(QM_TEST_SHARD_SIZE 40 CACHE STRING "About how many tests one shard runs")

# Test programs are compiled as unity builds: eight sources a unit compile several times faster
# than one by one. Their file-local helpers therefore need names of their own.
option(QM_UNITY_TESTS "Compile each test program's sources in batches (unity build)" ON)

# qm_unity(NAME): NAME's sources in batches when QM_UNITY_TESTS is on.
function(qm_unity name)
  if(QM_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# qm_register_tests(NAME GUI): NAME's tests for ctest, after each link of the program; GUI says
# that they run on the offscreen platform.
function(qm_register_tests name gui)
  set(environment "QM_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(gui)
    string(APPEND environment ";QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT QM_TEST_SHARDS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
    return()
  endif()
  set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_shards.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D OUT=${out} -D TESTS_DIR=${tests_dir}
            -D SOURCE_DIR=${PROJECT_SOURCE_DIR} -D GUI=${gui} -D SHARD_SIZE=${QM_TEST_SHARD_SIZE}
            -P ${PROJECT_SOURCE_DIR}/cmake/QmWriteShardedTests.cmake
    BYPRODUCTS ${out} VERBATIM)
  # A changed property file changes which tests have their own process: the program is linked
  # again, which writes the file again.
  file(GLOB property_files ${tests_dir}/*.cmake)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${property_files})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_shards_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS \"${out}\")\n  include(\"${out}\")\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# The check that a test starting threads is in a suite marked threaded (tests/support/threadguard.cpp),
# compiled into every test program on its own (its file-local names stay out of the batches).
set(QM_THREAD_GUARD ${PROJECT_SOURCE_DIR}/tests/support/threadguard.cpp)

# qm_list_test_sources(NAME SOURCES...): the program's sources, one a line, in
# <build>/test-sources/NAME.txt: scripts/threaded-tests.sh reads the marks of threaded suites there.
function(qm_list_test_sources name)
  set_source_files_properties(${QM_THREAD_GUARD} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  list(JOIN ARGN "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/test-sources/${name}.txt "${lines}\n")
endfunction()

# qm_add_test_dir(NAME DIR LIBS...): one test executable from every .cpp in DIR.
function(qm_add_test_dir name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  # Folders named ui hold the GUI tests: they go to their own executable (qm_add_gui_test_dir).
  list(FILTER sources EXCLUDE REGEX "/ui/")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/lsansuppressions.cpp ${QM_THREAD_GUARD})
  target_link_libraries(${name} PRIVATE ${ARGN} qm_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  qm_list_test_sources(${name} ${sources})
  qm_unity(${name})
  qm_register_tests(${name} OFF)
endfunction()

# qm_add_gui_test_dir(NAME DIR [EXCLUDE REGEX] LIBS...): the GUI tests of DIR in one executable with
# its own main (which makes the application object), run on Qt's offscreen platform: no display
# needed. EXCLUDE leaves out the sources (sub-folders) that another executable tests.
function(qm_add_gui_test_dir name dir)
  cmake_parse_arguments(PARSE_ARGV 2 QM "" "EXCLUDE" "")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(QM_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${QM_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/guitestmain.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/lsansuppressions.cpp ${QM_THREAD_GUARD})
  target_link_libraries(${name} PRIVATE ${QM_UNPARSED_ARGUMENTS} qm_testsupport GTest::gtest GTest::gmock)
  qm_list_test_sources(${name} ${sources})
  qm_unity(${name})
  qm_register_tests(${name} ON)
endfunction()
