// The library's reads as a command, so that benchmarks time them as whole processes (start-up,
// loading of the program and the first touch of its memory included), as they time the tools
// they are compared with:
//   qmread params FILE...   the parameters and metadata of each file (ParamsFromFile)
//   qmread load FILE...     each file's picture (LoadFromFile)
//   qmread raw full|half FILE [OUT]
//                           a camera RAW file developed with the camera's white balance, at
//                           full or half size (bilinear interpolation, the camera's own colours),
//                           saved as OUT when given (to compare the output with another tool's)
//   qmread resize lanczos3|triangle WIDTH HEIGHT IN OUT
//                           IN resampled to WIDTH x HEIGHT with the filter, saved as OUT
//   qmread fetch URL        the download of an http:// address as LoadFromURL makes it, the
//                           picture not read
//   qmread frames FILE      every frame of an AVI file, in order
//   qmread frame FILE N OUT frame or page N (from 0) of a file of several (AVI and other video
//                           files, GIF, TIFF, ICO, DCX...; any other picture has page 0 alone),
//                           saved as OUT: a binary PPM, or a PAM (RGB_ALPHA) when it has an
//                           alpha channel; a refusal's reason goes to the error output
//   qmread inject FILE...   "Save Changes" of each JPEG's EXIF block with the artist set to "x"
//                           (its metadata read, then the file replaced with the new block)
//   qmread tiffsave TEXT FILE...
//                           "Save Changes" of each TIFF's first page with the copyright set to
//                           TEXT (its metadata read, then the file replaced with the edited
//                           structure, as the application saves it)
//   qmread jpeg 1|2|4|8 IN OUT
//                           the JPEG IN decoded at 1/1 to 1/8 of its size (the library's default
//                           DCT and upsampling), saved as OUT (a PPM when OUT ends in .ppm)
//   qmread transform rotate90|flip|crop[=WxH+X+Y] IN OUT
//                           the lossless quarter turn, horizontal flip or cut of the JPEG IN into
//                           OUT, every segment copied and the EXIF block left as it is
// Only resize, inject, tiffsave, jpeg, transform, frame and raw with OUT write; the exit status is 1 when a file
// could not be read or written, 2 on a wrong call.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"
#include "imaging/formats/avi/avifile.h"
#include "imaging/formats/avi/aviframe.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/tiff/tiffinject.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"

#ifdef QM_VIDEO_HELPER
#include <unistd.h>
#endif

