# Tests that bound how long the program's events wait (a timer's ticks during a scan): they run
# alone, so that the bound measures the code and not the tests that share the machine's cores
# with it (the ThreadSanitizer run starts every test of the threaded components at once).
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
set_tests_properties(
  ScanningWithWindows.TheProgramRunsWhileASlowScannerScansItsPage
  PROPERTIES RUN_SERIAL TRUE)
