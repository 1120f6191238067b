// What the settings of a graph's part keep. Not for use outside platform/devices.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/mediasettings.h"

namespace plat {

struct TMediaSettings::TImpl {
    GObject* Object = nullptr;  // owned reference
    std::string Name;
    std::vector<TMediaSetting> Settings;
    std::vector<GParamSpec*> Properties;  // owned references, one per setting
    ~TImpl();
    // The settings of Object beyond those every object of type Base has; nullptr for none (or
    // no Object).
    static std::unique_ptr<TMediaSettings> Make(GObject* Object, GType Base);
};

}  // namespace plat
