// The settings of one part of a media graph (an element such as a capture device, a converter or a
// compressor, or one of its pads): the list of what it lets the user change, read and changed
// while the graph runs, and the hook through which the GUI layer shows them in a dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class TMediaSettingKind { mskBoolean, mskInteger, mskNumber, mskChoice, mskText };

struct TMediaSetting {
    std::string Name;     // the part's own name of the setting ("pattern", "brightness", ...)
    std::string Caption;  // its short title
    std::string Hint;     // its description
    TMediaSettingKind Kind = TMediaSettingKind::mskInteger;
    double Minimum = 0, Maximum = 0;   // of an integer or a number
    std::vector<std::string> Choices;  // the captions of a choice's values, in their order
};

// A part's value of a setting: booleans (0 or 1), integers, numbers and choices (the index of the
// value in Choices) in Number, texts in Text.
struct TMediaSettingValue {
    double Number = 0;
    std::string Text;
};

class TMediaSettings {
public:
    struct TImpl;
    explicit TMediaSettings(std::unique_ptr<TImpl> Impl);
    ~TMediaSettings();
    TMediaSettings(const TMediaSettings&) = delete;
    TMediaSettings& operator=(const TMediaSettings&) = delete;

    // The part's name in its graph ("VideoCapture", "ColorConverter", "src", ...).
    std::string PartName() const;
    // Every setting the part has of its own (not those every element or pad has), that can be
    // read and changed while it runs and whose kind is one of the above; in the part's order.
    const std::vector<TMediaSetting>& Settings() const;
    // False for an index out of range.
    bool Get(size_t Index, TMediaSettingValue& Value) const;
    // Applies the value to the part at once (a number is clamped to the setting's range, a
    // choice index must be one of its choices). False when it was not taken.
    bool Set(size_t Index, const TMediaSettingValue& Value);

private:
    std::unique_ptr<TImpl> FImpl;
};

// Shows the settings in a modal dialog titled Caption; every change is applied as it is made, and
// cancelling puts back the values the part had when the dialog opened. True when it was shown.
// Empty until the GUI layer sets it (main thread); the library refuses to show settings meanwhile
// (an error saying the dialog is missing).
using TMediaSettingsDialog = std::function<bool(TMediaSettings& Settings, const std::string& Caption)>;
extern TMediaSettingsDialog MediaSettingsDialog;

}  // namespace plat
