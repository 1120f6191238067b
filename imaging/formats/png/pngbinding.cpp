// Written by scripts/gen-lazy-binding.py from pngbinding.symbols; change that file and run the script again.
// libpng, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "imaging/formats/png/pngbinding.h"

#include <png.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

// Hidden visibility keeps the forwarders out of the dynamic symbol table. They carry libpng's own
// names, so if they were exported, the loaded library's calls to itself could be resolved to them.
#define QM_HIDDEN __attribute__((visibility("hidden")))

namespace {

// Used by position: entry i is the symbol that TName value i stands for. Both lists run in byte
// order, which puts png_get_IHDR before png_get_bKGD. An entry added to one list alone shifts the
// ones after it, and a call would then reach another function through the wrong pointer type.
const char* const Names[] = {
    "png_create_info_struct",
    "png_create_read_struct",
    "png_create_write_struct",
    "png_destroy_read_struct",
    "png_destroy_write_struct",
    "png_error",
    "png_get_IHDR",
    "png_get_PLTE",
    "png_get_bKGD",
    "png_get_channels",
    "png_get_error_ptr",
    "png_get_io_ptr",
    "png_get_rowbytes",
    "png_get_text",
    "png_get_x_pixels_per_meter",
    "png_get_y_pixels_per_meter",
    "png_longjmp",
    "png_read_end",
    "png_read_info",
    "png_read_row",
    "png_read_update_info",
    "png_set_IHDR",
    "png_set_PLTE",
    "png_set_bKGD",
    "png_set_bgr",
    "png_set_chunk_cache_max",
    "png_set_chunk_malloc_max",
    "png_set_compression_level",
    "png_set_expand",
    "png_set_filter",
    "png_set_gray_to_rgb",
    "png_set_interlace_handling",
    "png_set_longjmp_fn",
    "png_set_pHYs",
    "png_set_packing",
    "png_set_read_fn",
    "png_set_strip_16",
    "png_set_swap",
    "png_set_tRNS",
    "png_set_text",
    "png_set_user_limits",
    "png_set_write_fn",
    "png_write_end",
    "png_write_info",
    "png_write_row",
};

// Values count up from 0 in step with Names: N_png_error is 5, and Names[5] is "png_error".
enum TName : unsigned {
    N_png_create_info_struct,
    N_png_create_read_struct,
    N_png_create_write_struct,
    N_png_destroy_read_struct,
    N_png_destroy_write_struct,
    N_png_error,
    N_png_get_IHDR,
    N_png_get_PLTE,
    N_png_get_bKGD,
    N_png_get_channels,
    N_png_get_error_ptr,
    N_png_get_io_ptr,
    N_png_get_rowbytes,
    N_png_get_text,
    N_png_get_x_pixels_per_meter,
    N_png_get_y_pixels_per_meter,
    N_png_longjmp,
    N_png_read_end,
    N_png_read_info,
    N_png_read_row,
    N_png_read_update_info,
    N_png_set_IHDR,
    N_png_set_PLTE,
    N_png_set_bKGD,
    N_png_set_bgr,
    N_png_set_chunk_cache_max,
    N_png_set_chunk_malloc_max,
    N_png_set_compression_level,
    N_png_set_expand,
    N_png_set_filter,
    N_png_set_gray_to_rgb,
    N_png_set_interlace_handling,
    N_png_set_longjmp_fn,
    N_png_set_pHYs,
    N_png_set_packing,
    N_png_set_read_fn,
    N_png_set_strip_16,
    N_png_set_swap,
    N_png_set_tRNS,
    N_png_set_text,
    N_png_set_user_limits,
    N_png_set_write_fn,
    N_png_write_end,
    N_png_write_info,
    N_png_write_row,
};

// One binding serves PngBind and every forwarder. It is built on the first call, and C++ lets just
// one thread run that initialisation while others wait for it.
plat::TLazyBinding& Binding() {
    static auto* binding = new plat::TLazyBinding("libpng", {"libpng16.so.16"}, Names, std::size(Names), nullptr, 0);
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

// Binds through the same object the forwarders use, so a caller can learn of a failure from the
// result before it makes its first png_ call.
bool velbrin::PngBind(std::string* Error) { return Binding().Bind(Error); }

// png.h supplies the pointer type and TName the index. An operand of ## is not macro-expanded, and
// a function-like macro needs a parenthesis after its name to expand, so names that are also
// macros pass through intact. The cast checks nothing against the loaded library, whose functions
// must have the types png.h declares.
#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
// Under C linkage, a parameter list that differs from png.h's is a conflicting declaration, so a
// mismatch with the header stops the build.
QM_HIDDEN png_infop(png_create_info_struct)(png_const_structrp __restrict a1) {
    return QM_FORWARD(png_create_info_struct)(a1);
}
// a1 is the version string of the headers the caller was compiled with. It must arrive unchanged,
// since the loaded libpng compares it with its own version and returns null when the two do not
// fit.
QM_HIDDEN png_structp(png_create_read_struct)(png_const_charp a1, png_voidp a2, png_error_ptr a3, png_error_ptr a4) {
    return QM_FORWARD(png_create_read_struct)(a1, a2, a3, a4);
}
QM_HIDDEN png_structp(png_create_write_struct)(png_const_charp a1, png_voidp a2, png_error_ptr a3, png_error_ptr a4) {
    return QM_FORWARD(png_create_write_struct)(a1, a2, a3, a4);
}
// Takes the addresses of the caller's pointers, because libpng sets them to null once it has freed
// the structures.
QM_HIDDEN void(png_destroy_read_struct)(png_structpp a1, png_infopp a2, png_infopp a3) {
    return QM_FORWARD(png_destroy_read_struct)(a1, a2, a3);
}
QM_HIDDEN void(png_destroy_write_struct)(png_structpp a1, png_infopp a2) {
    return QM_FORWARD(png_destroy_write_struct)(a1, a2);
}
// Control leaves through the error callback, for the bridge's structures ErrorExit, whose longjmp
// skips this frame too. Forwarders must therefore hold no object that needs a destructor.
QM_HIDDEN void(png_error)(png_const_structrp __restrict a1, png_const_charp a2) {
    QM_FORWARD(png_error)(a1, a2);
    // Tells the compiler that the call above does not come back, as png.h promises of this
    // function; if it did, the behaviour would be undefined.
    __builtin_unreachable();
}
QM_HIDDEN png_uint_32(png_get_IHDR)(png_const_structrp __restrict a1, png_const_inforp __restrict a2, png_uint_32* a3,
                                    png_uint_32* a4, int* a5, int* a6, int* a7, int* a8, int* a9) {
    return QM_FORWARD(png_get_IHDR)(a1, a2, a3, a4, a5, a6, a7, a8, a9);
}
QM_HIDDEN png_uint_32(png_get_PLTE)(png_const_structrp __restrict a1, png_inforp __restrict a2, png_colorp* a3,
                                    int* a4) {
    return QM_FORWARD(png_get_PLTE)(a1, a2, a3, a4);
}
// Returns 0 and leaves *a3 alone when the file has no bKGD chunk, so ReadHeader sets its pointer
// to null itself. On success *a3 points into the info structure and lives no longer than that
// does.
QM_HIDDEN png_uint_32(png_get_bKGD)(png_const_structrp __restrict a1, png_inforp __restrict a2, png_color_16p* a3) {
    return QM_FORWARD(png_get_bKGD)(a1, a2, a3);
}
QM_HIDDEN png_byte(png_get_channels)(png_const_structrp __restrict a1, png_const_inforp __restrict a2) {
    return QM_FORWARD(png_get_channels)(a1, a2);
}
QM_HIDDEN png_voidp(png_get_error_ptr)(png_const_structrp __restrict a1) { return QM_FORWARD(png_get_error_ptr)(a1); }
QM_HIDDEN png_voidp(png_get_io_ptr)(png_const_structrp __restrict a1) { return QM_FORWARD(png_get_io_ptr)(a1); }
// The size reflects the transformations only after png_read_update_info. ReadHeader keeps that
// order, because the row buffer is sized from the answer.
QM_HIDDEN size_t(png_get_rowbytes)(png_const_structrp __restrict a1, png_const_inforp __restrict a2) {
    return QM_FORWARD(png_get_rowbytes)(a1, a2);
}
QM_HIDDEN int(png_get_text)(png_const_structrp __restrict a1, png_inforp __restrict a2, png_textp* a3, int* a4) {
    return QM_FORWARD(png_get_text)(a1, a2, a3, a4);
}
// 0 means that the file gives no density per metre, and DpiOf then takes its default. 3780 gives
// 3780 / 100 * 2.54 = 96.012, so 96 dpi.
QM_HIDDEN png_uint_32(png_get_x_pixels_per_meter)(png_const_structrp __restrict a1, png_const_inforp __restrict a2) {
    return QM_FORWARD(png_get_x_pixels_per_meter)(a1, a2);
}
QM_HIDDEN png_uint_32(png_get_y_pixels_per_meter)(png_const_structrp __restrict a1, png_const_inforp __restrict a2) {
    return QM_FORWARD(png_get_y_pixels_per_meter)(a1, a2);
}
QM_HIDDEN void(png_longjmp)(png_const_structrp __restrict a1, int a2) {
    QM_FORWARD(png_longjmp)(a1, a2);
    __builtin_unreachable();
}
QM_HIDDEN void(png_read_end)(png_structrp __restrict a1, png_inforp __restrict a2) {
    return QM_FORWARD(png_read_end)(a1, a2);
}
QM_HIDDEN void(png_read_info)(png_structrp __restrict a1, png_inforp __restrict a2) {
    return QM_FORWARD(png_read_info)(a1, a2);
}
QM_HIDDEN void(png_read_row)(png_structrp __restrict a1, png_bytep a2, png_bytep a3) {
    return QM_FORWARD(png_read_row)(a1, a2, a3);
}
QM_HIDDEN void(png_read_update_info)(png_structrp __restrict a1, png_inforp __restrict a2) {
    return QM_FORWARD(png_read_update_info)(a1, a2);
}
QM_HIDDEN void(png_set_IHDR)(png_const_structrp __restrict a1, png_inforp __restrict a2, png_uint_32 a3, png_uint_32 a4,
                             int a5, int a6, int a7, int a8, int a9) {
    return QM_FORWARD(png_set_IHDR)(a1, a2, a3, a4, a5, a6, a7, a8, a9);
}
QM_HIDDEN void(png_set_PLTE)(png_structrp __restrict a1, png_inforp __restrict a2, png_const_colorp a3, int a4) {
    return QM_FORWARD(png_set_PLTE)(a1, a2, a3, a4);
}
QM_HIDDEN void(png_set_bKGD)(png_const_structrp __restrict a1, png_inforp __restrict a2, png_const_color_16p a3) {
    return QM_FORWARD(png_set_bKGD)(a1, a2, a3);
}
QM_HIDDEN void(png_set_bgr)(png_structrp __restrict a1) { return QM_FORWARD(png_set_bgr)(a1); }
QM_HIDDEN void(png_set_chunk_cache_max)(png_structrp __restrict a1, png_uint_32 a2) {
    return QM_FORWARD(png_set_chunk_cache_max)(a1, a2);
}
QM_HIDDEN void(png_set_chunk_malloc_max)(png_structrp __restrict a1, png_alloc_size_t a2) {
    return QM_FORWARD(png_set_chunk_malloc_max)(a1, a2);
}
QM_HIDDEN void(png_set_compression_level)(png_structrp __restrict a1, int a2) {
    return QM_FORWARD(png_set_compression_level)(a1, a2);
}
QM_HIDDEN void(png_set_expand)(png_structrp __restrict a1) { return QM_FORWARD(png_set_expand)(a1); }
QM_HIDDEN void(png_set_filter)(png_structrp __restrict a1, int a2, int a3) {
    return QM_FORWARD(png_set_filter)(a1, a2, a3);
}
QM_HIDDEN void(png_set_gray_to_rgb)(png_structrp __restrict a1) { return QM_FORWARD(png_set_gray_to_rgb)(a1); }
// Answers 7 for an Adam7 file and 1 for one that is not interlaced. ReadPasses goes through all
// the rows that many times, and has to offer each row with the pixels of earlier passes still in
// it.
QM_HIDDEN int(png_set_interlace_handling)(png_structrp __restrict a1) {
    return QM_FORWARD(png_set_interlace_handling)(a1);
}
// VLPngGuard reaches this through png_jmpbuf, a macro that expands to this call. jmp_buf is an
// array type, so the pointer to it is spelled with add_pointer_t.
QM_HIDDEN std::add_pointer_t<jmp_buf>(png_set_longjmp_fn)(png_structrp __restrict a1, png_longjmp_ptr a2, size_t a3) {
    return QM_FORWARD(png_set_longjmp_fn)(a1, a2, a3);
}
QM_HIDDEN void(png_set_pHYs)(png_const_structrp __restrict a1, png_inforp __restrict a2, png_uint_32 a3, png_uint_32 a4,
                             int a5) {
    return QM_FORWARD(png_set_pHYs)(a1, a2, a3, a4, a5);
}
QM_HIDDEN void(png_set_packing)(png_structrp __restrict a1) { return QM_FORWARD(png_set_packing)(a1); }
QM_HIDDEN void(png_set_read_fn)(png_structrp __restrict a1, png_voidp a2, png_rw_ptr a3) {
    return QM_FORWARD(png_set_read_fn)(a1, a2, a3);
}
QM_HIDDEN void(png_set_strip_16)(png_structrp __restrict a1) { return QM_FORWARD(png_set_strip_16)(a1); }
// PNG stores 16-bit samples high byte first; after the swap 0x1234 arrives as 34 12.
QM_HIDDEN void(png_set_swap)(png_structrp __restrict a1) { return QM_FORWARD(png_set_swap)(a1); }
QM_HIDDEN void(png_set_tRNS)(png_structrp __restrict a1, png_inforp __restrict a2, png_const_bytep a3, int a4,
                             png_const_color_16p a5) {
    return QM_FORWARD(png_set_tRNS)(a1, a2, a3, a4, a5);
}
QM_HIDDEN void(png_set_text)(png_const_structrp __restrict a1, png_inforp __restrict a2, png_const_textp a3, int a4) {
    return QM_FORWARD(png_set_text)(a1, a2, a3, a4);
}
QM_HIDDEN void(png_set_user_limits)(png_structrp __restrict a1, png_uint_32 a2, png_uint_32 a3) {
    return QM_FORWARD(png_set_user_limits)(a1, a2, a3);
}
QM_HIDDEN void(png_set_write_fn)(png_structrp __restrict a1, png_voidp a2, png_rw_ptr a3, png_flush_ptr a4) {
    return QM_FORWARD(png_set_write_fn)(a1, a2, a3, a4);
}
QM_HIDDEN void(png_write_end)(png_structrp __restrict a1, png_inforp __restrict a2) {
    return QM_FORWARD(png_write_end)(a1, a2);
}
QM_HIDDEN void(png_write_info)(png_structrp __restrict a1, png_const_inforp __restrict a2) {
    return QM_FORWARD(png_write_info)(a1, a2);
}
// Reads a whole row from a2, so the buffer must be as long as the header set through png_set_IHDR
// makes a row.
QM_HIDDEN void(png_write_row)(png_structrp __restrict a1, png_const_bytep a2) {
    return QM_FORWARD(png_write_row)(a1, a2);
}
}  // extern "C"
// NOLINTEND
