// Written by scripts/gen-lazy-binding.py from gstreamerbinding.symbols; change that file and run the script again.
// GStreamer, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "platform/devices/gstreamerbinding.h"

#include <gst/app/app.h>
#include <gst/gst.h>
#include <gst/riff/riff-media.h>
#include <gst/riff/riff-read.h>
#include <gst/video/video.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

// Hidden visibility keeps the definitions below out of the module's dynamic symbol table. Calls
// from within this module link to them, while the real libraries go on finding their own
// functions; an exported g_object_ref here could be picked by the dynamic linker for the
// libraries' calls too.
#define QM_HIDDEN __attribute__((visibility("hidden")))

extern "C" {
// A variable cannot be forwarded by a function, so the module has its own, null at the start, and
// gives the binding its address. Reading it does not go through Binding(). Macros such as
// G_TYPE_PARAM_INT index this pointer, so the library must have been bound before they are
// evaluated, even when they stand as an argument of a forwarder.
QM_HIDDEN decltype(::g_param_spec_types) g_param_spec_types{};  // NOLINT
}  // extern "C"

namespace {

// The size is that of the pointer itself (8 bytes on a 64-bit system), not of the array of types
// it points to. A further variable needs a definition like the one above as well as a row here.
const plat::TLazyBinding::TVariable Variables[] = {
    {"g_param_spec_types", &g_param_spec_types, sizeof(g_param_spec_types)},
};

// The position of a string is its index in the binding: "g_error_free" is 0, "g_free" is 1,
// "g_list_free_full" is 2. The enum below must list the same names in the same order. The g_
// functions belong to GLib and GObject, on which the GStreamer libraries depend.
const char* const Names[] = {
    "g_error_free",
    "g_free",
    "g_list_free_full",
    "g_object_class_find_property",
    "g_object_class_list_properties",
    "g_object_get_property",
    "g_object_get_valist",
    "g_object_ref",
    "g_object_set_property",
    "g_object_set_valist",
    "g_object_unref",
    "g_param_spec_get_blurb",
    "g_param_spec_get_name",
    "g_param_spec_get_nick",
    "g_param_spec_ref",
    "g_param_spec_unref",
    "g_signal_connect_data",
    "g_str_has_prefix",
    "g_thread_pool_set_max_unused_threads",
    "g_type_check_instance_cast",
    "g_type_check_instance_is_a",
    "g_type_check_value_holds",
    "g_type_is_a",
    "g_value_dup_object",
    "g_value_get_boolean",
    "g_value_get_boxed",
    "g_value_get_double",
    "g_value_get_enum",
    "g_value_get_float",
    "g_value_get_int",
    "g_value_get_int64",
    "g_value_get_long",
    "g_value_get_string",
    "g_value_get_uint",
    "g_value_get_uint64",
    "g_value_get_ulong",
    "g_value_init",
    "g_value_set_boolean",
    "g_value_set_double",
    "g_value_set_enum",
    "g_value_set_float",
    "g_value_set_int",
    "g_value_set_int64",
    "g_value_set_long",
    "g_value_set_string",
    "g_value_set_uint",
    "g_value_set_uint64",
    "g_value_set_ulong",
    "g_value_unset",
    "gst_app_sink_get_type",
    "gst_app_sink_is_eos",
    "gst_app_sink_pull_preroll",
    "gst_app_sink_pull_sample",
    "gst_app_sink_set_callbacks",
    "gst_app_sink_try_pull_sample",
    "gst_app_src_end_of_stream",
    "gst_app_src_get_type",
    "gst_app_src_push_buffer",
    "gst_bin_add",
    "gst_bin_get_type",
    "gst_bin_remove",
    "gst_buffer_add_reference_timestamp_meta",
    "gst_buffer_extract",
    "gst_buffer_fill",
    "gst_buffer_get_reference_timestamp_meta",
    "gst_buffer_get_size",
    "gst_buffer_get_type",
    "gst_buffer_map",
    "gst_buffer_new_allocate",
    "gst_buffer_unmap",
    "gst_bus_pop_filtered",
    "gst_bus_set_sync_handler",
    "gst_caps_can_intersect",
    "gst_caps_from_string",
    "gst_caps_get_size",
    "gst_caps_get_structure",
    "gst_caps_new_empty_simple",
    "gst_caps_set_simple_valist",
    "gst_debug_bin_to_dot_data",
    "gst_device_create_element",
    "gst_device_get_display_name",
    "gst_device_get_type",
    "gst_device_monitor_add_filter",
    "gst_device_monitor_get_devices",
    "gst_device_monitor_new",
    "gst_element_factory_get_metadata",
    "gst_element_factory_get_static_pad_templates",
    "gst_element_factory_get_type",
    "gst_element_factory_list_get_elements",
    "gst_element_factory_make",
    "gst_element_get_bus",
    "gst_element_get_factory",
    "gst_element_get_state",
    "gst_element_get_static_pad",
    "gst_element_get_type",
    "gst_element_iterate_sink_pads",
    "gst_element_iterate_src_pads",
    "gst_element_link",
    "gst_element_query_convert",
    "gst_element_query_duration",
    "gst_element_query_position",
    "gst_element_seek",
    "gst_element_send_event",
    "gst_element_set_locked_state",
    "gst_element_set_state",
    "gst_element_sync_state_with_parent",
    "gst_event_new_eos",
    "gst_event_new_step",
    "gst_event_parse_segment",
    "gst_fraction_get_type",
    "gst_init_check",
    "gst_int_range_get_type",
    "gst_iterator_free",
    "gst_iterator_next",
    "gst_message_parse_error",
    "gst_mini_object_make_writable",
    "gst_mini_object_ref",
    "gst_mini_object_unref",
    "gst_object_get_name",
    "gst_object_get_type",
    "gst_object_ref",
    "gst_object_ref_sink",
    "gst_object_unref",
    "gst_pad_add_probe",
    "gst_pad_get_current_caps",
    "gst_pad_get_sticky_event",
    "gst_pad_get_type",
    "gst_pad_link",
    "gst_pad_query_caps",
    "gst_pipeline_get_bus",
    "gst_pipeline_get_type",
    "gst_pipeline_new",
    "gst_plugin_feature_get_rank",
    "gst_plugin_feature_get_type",
    "gst_plugin_feature_list_free",
    "gst_plugin_feature_set_rank",
    "gst_registry_get",
    "gst_registry_lookup_feature",
    "gst_riff_create_video_caps",
    "gst_riff_init",
    "gst_sample_get_buffer",
    "gst_sample_get_caps",
    "gst_sample_get_segment",
    "gst_segment_to_stream_time_full",
    "gst_static_caps_get",
    "gst_structure_get_fraction",
    "gst_structure_get_int",
    "gst_structure_get_name",
    "gst_structure_get_string",
    "gst_structure_get_value",
    "gst_structure_has_name",
    "gst_structure_remove_field",
    "gst_util_uint64_scale",
    "gst_util_uint64_scale_int",
    "gst_value_get_int_range_max",
    "gst_value_get_int_range_min",
    "gst_value_get_int_range_step",
    "gst_value_intersect",
    "gst_value_list_get_size",
    "gst_value_list_get_type",
    "gst_value_list_get_value",
    "gst_video_format_from_string",
    "gst_video_format_get_info",
    "gst_video_frame_map",
    "gst_video_frame_unmap",
    "gst_video_info_from_caps",
};

// Indices into Names, written without values so that they count up from 0 in step with the
// strings. The compiler does not compare the two lists: a name added to just one of them would
// shift the later entries, and a forwarder would then call another function through the wrong
// type.
enum TName : unsigned {
    N_g_error_free,
    N_g_free,
    N_g_list_free_full,
    N_g_object_class_find_property,
    N_g_object_class_list_properties,
    N_g_object_get_property,
    N_g_object_get_valist,
    N_g_object_ref,
    N_g_object_set_property,
    N_g_object_set_valist,
    N_g_object_unref,
    N_g_param_spec_get_blurb,
    N_g_param_spec_get_name,
    N_g_param_spec_get_nick,
    N_g_param_spec_ref,
    N_g_param_spec_unref,
    N_g_signal_connect_data,
    N_g_str_has_prefix,
    N_g_thread_pool_set_max_unused_threads,
    N_g_type_check_instance_cast,
    N_g_type_check_instance_is_a,
    N_g_type_check_value_holds,
    N_g_type_is_a,
    N_g_value_dup_object,
    N_g_value_get_boolean,
    N_g_value_get_boxed,
    N_g_value_get_double,
    N_g_value_get_enum,
    N_g_value_get_float,
    N_g_value_get_int,
    N_g_value_get_int64,
    N_g_value_get_long,
    N_g_value_get_string,
    N_g_value_get_uint,
    N_g_value_get_uint64,
    N_g_value_get_ulong,
    N_g_value_init,
    N_g_value_set_boolean,
    N_g_value_set_double,
    N_g_value_set_enum,
    N_g_value_set_float,
    N_g_value_set_int,
    N_g_value_set_int64,
    N_g_value_set_long,
    N_g_value_set_string,
    N_g_value_set_uint,
    N_g_value_set_uint64,
    N_g_value_set_ulong,
    N_g_value_unset,
    // The 49 GLib and GObject names before this one take the indices 0 to 48, so this is 49.
    N_gst_app_sink_get_type,
    N_gst_app_sink_is_eos,
    N_gst_app_sink_pull_preroll,
    N_gst_app_sink_pull_sample,
    N_gst_app_sink_set_callbacks,
    N_gst_app_sink_try_pull_sample,
    N_gst_app_src_end_of_stream,
    N_gst_app_src_get_type,
    N_gst_app_src_push_buffer,
    N_gst_bin_add,
    N_gst_bin_get_type,
    N_gst_bin_remove,
    N_gst_buffer_add_reference_timestamp_meta,
    N_gst_buffer_extract,
    N_gst_buffer_fill,
    N_gst_buffer_get_reference_timestamp_meta,
    N_gst_buffer_get_size,
    N_gst_buffer_get_type,
    N_gst_buffer_map,
    N_gst_buffer_new_allocate,
    N_gst_buffer_unmap,
    N_gst_bus_pop_filtered,
    N_gst_bus_set_sync_handler,
    N_gst_caps_can_intersect,
    N_gst_caps_from_string,
    N_gst_caps_get_size,
    N_gst_caps_get_structure,
    N_gst_caps_new_empty_simple,
    N_gst_caps_set_simple_valist,
    N_gst_debug_bin_to_dot_data,
    N_gst_device_create_element,
    N_gst_device_get_display_name,
    N_gst_device_get_type,
    N_gst_device_monitor_add_filter,
    N_gst_device_monitor_get_devices,
    N_gst_device_monitor_new,
    N_gst_element_factory_get_metadata,
    N_gst_element_factory_get_static_pad_templates,
    N_gst_element_factory_get_type,
    N_gst_element_factory_list_get_elements,
    N_gst_element_factory_make,
    N_gst_element_get_bus,
    N_gst_element_get_factory,
    N_gst_element_get_state,
    N_gst_element_get_static_pad,
    N_gst_element_get_type,
    N_gst_element_iterate_sink_pads,
    N_gst_element_iterate_src_pads,
    N_gst_element_link,
    N_gst_element_query_convert,
    N_gst_element_query_duration,
    N_gst_element_query_position,
    N_gst_element_seek,
    N_gst_element_send_event,
    N_gst_element_set_locked_state,
    N_gst_element_set_state,
    N_gst_element_sync_state_with_parent,
    N_gst_event_new_eos,
    N_gst_event_new_step,
    N_gst_event_parse_segment,
    N_gst_fraction_get_type,
    N_gst_init_check,
    N_gst_int_range_get_type,
    N_gst_iterator_free,
    N_gst_iterator_next,
    N_gst_message_parse_error,
    N_gst_mini_object_make_writable,
    N_gst_mini_object_ref,
    N_gst_mini_object_unref,
    N_gst_object_get_name,
    N_gst_object_get_type,
    N_gst_object_ref,
    N_gst_object_ref_sink,
    N_gst_object_unref,
    N_gst_pad_add_probe,
    N_gst_pad_get_current_caps,
    N_gst_pad_get_sticky_event,
    N_gst_pad_get_type,
    N_gst_pad_link,
    N_gst_pad_query_caps,
    N_gst_pipeline_get_bus,
    N_gst_pipeline_get_type,
    N_gst_pipeline_new,
    N_gst_plugin_feature_get_rank,
    N_gst_plugin_feature_get_type,
    N_gst_plugin_feature_list_free,
    N_gst_plugin_feature_set_rank,
    N_gst_registry_get,
    N_gst_registry_lookup_feature,
    N_gst_riff_create_video_caps,
    N_gst_riff_init,
    N_gst_sample_get_buffer,
    N_gst_sample_get_caps,
    N_gst_sample_get_segment,
    N_gst_segment_to_stream_time_full,
    N_gst_static_caps_get,
    N_gst_structure_get_fraction,
    N_gst_structure_get_int,
    N_gst_structure_get_name,
    N_gst_structure_get_string,
    N_gst_structure_get_value,
    N_gst_structure_has_name,
    N_gst_structure_remove_field,
    N_gst_util_uint64_scale,
    N_gst_util_uint64_scale_int,
    N_gst_value_get_int_range_max,
    N_gst_value_get_int_range_min,
    N_gst_value_get_int_range_step,
    N_gst_value_intersect,
    N_gst_value_list_get_size,
    N_gst_value_list_get_type,
    N_gst_value_list_get_value,
    N_gst_video_format_from_string,
    N_gst_video_format_get_info,
    N_gst_video_frame_map,
    N_gst_video_frame_unmap,
    // The last index is 165, which makes 166 names, the count that std::size(Names) gives the
    // binding.
    N_gst_video_info_from_caps,
};

// The one binding that GStreamerBind and the forwarders share. It is made on the first call, and
// the language guarantees that threads arriving together still construct it once. As it is a heap
// object behind a static pointer, no destructor runs at exit, and a forwarder called from another
// static object's destructor still finds it.
plat::TLazyBinding& Binding() {
    // The four libraries are the GStreamer core and its app, video and riff helpers. Names and
    // Variables are static arrays, so pointers to them stay valid for the life of the binding.
    static auto* binding = new plat::TLazyBinding(
        "GStreamer", {"libgstreamer-1.0.so.0", "libgstapp-1.0.so.0", "libgstvideo-1.0.so.0", "libgstriff-1.0.so.0"},
        Names, std::size(Names), Variables, std::size(Variables));
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

// Gives the caller a result and an error text for the binding. The forwarders have no such
// channel, since their return values belong to the library's functions; code that can do without
// GStreamer should therefore ask here before it calls them.
bool plat::GStreamerBind(std::string* Error) { return Binding().Bind(Error); }

// QM_FORWARD(g_free) becomes a cast of Binding().Address(N_g_free) to the type of ::g_free. The
// type comes from the library's header and the index from the pasted name, so one argument keeps
// both in step. The address is asked for again on each call; nothing is cached here.
#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
// Returning a void expression is valid C++, so functions with and without a result can share one
// form. The header has already declared the function with C linkage, so a return or parameter type
// that differs from it here does not compile.
QM_HIDDEN void(g_error_free)(GError* a1) { return QM_FORWARD(g_error_free)(a1); }
// This is the release for strings and arrays that the functions below hand over to the caller,
// such as the results of gst_object_get_name and gst_device_get_display_name. A null pointer is
// accepted.
QM_HIDDEN void(g_free)(gpointer a1) { return QM_FORWARD(g_free)(a1); }
// The second argument is called on each element before the list goes. When this module passes
// gst_object_unref there, the pointer is that of the forwarder below, which has the same type and
// so works as a callback.
QM_HIDDEN void(g_list_free_full)(GList* a1, GDestroyNotify a2) { return QM_FORWARD(g_list_free_full)(a1, a2); }
QM_HIDDEN GParamSpec*(g_object_class_find_property)(GObjectClass* a1, const gchar* a2) {
    return QM_FORWARD(g_object_class_find_property)(a1, a2);
}
// The count is written through a2. The caller frees the returned array with g_free but does not
// own the property descriptions in it; one that must be kept needs g_param_spec_ref.
QM_HIDDEN GParamSpec**(g_object_class_list_properties)(GObjectClass* a1, guint* a2) {
    return QM_FORWARD(g_object_class_list_properties)(a1, a2);
}
QM_HIDDEN void(g_object_get_property)(GObject* a1, const gchar* a2, GValue* a3) {
    return QM_FORWARD(g_object_get_property)(a1, a2, a3);
}
// A variadic function cannot pass its own "..." on to another, so g_object_get could not be
// forwarded in this way. The form with a va_list can, and the same holds for g_object_set_valist
// and gst_caps_set_simple_valist.
QM_HIDDEN void(g_object_get_valist)(GObject* a1, const gchar* a2, va_list a3) {
    return QM_FORWARD(g_object_get_valist)(a1, a2, a3);
}
// GLib can define this name also as a macro that casts the result to the argument's type. The
// parentheses around the name keep the macro from expanding, so this defines the real function,
// which returns a plain gpointer.
QM_HIDDEN gpointer(g_object_ref)(gpointer a1) { return QM_FORWARD(g_object_ref)(a1); }
QM_HIDDEN void(g_object_set_property)(GObject* a1, const gchar* a2, const GValue* a3) {
    return QM_FORWARD(g_object_set_property)(a1, a2, a3);
}
QM_HIDDEN void(g_object_set_valist)(GObject* a1, const gchar* a2, va_list a3) {
    return QM_FORWARD(g_object_set_valist)(a1, a2, a3);
}
// Dropping the last reference destroys the object, so the pointer must not be used afterwards
// unless the caller holds another reference.
QM_HIDDEN void(g_object_unref)(gpointer a1) { return QM_FORWARD(g_object_unref)(a1); }
// The text belongs to the property description and must not be freed; the same goes for the name
// and the nick below. A property may have been registered without a blurb, so the result can be
// null.
QM_HIDDEN const gchar*(g_param_spec_get_blurb)(GParamSpec* a1) { return QM_FORWARD(g_param_spec_get_blurb)(a1); }
QM_HIDDEN const gchar*(g_param_spec_get_name)(GParamSpec* a1) { return QM_FORWARD(g_param_spec_get_name)(a1); }
QM_HIDDEN const gchar*(g_param_spec_get_nick)(GParamSpec* a1) { return QM_FORWARD(g_param_spec_get_nick)(a1); }
QM_HIDDEN GParamSpec*(g_param_spec_ref)(GParamSpec* a1) { return QM_FORWARD(g_param_spec_ref)(a1); }
QM_HIDDEN void(g_param_spec_unref)(GParamSpec* a1) { return QM_FORWARD(g_param_spec_unref)(a1); }
// The g_signal_connect macro of the headers expands to this function, with no destroy notification
// and no flags, which is why the shorter name needs no forwarder. The result is the handler id
// used to disconnect later; 0 means that no connection was made.
QM_HIDDEN gulong(g_signal_connect_data)(gpointer a1, const gchar* a2, GCallback a3, gpointer a4, GClosureNotify a5,
                                        GConnectFlags a6) {
    return QM_FORWARD(g_signal_connect_data)(a1, a2, a3, a4, a5, a6);
}
QM_HIDDEN gboolean(g_str_has_prefix)(const gchar* a1, const gchar* a2) { return QM_FORWARD(g_str_has_prefix)(a1, a2); }
// The limit holds for the whole process, so it also affects idle threads left over from the thread
// pools of GStreamer and of other GLib users. -1 means no limit.
QM_HIDDEN void(g_thread_pool_set_max_unused_threads)(gint a1) {
    return QM_FORWARD(g_thread_pool_set_max_unused_threads)(a1);
}
// Cast macros such as GST_BIN(x) expand to this call, with the type from the matching _get_type
// function as second argument. That is why so many _get_type names are bound. A wrong type is
// reported as a warning, and the pointer comes back unchanged.
QM_HIDDEN GTypeInstance*(g_type_check_instance_cast)(GTypeInstance* a1, GType a2) {
    return QM_FORWARD(g_type_check_instance_cast)(a1, a2);
}
// This stands behind the GST_IS_ macros. Unlike the cast it gives FALSE for a null instance or a
// wrong type without a warning, so it suits a test.
QM_HIDDEN gboolean(g_type_check_instance_is_a)(GTypeInstance* a1, GType a2) {
    return QM_FORWARD(g_type_check_instance_is_a)(a1, a2);
}
// The G_VALUE_HOLDS_ macros end here when their quick comparison of the value's own type does not
// settle the matter, for instance for a derived type.
QM_HIDDEN gboolean(g_type_check_value_holds)(const GValue* a1, GType a2) {
    return QM_FORWARD(g_type_check_value_holds)(a1, a2);
}
QM_HIDDEN gboolean(g_type_is_a)(GType a1, GType a2) { return QM_FORWARD(g_type_is_a)(a1, a2); }
// The result carries a new reference, which the caller must drop; it therefore outlives the value
// it came from. A value holding no object gives null.
QM_HIDDEN gpointer(g_value_dup_object)(const GValue* a1) { return QM_FORWARD(g_value_dup_object)(a1); }
// The getters from here to g_value_get_ulong do not convert: the value must hold the very kind
// that the name says. An int64 property read with g_value_get_int is an error, so code that meets
// unknown properties has to test the type first.
QM_HIDDEN gboolean(g_value_get_boolean)(const GValue* a1) { return QM_FORWARD(g_value_get_boolean)(a1); }
// The pointer still belongs to the value, so it becomes invalid once the value is unset or given
// other contents.
QM_HIDDEN gpointer(g_value_get_boxed)(const GValue* a1) { return QM_FORWARD(g_value_get_boxed)(a1); }
QM_HIDDEN gdouble(g_value_get_double)(const GValue* a1) { return QM_FORWARD(g_value_get_double)(a1); }
QM_HIDDEN gint(g_value_get_enum)(const GValue* a1) { return QM_FORWARD(g_value_get_enum)(a1); }
QM_HIDDEN gfloat(g_value_get_float)(const GValue* a1) { return QM_FORWARD(g_value_get_float)(a1); }
QM_HIDDEN gint(g_value_get_int)(const GValue* a1) { return QM_FORWARD(g_value_get_int)(a1); }
QM_HIDDEN gint64(g_value_get_int64)(const GValue* a1) { return QM_FORWARD(g_value_get_int64)(a1); }
QM_HIDDEN glong(g_value_get_long)(const GValue* a1) { return QM_FORWARD(g_value_get_long)(a1); }
// The string is the value's own and not a copy; it must be copied before g_value_unset if it is
// needed longer. Null is a possible content.
QM_HIDDEN const gchar*(g_value_get_string)(const GValue* a1) { return QM_FORWARD(g_value_get_string)(a1); }
QM_HIDDEN guint(g_value_get_uint)(const GValue* a1) { return QM_FORWARD(g_value_get_uint)(a1); }
QM_HIDDEN guint64(g_value_get_uint64)(const GValue* a1) { return QM_FORWARD(g_value_get_uint64)(a1); }
QM_HIDDEN gulong(g_value_get_ulong)(const GValue* a1) { return QM_FORWARD(g_value_get_ulong)(a1); }
// The value must be filled with zeros before this call, as a GValue that already has a type is
// refused. The order is init, then set or get, then g_value_unset before the same variable is
// given another type.
QM_HIDDEN GValue*(g_value_init)(GValue* a1, GType a2) { return QM_FORWARD(g_value_init)(a1, a2); }
// The setters from here on need a value initialised with the matching type; they replace its
// contents but never its type.
QM_HIDDEN void(g_value_set_boolean)(GValue* a1, gboolean a2) { return QM_FORWARD(g_value_set_boolean)(a1, a2); }
QM_HIDDEN void(g_value_set_double)(GValue* a1, gdouble a2) { return QM_FORWARD(g_value_set_double)(a1, a2); }
QM_HIDDEN void(g_value_set_enum)(GValue* a1, gint a2) { return QM_FORWARD(g_value_set_enum)(a1, a2); }
QM_HIDDEN void(g_value_set_float)(GValue* a1, gfloat a2) { return QM_FORWARD(g_value_set_float)(a1, a2); }
QM_HIDDEN void(g_value_set_int)(GValue* a1, gint a2) { return QM_FORWARD(g_value_set_int)(a1, a2); }
QM_HIDDEN void(g_value_set_int64)(GValue* a1, gint64 a2) { return QM_FORWARD(g_value_set_int64)(a1, a2); }
QM_HIDDEN void(g_value_set_long)(GValue* a1, glong a2) { return QM_FORWARD(g_value_set_long)(a1, a2); }
// The value stores a copy of the text, so the caller's buffer may go right after the call.
QM_HIDDEN void(g_value_set_string)(GValue* a1, const gchar* a2) { return QM_FORWARD(g_value_set_string)(a1, a2); }
QM_HIDDEN void(g_value_set_uint)(GValue* a1, guint a2) { return QM_FORWARD(g_value_set_uint)(a1, a2); }
QM_HIDDEN void(g_value_set_uint64)(GValue* a1, guint64 a2) { return QM_FORWARD(g_value_set_uint64)(a1, a2); }
QM_HIDDEN void(g_value_set_ulong)(GValue* a1, gulong a2) { return QM_FORWARD(g_value_set_ulong)(a1, a2); }
// Releases what the value holds and fills it with zeros again, which is the state that
// g_value_init expects.
QM_HIDDEN void(g_value_unset)(GValue* a1) { return QM_FORWARD(g_value_unset)(a1); }
// The header macro GST_TYPE_APP_SINK calls this function. Even a cast to an app sink can therefore
// be the first use that brings the binding in.
QM_HIDDEN GType(gst_app_sink_get_type)() { return QM_FORWARD(gst_app_sink_get_type)(); }
QM_HIDDEN gboolean(gst_app_sink_is_eos)(GstAppSink* a1) { return QM_FORWARD(gst_app_sink_is_eos)(a1); }
// Blocks until the sink has its preroll sample and gives null at end of stream or when the sink is
// stopped. The caller owns the sample. gst_sample_unref can be an inline function of the headers
// that calls gst_mini_object_unref, so the latter is the name bound here.
QM_HIDDEN GstSample*(gst_app_sink_pull_preroll)(GstAppSink* a1) { return QM_FORWARD(gst_app_sink_pull_preroll)(a1); }
QM_HIDDEN GstSample*(gst_app_sink_pull_sample)(GstAppSink* a1) { return QM_FORWARD(gst_app_sink_pull_sample)(a1); }
// The sink copies the callback table, but a3 must stay valid until a4 is called for it. The
// callbacks run on a streaming thread, so data shared with the main thread needs its own
// protection.
QM_HIDDEN void(gst_app_sink_set_callbacks)(GstAppSink* a1, GstAppSinkCallbacks* a2, gpointer a3, GDestroyNotify a4) {
    return QM_FORWARD(gst_app_sink_set_callbacks)(a1, a2, a3, a4);
}
// The timeout is in nanoseconds: 20000000 waits at most 20 ms. Null can mean the timeout as well
// as the end of the stream, and gst_app_sink_is_eos tells the two apart.
QM_HIDDEN GstSample*(gst_app_sink_try_pull_sample)(GstAppSink* a1, GstClockTime a2) {
    return QM_FORWARD(gst_app_sink_try_pull_sample)(a1, a2);
}
QM_HIDDEN GstFlowReturn(gst_app_src_end_of_stream)(GstAppSrc* a1) { return QM_FORWARD(gst_app_src_end_of_stream)(a1); }
QM_HIDDEN GType(gst_app_src_get_type)() { return QM_FORWARD(gst_app_src_get_type)(); }
// Takes over the caller's reference to the buffer, so the buffer must not be released or written
// to afterwards. The result is a flow code and not a boolean: GST_FLOW_OK is 0.
QM_HIDDEN GstFlowReturn(gst_app_src_push_buffer)(GstAppSrc* a1, GstBuffer* a2) {
    return QM_FORWARD(gst_app_src_push_buffer)(a1, a2);
}
// The bin takes over the floating reference of a new element, so the caller has nothing to release
// when this succeeds. It fails when an element of the same name is already in the bin.
QM_HIDDEN gboolean(gst_bin_add)(GstBin* a1, GstElement* a2) { return QM_FORWARD(gst_bin_add)(a1, a2); }
QM_HIDDEN GType(gst_bin_get_type)() { return QM_FORWARD(gst_bin_get_type)(); }
// Drops the bin's reference. An element that is to live on needs a reference of its own before
// this call, and it should have been brought to the NULL state if it is to be destroyed.
QM_HIDDEN gboolean(gst_bin_remove)(GstBin* a1, GstElement* a2) { return QM_FORWARD(gst_bin_remove)(a1, a2); }
// The caps name the clock that the timestamp belongs to, and
// gst_buffer_get_reference_timestamp_meta finds the entry again by them. The buffer must be
// writable. The last argument is a duration and may be GST_CLOCK_TIME_NONE.
QM_HIDDEN GstReferenceTimestampMeta*(gst_buffer_add_reference_timestamp_meta)(GstBuffer* a1, GstCaps* a2,
                                                                              GstClockTime a3, GstClockTime a4) {
    return QM_FORWARD(gst_buffer_add_reference_timestamp_meta)(a1, a2, a3, a4);
}
// The result is the number of bytes copied, which is less than a4 when the buffer ends first: from
// offset 90 of a 100-byte buffer a request for 20 gives 10. gst_buffer_fill counts in the same
// way.
QM_HIDDEN gsize(gst_buffer_extract)(GstBuffer* a1, gsize a2, gpointer a3, gsize a4) {
    return QM_FORWARD(gst_buffer_extract)(a1, a2, a3, a4);
}
QM_HIDDEN gsize(gst_buffer_fill)(GstBuffer* a1, gsize a2, gconstpointer a3, gsize a4) {
    return QM_FORWARD(gst_buffer_fill)(a1, a2, a3, a4);
}
QM_HIDDEN GstReferenceTimestampMeta*(gst_buffer_get_reference_timestamp_meta)(GstBuffer* a1, GstCaps* a2) {
    return QM_FORWARD(gst_buffer_get_reference_timestamp_meta)(a1, a2);
}
QM_HIDDEN gsize(gst_buffer_get_size)(GstBuffer* a1) { return QM_FORWARD(gst_buffer_get_size)(a1); }
QM_HIDDEN GType(gst_buffer_get_type)() { return QM_FORWARD(gst_buffer_get_type)(); }
// Each successful map needs one gst_buffer_unmap with the same GstMapInfo, and the data pointer in
// it is valid just between the two. Nothing is to be unmapped after FALSE. Mapping for writing
// needs a writable buffer.
QM_HIDDEN gboolean(gst_buffer_map)(GstBuffer* a1, GstMapInfo* a2, GstMapFlags a3) {
    return QM_FORWARD(gst_buffer_map)(a1, a2, a3);
}
// A null allocator and null parameters select the defaults. The new memory is not cleared, and the
// result is null when it cannot be allocated.
QM_HIDDEN GstBuffer*(gst_buffer_new_allocate)(GstAllocator* a1, gsize a2, GstAllocationParams* a3) {
    return QM_FORWARD(gst_buffer_new_allocate)(a1, a2, a3);
}
QM_HIDDEN void(gst_buffer_unmap)(GstBuffer* a1, GstMapInfo* a2) { return QM_FORWARD(gst_buffer_unmap)(a1, a2); }
// Does not wait: null means that no message of these types is queued. Messages of other types that
// it passes on the way are thrown away, so the mask must include whatever the caller still wants
// to see.
QM_HIDDEN GstMessage*(gst_bus_pop_filtered)(GstBus* a1, GstMessageType a2) {
    return QM_FORWARD(gst_bus_pop_filtered)(a1, a2);
}
// The handler runs on the thread that posts the message, often a streaming thread, and its result
// decides whether the message is also queued for gst_bus_pop_filtered.
QM_HIDDEN void(gst_bus_set_sync_handler)(GstBus* a1, GstBusSyncHandler a2, gpointer a3, GDestroyNotify a4) {
    return QM_FORWARD(gst_bus_set_sync_handler)(a1, a2, a3, a4);
}
QM_HIDDEN gboolean(gst_caps_can_intersect)(const GstCaps* a1, const GstCaps* a2) {
    return QM_FORWARD(gst_caps_can_intersect)(a1, a2);
}
// Text that cannot be parsed gives null; otherwise the caller owns the new caps.
QM_HIDDEN GstCaps*(gst_caps_from_string)(const gchar* a1) { return QM_FORWARD(gst_caps_from_string)(a1); }
QM_HIDDEN guint(gst_caps_get_size)(const GstCaps* a1) { return QM_FORWARD(gst_caps_get_size)(a1); }
// The structure stays part of the caps and must not be freed. The index has to be below
// gst_caps_get_size, which is 0 both for empty caps and for ANY caps.
QM_HIDDEN GstStructure*(gst_caps_get_structure)(const GstCaps* a1, guint a2) {
    return QM_FORWARD(gst_caps_get_structure)(a1, a2);
}
QM_HIDDEN GstCaps*(gst_caps_new_empty_simple)(const char* a1) { return QM_FORWARD(gst_caps_new_empty_simple)(a1); }
// Together with gst_caps_new_empty_simple this does the work of the variadic gst_caps_new_simple,
// which could not be forwarded. The caps must be writable, and the list ends with a null field
// name.
QM_HIDDEN void(gst_caps_set_simple_valist)(GstCaps* a1, const char* a2, va_list a3) {
    return QM_FORWARD(gst_caps_set_simple_valist)(a1, a2, a3);
}
// The caller frees the text with g_free. A library built without its debugging support gives null.
QM_HIDDEN gchar*(gst_debug_bin_to_dot_data)(GstBin* a1, GstDebugGraphDetails a2) {
    return QM_FORWARD(gst_debug_bin_to_dot_data)(a1, a2);
}
// The new element has a floating reference, which gst_bin_add takes over; an element that never
// enters a bin needs gst_object_ref_sink to get an owner.
QM_HIDDEN GstElement*(gst_device_create_element)(GstDevice* a1, const gchar* a2) {
    return QM_FORWARD(gst_device_create_element)(a1, a2);
}
QM_HIDDEN gchar*(gst_device_get_display_name)(GstDevice* a1) { return QM_FORWARD(gst_device_get_display_name)(a1); }
QM_HIDDEN GType(gst_device_get_type)() { return QM_FORWARD(gst_device_get_type)(); }
QM_HIDDEN guint(gst_device_monitor_add_filter)(GstDeviceMonitor* a1, const gchar* a2, GstCaps* a3) {
    return QM_FORWARD(gst_device_monitor_add_filter)(a1, a2, a3);
}
// The list and a reference to each device in it belong to the caller, so g_list_free_full with
// gst_object_unref releases both. Filters have to be added before this call to have an effect on
// it.
QM_HIDDEN GList*(gst_device_monitor_get_devices)(GstDeviceMonitor* a1) {
    return QM_FORWARD(gst_device_monitor_get_devices)(a1);
}
QM_HIDDEN GstDeviceMonitor*(gst_device_monitor_new)() { return QM_FORWARD(gst_device_monitor_new)(); }
QM_HIDDEN const gchar*(gst_element_factory_get_metadata)(GstElementFactory* a1, const gchar* a2) {
    return QM_FORWARD(gst_element_factory_get_metadata)(a1, a2);
}
// Unlike the device list above, this list belongs to the factory, so it is read and never freed.
QM_HIDDEN const GList*(gst_element_factory_get_static_pad_templates)(GstElementFactory* a1) {
    return QM_FORWARD(gst_element_factory_get_static_pad_templates)(a1);
}
QM_HIDDEN GType(gst_element_factory_get_type)() { return QM_FORWARD(gst_element_factory_get_type)(); }
// The result holds a reference to each factory; gst_plugin_feature_list_free drops them along with
// the list.
QM_HIDDEN GList*(gst_element_factory_list_get_elements)(GstElementFactoryListType a1, GstRank a2) {
    return QM_FORWARD(gst_element_factory_list_get_elements)(a1, a2);
}
// Gives null when no installed plugin provides the element, which depends on the user's system, so
// the result has to be checked. Otherwise the reference is floating, as for
// gst_device_create_element.
QM_HIDDEN GstElement*(gst_element_factory_make)(const gchar* a1, const gchar* a2) {
    return QM_FORWARD(gst_element_factory_make)(a1, a2);
}
QM_HIDDEN GstBus*(gst_element_get_bus)(GstElement* a1) { return QM_FORWARD(gst_element_get_bus)(a1); }
// The factory is borrowed from the element, in contrast to gst_element_get_bus and
// gst_element_get_static_pad, whose results the caller must release.
QM_HIDDEN GstElementFactory*(gst_element_get_factory)(GstElement* a1) {
    return QM_FORWARD(gst_element_get_factory)(a1);
}
// Waits up to a4 nanoseconds for a state change under way; 0 just asks. A result of ASYNC means
// that the time ran out with the change still pending, so the state in a2 is not yet the one
// requested.
QM_HIDDEN GstStateChangeReturn(gst_element_get_state)(GstElement* a1, GstState* a2, GstState* a3, GstClockTime a4) {
    return QM_FORWARD(gst_element_get_state)(a1, a2, a3, a4);
}
QM_HIDDEN GstPad*(gst_element_get_static_pad)(GstElement* a1, const gchar* a2) {
    return QM_FORWARD(gst_element_get_static_pad)(a1, a2);
}
QM_HIDDEN GType(gst_element_get_type)() { return QM_FORWARD(gst_element_get_type)(); }
// The iterator must be freed with gst_iterator_free. gst_iterator_next fills a GValue that the
// caller clears between steps and unsets at the end, and it can also report that the pads changed
// meanwhile, in which case the walk has to be resynchronised.
QM_HIDDEN GstIterator*(gst_element_iterate_sink_pads)(GstElement* a1) {
    return QM_FORWARD(gst_element_iterate_sink_pads)(a1);
}
QM_HIDDEN GstIterator*(gst_element_iterate_src_pads)(GstElement* a1) {
    return QM_FORWARD(gst_element_iterate_src_pads)(a1);
}
QM_HIDDEN gboolean(gst_element_link)(GstElement* a1, GstElement* a2) { return QM_FORWARD(gst_element_link)(a1, a2); }
QM_HIDDEN gboolean(gst_element_query_convert)(GstElement* a1, GstFormat a2, gint64 a3, GstFormat a4, gint64* a5) {
    return QM_FORWARD(gst_element_query_convert)(a1, a2, a3, a4, a5);
}
// FALSE is an ordinary answer, for instance for a live source or before preroll, so a3 is to be
// read just after TRUE. In time format the number is in nanoseconds: 2500000000 is 2.5 s.
QM_HIDDEN gboolean(gst_element_query_duration)(GstElement* a1, GstFormat a2, gint64* a3) {
    return QM_FORWARD(gst_element_query_duration)(a1, a2, a3);
}
QM_HIDDEN gboolean(gst_element_query_position)(GstElement* a1, GstFormat a2, gint64* a3) {
    return QM_FORWARD(gst_element_query_position)(a1, a2, a3);
}
// The arguments are the rate, format and flags, and then a type and a value for the start and for
// the stop. With GST_SEEK_TYPE_NONE the value after it is ignored. A negative rate plays from the
// stop position back to the start.
QM_HIDDEN gboolean(gst_element_seek)(GstElement* a1, gdouble a2, GstFormat a3, GstSeekFlags a4, GstSeekType a5,
                                     gint64 a6, GstSeekType a7, gint64 a8) {
    return QM_FORWARD(gst_element_seek)(a1, a2, a3, a4, a5, a6, a7, a8);
}
// Takes over the event whether or not it is handled, so events from gst_event_new_eos and
// gst_event_new_step need no release after being sent.
QM_HIDDEN gboolean(gst_element_send_event)(GstElement* a1, GstEvent* a2) {
    return QM_FORWARD(gst_element_send_event)(a1, a2);
}
// A locked element no longer follows the state changes of its bin. Once it is unlocked, or when an
// element joins a bin that is already running, gst_element_sync_state_with_parent brings it to the
// bin's state.
QM_HIDDEN gboolean(gst_element_set_locked_state)(GstElement* a1, gboolean a2) {
    return QM_FORWARD(gst_element_set_locked_state)(a1, a2);
}
QM_HIDDEN GstStateChangeReturn(gst_element_set_state)(GstElement* a1, GstState a2) {
    return QM_FORWARD(gst_element_set_state)(a1, a2);
}
QM_HIDDEN gboolean(gst_element_sync_state_with_parent)(GstElement* a1) {
    return QM_FORWARD(gst_element_sync_state_with_parent)(a1);
}
QM_HIDDEN GstEvent*(gst_event_new_eos)() { return QM_FORWARD(gst_event_new_eos)(); }
QM_HIDDEN GstEvent*(gst_event_new_step)(GstFormat a1, guint64 a2, gdouble a3, gboolean a4, gboolean a5) {
    return QM_FORWARD(gst_event_new_step)(a1, a2, a3, a4, a5);
}
// The segment pointer leads into the event, so the event must be kept for as long as the segment
// is read.
QM_HIDDEN void(gst_event_parse_segment)(GstEvent* a1, const GstSegment** a2) {
    return QM_FORWARD(gst_event_parse_segment)(a1, a2);
}
// The macro GST_TYPE_FRACTION can read a variable of the library, and such a variable has no row
// in Variables. This function gives the same type through a call; gst_int_range_get_type and
// gst_value_list_get_type do so for their types.
QM_HIDDEN GType(gst_fraction_get_type)() { return QM_FORWARD(gst_fraction_get_type)(); }
// Binding loads the functions but does not initialise GStreamer, so this call has to come before
// the other gst_ work. A failure gives FALSE and an error for g_error_free, where gst_init would
// end the program. The first two arguments may be null.
QM_HIDDEN gboolean(gst_init_check)(int* a1, char*** a2, GError** a3) { return QM_FORWARD(gst_init_check)(a1, a2, a3); }
QM_HIDDEN GType(gst_int_range_get_type)() { return QM_FORWARD(gst_int_range_get_type)(); }
QM_HIDDEN void(gst_iterator_free)(GstIterator* a1) { return QM_FORWARD(gst_iterator_free)(a1); }
QM_HIDDEN GstIteratorResult(gst_iterator_next)(GstIterator* a1, GValue* a2) {
    return QM_FORWARD(gst_iterator_next)(a1, a2);
}
// Hands over copies: the error goes to g_error_free and the debug text to g_free. The debug text
// can be null.
QM_HIDDEN void(gst_message_parse_error)(GstMessage* a1, GError** a2, gchar** a3) {
    return QM_FORWARD(gst_message_parse_error)(a1, a2, a3);
}
// Consumes the caller's reference and returns the object to go on with: the same one if nobody
// else holds it, otherwise a copy. The old pointer must be replaced by the result.
QM_HIDDEN GstMiniObject*(gst_mini_object_make_writable)(GstMiniObject* a1) {
    return QM_FORWARD(gst_mini_object_make_writable)(a1);
}
// Buffers, caps, samples, events and messages are mini objects, and the inline ref and unref
// functions of the headers lead to this pair. Elements, pads and buses are not; they use
// gst_object_ref and gst_object_unref.
QM_HIDDEN GstMiniObject*(gst_mini_object_ref)(GstMiniObject* a1) { return QM_FORWARD(gst_mini_object_ref)(a1); }
QM_HIDDEN void(gst_mini_object_unref)(GstMiniObject* a1) { return QM_FORWARD(gst_mini_object_unref)(a1); }
QM_HIDDEN gchar*(gst_object_get_name)(GstObject* a1) { return QM_FORWARD(gst_object_get_name)(a1); }
QM_HIDDEN GType(gst_object_get_type)() { return QM_FORWARD(gst_object_get_type)(); }
QM_HIDDEN gpointer(gst_object_ref)(gpointer a1) { return QM_FORWARD(gst_object_ref)(a1); }
// Turns a floating reference into an ordinary one; if it is no longer floating, a further
// reference is added.
QM_HIDDEN gpointer(gst_object_ref_sink)(gpointer a1) { return QM_FORWARD(gst_object_ref_sink)(a1); }
QM_HIDDEN void(gst_object_unref)(gpointer a1) { return QM_FORWARD(gst_object_unref)(a1); }
// The callback runs on the thread that passes data through the pad, and its return value decides
// whether the probe stays. a5 releases a4 when the probe is removed.
QM_HIDDEN gulong(gst_pad_add_probe)(GstPad* a1, GstPadProbeType a2, GstPadProbeCallback a3, gpointer a4,
                                    GDestroyNotify a5) {
    return QM_FORWARD(gst_pad_add_probe)(a1, a2, a3, a4, a5);
}
// Null before the pad has negotiated a format. gst_pad_query_caps tells what the pad could handle
// instead, and so works earlier; both results belong to the caller.
QM_HIDDEN GstCaps*(gst_pad_get_current_caps)(GstPad* a1) { return QM_FORWARD(gst_pad_get_current_caps)(a1); }
QM_HIDDEN GstEvent*(gst_pad_get_sticky_event)(GstPad* a1, GstEventType a2, guint a3) {
    return QM_FORWARD(gst_pad_get_sticky_event)(a1, a2, a3);
}
QM_HIDDEN GType(gst_pad_get_type)() { return QM_FORWARD(gst_pad_get_type)(); }
// Success is GST_PAD_LINK_OK, which is 0, so the result must not be tested as a boolean in the way
// that gst_element_link's may.
QM_HIDDEN GstPadLinkReturn(gst_pad_link)(GstPad* a1, GstPad* a2) { return QM_FORWARD(gst_pad_link)(a1, a2); }
QM_HIDDEN GstCaps*(gst_pad_query_caps)(GstPad* a1, GstCaps* a2) { return QM_FORWARD(gst_pad_query_caps)(a1, a2); }
QM_HIDDEN GstBus*(gst_pipeline_get_bus)(GstPipeline* a1) { return QM_FORWARD(gst_pipeline_get_bus)(a1); }
QM_HIDDEN GType(gst_pipeline_get_type)() { return QM_FORWARD(gst_pipeline_get_type)(); }
QM_HIDDEN GstElement*(gst_pipeline_new)(const gchar* a1) { return QM_FORWARD(gst_pipeline_new)(a1); }
QM_HIDDEN guint(gst_plugin_feature_get_rank)(GstPluginFeature* a1) {
    return QM_FORWARD(gst_plugin_feature_get_rank)(a1);
}
QM_HIDDEN GType(gst_plugin_feature_get_type)() { return QM_FORWARD(gst_plugin_feature_get_type)(); }
QM_HIDDEN void(gst_plugin_feature_list_free)(GList* a1) { return QM_FORWARD(gst_plugin_feature_list_free)(a1); }
// The rank steers which element automatic plugging picks first. The change is made in the registry
// shared by the process, so it affects pipelines built later by other code as well.
QM_HIDDEN void(gst_plugin_feature_set_rank)(GstPluginFeature* a1, guint a2) {
    return QM_FORWARD(gst_plugin_feature_set_rank)(a1, a2);
}
// The registry is a single object that the library owns, so the caller does not release it. A
// feature found in it by gst_registry_lookup_feature does need a release, and is null if the name
// is unknown.
QM_HIDDEN GstRegistry*(gst_registry_get)() { return QM_FORWARD(gst_registry_get)(); }
QM_HIDDEN GstPluginFeature*(gst_registry_lookup_feature)(GstRegistry* a1, const char* a2) {
    return QM_FORWARD(gst_registry_lookup_feature)(a1, a2);
}
// Null for a codec code that the library does not know. The last argument may receive the codec's
// name as a new string for g_free.
QM_HIDDEN GstCaps*(gst_riff_create_video_caps)(guint32 a1, gst_riff_strh* a2, gst_riff_strf_vids* a3, GstBuffer* a4,
                                               GstBuffer* a5, char** a6) {
    return QM_FORWARD(gst_riff_create_video_caps)(a1, a2, a3, a4, a5, a6);
}
QM_HIDDEN void(gst_riff_init)() { return QM_FORWARD(gst_riff_init)(); }
// The buffer, and likewise the caps and the segment below, are borrowed from the sample; one that
// must outlive it needs its own reference, or a copy in the case of the segment.
QM_HIDDEN GstBuffer*(gst_sample_get_buffer)(GstSample* a1) { return QM_FORWARD(gst_sample_get_buffer)(a1); }
QM_HIDDEN GstCaps*(gst_sample_get_caps)(GstSample* a1) { return QM_FORWARD(gst_sample_get_caps)(a1); }
QM_HIDDEN GstSegment*(gst_sample_get_segment)(GstSample* a1) { return QM_FORWARD(gst_sample_get_segment)(a1); }
// The result is the sign and a4 the magnitude: -1 with 40000000 stands for a stream time of -40
// ms. 0 means that there is no answer.
QM_HIDDEN gint(gst_segment_to_stream_time_full)(const GstSegment* a1, GstFormat a2, guint64 a3, guint64* a4) {
    return QM_FORWARD(gst_segment_to_stream_time_full)(a1, a2, a3, a4);
}
QM_HIDDEN GstCaps*(gst_static_caps_get)(GstStaticCaps* a1) { return QM_FORWARD(gst_static_caps_get)(a1); }
// FALSE for a missing field or one of another type, so a frame rate given as a range or list is
// not read by this. For 30000/1001 the two outputs are 30000 and 1001.
QM_HIDDEN gboolean(gst_structure_get_fraction)(const GstStructure* a1, const gchar* a2, gint* a3, gint* a4) {
    return QM_FORWARD(gst_structure_get_fraction)(a1, a2, a3, a4);
}
QM_HIDDEN gboolean(gst_structure_get_int)(const GstStructure* a1, const gchar* a2, gint* a3) {
    return QM_FORWARD(gst_structure_get_int)(a1, a2, a3);
}
QM_HIDDEN const gchar*(gst_structure_get_name)(const GstStructure* a1) {
    return QM_FORWARD(gst_structure_get_name)(a1);
}
QM_HIDDEN const gchar*(gst_structure_get_string)(const GstStructure* a1, const gchar* a2) {
    return QM_FORWARD(gst_structure_get_string)(a1, a2);
}
// Gives the field whatever its type, which makes it the way to ranges and lists; the value still
// belongs to the structure. Null means that there is no such field.
QM_HIDDEN const GValue*(gst_structure_get_value)(const GstStructure* a1, const gchar* a2) {
    return QM_FORWARD(gst_structure_get_value)(a1, a2);
}
QM_HIDDEN gboolean(gst_structure_has_name)(const GstStructure* a1, const gchar* a2) {
    return QM_FORWARD(gst_structure_has_name)(a1, a2);
}
QM_HIDDEN void(gst_structure_remove_field)(GstStructure* a1, const gchar* a2) {
    return QM_FORWARD(gst_structure_remove_field)(a1, a2);
}
// Computes a1 * a2 / a3 with a wider intermediate product, rounding down. Turning 100 hours in
// nanoseconds into 90 kHz ticks multiplies 360000000000000 by 90000, which no longer fits 64 bits,
// yet the result 32400000000 is exact.
QM_HIDDEN guint64(gst_util_uint64_scale)(guint64 a1, guint64 a2, guint64 a3) {
    return QM_FORWARD(gst_util_uint64_scale)(a1, a2, a3);
}
QM_HIDDEN guint64(gst_util_uint64_scale_int)(guint64 a1, gint a2, gint a3) {
    return QM_FORWARD(gst_util_uint64_scale_int)(a1, a2, a3);
}
// The value must be of the type from gst_int_range_get_type; a plain integer is read with
// g_value_get_int. Both ends belong to the range, and the step tells which numbers between them
// are allowed.
QM_HIDDEN gint(gst_value_get_int_range_max)(const GValue* a1) { return QM_FORWARD(gst_value_get_int_range_max)(a1); }
QM_HIDDEN gint(gst_value_get_int_range_min)(const GValue* a1) { return QM_FORWARD(gst_value_get_int_range_min)(a1); }
QM_HIDDEN gint(gst_value_get_int_range_step)(const GValue* a1) { return QM_FORWARD(gst_value_get_int_range_step)(a1); }
// On TRUE the library initialises a1 itself, so it must be passed in zeroed and unset afterwards.
// On FALSE it holds nothing to unset.
QM_HIDDEN gboolean(gst_value_intersect)(GValue* a1, const GValue* a2, const GValue* a3) {
    return QM_FORWARD(gst_value_intersect)(a1, a2, a3);
}
QM_HIDDEN guint(gst_value_list_get_size)(const GValue* a1) { return QM_FORWARD(gst_value_list_get_size)(a1); }
QM_HIDDEN GType(gst_value_list_get_type)() { return QM_FORWARD(gst_value_list_get_type)(); }
// The index must be below gst_value_list_get_size, and the value returned remains the list's.
QM_HIDDEN const GValue*(gst_value_list_get_value)(const GValue* a1, guint a2) {
    return QM_FORWARD(gst_value_list_get_value)(a1, a2);
}
// A name the library does not know gives GST_VIDEO_FORMAT_UNKNOWN rather than an error.
QM_HIDDEN GstVideoFormat(gst_video_format_from_string)(const gchar* a1) {
    return QM_FORWARD(gst_video_format_from_string)(a1);
}
QM_HIDDEN const GstVideoFormatInfo*(gst_video_format_get_info)(GstVideoFormat a1) {
    return QM_FORWARD(gst_video_format_get_info)(a1);
}
// The frame's plane pointers and strides are valid until gst_video_frame_unmap, which must follow
// a success and not a failure. Strides can differ from the width times the pixel size, so rows
// have to be stepped by the frame's own figures.
QM_HIDDEN gboolean(gst_video_frame_map)(GstVideoFrame* a1, const GstVideoInfo* a2, GstBuffer* a3, GstMapFlags a4) {
    return QM_FORWARD(gst_video_frame_map)(a1, a2, a3, a4);
}
QM_HIDDEN void(gst_video_frame_unmap)(GstVideoFrame* a1) { return QM_FORWARD(gst_video_frame_unmap)(a1); }
// Needs fixed caps, with one format and one size; FALSE means that the info must not be used, for
// instance for mapping a frame.
QM_HIDDEN gboolean(gst_video_info_from_caps)(GstVideoInfo* a1, const GstCaps* a2) {
    return QM_FORWARD(gst_video_info_from_caps)(a1, a2);
}
}  // extern "C"
// NOLINTEND