namespace {

#ifdef QM_VIDEO_HELPER
// True when the frames of File come through the media framework: a file of no picture format,
// or an AVI file of a codec the library does not have.
bool NeedsMediaFramework(const std::string& File) {
    using namespace velbrin;
    const int32_t Type = FindFileFormat(File, false);
    if (Type == VLFileTypeUnknown) return true;
    if (Type != VLFileTypeAVI) return false;
    try {
        const TVLAVIReader Reader(std::make_unique<plat::TFileStream>(File, plat::fmOpenRead));
        return VLAVIFrameCoding(Reader.Format().bmiHeader) == TVLAVIFrameCoding::Other;
    } catch (...) {
        return false;  // refused with its reason by the command itself
    }
}

// Runs the command in the ordinary program beside this static one (see bench/CMakeLists.txt)
// when File needs the media framework; returns when it does not, or when that program cannot
// be started (the command then refuses such a file with its reason).
void RunVideoCommandsElsewhere(char** argv, const std::string& File) {
    if (!NeedsMediaFramework(File)) return;
    char Self[4096];
    const ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
    if (Length <= 0) return;
    std::string Path(Self, size_t(Length));
    Path = Path.substr(0, Path.rfind('/') + 1) + QM_VIDEO_HELPER;
    execv(Path.c_str(), argv);
}
#else
void RunVideoCommandsElsewhere(char**, const std::string&) {}
#endif

int Resize(int argc, char** argv) {
    using namespace velbrin;
    if (argc != 7) return 2;
    const std::string Filter = argv[2];
    if (Filter != "lanczos3" && Filter != "triangle") return 2;
    const int32_t W = std::atoi(argv[3]), H = std::atoi(argv[4]);
    if (W <= 0 || H <= 0) return 2;
    TVelbrinIO IO(nullptr);
    try {
        IO.LoadFromFile(argv[5]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "qmread: %s could not be read: %s\n", argv[5], E.what());
        return 1;
    }
    if (IO.AbortRequested) {
        std::fprintf(stderr, "qmread: %s could not be read\n", argv[5]);
        return 1;
    }
    TVLBitmap Dest(W, H, vl24RGB);
    _ResampleEx(*IO.GetVLBitmap(), Dest, Filter == "lanczos3" ? rfLanczos3 : rfTriangle);
    IO.GetVLBitmap()->Assign(&Dest);
    std::string Why;
    try {
        IO.SaveToFile(argv[6]);
        if (IO.AbortRequested) Why = IO.AbortReason();
    } catch (const std::exception& E) {  // a save that cannot be made raises with its reason
        Why = E.what();
        if (Why.empty()) Why = "the save failed";
    }
    if (IO.AbortRequested || !Why.empty()) {
        std::fprintf(stderr, "qmread: %s could not be written%s%s\n", argv[6], Why.empty() ? "" : ": ", Why.c_str());
        return 1;
    }
    return 0;
}

int Raw(int argc, char** argv) {
    using namespace velbrin;
    if ((argc != 4 && argc != 5) || (std::strcmp(argv[2], "full") != 0 && std::strcmp(argv[2], "half") != 0)) return 2;
    TVelbrinIO IO(nullptr);
    IO.Params().RAW_UseCameraWB = true;
    IO.Params().RAW_HalfSize = std::strcmp(argv[2], "half") == 0;
    IO.LoadFromFile(argv[3]);
    if (IO.AbortRequested || IO.GetVLBitmap()->IsEmpty()) {
        std::fprintf(stderr, "qmread: %s could not be read\n", argv[3]);
        return 1;
    }
    if (argc == 5) {
        IO.SaveToFile(argv[4]);
        if (IO.AbortRequested) {
            std::fprintf(stderr, "qmread: %s could not be written\n", argv[4]);
            return 1;
        }
    }
    return 0;
}

// LoadFromURL with a stream load that only looks at what arrived.
class TFetcher : public velbrin::TVelbrinIO {
public:
    using TVelbrinIO::TVelbrinIO;
    void LoadFromStream(plat::TStream& Stream) override { Bytes = Stream.Size(); }
    int64_t Bytes = 0;
};

int Fetch(int argc, char** argv) {
    if (argc != 3) return 2;
    TFetcher IO(nullptr);
    IO.LoadFromURL(argv[2]);
    if (IO.AbortRequested || IO.Bytes == 0) {
        std::fprintf(stderr, "qmread: %s could not be downloaded: %s\n", argv[2], IO.AbortReason().c_str());
        return 1;
    }
    return 0;
}

int Frames(int argc, char** argv) {
    using namespace velbrin;
    if (argc != 3) return 2;
    RunVideoCommandsElsewhere(argv, argv[2]);
    TVelbrinIO IO(nullptr);
    const int32_t Count = IO.OpenAVIFile(argv[2]);
    for (int32_t k = 0; k < Count && !IO.AbortRequested; ++k) IO.LoadFromAVI(k);
    if (Count == 0 || IO.AbortRequested) {
        std::fprintf(stderr, "qmread: %s could not be read\n", argv[2]);
        return 1;
    }
    return 0;
}

// Writes Bitmap as a binary PPM, or as a PAM with its alpha channel; false with Reason set when
// the file cannot be written.
bool WritePortable(velbrin::TVLBitmap& Bitmap, const std::string& FileName, std::string& Reason) {
    using namespace velbrin;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    const bool Alpha = Bitmap.GetHasAlphaChannel();
    TVLBitmap Converted;  // a copy only for a picture of another pixel format
    if (Bitmap.PixelFormat() != vl24RGB) {
        Converted.Assign(&Bitmap);
        Converted.ConvertToPixelFormat(vl24RGB);
    }
    TVLBitmap& Colour = Bitmap.PixelFormat() != vl24RGB ? Converted : Bitmap;
    const size_t Samples = Alpha ? 4 : 3;
    std::string Header = Alpha ? "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) +
                                     "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                               : "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    std::vector<uint8_t> Row(size_t(W) * Samples);
    // Written in blocks of 64 KiB rather than the stream's default 4 KiB: a picture of a few MB is
    // then a few dozen system calls instead of hundreds.
    constexpr size_t kBufferSize = size_t(1) << 16;
    const auto Buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);  // no pass of its own
    FILE* Out = std::fopen(FileName.c_str(), "wb");
    if (Out) std::setvbuf(Out, Buffer.get(), _IOFBF, kBufferSize);
    bool Ok = Out && std::fwrite(Header.data(), 1, Header.size(), Out) == Header.size();
    TVLBitmap* AlphaChannel = Alpha ? Bitmap.GetAlphaChannel() : nullptr;  // a byte per pixel
    for (int32_t y = 0; Ok && y < H; ++y) {
        const uint8_t* Bgr = Colour.GetScanLine(y);
        const uint8_t* A = AlphaChannel ? AlphaChannel->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* P = Row.data() + size_t(x) * Samples;
            const uint8_t* Pixel = Bgr + size_t(x) * 3;
            P[0] = Pixel[2];
            P[1] = Pixel[1];
            P[2] = Pixel[0];
            if (A) P[3] = A[x];
        }
        Ok = std::fwrite(Row.data(), 1, Row.size(), Out) == Row.size();
    }
    if (Out && std::fclose(Out) != 0) Ok = false;
    if (!Ok) Reason = std::strerror(errno);
    return Ok;
}

