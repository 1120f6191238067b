# Tests too slow to run under AddressSanitizer in CI get the label asan-slow; `make test-asan` (and
# so CI) leaves them out with `ctest -LE asan-slow`, the release run keeps them. Each entry says why.
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
#
# None needs it today: the whole sanitizer run takes under three minutes on 4 of 8 cores, its
# slowest test (EditEXIF.CameraPicturesKeepEverythingButTheEditedTags) 22 s, the 16000 x 16000
# edge detection 22 s.
set(qm_asan_slow
)
if(qm_asan_slow)
  set_tests_properties(${qm_asan_slow} PROPERTIES LABELS asan-slow)
endif()
