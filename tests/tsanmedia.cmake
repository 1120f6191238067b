# The tests under ThreadSanitizer that run a media graph. GStreamer and GLib lock with futexes of
# their own, which the sanitizer cannot see, and hand memory and pooled threads from one graph to
# the next: seen only through the allocator, copy and string calls they make, their threads'
# accesses look unordered with this program's (a frame handed over under our own lock, a bus
# message in recycled memory, a pooled streaming thread taking a mutex of ours). Here those calls
# are not checked when they come from a library not built with the sanitizer; every access from
# this program's own code still is. Not for every test: a SANE backend's reader thread, cancelled
# inside such a call, would end with the sanitizer's ignores still on, which it reports as an error.
# GLib's slice allocator also hands a freed buffer's memory to the next buffer without the
# allocator calls the sanitizer watches, so a buffer our code stamps before pushing looks written
# while a streaming thread still reads the buffer that held that memory before: G_SLICE makes those
# allocations plain ones.
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
set_tests_properties(
  WiaVideo.TakingAPictureGrabsAFrameAsANewItem
  MViewLoad.FramesOfADamagedAVIFileOnDemandAreTheFilesOwn
  MViewLoad.FramesOfADamagedMatroskaFileOnDemandAreTheFilesOwn
  MViewLoad.FramesOfADamagedFLVFileOnDemandAreTheFilesOwn
  MViewLoad.FramesOfADamagedWebMOrOggFileOnDemandAreTheFilesOwn
  MViewLoad.FramesOfRealLayoutsOnDemandAreTheFilesOwnInAnyOrder
  AVIFiles.LoadFromFileReadsTheContainerTheBytesName
  PROPERTIES ENVIRONMENT_MODIFICATION
    "TSAN_OPTIONS=string_append::ignore_noninstrumented_modules=1;G_SLICE=set:always-malloc")
