// Written by scripts/gen-lazy-binding.py from openjpegbinding.symbols; change that file and run the script again.
// OpenJPEG, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "imaging/formats/jpeg2000/openjpegbinding.h"

#define OPJ_STATIC  // the forwarders are the program's own: hidden
#include <openjpeg.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

// Keeps the forwarders out of the dynamic symbol table. They bear the same names as the library's
// functions, so an exported forwarder could be picked by the dynamic linker in place of the real
// one, even for calls the library makes to itself.
#define QM_HIDDEN __attribute__((visibility("hidden")))

namespace {

// The names looked up in the library, in the same order as TName: the place of a name here is the
// value of its enumerator. A name added, removed or moved in one list alone would shift the ones
// after it, and their forwarders would call another function through the wrong type.
const char* const Names[] = {
    "opj_create_compress",
    "opj_create_decompress",
    "opj_decode",
    "opj_destroy_codec",
    "opj_destroy_cstr_info",
    "opj_encode",
    "opj_end_compress",
    "opj_end_decompress",
    "opj_get_cstr_info",
    "opj_image_create",
    "opj_image_destroy",
    "opj_read_header",
    "opj_set_decoded_components",
    "opj_set_decoded_resolution_factor",
    "opj_set_default_decoder_parameters",
    "opj_set_default_encoder_parameters",
    "opj_set_error_handler",
    "opj_set_info_handler",
    "opj_set_warning_handler",
    "opj_setup_decoder",
    "opj_setup_encoder",
    "opj_start_compress",
    "opj_stream_create",
    "opj_stream_destroy",
    "opj_stream_set_read_function",
    "opj_stream_set_seek_function",
    "opj_stream_set_skip_function",
    "opj_stream_set_user_data",
    "opj_stream_set_user_data_length",
    "opj_stream_set_write_function",
};

// Counted from 0 without gaps, so N_opj_decode is 2 and stands for Names[2], "opj_decode". The N_
// prefix is what QM_FORWARD pastes before a function's name to find its enumerator.
enum TName : unsigned {
    N_opj_create_compress,
    N_opj_create_decompress,
    N_opj_decode,
    N_opj_destroy_codec,
    N_opj_destroy_cstr_info,
    N_opj_encode,
    N_opj_end_compress,
    N_opj_end_decompress,
    N_opj_get_cstr_info,
    N_opj_image_create,
    N_opj_image_destroy,
    N_opj_read_header,
    N_opj_set_decoded_components,
    N_opj_set_decoded_resolution_factor,
    N_opj_set_default_decoder_parameters,
    N_opj_set_default_encoder_parameters,
    N_opj_set_error_handler,
    N_opj_set_info_handler,
    N_opj_set_warning_handler,
    N_opj_setup_decoder,
    N_opj_setup_encoder,
    N_opj_start_compress,
    N_opj_stream_create,
    N_opj_stream_destroy,
    N_opj_stream_set_read_function,
    N_opj_stream_set_seek_function,
    N_opj_stream_set_skip_function,
    N_opj_stream_set_user_data,
    N_opj_stream_set_user_data_length,
    N_opj_stream_set_write_function,
};

// The binding is made inside the function, at the first call, so it does not depend on the order
// in which static objects are initialised; the language also guarantees that threads calling at
// once make only one.
plat::TLazyBinding& Binding() {
    // The file name carries the library's ABI number, 7. The forwarders take their types from the
    // openjpeg.h compiled in, so header and library must agree on that ABI: structures such as
    // opj_image_t are shared by pointer.
    static auto* binding = new plat::TLazyBinding("OpenJPEG", {"libopenjp2.so.7"}, Names, std::size(Names), nullptr, 0);
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

// Gives the outcome of binding as an answer. The forwarders below have no such way out: they call
// the address they get at once, so code that must cope with an absent library asks here first.
bool velbrin::OpenJpegBind(std::string* Error) { return Binding().Bind(Error); }

// Turns the untyped address back into a function pointer with the signature openjpeg.h declares.
// The operand of decltype is not evaluated, so naming the forwarder there takes its type without
// calling it.
#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
// With C linkage these definitions satisfy the declarations in openjpeg.h, so callers use the
// plain OpenJPEG names and need not be linked against the library.
QM_HIDDEN opj_codec_t*(opj_create_compress)(OPJ_CODEC_FORMAT a1) { return QM_FORWARD(opj_create_compress)(a1); }
QM_HIDDEN opj_codec_t*(opj_create_decompress)(OPJ_CODEC_FORMAT a1) { return QM_FORWARD(opj_create_decompress)(a1); }
QM_HIDDEN OPJ_BOOL(opj_decode)(opj_codec_t* a1, opj_stream_t* a2, opj_image_t* a3) {
    return QM_FORWARD(opj_decode)(a1, a2, a3);
}
// Returning a void call is valid C++, which lets the functions without a result keep the same form
// as the others.
QM_HIDDEN void(opj_destroy_codec)(opj_codec_t* a1) { return QM_FORWARD(opj_destroy_codec)(a1); }
QM_HIDDEN void(opj_destroy_cstr_info)(opj_codestream_info_v2_t** a1) { return QM_FORWARD(opj_destroy_cstr_info)(a1); }
QM_HIDDEN OPJ_BOOL(opj_encode)(opj_codec_t* a1, opj_stream_t* a2) { return QM_FORWARD(opj_encode)(a1, a2); }
QM_HIDDEN OPJ_BOOL(opj_end_compress)(opj_codec_t* a1, opj_stream_t* a2) { return QM_FORWARD(opj_end_compress)(a1, a2); }
QM_HIDDEN OPJ_BOOL(opj_end_decompress)(opj_codec_t* a1, opj_stream_t* a2) {
    return QM_FORWARD(opj_end_decompress)(a1, a2);
}
QM_HIDDEN opj_codestream_info_v2_t*(opj_get_cstr_info)(opj_codec_t* a1) { return QM_FORWARD(opj_get_cstr_info)(a1); }
QM_HIDDEN opj_image_t*(opj_image_create)(OPJ_UINT32 a1, opj_image_cmptparm_t* a2, OPJ_COLOR_SPACE a3) {
    return QM_FORWARD(opj_image_create)(a1, a2, a3);
}
QM_HIDDEN void(opj_image_destroy)(opj_image_t* a1) { return QM_FORWARD(opj_image_destroy)(a1); }
// The stream comes before the codec here, the other way round from opj_decode. Both handle types
// are typedefs of void*, so the compiler does not notice the two being swapped.
QM_HIDDEN OPJ_BOOL(opj_read_header)(opj_stream_t* a1, opj_codec_t* a2, opj_image_t** a3) {
    return QM_FORWARD(opj_read_header)(a1, a2, a3);
}
QM_HIDDEN OPJ_BOOL(opj_set_decoded_components)(opj_codec_t* a1, OPJ_UINT32 a2, const OPJ_UINT32* a3, OPJ_BOOL a4) {
    return QM_FORWARD(opj_set_decoded_components)(a1, a2, a3, a4);
}
QM_HIDDEN OPJ_BOOL(opj_set_decoded_resolution_factor)(opj_codec_t* a1, OPJ_UINT32 a2) {
    return QM_FORWARD(opj_set_decoded_resolution_factor)(a1, a2);
}
QM_HIDDEN void(opj_set_default_decoder_parameters)(opj_dparameters_t* a1) {
    return QM_FORWARD(opj_set_default_decoder_parameters)(a1);
}
QM_HIDDEN void(opj_set_default_encoder_parameters)(opj_cparameters_t* a1) {
    return QM_FORWARD(opj_set_default_encoder_parameters)(a1);
}
// The callback and its data go to the library unchanged, and the library then calls the callback
// directly, not through this file.
QM_HIDDEN OPJ_BOOL(opj_set_error_handler)(opj_codec_t* a1, opj_msg_callback a2, void* a3) {
    return QM_FORWARD(opj_set_error_handler)(a1, a2, a3);
}
QM_HIDDEN OPJ_BOOL(opj_set_info_handler)(opj_codec_t* a1, opj_msg_callback a2, void* a3) {
    return QM_FORWARD(opj_set_info_handler)(a1, a2, a3);
}
QM_HIDDEN OPJ_BOOL(opj_set_warning_handler)(opj_codec_t* a1, opj_msg_callback a2, void* a3) {
    return QM_FORWARD(opj_set_warning_handler)(a1, a2, a3);
}
QM_HIDDEN OPJ_BOOL(opj_setup_decoder)(opj_codec_t* a1, opj_dparameters_t* a2) {
    return QM_FORWARD(opj_setup_decoder)(a1, a2);
}
QM_HIDDEN OPJ_BOOL(opj_setup_encoder)(opj_codec_t* a1, opj_cparameters_t* a2, opj_image_t* a3) {
    return QM_FORWARD(opj_setup_encoder)(a1, a2, a3);
}
QM_HIDDEN OPJ_BOOL(opj_start_compress)(opj_codec_t* a1, opj_image_t* a2, opj_stream_t* a3) {
    return QM_FORWARD(opj_start_compress)(a1, a2, a3);
}
// The bridge's constructor calls this one, so making a TJ2KStreamBridge may be the first use that
// binds the library.
QM_HIDDEN opj_stream_t*(opj_stream_create)(OPJ_SIZE_T a1, OPJ_BOOL a2) { return QM_FORWARD(opj_stream_create)(a1, a2); }
QM_HIDDEN void(opj_stream_destroy)(opj_stream_t* a1) { return QM_FORWARD(opj_stream_destroy)(a1); }
QM_HIDDEN void(opj_stream_set_read_function)(opj_stream_t* a1, opj_stream_read_fn a2) {
    return QM_FORWARD(opj_stream_set_read_function)(a1, a2);
}
QM_HIDDEN void(opj_stream_set_seek_function)(opj_stream_t* a1, opj_stream_seek_fn a2) {
    return QM_FORWARD(opj_stream_set_seek_function)(a1, a2);
}
QM_HIDDEN void(opj_stream_set_skip_function)(opj_stream_t* a1, opj_stream_skip_fn a2) {
    return QM_FORWARD(opj_stream_set_skip_function)(a1, a2);
}
// The free function a3 may be null, as the stream bridge passes it, when the user data belongs to
// the caller.
QM_HIDDEN void(opj_stream_set_user_data)(opj_stream_t* a1, void* a2, opj_stream_free_user_data_fn a3) {
    return QM_FORWARD(opj_stream_set_user_data)(a1, a2, a3);
}
QM_HIDDEN void(opj_stream_set_user_data_length)(opj_stream_t* a1, OPJ_UINT64 a2) {
    return QM_FORWARD(opj_stream_set_user_data_length)(a1, a2);
}
QM_HIDDEN void(opj_stream_set_write_function)(opj_stream_t* a1, opj_stream_write_fn a2) {
    return QM_FORWARD(opj_stream_set_write_function)(a1, a2);
}
}  // extern "C"
// NOLINTEND
