// Coverage-guided fuzzing of the memo's clipboard data and of typed or pasted text on its way into
// the memo's code page. A refusal is a correct answer; a crash, a sanitizer report, a hang or a
// runaway allocation is a fault. What is read is written again and must read back the same, and
// text the code page takes must come back from it unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/vector/vlcharinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    std::string chars, reason;
    std::vector<velbrin::TVLCharInfoBytes> infos;
    if (velbrin::VLReadMemoClipData(Data, Size, chars, infos, reason)) {
        if (chars.size() != infos.size()) std::abort();
        for (const velbrin::TVLCharInfoBytes& info : infos) {
            // Every field reads within its range.
            if (velbrin::VLCharInfoFaceName(info).size() > 255 ||
                velbrin::VLCharInfoAlignment(info) > velbrin::vljJustify ||
                velbrin::VLCharInfoBackStyle(info) > velbrin::bsDiagCross)
                std::abort();
        }
        const std::vector<uint8_t> again = velbrin::VLMakeMemoClipData(chars, infos);
        std::string chars2, reason2;
        std::vector<velbrin::TVLCharInfoBytes> infos2;
        if (!velbrin::VLReadMemoClipData(again.data(), again.size(), chars2, infos2, reason2) || chars2 != chars ||
            infos2 != infos)
            std::abort();
    } else if (reason.empty()) {
        std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    for (const uint8_t charset : {uint8_t(0), velbrin::VLGreekCharset, velbrin::VLRussianCharset}) {
        std::string memo;
        if (velbrin::VLUtf8ToMemoText(text, memo, charset) && velbrin::VLMemoTextToUtf8(memo, charset) != text)
            std::abort();
        std::string back;
        if (!velbrin::VLUtf8ToMemoText(velbrin::VLMemoTextToUtf8(text, charset), back, charset) || back != text)
            std::abort();
    }
    return 0;
}
