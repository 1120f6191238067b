// The stored form of the parameter record, byte for byte, in every version the loader reads: a
// record whose stored fields all hold values of their own is saved in each version and compared
// with the bytes kept in tests/data/paramsstream, and each kept form reads back and saves again to
// the same bytes. QM_WRITE_PARAMS_GOLDEN=1 writes the files instead (only for a deliberate change
// of the stored form).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Every stored field a value unlike its default and unlike its neighbours, so that a field written
// at another place or in another width changes the bytes.
void FillDistinct(TIOParamsVals& P) {
    // All the generators below draw from this one counter, so each call shifts the values that
    // come after it. Adding, removing or moving a single drawing line changes the stored bytes of
    // the later fields, and the kept files stop matching although the stored form is the same.
    int32_t n = 100;
    auto Int = [&n] { return n++; };
    // False where the number is a multiple of three: 100 and 101 give true, 102 gives false. A
    // flag may therefore equal its neighbour, but the draw still moves the counter on for the next
    // field.
    auto Flag = [&n] { return (n++ % 3) != 0; };
    auto Text = [&n](const char* Name) { return std::string(Name) + "#" + std::to_string(n++); };
    // One draw makes three channels that differ, so a swapped channel order shows in the bytes.
    // The value is cut to a byte and wraps: 254 gives 254, 255, 0, and 256 gives 0, 1, 2.
    auto Colour = [&n] {
        const auto v = uint8_t(n++);
        return TRGB{v, uint8_t(v + 1), uint8_t(v + 2)};
    };
    // An eighth is exact in binary, so the stored bits do not depend on rounding.
    auto Real = [&n] { return n++ + 0.125; };
    // Keeps the number within 0 to Max, where Max is an enumerator given by the caller, so the
    // cast yields a value of the enumeration's range. With Max 1 the number 135 becomes 1.
    auto Choice = [&n](int32_t Max) { return n++ % (Max + 1); };

    // The count starts here: the name becomes "file#100", BitsPerSample 101, SamplesPerPixel 102
    // and Width 103. The fixed values further down draw nothing and so leave the sequence alone.
    P.FileName = Text("file");
    P.FileType = 17;  // fits the one byte of the first versions
    P.BitsPerSample = Int();
    P.SamplesPerPixel = Int();
    P.Width = Int();
    P.Height = Int();
    P.DpiX = Int();
    P.DpiY = Int();
    P.ColorMap = {TRGB{1, 2, 3}, TRGB{4, 5, 6}, TRGB{7, 8, 9}};
    // Has to agree with the three entries set just above.
    P.ColorMapCount = 3;
    P.ImageIndex = Int();
    P.ImageCount = Int();
    P.GetThumbnail = true;

    P.TIFF_Compression = TIOTIFFCompression(Choice(ioTIFF_UNKNOWN));
    P.TIFF_ImageIndex = Int();
    P.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret(Choice(ioTIFF_CIELAB));
    P.TIFF_PlanarConf = Int();
    P.TIFF_XPos = Int();
    P.TIFF_YPos = Int();
    P.TIFF_DocumentName = Text("doc");
    P.TIFF_ImageDescription = Text("desc");
    P.TIFF_PageName = Text("page");
    P.TIFF_PageNumber = Int();
    P.TIFF_PageCount = Int();
    P.TIFF_ImageCount = Int();
    P.TIFF_Orientation = Int();
    P.TIFF_JPEGQuality = Int();
    P.TIFF_JPEGColorSpace = TIOJPEGColorspace(Choice(ioJPEG_YCbCrK));
    P.TIFF_FillOrder = Int();
    P.TIFF_ZIPCompression = Int();

    P.GIF_Version = Text("GIF");
    P.GIF_ImageIndex = Int();
    P.GIF_XPos = Int();
    P.GIF_YPos = Int();
    P.GIF_DelayTime = Int();
    P.GIF_FlagTranspColor = Flag();
    P.GIF_TranspColor = Colour();
    P.GIF_Interlaced = Flag();
    P.GIF_WinWidth = Int();
    P.GIF_WinHeight = Int();
    P.GIF_Background = Colour();
    P.GIF_Ratio = Int();
    P.GIF_ImageCount = Int();
    // Both comments have the same words, but each call draws its own number, so two texts stored
    // in swapped order still change the bytes.
    P.GIF_Comments.Add(Text("gif comment"));
    P.GIF_Comments.Add(Text("gif comment"));
    P.GIF_Action = TVLGIFAction(Choice(ioGIF_RestorePrev));

    P.JPEG_ColorSpace = TIOJPEGColorspace(Choice(ioJPEG_YCbCrK));
    P.JPEG_Quality = Int();
    P.JPEG_DCTMethod = TIOJPEGDctMethod(Choice(ioJPEG_FLOAT));
    P.JPEG_OptimalHuffman = Flag();
    P.JPEG_Smooth = Int();
    P.JPEG_Progressive = Flag();
    P.JPEG_Scale = TIOJPEGScale(Choice(ioJPEG_EIGHTH));
    const uint8_t Payload[] = {'m', 'a', 'r', 'k'};
    P.JPEG_MarkerList->AddMarker(0xE5, Payload, 4);
    P.JPEG_OriginalWidth = Int();
    P.JPEG_OriginalHeight = Int();
    P.JPEG_EnableAdjustOrientation = Flag();
    P.JPEG_GetExifThumbnail = Flag();
    P.J2000_ColorSpace = TIOJ2000ColorSpace(Choice(ioJ2000_YCbCr));
    P.J2000_Rate = Real();
    P.J2000_ScalableBy = TIOJ2000ScalableBy(Choice(ioJ2000_Resolution));

    P.PCX_Version = Int();
    P.PCX_Compression = TIOPCXCompression(Choice(ioPCX_RLE));
    P.BMP_Version = TIOBMPVersion(Choice(ioBMP_BMOS2V2));
    P.BMP_Compression = TIOBMPCompression(Choice(ioBMP_RLE));
    P.BMP_HandleTransparency = Flag();

    P.ICO_ImageIndex = Int();
    P.ICO_Background = Colour();
    // Braces evaluate their parts from left to right, so cx gets the lower number and cy the next
    // one. In a call with parentheses that order would be left to the compiler, and the bytes with
    // it.
    for (auto& S : P.ICO_Sizes) S = TSize{Int(), Int()};
    for (auto& B : P.ICO_BitCount) B = Int();
    P.CUR_ImageIndex = Int();
    P.CUR_XHotSpot = Int();
    P.CUR_YHotSpot = Int();
    P.CUR_Background = Colour();

    P.PNG_Interlaced = Flag();
    P.PNG_Background = Colour();
    P.PNG_Filter = TIOPNGFilter(Choice(ioPNG_FILTER_PAETH));
    P.PNG_Compression = Int();
    P.PNG_TextKeys.Add(Text("key"));
    P.PNG_TextValues.Add(Text("value"));
    P.PSD_LoadLayers = Flag();

    P.TGA_XPos = Int();
    P.TGA_YPos = Int();
    P.TGA_Compressed = Flag();
    P.TGA_Descriptor = Text("descriptor");
    P.TGA_Author = Text("author");
    // Not drawn from the counter; the half is exact in binary.
    P.TGA_Date = 36000.5;
    P.TGA_ImageName = Text("name");
    P.TGA_Background = Colour();
    P.TGA_AspectRatio = Real();
    P.TGA_Gamma = Real();
    P.TGA_GrayLevel = Flag();

    P.IPTC_Info->AddStringItem(2, 120, Text("caption"));
    P.PXM_Comments.Add(Text("pxm"));
    P.AVI_FrameCount = Int();
    P.AVI_FrameDelayTime = Int();

    P.PS_PaperWidth = Int();
    P.PS_PaperHeight = Int();
    P.PS_Compression = TIOPSCompression(Choice(ioPS_JPEG));
    P.PS_Title = Text("ps title");
    P.PDF_PaperWidth = Int();
    P.PDF_PaperHeight = Int();
    P.PDF_Compression = TIOPDFCompression(Choice(ioPDF_FLATE));
    P.PDF_Title = Text("title");
    P.PDF_Author = Text("author");
    P.PDF_Subject = Text("subject");
    P.PDF_Keywords = Text("keywords");
    P.PDF_Creator = Text("creator");
    P.PDF_Producer = Text("producer");
    P.DCX_ImageIndex = Int();

    P.RAW_HalfSize = Flag();
    P.RAW_Gamma = Real();
    P.RAW_Bright = Real();
    P.RAW_RedScale = Real();
    P.RAW_BlueScale = Real();
    P.RAW_QuickInterpolate = Flag();
    P.RAW_UseAutoWB = Flag();
    P.RAW_UseCameraWB = Flag();
    P.RAW_FourColorRGB = Flag();
    P.RAW_Camera = Text("camera");
    P.RAW_GetExifThumbnail = Flag();
    P.RAW_AutoAdjustColors = Flag();
    P.MEDIAFILE_FrameCount = Int();
    P.MEDIAFILE_FrameDelayTime = Int();
    P.BMPRAW_ChannelOrder = TIOBMPRAWChannelOrder(Choice(coBGR));
    P.BMPRAW_Planes = TIOBMPRAWPlanes(Choice(plPlanar));
    P.BMPRAW_RowAlign = Int();
    P.BMPRAW_HeaderSize = Int();
}

