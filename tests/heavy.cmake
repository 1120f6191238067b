# Tests too heavy to run beside the parallel suite get the label heavy: pictures of over 50
# megapixels and loops of many seconds, whose time and memory would make tests beside them time
# out on a small machine. `make test` (and so CI) runs the suite with `-LE heavy` and then these
# alone with `-L heavy -j1`; each finishes in under a minute on 2 cores. Each entry says why.
# Included by ctest after the discovered tests (TEST_INCLUDE_FILES, see tests/CMakeLists.txt).
set(qm_heavy
  # 144 megapixels through the edge detector, about 1.7 GB of work planes.
  EdgeDetect.HugeOneColourPicture
  # Every camera fixture edited, saved and read back by exiftool, one call after the other.
  EditEXIF.CameraPicturesKeepEverythingButTheEditedTags
  # Thirteen EXIF layouts through three saves, each read by exiftool before and after (some 200
  # calls, one after the other).
  EditEXIF.PointerTypesXmpFirstAndNotePreviewsKeepEveryDirectoryAndPicture
  # Layouts other writers make (trailers, XMP encodings; gain maps and continued EXIF blocks)
  # through seven saves, twice each, each save read by exiftool (some 100 calls each, one after
  # the other).
  JpegSave.TrailersAreKeptByEverySave
  JpegSave.XmpPacketsOfEveryEncodingAreKeptByEverySave
  JpegSave.GainMapsAndContinuedExifBlocksAreKeptByEverySave
  # A round trip of every TIFF layout checked by tiffinfo and ImageMagick.
  TiffRoundTrip.DescriptiveTagsProfileAndAlphaSurviveLoadAndSave
  # Two AVI files of 1.1 GB each, written one after the other into the temporary folder (one is
  # deleted before the next is made), read by ffprobe, ffmpeg and the library.
  OpenDMLFiles.PastOneGiBWrittenByUsAndByFfmpeg
  # Every table transition's last frame through the engine at two screen sizes and a 4000-wide
  # strip: about 400 preparations of three frame-sized pictures, some 13 s.
  TransitionTable.TheEngineEndsOnTheEndPictureAtScreenSizes
  # Three hundred starts of SANE with every USB backend of the machine's configuration (each
  # start loads and probes some forty backends): a third of a second each.
  TwainSane.ListingsAndScansWithTheSystemsUsbBackendsInOneProcess
)
set_tests_properties(${qm_heavy} PROPERTIES LABELS heavy)
# A heavy test the sanitizer run leaves out (asanslow.cmake, included before this file) keeps both
# labels.
foreach(t ${qm_asan_slow})
  list(FIND qm_heavy ${t} i)
  if(NOT i EQUAL -1)
    set_tests_properties(${t} PROPERTIES LABELS "heavy;asan-slow")
  endif()
endforeach()
