// A picture its owner made read-only is not written by "Save Changes" or a save, whether the owner
// or root runs them: the platform's error is raised and the file stays byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// A plug-in format whose writer puts the picture's size.
void SizeWriter(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals&, TProgressRec&) {
    const uint8_t Size[2] = {uint8_t(Bitmap.GetWidth()), uint8_t(Bitmap.GetHeight())};
    Stream.WriteBuffer(Size, 2);
}

struct TSizeFormat {
    int32_t Type;
    TSizeFormat() {
        TVLFileFormatInfo Info;
        Info.FileType = Type = VLFileTypePluginBase + 91;
        Info.FullName = "Picture size";
        Info.Extensions = "PSIZE";
        Info.WriteFunction = SizeWriter;
        VLFileFormatAdd(Info);
    }
    ~TSizeFormat() { VLFileFormatRemove(Type); }
};

// Runs Write on File, as the unprivileged owner of the file in a child process when asked (and
// running as root). Answers 1 for plat::EFCreateError, 0 when it returned, 2 for any other outcome.
int Outcome(const std::function<void(TVelbrinIO&, const std::string&)>& Write, const std::string& File, bool AsOwner) {
    auto Run = [&] {
        try {
            TVelbrinIO IO(nullptr);
            if (fs::path(File).extension() == ".jpg") IO.ParamsFromFile(File);
            IO.Params().EXIF_Artist = "Someone else";
            IO.Params().IPTC_Info->AddStringItem(2, 120, "Another caption");
            IO.GetVLBitmap()->Allocate(16, 16, vl24RGB);
            Write(IO, File);
        } catch (const plat::EFCreateError&) {
            return 1;
        } catch (...) {
            return 2;
        }
        return 0;
    };
    if (!AsOwner || geteuid() != 0) return Run();
    const pid_t Child = fork();
    if (Child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        _exit(Run());
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 4;
}

TEST(ReadOnlyPicture, NoWritePathReplacesIt) {
    const std::string Camera = qmtest::FixturePath("jpeg/camera/Nikon_D70.jpg");
    if (Camera.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    TSizeFormat Format;
    struct Case {
        const char* Name;
        const char* FileName;
        std::function<void(TVelbrinIO&, const std::string&)> Write;
    };
    const Case Cases[] = {
        {"EXIF injection", "photo.jpg", [](TVelbrinIO& IO, const std::string& F) { IO.InjectJpegEXIF(F); }},
        {"IPTC injection", "photo.jpg", [](TVelbrinIO& IO, const std::string& F) { IO.InjectJpegIPTC(F); }},
        {"JPEG save", "photo.jpg", [](TVelbrinIO& IO, const std::string& F) { IO.SaveToFileJpeg(F); }},
        {"plug-in format save", "photo.psize", [](TVelbrinIO& IO, const std::string& F) { IO.SaveToFile(F); }},
    };
    const std::vector<uint8_t> Original = qmtest::ReadFileBytes(Camera);
    for (const bool AsOwner : {false, true}) {
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Name) + (AsOwner ? ", as the owner" : ", as run"));
            qmtest::TempDir Dir;
            const std::string Folder = Dir.File("pictures"), File = Folder + "/" + C.FileName;
            ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
            qmtest::WriteFileBytes(File, Original);
            ASSERT_EQ(chmod(File.c_str(), 0444), 0);
            if (AsOwner && geteuid() == 0) {
                // folder and file belong to the writer: only the file's mode forbids the write
                ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
                ASSERT_EQ(chown(Folder.c_str(), kNobody, kNobody), 0);
                ASSERT_EQ(chown(File.c_str(), kNobody, kNobody), 0);
            }
            EXPECT_EQ(Outcome(C.Write, File, AsOwner), 1);
            EXPECT_EQ(qmtest::ReadFileBytes(File), Original);
            EXPECT_EQ(fs::status(File).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1);  // no temporary file

            // made writable again, the same write goes through
            ASSERT_EQ(chmod(File.c_str(), 0644), 0);
            EXPECT_EQ(Outcome(C.Write, File, AsOwner), 0);
            EXPECT_NE(qmtest::ReadFileBytes(File), Original);
        }
    }
}

}  // namespace