// The bytes are copied out because the stream, which owns the memory, ends with this function. A
// version outside the known range leaves through here as an exception, which the last two checks
// of the test rely on.
std::vector<uint8_t> Save(TIOParamsVals& P, int32_t Version) {
    plat::TMemoryStream S;
    P.SaveToStream(S, Version);
    const auto* B = static_cast<const uint8_t*>(S.Memory());
    return std::vector<uint8_t>(B, B + S.Size());
}

// Pads to two digits so that the files sort by version: 7 gives v07.bin and 12 gives v12.bin.
std::string GoldenName(int32_t Version) {
    return "paramsstream/v" + std::string(Version < 10 ? "0" : "") + std::to_string(Version) + ".bin";
}

}  // namespace

TEST(ParamsStreamGolden, EveryVersionSavesTheKeptBytesAndReadsThemBack) {
    // Only the presence of the variable counts, so even the value 0 turns writing on. The loop
    // then compares nothing, while the checks after it still run.
    const bool Write = std::getenv("QM_WRITE_PARAMS_GOLDEN") != nullptr;
    for (int32_t Version = 0; Version <= TIOParamsVals::kStreamVersion; ++Version) {
        SCOPED_TRACE("version " + std::to_string(Version));
        TIOParamsVals P(nullptr);
        // A new record for each version, filled by a counter that starts at 100 again: the files
        // of two versions differ by the stored form alone, not by the values.
        FillDistinct(P);
        const std::vector<uint8_t> Bytes = Save(P, Version);
        const std::string Path = qmtest::TestDataPath(GoldenName(Version));
        if (Write) {
            std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
            qmtest::WriteFileBytes(Path, Bytes);
            continue;
        }
        const std::vector<uint8_t> Golden = qmtest::ReadFileBytes(Path);
        // Ends the test, since the reading below has nothing to work on without the kept bytes.
        ASSERT_FALSE(Golden.empty()) << Path;
        EXPECT_EQ(Bytes, Golden);

        // The kept form reads completely into a record at its defaults, which saves it again.
        TIOParamsVals Loaded(nullptr);
        plat::TMemoryStream M;
        M.Write(Golden.data(), int64_t(Golden.size()));
        // Loading starts at the current position, so the stream is taken back to its start after
        // the write.
        M.SetPosition(0);
        Loaded.LoadFromStream(M);
        // Bytes left over would mean that the loader skipped a field of this version or read it
        // too narrow.
        EXPECT_EQ(M.Position(), M.Size());
        // Fields that this version does not store are at their defaults in Loaded, but they do not
        // appear in its bytes either, so the comparison holds for the early versions too.
        EXPECT_EQ(Save(Loaded, Version), Golden);
    }
    // The current version is what SaveToStream writes.
    TIOParamsVals P(nullptr);
    FillDistinct(P);
    plat::TMemoryStream S;
    P.SaveToStream(S);
    // Compares the overload without a version against the explicit current one, for the same
    // record.
    EXPECT_EQ(Save(P, TIOParamsVals::kStreamVersion),
              std::vector<uint8_t>(static_cast<const uint8_t*>(S.Memory()),
                                   static_cast<const uint8_t*>(S.Memory()) + S.Size()));
    // The nearest numbers outside the range on both sides, 0 to kStreamVersion being valid.
    EXPECT_THROW(Save(P, TIOParamsVals::kStreamVersion + 1), plat::EWriteError);
    EXPECT_THROW(Save(P, -1), plat::EWriteError);
}
