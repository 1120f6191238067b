// The view's layers and its vector objects in one record.
#include <string>

#include "imaging/vectorview/velbrinvectview.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"

namespace velbrin {

void TVelbrinVectView::SaveToStreamAll(plat::TStream& Stream, int32_t LayersFormat) {
    const int64_t start = Stream.Position();
    int32_t objectsAt = 0;
    Stream.WriteBuffer(&objectsAt, sizeof objectsAt);
    LayersSaveToStream(Stream, LayersFormat);
    const int64_t objects = Stream.Position();
    // The placeholder is filled in at the record's own start, so whatever precedes the record in
    // the stream stays as it was.
    objectsAt = static_cast<int32_t>(objects);
    Stream.SetPosition(start);
    Stream.WriteBuffer(&objectsAt, sizeof objectsAt);
    Stream.SetPosition(objects);
    FObjects->SaveToStreamVLV(Stream);
}

bool TVelbrinVectView::LoadFromStreamAll(plat::TStream& Stream) {
    int32_t objectsAt = 0;
    if (Stream.Read(&objectsAt, sizeof objectsAt) != sizeof objectsAt) return false;
    if (!LayersLoadFromStream(Stream)) return false;
    if (objectsAt < 0 || objectsAt > Stream.Size()) return false;
    Stream.SetPosition(objectsAt);
    const bool loaded = FObjects->LoadFromStreamVLV(Stream);
    Invalidate();
    return loaded;
}

void TVelbrinVectView::SaveToFileAll(const std::string& FileName, int32_t LayersFormat) {
    plat::SafeReplaceFile(FileName, [&](plat::TStream& S) { SaveToStreamAll(S, LayersFormat); });
}

bool TVelbrinVectView::LoadFromFileAll(const std::string& FileName) {
    plat::TFileStream f(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return LoadFromStreamAll(f);
}

}  // namespace velbrin
