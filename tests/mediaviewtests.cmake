# The view's media graph tests: full stacks on allocation, as mediatests.cmake says why.
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
set_tests_properties(
  ViewVideo.CapturedFramesAreShownFromOnDShowNewFrameOnTheMainThread
  ViewVideo.TheEndOfAMediaFileRaisesOnDShowEvent
  PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
