# The tests that start a program on a virtual X display and drive it with xdotool wait for what
# they check (with a bound of a minute), but each one starts an X server and a program that draws;
# they run alone, after the others, so that the time they take stays far from their bounds.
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
  QuillmarkOnADisplay.AnotherProgramsEditOfTheShownFileSurvivesSaveChanges
  QuillmarkOnADisplay.TypedCellsAreSavedDiscardedOrKeptAsAnsweredWhenTheFileIsLeft
  PROPERTIES RUN_SERIAL TRUE)
