// Tag blocks held in memory and the getters shared by every holder of a loaded IFD.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/metadata/vltifftags.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// The ten getters over one TTIFFEnv, each the tag reader of the same kind.
class TVLTagGetters : public plat::TObject {
public:
    ~TVLTagGetters() override;

    TTIFFEnv& Env() { return FEnv; }

    int32_t GetInteger(uint16_t Tag) { return TIFFReadSingleValDef(FEnv, Tag, 0); }
    int32_t GetIntegerIndexed(uint16_t Tag, int32_t Index) { return TIFFReadIndexValN(FEnv, Tag, Index); }
    double GetRational(uint16_t Tag) { return TIFFReadSingleRational(FEnv, Tag); }
    double GetRationalIndexed(uint16_t Tag, int32_t Index) { return TIFFReadRationalIndex(FEnv, Tag, Index); }
    void GetString(uint16_t Tag, std::string& S) { TIFFReadString(FEnv, Tag, S); }
    void GetMiniString(uint16_t Tag, std::string& S) { TIFFReadMiniString(FEnv, Tag, S); }
    std::vector<uint8_t> GetRawData(uint16_t Tag) { return TIFFReadRawData(FEnv, Tag); }
    int32_t GetIntegerArray(uint16_t Tag, std::vector<int32_t>& Values) {
        return TIFFReadArrayIntegers(FEnv, Values, Tag);
    }
    uint32_t TagLength(uint16_t Tag) const { return TIFFGetDataLength(FEnv, Tag); }
    bool TagExists(uint16_t Tag) const { return TIFFFindTAG(Tag, FEnv) >= 0; }

protected:
    TTIFFEnv FEnv;
};

// One tag block in memory: u16 entry count, the 12-byte entries, then the value data, all
// little-endian, offsets counting from the start of the stream.
class TVLTagsHandler : public TVLTagGetters {
public:
    TVLTagsHandler();
    ~TVLTagsHandler() override;

    // The block. Whoever changes it calls Update afterwards.
    plat::TMemoryStream& Data() { return *FData; }

    // Re-reads the entries from the start of the block. An empty block, or one whose entries do
    // not all lie inside it, or a block of original bytes, leaves no entries.
    void Update();

    // True when the block holds a maker note exactly as the file had it because it is not a bare
    // directory (a maker's own header before its entries, or entries of a kind the block cannot
    // hold); such a block is written back unchanged and offers no entries.
    bool OriginalBytes() const { return FOriginalBytes; }
    void SetOriginalBytes(bool Value) { FOriginalBytes = Value; }

private:
    std::unique_ptr<plat::TMemoryStream> FData;
    bool FOriginalBytes = false;
};

}  // namespace velbrin
