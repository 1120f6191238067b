// Written by scripts/gen-lazy-binding.py from gphoto2binding.symbols; change that file and run the script again.
// libgphoto2, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "platform/devices/picturedevices/gphoto2binding.h"

#include <gphoto2/gphoto2-version.h>
#include <gphoto2/gphoto2.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

// The definitions below carry the library's own symbol names. Exported, they could take the place
// of the real functions when libgphoto2 or one of its drivers resolves such a name, and a call
// inside the library would come back here. Hidden visibility keeps them out of the dynamic symbol
// table, while the program's own objects still link to them.
#define QM_HIDDEN __attribute__((visibility("hidden")))

namespace {

// The symbols to look up, found again by position: TName lists the same functions in the same
// order, so a name may be added, removed or moved only in both at once.
const char* const Names[] = {
    "gp_abilities_list_free",
    "gp_abilities_list_get_abilities",
    "gp_abilities_list_load",
    "gp_abilities_list_lookup_model",
    "gp_abilities_list_new",
    "gp_camera_autodetect",
    "gp_camera_capture",
    "gp_camera_exit",
    "gp_camera_file_delete",
    "gp_camera_file_get",
    "gp_camera_file_get_info",
    "gp_camera_folder_list_files",
    "gp_camera_folder_list_folders",
    "gp_camera_folder_remove_dir",
    "gp_camera_init",
    "gp_camera_new",
    "gp_camera_set_abilities",
    "gp_camera_set_port_info",
    "gp_camera_unref",
    "gp_camera_wait_for_event",
    "gp_context_new",
    "gp_context_unref",
    "gp_file_get_data_and_size",
    "gp_file_get_mime_type",
    "gp_file_new",
    "gp_file_unref",
    "gp_filesystem_reset",
    "gp_library_version",
    "gp_list_count",
    "gp_list_free",
    "gp_list_get_name",
    "gp_list_get_value",
    "gp_list_new",
    "gp_list_reset",
    "gp_port_info_list_free",
    "gp_port_info_list_get_info",
    "gp_port_info_list_load",
    "gp_port_info_list_lookup_path",
    "gp_port_info_list_new",
};

// Each value is the index of the same function in Names: N_gp_abilities_list_free is 0 and
// N_gp_camera_exit is 7, the place of "gp_camera_exit". Nothing checks this when compiling. An
// entry missing from one list would shift the later ones, and QM_FORWARD's cast would then call a
// different function through the wrong type.
enum TName : unsigned {
    N_gp_abilities_list_free,
    N_gp_abilities_list_get_abilities,
    N_gp_abilities_list_load,
    N_gp_abilities_list_lookup_model,
    N_gp_abilities_list_new,
    N_gp_camera_autodetect,
    N_gp_camera_capture,
    N_gp_camera_exit,
    N_gp_camera_file_delete,
    N_gp_camera_file_get,
    N_gp_camera_file_get_info,
    N_gp_camera_folder_list_files,
    N_gp_camera_folder_list_folders,
    N_gp_camera_folder_remove_dir,
    N_gp_camera_init,
    N_gp_camera_new,
    N_gp_camera_set_abilities,
    N_gp_camera_set_port_info,
    N_gp_camera_unref,
    N_gp_camera_wait_for_event,
    N_gp_context_new,
    N_gp_context_unref,
    N_gp_file_get_data_and_size,
    N_gp_file_get_mime_type,
    N_gp_file_new,
    N_gp_file_unref,
    N_gp_filesystem_reset,
    N_gp_library_version,
    N_gp_list_count,
    N_gp_list_free,
    N_gp_list_get_name,
    N_gp_list_get_value,
    N_gp_list_new,
    N_gp_list_reset,
    N_gp_port_info_list_free,
    N_gp_port_info_list_get_info,
    N_gp_port_info_list_load,
    N_gp_port_info_list_lookup_path,
    N_gp_port_info_list_new,
};

// The one binding that Gphoto2Bind and the forwarders share.
plat::TLazyBinding& Binding() {
    // A local static is made at the first call, under the language's own guard against two threads
    // making it at once. So a forwarder also works when it is called from another file's static
    // initialiser.
    static auto* binding =
        new plat::TLazyBinding("libgphoto2", {"libgphoto2.so.6"}, Names, std::size(Names), nullptr, 0);
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

// Uses the same binding as the forwarders, so a caller can ask for the library up front and get
// the reason as text, where a forwarder would raise it.
bool plat::Gphoto2Bind(std::string* Error) { return Binding().Bind(Error); }

// Turns the address kept for a name into a pointer of the type the library's header declares, so
// the type is not written out a second time. QM_FORWARD(gp_list_count) asks for index 28 and
// yields an int (*)(CameraList*). Inside the macro no parenthesis follows the name, so a
// function-like macro of the same name is not expanded there.
#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
// From here on each forwarder hands its arguments over unchanged and returns the library's answer
// as it is, so error codes and ownership are the library's own. The headers are included above:
// with C linkage, a parameter list that differs from the header's declaration is a compile error,
// not a silent mismatch.
QM_HIDDEN int(gp_abilities_list_free)(CameraAbilitiesList* a1) { return QM_FORWARD(gp_abilities_list_free)(a1); }
QM_HIDDEN int(gp_abilities_list_get_abilities)(CameraAbilitiesList* a1, int a2, CameraAbilities* a3) {
    return QM_FORWARD(gp_abilities_list_get_abilities)(a1, a2, a3);
}
QM_HIDDEN int(gp_abilities_list_load)(CameraAbilitiesList* a1, GPContext* a2) {
    return QM_FORWARD(gp_abilities_list_load)(a1, a2);
}
QM_HIDDEN int(gp_abilities_list_lookup_model)(CameraAbilitiesList* a1, const char* a2) {
    return QM_FORWARD(gp_abilities_list_lookup_model)(a1, a2);
}
// The double pointer is an output: the library stores the new object there, and the caller gives
// it back through the matching free function. The other functions ending in _new that take a
// double pointer work alike.
QM_HIDDEN int(gp_abilities_list_new)(CameraAbilitiesList** a1) { return QM_FORWARD(gp_abilities_list_new)(a1); }
QM_HIDDEN int(gp_camera_autodetect)(CameraList* a1, GPContext* a2) { return QM_FORWARD(gp_camera_autodetect)(a1, a2); }
QM_HIDDEN int(gp_camera_capture)(Camera* a1, CameraCaptureType a2, CameraFilePath* a3, GPContext* a4) {
    return QM_FORWARD(gp_camera_capture)(a1, a2, a3, a4);
}
QM_HIDDEN int(gp_camera_exit)(Camera* a1, GPContext* a2) { return QM_FORWARD(gp_camera_exit)(a1, a2); }
QM_HIDDEN int(gp_camera_file_delete)(Camera* a1, const char* a2, const char* a3, GPContext* a4) {
    return QM_FORWARD(gp_camera_file_delete)(a1, a2, a3, a4);
}
QM_HIDDEN int(gp_camera_file_get)(Camera* a1, const char* a2, const char* a3, CameraFileType a4, CameraFile* a5,
                                  GPContext* a6) {
    return QM_FORWARD(gp_camera_file_get)(a1, a2, a3, a4, a5, a6);
}
QM_HIDDEN int(gp_camera_file_get_info)(Camera* a1, const char* a2, const char* a3, CameraFileInfo* a4, GPContext* a5) {
    return QM_FORWARD(gp_camera_file_get_info)(a1, a2, a3, a4, a5);
}
QM_HIDDEN int(gp_camera_folder_list_files)(Camera* a1, const char* a2, CameraList* a3, GPContext* a4) {
    return QM_FORWARD(gp_camera_folder_list_files)(a1, a2, a3, a4);
}
QM_HIDDEN int(gp_camera_folder_list_folders)(Camera* a1, const char* a2, CameraList* a3, GPContext* a4) {
    return QM_FORWARD(gp_camera_folder_list_folders)(a1, a2, a3, a4);
}
QM_HIDDEN int(gp_camera_folder_remove_dir)(Camera* a1, const char* a2, const char* a3, GPContext* a4) {
    return QM_FORWARD(gp_camera_folder_remove_dir)(a1, a2, a3, a4);
}
QM_HIDDEN int(gp_camera_init)(Camera* a1, GPContext* a2) { return QM_FORWARD(gp_camera_init)(a1, a2); }
QM_HIDDEN int(gp_camera_new)(Camera** a1) { return QM_FORWARD(gp_camera_new)(a1); }
// The abilities are a structure passed by value, so they are copied on the way in here and again
// for the library. The layout in the headers compiled against must therefore match the loaded
// library's.
QM_HIDDEN int(gp_camera_set_abilities)(Camera* a1, CameraAbilities a2) {
    return QM_FORWARD(gp_camera_set_abilities)(a1, a2);
}
QM_HIDDEN int(gp_camera_set_port_info)(Camera* a1, GPPortInfo a2) {
    return QM_FORWARD(gp_camera_set_port_info)(a1, a2);
}
QM_HIDDEN int(gp_camera_unref)(Camera* a1) { return QM_FORWARD(gp_camera_unref)(a1); }
QM_HIDDEN int(gp_camera_wait_for_event)(Camera* a1, int a2, CameraEventType* a3, void** a4, GPContext* a5) {
    return QM_FORWARD(gp_camera_wait_for_event)(a1, a2, a3, a4, a5);
}
// Answers the new context itself, not a status code like most of its neighbours, so a caller tests
// the pointer.
QM_HIDDEN GPContext*(gp_context_new)() { return QM_FORWARD(gp_context_new)(); }
// Returning the result of a void call is valid C++, which lets this forwarder have the same form
// as the others.
QM_HIDDEN void(gp_context_unref)(GPContext* a1) { return QM_FORWARD(gp_context_unref)(a1); }
QM_HIDDEN int(gp_file_get_data_and_size)(CameraFile* a1, const char** a2, long unsigned int* a3) {
    return QM_FORWARD(gp_file_get_data_and_size)(a1, a2, a3);
}
QM_HIDDEN int(gp_file_get_mime_type)(CameraFile* a1, const char** a2) {
    return QM_FORWARD(gp_file_get_mime_type)(a1, a2);
}
QM_HIDDEN int(gp_file_new)(CameraFile** a1) { return QM_FORWARD(gp_file_new)(a1); }
QM_HIDDEN int(gp_file_unref)(CameraFile* a1) { return QM_FORWARD(gp_file_unref)(a1); }
QM_HIDDEN int(gp_filesystem_reset)(CameraFilesystem* a1) { return QM_FORWARD(gp_filesystem_reset)(a1); }
QM_HIDDEN const char**(gp_library_version)(GPVersionVerbosity a1) { return QM_FORWARD(gp_library_version)(a1); }
QM_HIDDEN int(gp_list_count)(CameraList* a1) { return QM_FORWARD(gp_list_count)(a1); }
QM_HIDDEN int(gp_list_free)(CameraList* a1) { return QM_FORWARD(gp_list_free)(a1); }
// The string handed out belongs to the list, so it must be copied before the list is reset or
// freed.
QM_HIDDEN int(gp_list_get_name)(CameraList* a1, int a2, const char** a3) {
    return QM_FORWARD(gp_list_get_name)(a1, a2, a3);
}
QM_HIDDEN int(gp_list_get_value)(CameraList* a1, int a2, const char** a3) {
    return QM_FORWARD(gp_list_get_value)(a1, a2, a3);
}
QM_HIDDEN int(gp_list_new)(CameraList** a1) { return QM_FORWARD(gp_list_new)(a1); }
QM_HIDDEN int(gp_list_reset)(CameraList* a1) { return QM_FORWARD(gp_list_reset)(a1); }
QM_HIDDEN int(gp_port_info_list_free)(GPPortInfoList* a1) { return QM_FORWARD(gp_port_info_list_free)(a1); }
QM_HIDDEN int(gp_port_info_list_get_info)(GPPortInfoList* a1, int a2, GPPortInfo* a3) {
    return QM_FORWARD(gp_port_info_list_get_info)(a1, a2, a3);
}
QM_HIDDEN int(gp_port_info_list_load)(GPPortInfoList* a1) { return QM_FORWARD(gp_port_info_list_load)(a1); }
QM_HIDDEN int(gp_port_info_list_lookup_path)(GPPortInfoList* a1, const char* a2) {
    return QM_FORWARD(gp_port_info_list_lookup_path)(a1, a2);
}
QM_HIDDEN int(gp_port_info_list_new)(GPPortInfoList** a1) { return QM_FORWARD(gp_port_info_list_new)(a1); }
}  // extern "C"
// NOLINTEND
