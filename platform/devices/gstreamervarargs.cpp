// The framework's functions of variable arguments the program calls, forwarded by hand (a
// forwarder cannot pass on "..."): each goes through its va_list twin or the function it repeats,
// as the framework's own does.
#include <gst/gst.h>

#include <cstdarg>

#define QM_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

QM_HIDDEN void g_object_set(gpointer Object, const gchar* FirstProperty, ...) {
    va_list Args;
    va_start(Args, FirstProperty);
    g_object_set_valist(static_cast<GObject*>(Object), FirstProperty, Args);
    va_end(Args);
}

QM_HIDDEN void g_object_get(gpointer Object, const gchar* FirstProperty, ...) {
    va_list Args;
    va_start(Args, FirstProperty);
    g_object_get_valist(static_cast<GObject*>(Object), FirstProperty, Args);
    va_end(Args);
}

QM_HIDDEN void gst_caps_set_simple(GstCaps* Caps, const char* Field, ...) {
    va_list Args;
    va_start(Args, Field);
    gst_caps_set_simple_valist(Caps, Field, Args);
    va_end(Args);
}

QM_HIDDEN GstCaps* gst_caps_new_simple(const char* MediaType, const char* Field, ...) {
    GstCaps* Caps = gst_caps_new_empty_simple(MediaType);
    va_list Args;
    va_start(Args, Field);
    gst_caps_set_simple_valist(Caps, Field, Args);
    va_end(Args);
    return Caps;
}

// Adds the elements up to the first null.
QM_HIDDEN void gst_bin_add_many(GstBin* Bin, GstElement* First, ...) {
    va_list Args;
    va_start(Args, First);
    for (GstElement* E = First; E != nullptr; E = va_arg(Args, GstElement*)) gst_bin_add(Bin, E);
    va_end(Args);
}

// Links each element to the next up to the first null; false at the first link that fails.
QM_HIDDEN gboolean gst_element_link_many(GstElement* First, GstElement* Second, ...) {
    va_list Args;
    va_start(Args, Second);
    gboolean Linked = TRUE;
    for (GstElement *From = First, *To = Second; To != nullptr; From = To, To = va_arg(Args, GstElement*)) {
        if (!gst_element_link(From, To)) {
            Linked = FALSE;
            break;
        }
    }
    va_end(Args);
    return Linked;
}

}  // extern "C"
