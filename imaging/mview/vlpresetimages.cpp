/*
 * Builds the list of four frame pictures once, on the first call of vlgPresetImages, and hands the
 * same list to each later call.
 */
#include "imaging/mview/vlpresetimages.h"

#include <cstddef>

namespace velbrin {

// The pictures' bytes, generated from imaging/mview/presets.
extern const unsigned char vlPresetFrame1[], vlPresetFrame2[], vlPresetFrame3[], vlPresetFrame4[];
// The arrays are declared without a bound, so sizeof cannot give their lengths and these constants
// must.
extern const std::size_t vlPresetFrame1Size, vlPresetFrame2Size, vlPresetFrame3Size, vlPresetFrame4Size;

const std::vector<std::unique_ptr<TVLPresetImage>>& vlgPresetImages() {
    // A local static is initialised once even when several threads make the first call.
    static const std::vector<std::unique_ptr<TVLPresetImage>> list = [] {
        struct Entry {
            const unsigned char* data;
            std::size_t size;
            plat::TRect inner;
        };
        const Entry entries[] = {
            {vlPresetFrame1, vlPresetFrame1Size, {18, 29, 140, 119}},  // 162 x 159, RGBA
            {vlPresetFrame2, vlPresetFrame2Size, {13, 1, 95, 98}},     // 112 x 100, RGB
            {vlPresetFrame3, vlPresetFrame3Size, {30, 14, 147, 92}},   // 163 x 108, palette
            {vlPresetFrame4, vlPresetFrame4Size, {17, 17, 131, 131}},  // 150 x 150, palette
        };
        std::vector<std::unique_ptr<TVLPresetImage>> l;
        for (const Entry& e : entries) {
            auto p = std::make_unique<TVLPresetImage>();
            p->Size = static_cast<int32_t>(e.size);
            // Points into the compiled-in array, which lives as long as the program.
            p->Data = e.data;
            p->InnerRect = e.inner;
            l.push_back(std::move(p));
        }
        return l;
    }();
    return list;
}

}  // namespace velbrin
