# The tests that start a program on a virtual X display and drive it with xdotool wait for windows
# and menus with fixed pauses; on a machine busy with the other tests (the sanitizer run above all)
# those pauses can fall short. They run alone, after the others.
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
set_tests_properties(
  ScreenGrab.TheDemonstrationFormShowsItsControls
  ViewScreen.AFittedJpegOnScreenMatchesTheLibrarysResampling
  ViewScreen.AWipeRunsOnTheScreenFromTheOldPictureToTheNew
  ViewScreen.ARectangleDraggedWithTheMouseShowsItsMarchingOutline
  ViewScreen.CapturedFramesShowTheTestCamerasColourBars
  MViewScreen.AFolderOfCameraPicturesShowsAsThumbnails
  VectorScreen.ObjectsOverAPictureOnScreen
  VectorScreen.ObjectsDrawnAndMovedWithTheMouse
  VectorScreen.AnAngleClickedAndAPolylineVertexDragged
  MemoScreen.TypingIntoFormattedTextShowsOnTheScreen
  MemoScreen.AMemoObjectIsEditedInPlace
  TextScreen.ATextObjectIsEditedInPlace
  QuillmarkOnADisplay.StartsShowsTheRootAndWritesItsSettingsWhenClosed
  QuillmarkOnADisplay.ShowsACameraPictureAndExportsItsCsv
  QuillmarkOnADisplay.ClicksLandAfterEachSplitterIsDragged
  PROPERTIES RUN_SERIAL TRUE)
