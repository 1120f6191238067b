# Tests too slow to run under AddressSanitizer in CI get the label asan-slow; `make test-asan` (and
# so CI) leaves them out with `ctest -LE asan-slow`, the release run keeps them. Each entry says why.
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
set(qm_asan_slow
  # Edge detection over a 16000 x 16000 picture of one colour: 20 s in release, minutes under the
  # sanitizers' checked memory accesses; the small pictures of the other edge tests cover the code.
  EdgeDetect.HugeOneColourPicture
)
set_tests_properties(${qm_asan_slow} PROPERTIES LABELS asan-slow)
