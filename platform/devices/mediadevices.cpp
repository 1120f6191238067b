/*
 * Lists GStreamer's capture devices and compressors by friendly name and turns a chosen name and
 * instance into a TMediaFilter, from which MakeElement builds a new element for each graph.
 * Capture categories are read from a device monitor and codec categories from the registry's
 * encoder factories. MediaDeviceNames and BindMediaDevice go through the same sources in the same
 * order, so the position of a name among its equals in the list is the instance to bind. Listing,
 * binding and element making start with MediaFrameworkReady, which initialises the framework once
 * per process.
 */
#include "platform/devices/mediadevices.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/devices/gstreamerbinding.h"
#include "platform/devices/mediagstinternal.h"

namespace plat {

namespace {

// Atomic, so one thread may switch it while another lists or binds. A filter bound while it was on
// keeps working after it is off, as it holds the factory's name.
std::atomic<bool> gTestDevices{false};

// Any category but video input yields the audio class, so callers check IsDeviceCategory first.
const char* MonitorClass(TMediaCategory Category) {
    return Category == TMediaCategory::mcVideoInput ? "Video/Source" : "Audio/Source";
}

bool IsDeviceCategory(TMediaCategory Category) {
    return Category == TMediaCategory::mcVideoInput || Category == TMediaCategory::mcAudioInput;
}

// The monitored devices of a capture category, each with a reference the caller releases.
GList* ProbeDevices(TMediaCategory Category) {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, MonitorClass(Category), nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);  // probes without starting
    gst_object_unref(monitor);
    return devices;
}

std::string DisplayName(GstDevice* Device) {
    gchar* name = gst_device_get_display_name(Device);
    std::string s = name ? name : "";
    g_free(name);
    return s;
}

// Compressor factories of a codec category, sorted by their long names.
std::vector<std::pair<std::string, std::string>> Encoders(TMediaCategory Category) {
    const GstElementFactoryListType type = Category == TMediaCategory::mcVideoCodec
                                               ? GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER
                                               : GST_ELEMENT_FACTORY_TYPE_AUDIO_ENCODER;
    GList* factories = gst_element_factory_list_get_elements(type, GST_RANK_NONE);
    std::vector<std::pair<std::string, std::string>> out;  // long name, factory name
    for (GList* l = factories; l; l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        const gchar* longName = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME);
        out.emplace_back(longName ? longName : GST_OBJECT_NAME(f), GST_OBJECT_NAME(f));
    }
    gst_plugin_feature_list_free(factories);
    // Pairs compare by long name, then factory name, so two compressors sharing a long name keep a
    // fixed order and the same instance numbers whatever order the registry gives.
    std::stable_sort(out.begin(), out.end());
    return out;
}

struct TTestDevice {
    TMediaCategory Category;
    const char* Name;
    const char* Factory;
    // The picture videotestsrc draws, or -1 for a source that has no such property.
    int Pattern;
};
constexpr TTestDevice kTestDevices[] = {
    {TMediaCategory::mcVideoInput, kTestCameraName, "videotestsrc", 0},  // colour bars
    {TMediaCategory::mcVideoInput, kTestCameraName, "videotestsrc", 4},  // red
    {TMediaCategory::mcAudioInput, kTestMicrophoneName, "audiotestsrc", -1},
};

}  // namespace

// Returns the oldest error on the bus and empties the bus on the way, so a second call yields an
// empty string unless a new error came in between; callers must keep the text.
std::string MediaBusError(GstElement* Pipeline) {
    std::string text;
    GstBus* bus = gst_element_get_bus(Pipeline);
    while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        if (text.empty()) {
            GError* err = nullptr;
            gst_message_parse_error(m, &err, nullptr);
            if (err) text = err->message;
            if (err) g_error_free(err);
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    return text;
}

void MediaPreferRightDecoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The other JPEG decoder takes only parsed pictures: the parser goes first, then that decoder.
        GstPluginFeature* wrong = gst_registry_lookup_feature(gst_registry_get(), "jpegdec");
        GstPluginFeature* right = gst_registry_lookup_feature(gst_registry_get(), "avdec_mjpeg");
        GstPluginFeature* parser = gst_registry_lookup_feature(gst_registry_get(), "jpegparse");
        if (wrong && right && parser) {
            // If the first decoder ranks 256, the other two are raised to 257; one already higher
            // keeps its rank. With any of the three absent nothing changes.
            const guint above = gst_plugin_feature_get_rank(wrong) + 1;
            for (GstPluginFeature* f : {right, parser})
                if (gst_plugin_feature_get_rank(f) < above) gst_plugin_feature_set_rank(f, above);
        }
        for (GstPluginFeature* f : {wrong, right, parser})
            if (f) gst_object_unref(f);
    });
}

