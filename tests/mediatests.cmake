# The tests that run media graphs load GStreamer, whose libraries leave behind memory that
# LeakSanitizer reports: GLib's first quark table, given up when the table grows, and the sound
# server client the device monitor's probe makes. Their suppressions (in the tests) name frames
# below GLib, which LeakSanitizer sees only with full stacks on allocation.
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
set_tests_properties(
  DirectShow.WithoutAGraphEveryQueryAnswersItsEmptyValue
  DirectShow.PlaysAFileSeeksToAFrameAndReportsItsEnd
  DirectShow.PositionsCountFromTheFirstFrameOfAStreamThatStartsLate
  DirectShow.AFrameShorterThanItsFormatIsCopiedOnlyAsFarAsItGoes
  DirectShow.ADamagedMediaFileGivesNoFrameAndNoDuration
  TestDevices.SameNamedCamerasAreToldApartByInstance
  TestDevices.CapturedFramesArriveAsMessagesAndMatchTheColourBars
  TestDevices.AFreedViewIsNoLongerPosted
  TestDevices.CaptureIsWrittenToAviFilesNamedInAnyCaseAndNotToOtherNames
  TestDevices.AFileWithSoundPlaysToItsEndWithAndWithoutTheSound
  MediaSettingsDialog.ChangesTheTestCamerasPatternWhileItRuns
  MediaSettingsDialog.CancelPutsBackTheConvertersSetting
  Codes/FrameworkCodecs.WriteFilesFfprobeReads/H264
  Codes/FrameworkCodecs.WriteFilesFfprobeReads/VP80
  Codes/FrameworkCodecs.WriteFilesFfprobeReads/FMP4
  PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
