// Replacing a file through a temporary file in the same folder: permissions kept, and every
// failure leaves the original byte-identical with no temporary file behind.
#include "platform/rtl/safefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace plat {
namespace {

std::vector<uint8_t> Text(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

size_t Entries(const std::string& Folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator(Folder)) ++n;
    return n;
}

mode_t ModeOf(const std::string& File) {
    struct stat St;
    return stat(File.c_str(), &St) == 0 ? (St.st_mode & 07777) : 0;
}

void WriteText(TStream& S, const std::string& T) { S.WriteBuffer(T.data(), int64_t(T.size())); }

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
        EXPECT_EQ(Entries(Dir.Path()), 1u);  // no temporary file left
    }
}

TEST(SafeReplaceFile, FromAStreamThroughALinkAndForAMissingFile) {
    qmtest::TempDir Dir;
    TMemoryStream Content;
    WriteText(Content, "stream content");
    Content.SetPosition(5);  // taken from its beginning all the same

    const std::string Target = Dir.File("target.jpg"), Link = Dir.File("link.jpg");
    qmtest::WriteFileBytes(Target, Text("before"));
    ASSERT_EQ(symlink(Target.c_str(), Link.c_str()), 0);
    SafeReplaceFile(Link, Content);
    EXPECT_EQ(qmtest::ReadFileBytes(Target), Text("stream content"));
    struct stat St;
    ASSERT_EQ(lstat(Link.c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));  // the link stays a link to the replaced file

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
        int Expected;  // as Outcome answers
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
            ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);  // reachable, but no new file inside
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
            const int Got =
                Outcome([&] { SafeReplaceFile(File, [](TStream& S) { WriteText(S, "new"); }); }, Unprivileged);
            EXPECT_EQ(Got, ReadOnly ? 1 : 0);  // EFCreateError
            EXPECT_EQ(qmtest::ReadFileBytes(File), ReadOnly ? Original : Text("new"));
            EXPECT_EQ(ModeOf(File), Mode);
            EXPECT_EQ(Entries(Folder), 1u);
        }
    }
}

// Who may replace a file, and what of it survives: each row runs as root and as an unprivileged
// user (in a child process) in a folder that user may write.
TEST(SafeReplaceFile, ThePermissionsOfTheFileItselfDecideAndItsOwnershipStays) {
    if (geteuid() != 0) GTEST_SKIP() << "files of other users are made as root";
    constexpr uid_t kNobody = 65534, kOther = 4321;
    constexpr gid_t kOtherGroup = 4322;
    struct Case {
        const char* Name;
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
        bool Links;      // the file has a second name
        bool RootSaves;  // otherwise refused
        bool NobodySaves;
        uid_t OwnerAfterNobody;  // the owner and group after a save by the unprivileged user
        gid_t GroupAfterNobody;
    };
    const Case Cases[] = {
        {"another user's 0644 file", kOther, kOtherGroup, 0644, false, true, false, kOther, kOtherGroup},
        {"another user's file all may write", kOther, kOtherGroup, 0666, false, true, true, kNobody, kNobody},
        {"the writer's own 0640 file", kNobody, kNobody, 0640, false, true, true, kNobody, kNobody},
        {"the writer's own file in a group of others", kNobody, kOtherGroup, 0604, false, true, true, kNobody, kNobody},
        {"the writer's own file with a second name", kNobody, kNobody, 0644, true, true, true, kNobody, kNobody},
    };
    for (const bool AsNobody : {false, true}) {
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Name) + (AsNobody ? ", saved by uid 65534" : ", saved by root"));
            qmtest::TempDir Dir;
            ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
            const std::string Folder = Dir.File("pictures");
            ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
            ASSERT_EQ(chown(Folder.c_str(), kNobody, kNobody), 0);  // the writer may make files here
            const std::string File = Folder + "/photo.jpg", Link = Folder + "/second.jpg";
            const std::vector<uint8_t> Original = Text("original bytes \xFF\xD8\xFF");
            qmtest::WriteFileBytes(File, Original);
            ASSERT_EQ(chown(File.c_str(), C.Owner, C.Group), 0);
            ASSERT_EQ(chmod(File.c_str(), C.Mode), 0);
            const std::string Attribute = "user.quillmark.rating", AttributeValue = "4 stars";
            const bool WithAttribute =
                setxattr(File.c_str(), Attribute.c_str(), AttributeValue.data(), AttributeValue.size(), 0) == 0;
            if (!WithAttribute)
                std::cout << "[ note ] " << C.Name << ": the filesystem keeps no user attributes ("
                          << std::strerror(errno) << "); their copy is not checked\n";
            if (C.Links) {
                ASSERT_EQ(link(File.c_str(), Link.c_str()), 0);
            }

            const bool Saves = AsNobody ? C.NobodySaves : C.RootSaves;
            const int Got = Outcome([&] { SafeReplaceFile(File, [](TStream& S) { WriteText(S, "new"); }); }, AsNobody);
            EXPECT_EQ(Got, Saves ? 0 : 1);  // refused with EFCreateError
            EXPECT_EQ(qmtest::ReadFileBytes(File), Saves ? Text("new") : Original);
            struct stat St;
            ASSERT_EQ(stat(File.c_str(), &St), 0);
            const bool ByNobody = Saves && AsNobody;
            EXPECT_EQ(St.st_uid, ByNobody ? C.OwnerAfterNobody : C.Owner);
            EXPECT_EQ(St.st_gid, ByNobody ? C.GroupAfterNobody : C.Group);
            EXPECT_EQ(St.st_mode & 07777, C.Mode);
            if (WithAttribute) {
                char Value[64] = {};
                const ssize_t Size = getxattr(File.c_str(), Attribute.c_str(), Value, sizeof Value);
                EXPECT_EQ(std::string(Value, size_t(std::max<ssize_t>(Size, 0))), AttributeValue);
            }
            // A second name keeps the old content: the new file replaces this name only.
            if (C.Links) {
                EXPECT_EQ(qmtest::ReadFileBytes(Link), Original);
            }
            EXPECT_EQ(Entries(Folder), C.Links ? 2u : 1u);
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
