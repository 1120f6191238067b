# Tests too slow to run under the sanitizers in CI get the label asan-slow; `make test-asan` and
# `make test-tsan` (and so CI) leave them out with `ctest -LE asan-slow`, the release run keeps them.
# Each entry says why.
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
#
# The rest of the sanitizer run takes under five minutes on 8 cores.
set(qm_asan_slow
  # 2.2 GB of frames written and read back through two 1.1 GB files; the OpenDML layouts of
  # small parts take the same code paths under the sanitizers in a fraction of a second.
  OpenDMLFiles.PastOneGiBWrittenByUsAndByFfmpeg
  # Three hundred starts of SANE, each loading and probing the machine's forty USB backends: what
  # the sanitizers would watch is the backends' own code, which they do not instrument.
  TwainSane.ListingsAndScansWithTheSystemsUsbBackendsInOneProcess
)
if(qm_asan_slow)
  set_tests_properties(${qm_asan_slow} PROPERTIES LABELS asan-slow)
endif()
