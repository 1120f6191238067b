// One ICC colour profile: its raw bytes, the profile opened in the colour-management engine, its
// description and copyright texts, and a cached transform to another profile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/metadata/vlconvertcolor.h"
#include "platform/rtl/classes.h"

namespace plat {
class TStream;
class TColorProfile;
class TColorTransform;
}  // namespace plat

namespace velbrin {

class TVLBitmap;

class TVLICC : public plat::TObject {
public:
    TVLICC();
    ~TVLICC() override;
    TVLICC(const TVLICC&) = delete;
    TVLICC& operator=(const TVLICC&) = delete;

    // Clear, keep a copy of Length bytes (none for a null Buffer or Length < 1), open them.
    void LoadFromBuffer(const void* Buffer, int32_t Length);
    // Closes the profile, drops the raw bytes, clears TransformApplied.
    void Clear();
    // True while a profile is open.
    bool IsValid() const;

    // Raw false: int32 length (little-endian), then the raw bytes; Raw true: the bytes only.
    void SaveToStream(plat::TStream& Stream, bool Raw) const;
    // Clear; Raw false: an int32 length and that many bytes; Raw true: the rest of the stream
    // (all of it from position 0). Then opens the bytes. A length beyond the stream raises
    // plat::EReadError and leaves the profile empty.
    void LoadFromStream(plat::TStream& Stream, bool Raw);
    // Clear, copy Source's raw bytes and open them. The built-in sRGB profile has no raw bytes:
    // its copy is the built-in sRGB profile again.
    void Assign(const TVLICC& Source);

    // Opens the raw bytes (nothing stays open when they are not a profile), then ExtractInfo.
    void OpenProfileFromRaw();
    // FreeTransform, then closes the open profile and forgets the transform's formats.
    void CloseProfileFromRaw();

    bool IsTransforming() const { return FTransform != nullptr; }
    // Deletes the transform when one exists; then the profile counts as applied.
    void FreeTransform();

    // Converts PixelCount pixels of InBuffer (InFormat) from this profile to Dest into OutBuffer
    // (OutFormat). The transform is kept for later calls with the same destination profile,
    // formats and options. InBuffer is not changed. False, with OutBuffer untouched, when no
    // transform can be made.
    bool Transform(TVLICC& Dest, TVLColorSpace InFormat, TVLColorSpace OutFormat, int32_t Option3, int32_t Option4,
                   const void* InBuffer, void* OutBuffer, int32_t PixelCount);
    // Target takes Source's size, then every row of Source goes through Transform into Target.
    // Stops at the first row that fails; false for no rows or rows too short for the layouts.
    bool Apply(TVLBitmap& Source, TVLColorSpace InFormat, TVLBitmap& Target, TVLColorSpace OutFormat, TVLICC& Dest,
               int32_t Option3, int32_t Option4);
    // The same in place: each row is input and output.
    bool Apply2(TVLBitmap& Bitmap, TVLColorSpace InFormat, TVLColorSpace OutFormat, TVLICC& Dest, int32_t Option3,
                int32_t Option4);

    // Clear, then opens the system's sRGB profile (no raw bytes). True when it opened.
    bool Assign_sRGBProfile();
    // These only Clear: the profile is left empty and the result is false.
    bool Assign_LabProfile(double WhiteX, double WhiteY, double WhiteZ);
    bool Assign_LabProfileFromTemp(int32_t Temperature);
    bool Assign_LabProfileD50();
    bool Assign_XYZProfile();

    // Reads ProfileDescription and ProfileCopyright from the raw bytes, never past their end.
    void ExtractInfo();

    const std::vector<uint8_t>& Raw() const { return FRaw; }

    bool TransformApplied = false;  // set when a live transform is freed; the hook skips the profile
    std::string ProfileDescription;
    std::string ProfileCopyright;

private:
    void DropTransform();

    std::vector<uint8_t> FRaw;
    std::unique_ptr<plat::TColorProfile> FProfile;
    bool FSystemSRGB = false;     // FProfile is the built-in sRGB profile
    uint64_t FProfileSerial = 0;  // identity of the open profile, unique in the process
    std::unique_ptr<plat::TColorTransform> FTransform;
    // What the transform was made for.
    uint64_t FDestSerial = 0;
    TVLColorSpace FInFormat = vlcmsRGB;
    TVLColorSpace FOutFormat = vlcmsRGB;
    int32_t FOption3 = 0;
    int32_t FOption4 = 0;
};

// Whether the profile's bytes describe sRGB: an RGB profile whose colorants are those of sRGB (as
// adapted to D50), or, without colorants, whose description names sRGB. False for anything else
// and for bytes that are no profile.
bool VLICCProfileIsSRGB(const uint8_t* Profile, size_t Size);

}  // namespace velbrin