// The first call's result holds for the process: a failure is not tried again, and other threads
// wait until the first call is done.
bool MediaFrameworkReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = GStreamerBind() && gst_init_check(nullptr, nullptr, nullptr);
        // A graph's worker threads end with the graph instead of idling in the framework's pools.
        if (ready) g_thread_pool_set_max_unused_threads(0);
        if (ready) MediaPreferRightDecoders();
    });
    return ready;
}

TMediaFilter::TImpl::~TImpl() {
    if (Device) gst_object_unref(Device);
}

GstElement* TMediaFilter::TImpl::MakeElement(const char* ElementName) const {
    if (!MediaFrameworkReady()) return nullptr;
    GstElement* e = Device ? gst_device_create_element(Device, ElementName)
                           : gst_element_factory_make(Factory.c_str(), ElementName);
    // A live source delivers at the pace of the clock, as a camera does, instead of as fast as the
    // graph takes frames.
    if (e && TestPattern >= 0) g_object_set(e, "pattern", TestPattern, "is-live", TRUE, nullptr);
    if (e && Factory == "audiotestsrc") g_object_set(e, "is-live", TRUE, nullptr);
    return e;
}

TMediaFilter::TMediaFilter(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TMediaFilter::~TMediaFilter() = default;
const std::string& TMediaFilter::Name() const { return FImpl->Name; }
TMediaCategory TMediaFilter::Category() const { return FImpl->Category; }

void SetMediaTestDevices(bool On) { gTestDevices = On; }
bool MediaTestDevices() { return gTestDevices; }

std::vector<std::string> MediaDeviceNames(TMediaCategory Category) {
    std::vector<std::string> names;
    if (!MediaFrameworkReady()) return names;
    if (IsDeviceCategory(Category)) {
        GList* devices = ProbeDevices(Category);
        for (GList* l = devices; l; l = l->next) names.push_back(DisplayName(GST_DEVICE(l->data)));
        g_list_free_full(devices, gst_object_unref);
        if (gTestDevices)
            for (const TTestDevice& t : kTestDevices)
                if (t.Category == Category) names.emplace_back(t.Name);
    } else {
        for (auto& [longName, factory] : Encoders(Category)) names.push_back(longName);
    }
    return names;
}

std::unique_ptr<TMediaFilter> BindMediaDevice(TMediaCategory Category, const std::string& Name, int32_t Instance) {
    if (Instance < 0 || !MediaFrameworkReady()) return nullptr;
    auto impl = std::make_unique<TMediaFilter::TImpl>();
    impl->Category = Category;
    impl->Name = Name;
    int32_t seen = 0;
    if (IsDeviceCategory(Category)) {
        GList* devices = ProbeDevices(Category);
        // The instance count moves only on a matching name: for A, B, A and instance 1, the first
        // A counts 0, B is skipped and the second A is taken.
        for (GList* l = devices; l && !impl->Device; l = l->next)
            if (DisplayName(GST_DEVICE(l->data)) == Name && seen++ == Instance)
                impl->Device = GST_DEVICE(gst_object_ref(l->data));
        // The chosen device outlives the list through the extra reference taken above, which
        // TImpl's destructor gives back.
        g_list_free_full(devices, gst_object_unref);
        // Counting goes on from the real devices: with one real camera of the test name, instance
        // 1 is the colour bars and instance 2 the red picture.
        if (!impl->Device && gTestDevices)
            for (const TTestDevice& t : kTestDevices)
                if (t.Category == Category && Name == t.Name && seen++ == Instance) {
                    impl->Factory = t.Factory;
                    impl->TestPattern = t.Pattern;
                    break;
                }
        if (!impl->Device && impl->Factory.empty()) return nullptr;
    } else {
        for (auto& [longName, factory] : Encoders(Category))
            if (longName == Name && seen++ == Instance) {
                impl->Factory = factory;
                break;
            }
        if (impl->Factory.empty()) return nullptr;
    }
    return std::make_unique<TMediaFilter>(std::move(impl));
}

}  // namespace plat
