// Replacing a file through a temporary file in the same folder: permissions kept, and every
// failure leaves the original byte-identical with no temporary file behind.
#include "platform/rtl/safefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace plat {
namespace {

std::vector<uint8_t> Text(const std::string& S) {
    return std::vector<uint8_t>(S.begin(), S.end());
}

size_t Entries(const std::string& Folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Folder)) ++n;
    return n;
}

mode_t ModeOf(const std::string& File) {
    struct stat St;
    return stat(File.c_str(), &St) == 0 ? (St.st_mode & 07777) : 0;
}

void WriteText(TStream& S, const std::string& T) {
    S.WriteBuffer(T.data(), int64_t(T.size()));
}

TEST(SafeReplaceFile, NewContentWithThePermissionsOfTheOriginal) {
    const mode_t Modes[] = {0600, 0644, 0640, 0755, 0200};
    for (mode_t Mode : Modes) {
        SCOPED_TRACE(Mode);
        qmtest::TempDir Dir;
        const std::string File = Dir.File("photo.jpg");
        qmtest::WriteFileBytes(File, Text("old content that is longer"));
        ASSERT_EQ(chmod(File.c_str(), Mode), 0);
        SafeReplaceFile(File, [](TStream& S) { WriteText(S, "new"); });
        EXPECT_EQ(qmtest::ReadFileBytes(File), Text("new"));
        EXPECT_EQ(ModeOf(File), Mode);
        EXPECT_EQ(Entries(Dir.Path()), 1u);   // no temporary file left
    }
}

TEST(SafeReplaceFile, FromAStreamThroughALinkAndForAMissingFile) {
    qmtest::TempDir Dir;
    TMemoryStream Content;
    WriteText(Content, "stream content");
    Content.SetPosition(5);   // taken from its beginning all the same

    const std::string Target = Dir.File("target.jpg"), Link = Dir.File("link.jpg");
    qmtest::WriteFileBytes(Target, Text("before"));
    ASSERT_EQ(symlink(Target.c_str(), Link.c_str()), 0);
    SafeReplaceFile(Link, Content);
    EXPECT_EQ(qmtest::ReadFileBytes(Target), Text("stream content"));
    struct stat St;
    ASSERT_EQ(lstat(Link.c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));   // the link stays a link to the replaced file

    const std::string Missing = Dir.File("new.jpg");
    SafeReplaceFile(Missing, Content);
    EXPECT_EQ(qmtest::ReadFileBytes(Missing), Text("stream content"));
    EXPECT_EQ(Entries(Dir.Path()), 3u);
}

// A content stream that breaks off after a few bytes.
class TBrokenStream : public TStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t n = std::min<int64_t>(Count, 3);
        std::memset(Buffer, 'x', size_t(n));
        FPos += n;
        return FPos > 3 ? 0 : n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        if (Origin == soEnd) return 1000;
        if (Origin == soBeginning) FPos = Offset;
        return FPos;
    }

private:
    int64_t FPos = 0;
};

// Runs Replace as an unprivileged user when the tests run as root (who may write anywhere);
// answers 1 for EFCreateError, 2 for EWriteError, 0 for no exception, 3 for anything else.
int Outcome(const std::function<void()>& Replace, bool Unprivileged) {
    auto Classify = [&] {
        try {
            Replace();
        } catch (const EFCreateError&) {
            return 1;
        } catch (const EWriteError&) {
            return 2;
        } catch (...) {
            return 3;
        }
        return 0;
    };
    if (!Unprivileged || geteuid() != 0) return Classify();
    const pid_t Child = fork();
    if (Child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
        _exit(Classify());
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 5;
}

TEST(SafeReplaceFile, FailuresLeaveTheOriginalUntouched) {
    struct Case {
        const char* Name;
        std::function<void(const std::string& File)> Replace;
        bool ReadOnlyFolder;
        int Expected;   // as Outcome answers
    };
    const Case Cases[] = {
        {"read-only folder",
         [](const std::string& File) { SafeReplaceFile(File, [](TStream& S) { WriteText(S, "new"); }); }, true, 1},
        {"writer fails half-way",
         [](const std::string& File) {
             SafeReplaceFile(File, [](TStream& S) {
                 WriteText(S, "partial");
                 throw EWriteError(SWriteError);
             });
         },
         false, 2},
        {"content stream breaks off",
         [](const std::string& File) {
             TBrokenStream Broken;
             SafeReplaceFile(File, Broken);
         },
         false, 2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        qmtest::TempDir Dir;
        const std::string Folder = Dir.File("pictures");
        ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
        const std::string File = Folder + "/photo.jpg";
        const std::vector<uint8_t> Original = Text("original bytes \xFF\xD8\xFF");
        qmtest::WriteFileBytes(File, Original);
        ASSERT_EQ(chmod(File.c_str(), 0644), 0);
        if (C.ReadOnlyFolder) {
            ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);   // reachable, but no new file inside
            ASSERT_EQ(chmod(Folder.c_str(), 0555), 0);
        }

        EXPECT_EQ(Outcome([&] { C.Replace(File); }, C.ReadOnlyFolder), C.Expected);

        chmod(Folder.c_str(), 0755);
        EXPECT_EQ(qmtest::ReadFileBytes(File), Original);
        EXPECT_EQ(ModeOf(File), mode_t(0644));
        EXPECT_EQ(Entries(Folder), 1u);
    }
}

// A file without its owner's write permission is refused, for its owner and for root alike, and
// stays byte for byte as it was.
TEST(SafeReplaceFile, AReadOnlyFileStaysForItsOwnerAndForRoot) {
    for (const bool Unprivileged : {false, true}) {
        // 0644 shows that the folder and the owner let the file be replaced otherwise
        for (const mode_t Mode : {0444, 0400, 0464, 0555, 0644}) {
            const bool ReadOnly = Mode != 0644;
            SCOPED_TRACE(std::string(Unprivileged ? "owner" : "as run") + ", mode " + std::to_string(Mode));
            qmtest::TempDir Dir;
            const std::string Folder = Dir.File("pictures");
            ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
            const std::string File = Folder + "/photo.jpg";
            const std::vector<uint8_t> Original = Text("original bytes \xFF\xD8\xFF");
            qmtest::WriteFileBytes(File, Original);
            ASSERT_EQ(chmod(File.c_str(), Mode), 0);
            if (Unprivileged && geteuid() == 0) {
                // the folder and the file belong to the user who writes: only the file's mode forbids it
                ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
                ASSERT_EQ(chown(Folder.c_str(), 65534, 65534), 0);
                ASSERT_EQ(chown(File.c_str(), 65534, 65534), 0);
            }
            const int Got = Outcome(
                [&] { SafeReplaceFile(File, [](TStream& S) { WriteText(S, "new"); }); }, Unprivileged);
            EXPECT_EQ(Got, ReadOnly ? 1 : 0);   // EFCreateError
            EXPECT_EQ(qmtest::ReadFileBytes(File), ReadOnly ? Original : Text("new"));
            EXPECT_EQ(ModeOf(File), Mode);
            EXPECT_EQ(Entries(Folder), 1u);
        }
    }
}

TEST(SafeReplaceFile, AFolderIsNotReplaced) {
    qmtest::TempDir Dir;
    const std::string Folder = Dir.File("sub");
    ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
    EXPECT_THROW(SafeReplaceFile(Folder, [](TStream& S) { WriteText(S, "x"); }), EFCreateError);
    EXPECT_TRUE(std::filesystem::is_directory(Folder));
    EXPECT_EQ(Entries(Dir.Path()), 1u);
}

}  // namespace
}  // namespace plat
