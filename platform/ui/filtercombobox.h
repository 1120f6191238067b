// A drop-down list of file filters ("description|mask|…"): the entries show the descriptions and
// Mask is the mask of the chosen one. OnChange runs when the user chooses an entry.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/filefilter.h"

class QComboBox;

namespace plat {

class TFilterComboBox : public TWinControl {
public:
    explicit TFilterComboBox(TComponent* AOwner);
    ~TFilterComboBox() override;

    // Replaces the entries and chooses the first one.
    void SetFilter(const std::string& Filter);
    const std::string& Filter() const { return FFilter; }
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    const TFilterEntry& Entry(int32_t Index) const { return FEntries.at(static_cast<size_t>(Index)); }

    int32_t ItemIndex() const;
    void SetItemIndex(int32_t Index);  // out of range: no entry, and the mask "*.*"
    // The chosen entry's mask; "*.*" without an entry.
    std::string Mask() const;

    TNotifyEvent OnChange;

    void WndProc(TMessage& Message) override;

private:
    friend QComboBox* ComboOf(TFilterComboBox& Combo);
    std::string FFilter;
    TFilterList FEntries;
    QComboBox* FCombo = nullptr;
};

}  // namespace plat
