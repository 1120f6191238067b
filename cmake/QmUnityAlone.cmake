# The sources of the libraries that a unity build (QM_UNITY_LIBS) compiles alone, outside the batches.

# qm_unity_alone(TARGET SOURCES...): SOURCES, relative to the top of the tree, are compiled alone.
function(qm_unity_alone target)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# The forwarders of the libraries bound at their first use (scripts/gen-lazy-binding.py) each define
# the same file-local helpers and hide the library's own declarations.
qm_unity_alone(plat_devices platform/devices/x11binding.cpp platform/devices/lcms2binding.cpp
               platform/devices/gstreamerbinding.cpp)
qm_unity_alone(plat_sane platform/devices/sane/sanebinding.cpp)
qm_unity_alone(plat_picturedevices platform/devices/picturedevices/gphoto2binding.cpp)
qm_unity_alone(velbrin_metadata imaging/metadata/expatbinding.cpp imaging/metadata/tiff/libdeflatebinding.cpp)
qm_unity_alone(velbrin_formats imaging/formats/jpeg2000/openjpegbinding.cpp imaging/formats/png/pngbinding.cpp)

# Files with a file-local name (a helper, a constant) that an earlier file of their batch defines too.
qm_unity_alone(plat_devices platform/devices/mediaframereader.cpp)
qm_unity_alone(plat_picturedevices platform/devices/picturedevices/scannerdevices.cpp
               platform/devices/picturedevices/videodevices.cpp)
qm_unity_alone(velbrin_core imaging/core/vlbitmap_pixels.cpp)
qm_unity_alone(velbrin_proc imaging/proc/vlcolorbalance.cpp)
qm_unity_alone(velbrin_metadata imaging/metadata/tiff/tiffpages.cpp imaging/metadata/tiff/tiffstrips.cpp
               imaging/metadata/tiff/tiffwrite.cpp imaging/metadata/vlmarkerlist.cpp)
qm_unity_alone(velbrin_formats imaging/formats/gif/giffilter.cpp imaging/formats/postscript/pagecoding.cpp
               imaging/formats/tga/targawrite.cpp imaging/formats/ico/icocodec.cpp
               imaging/formats/postscript/pswriter.cpp)
qm_unity_alone(velbrin_vector imaging/vector/velbrinvect_file.cpp imaging/vector/vlvobjkinds.cpp)
qm_unity_alone(velbrin_mview imaging/mview/velbrinmview_paint.cpp)
qm_unity_alone(velbrin_vectorview imaging/vectorview/vlvectdraw.cpp)