// Frame or page N of a file: AVI files and other video files through their frame readers, the
// other formats through their page index.
int Frame(int argc, char** argv) {
    using namespace velbrin;
    if (argc != 5) return 2;
    char* End = nullptr;
    errno = 0;
    const long long N = std::strtoll(argv[3], &End, 10);
    if (End == argv[3] || *End != 0 || errno != 0 || N < 0 || N > INT32_MAX) return 2;
    const std::string File = argv[2];
    const int32_t Index = int32_t(N);
    RunVideoCommandsElsewhere(argv, File);
    TVelbrinIO IO(nullptr);
    const int32_t Type = FindFileFormat(File, false);
    // Pictures are read as `load` reads them, by the format their name gives, so that both say the
    // same of a file (a camera RAW file is not taken for the TIFF thumbnail it holds).
    const PVLFileFormatInfo ByName = VLFileFormatGetInfo2(plat::ExtractFileExt(File));
    int32_t Count = 0;
    std::string Raised;
    try {
        if (Type == VLFileTypeAVI || (ByName && ByName->FileType == VLFileTypeAVI)) {
            Count = IO.OpenAVIFile(File);
            if (Count > Index) IO.LoadFromAVI(Index);
        } else if (Type == VLFileTypeUnknown && !ByName) {
            Count = IO.OpenMediaFile(File);
            if (Count > Index) IO.LoadFromMediaFile(Index);
        } else {
            const TVLFormatDescriptor* D = ByName ? VLFormatDescriptor(ByName->FileType) : nullptr;
            Count = D != nullptr && D->CountFrames != nullptr ? D->CountFrames(File) : 1;
            // A file whose pages cannot be counted is still loaded, for the reason the load gives.
            if (Count > Index || Count <= 0) {
                IO.Params().SetImageIndex(Count > Index ? Index : 0);
                IO.LoadFromFile(File);
            }
        }
    } catch (const std::exception& E) {  // a file that cannot be opened raises with its reason
        Raised = E.what();
    }
    std::string Reason;
    if (!Raised.empty())
        Reason = Raised;
    else if (IO.AbortRequested)
        Reason = IO.AbortReason().empty() ? "it could not be read" : IO.AbortReason();
    else if (Count <= 0)
        Reason = "its frames could not be counted";
    else if (Index >= Count)
        Reason = "it holds " + std::to_string(Count) + (Count == 1 ? " frame" : " frames");
    else if (IO.GetVLBitmap()->IsEmpty())
        Reason = "it gave no picture";
    if (!Reason.empty()) {
        std::fprintf(stderr, "qmread: frame %d of %s was refused: %s\n", Index, File.c_str(), Reason.c_str());
        return 1;
    }
    if (!WritePortable(*IO.GetVLBitmap(), argv[4], Reason)) {
        std::fprintf(stderr, "qmread: %s could not be written: %s\n", argv[4], Reason.c_str());
        return 1;
    }
    if (const std::string Warning = IO.LoadWarning(); !Warning.empty())
        std::fprintf(stderr, "qmread: frame %d of %s was read with a warning: %s\n", Index, File.c_str(),
                     Warning.c_str());
    return 0;
}

