#include "imaging/view/vlicoimages.h"

#include <atomic>

#include "imaging/formats/ico/icocodec.h"
#include "imaging/io/velbrinio.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

// Thrown inside the file replacement when the writer gave up, so that the old file stays.
struct TIconWriteAborted {};

}  // namespace

void VLWriteICOImages(const std::string& FileName, const std::vector<TVelbrinView*>& Views) {
    std::vector<TVLIconImage> Images;
    for (TVelbrinView* View : Views) {
        if (!View) continue;
        Images.push_back(TVLIconImage{View->GetVLBitmap(), &View->GetVelbrinIO()->Params()});
    }
    std::atomic<bool> Aborted{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    try {
        plat::SafeReplaceFile(FileName, [&](plat::TStream& Stream) {
            ICOWriteStream2(Stream, Images, Progress);
            if (Aborted) throw TIconWriteAborted{};
        });
    } catch (const TIconWriteAborted&) {}
}

}  // namespace velbrin
