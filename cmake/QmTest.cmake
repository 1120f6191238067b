# qm_add_test_dir(NAME DIR LIBS...): one test executable from every .cpp in DIR.
function(qm_add_test_dir name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  # Folders named ui hold the GUI tests: they go to their own executable (qm_add_gui_test_dir).
  list(FILTER sources EXCLUDE REGEX "/ui/")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/lsansuppressions.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} qm_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QM_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 300)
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
                 ${PROJECT_SOURCE_DIR}/tests/support/lsansuppressions.cpp)
  target_link_libraries(${name} PRIVATE ${QM_UNPARSED_ARGUMENTS} qm_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QM_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