int Inject(int argc, char** argv) {
    if (argc < 3) return 2;
    velbrin::TVelbrinIO IO(nullptr);
    const std::string Artist(1, 'x');
    int Failed = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string File = argv[i];
        std::string Reason;
        try {
            IO.ParamsFromFile(File);
            if (IO.AbortRequested) {
                Reason = IO.AbortReason().empty() ? "its metadata could not be read" : IO.AbortReason();
            } else {
                IO.Params().EXIF_Artist = Artist;
                if (!IO.InjectJpegEXIF(File))
                    Reason = IO.AbortReason().empty() ? "the injection was refused" : IO.AbortReason();
            }
        } catch (const std::exception& E) {
            Reason = E.what();
        }
        if (!Reason.empty()) {
            std::fprintf(stderr, "qmread: %s could not be written: %s\n", argv[i], Reason.c_str());
            ++Failed;
        }
    }
    return Failed ? 1 : 0;
}

int TiffSave(int argc, char** argv) {
    if (argc < 4) return 2;
    velbrin::TVelbrinIO IO(nullptr);
    int Failed = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string File = argv[i];
        std::string Reason;
        try {
            IO.ParamsFromFile(File);
            if (IO.AbortRequested) {
                Reason = IO.AbortReason().empty() ? "its metadata could not be read" : IO.AbortReason();
            } else {
                velbrin::TIOParamsVals Baseline(nullptr), Record(nullptr);
                Baseline.Assign(IO.Params());
                Record.Assign(IO.Params());
                Record.EXIF_Copyright = argv[2];
                std::atomic<bool> Aborted{false};
                velbrin::TProgressRec Progress;
                Progress.AbortFlag = &Aborted;
                Reason =
                    velbrin::VLTiffInjectMetadataFile(File, Record.TIFF_ImageIndex, Baseline, Record, false, Progress)
                        ? std::string()
                        : Progress.AbortReason;
            }
        } catch (const std::exception& E) {
            Reason = E.what();
        }
        if (!Reason.empty()) {
            std::fprintf(stderr, "qmread: %s could not be written: %s\n", argv[i], Reason.c_str());
            ++Failed;
        }
    }
    return Failed ? 1 : 0;
}

int Jpeg(int argc, char** argv) {
    using namespace velbrin;
    if (argc != 5) return 2;
    TIOJPEGScale Scale;
    switch (std::atoi(argv[2])) {
        case 1: Scale = ioJPEG_FULLSIZE; break;
        case 2: Scale = ioJPEG_HALF; break;
        case 4: Scale = ioJPEG_QUARTER; break;
        case 8: Scale = ioJPEG_EIGHTH; break;
        default: return 2;
    }
    TVelbrinIO IO(nullptr);
    IO.Params().JPEG_Scale = Scale;
    IO.LoadFromFile(argv[3]);
    if (IO.AbortRequested || IO.GetVLBitmap()->IsEmpty()) {
        std::fprintf(stderr, "qmread: %s could not be read\n", argv[3]);
        return 1;
    }
    IO.SaveToFile(argv[4]);
    if (IO.AbortRequested) {
        std::fprintf(stderr, "qmread: %s could not be written\n", argv[4]);
        return 1;
    }
    return 0;
}

