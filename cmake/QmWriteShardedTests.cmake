# Run after a test program is linked (cmake -P), when its tests are run in shards: lists the
# program's tests and writes the ctest file OUT, which runs them as a few processes, each one shard
# of the program (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), instead of a process per
# test. A test named by one of the property files of TESTS_DIR (heavy, sanitizer-slow, screen and
# media graph tests) keeps a process and a ctest entry of its own, under its own name, so that the
# labels and properties those files give still apply; the shards leave it out.
#
# EXE: the test program. OUT: the ctest file written. TESTS_DIR: the folder of the property files.
# SOURCE_DIR: the checkout, for QM_SOURCE_DIR. GUI: ON for a program run on the offscreen platform.
# SHARD_SIZE: about how many tests one shard runs.

cmake_minimum_required(VERSION 3.25)

# The property files call set_tests_properties(<names> PROPERTIES ...); here that call only
# collects the names.
set(qm_own_process)
function(set_tests_properties)
  set(names)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "PROPERTIES")
      break()
    endif()
    list(APPEND names ${arg})
  endforeach()
  set(qm_own_process ${qm_own_process} ${names} PARENT_SCOPE)
endfunction()
file(GLOB property_files ${TESTS_DIR}/*.cmake)
foreach(file IN LISTS property_files)
  include(${file})
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${EXE} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}): ${errors}")
endif()

# The listing gives "Suite." lines, each followed by its "  Test" lines (a parameterised case
# carries a "# GetParam() = ..." comment after its name).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(count 0)
set(own)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([^ ]+)$")
    set(name "${suite}${CMAKE_MATCH_1}")
    if(name IN_LIST qm_own_process)
      list(APPEND own "${name}")
    else()
      math(EXPR count "${count} + 1")
    endif()
  endif()
endforeach()

set(environment "QM_SOURCE_DIR=${SOURCE_DIR}")
if(GUI)
  string(APPEND environment ";QT_QPA_PLATFORM=offscreen")
endif()

set(content "# Written by QmWriteShardedTests.cmake from ${EXE}: ${count} tests in shards.\n")
foreach(name IN LISTS own)
  string(APPEND content "add_test([==[${name}]==] \"${EXE}\" [==[--gtest_filter=${name}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT \"${environment}\" TIMEOUT 300)\n")
endforeach()
if(count GREATER 0)
  math(EXPR shards "(${count} + ${SHARD_SIZE} - 1) / ${SHARD_SIZE}")
  list(JOIN own ":" excluded)
  get_filename_component(program ${EXE} NAME)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test "${program}/${number}of${shards}")
    string(APPEND content "add_test([==[${test}]==] \"${EXE}\" [==[--gtest_filter=-${excluded}]==])\n"
           "set_tests_properties([==[${test}]==] PROPERTIES ENVIRONMENT "
           "\"${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}\" TIMEOUT 1500)\n")
  endforeach()
endif()
file(WRITE ${OUT} "${content}")