int Transform(int argc, char** argv) {
    using namespace velbrin;
    if (argc != 5) return 2;
    const std::string What = argv[2];
    TVLJpegTransform T;
    plat::TRect Cut;
    if (What == "rotate90") {
        T = jtRotate90;
    } else if (What == "flip") {
        T = jtHorizFlip;
    } else if (What.rfind("crop=", 0) == 0) {
        int W = 0, H = 0, X = 0, Y = 0;
        if (std::sscanf(What.c_str() + 5, "%dx%d+%d+%d", &W, &H, &X, &Y) != 4 || W <= 0 || H <= 0 || X < 0 || Y < 0)
            return 2;
        T = jtCut;
        Cut = {X, Y, X + W - 1, Y + H - 1};
    } else {
        return 2;
    }
    TVelbrinIO IO(nullptr);
    if (!IO.JpegLosslessTransform(argv[3], argv[4], T, false, jcCopyAll, Cut, false)) {
        std::fprintf(stderr, "qmread: %s could not be transformed: %s\n", argv[3], IO.AbortReason().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "fetch") == 0) {
        const int Status = Fetch(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread fetch URL\n");
        return Status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "frames") == 0) {
        const int Status = Frames(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread frames FILE\n");
        return Status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "frame") == 0) {
        const int Status = Frame(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread frame FILE N OUT\n");
        return Status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "raw") == 0) {
        const int Status = Raw(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread raw full|half FILE\n");
        return Status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "inject") == 0) {
        const int Status = Inject(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread inject FILE...\n");
        return Status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "tiffsave") == 0) {
        const int Status = TiffSave(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread tiffsave TEXT FILE...\n");
        return Status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "jpeg") == 0) {
        const int Status = Jpeg(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread jpeg 1|2|4|8 IN OUT\n");
        return Status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "transform") == 0) {
        const int Status = Transform(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread transform rotate90|flip|crop=WxH+X+Y IN OUT\n");
        return Status;
    }
    if (argc >= 2 && std::strcmp(argv[1], "resize") == 0) {
        const int Status = Resize(argc, argv);
        if (Status == 2) std::fprintf(stderr, "usage: qmread resize lanczos3|triangle WIDTH HEIGHT IN OUT\n");
        return Status;
    }
    if (argc < 2 || (std::strcmp(argv[1], "params") != 0 && std::strcmp(argv[1], "load") != 0)) {
        std::fprintf(stderr, "usage: qmread params|load FILE...\n");
        return 2;
    }
    const bool Params = std::strcmp(argv[1], "params") == 0;
    velbrin::TVelbrinIO IO(nullptr);
    int Failed = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string File = argv[i];
        std::string Raised;
        try {
            if (Params)
                IO.ParamsFromFile(File);
            else
                IO.LoadFromFile(File);
        } catch (const std::exception& E) {  // a file that cannot be opened raises with its reason
            Raised = E.what();
        }
        if (!Raised.empty() || IO.AbortRequested || IO.Params().FileType == 0) {
            const std::string Why = Raised.empty() ? IO.AbortReason() : Raised;
            std::fprintf(stderr, "qmread: %s could not be read%s%s\n", argv[i], Why.empty() ? "" : ": ", Why.c_str());
            ++Failed;
        } else if (const std::string Warning = IO.LoadWarning(); !Warning.empty()) {
            // Read, though the picture may not be whole: said, as other decoders say it.
            std::fprintf(stderr, "qmread: %s was read with a warning: %s\n", argv[i], Warning.c_str());
        }
    }
    return Failed ? 1 : 0;
}
