#include "platform/rtl/safefile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/rtl/sysutils.h"

namespace plat {

namespace {

std::string Reason(int Err) {
    return std::strerror(Err);
}

// The file that a replacement must change: the target of a symbolic link, else the name itself.
std::string ResolveTarget(const std::string& FileName) {
    char Resolved[PATH_MAX];
    struct stat Info;
    if (lstat(FileName.c_str(), &Info) == 0 && S_ISLNK(Info.st_mode) && realpath(FileName.c_str(), Resolved))
        return Resolved;
    return FileName;
}

std::string FolderOf(const std::string& FileName) {
    const size_t Slash = FileName.rfind('/');
    if (Slash == std::string::npos) return ".";
    if (Slash == 0) return "/";
    return FileName.substr(0, Slash);
}

std::string BaseOf(const std::string& FileName) {
    const size_t Slash = FileName.rfind('/');
    return Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
}

// The temporary file: removed on destruction unless it was renamed into place.
class TTempFile {
public:
    explicit TTempFile(const std::string& Target) {
        std::string Pattern = FolderOf(Target) + "/." + BaseOf(Target) + ".XXXXXX";
        std::vector<char> Name(Pattern.begin(), Pattern.end());
        Name.push_back('\0');
        FHandle = mkstemp(Name.data());
        if (FHandle < 0)
            throw EFCreateError("Cannot create a temporary file in \"" + FolderOf(Target) + "\" to replace \"" +
                                Target + "\": " + Reason(errno));
        FName = Name.data();
    }
    ~TTempFile() {
        if (FHandle >= 0) close(FHandle);
        if (!FName.empty()) unlink(FName.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    int Handle() const { return FHandle; }
    const std::string& Name() const { return FName; }
    // Closes the handle; answers the error number of a failed close, 0 otherwise.
    int Close() {
        const int Result = close(FHandle) == 0 ? 0 : errno;
        FHandle = -1;
        return Result;
    }
    void Kept() { FName.clear(); }

private:
    int FHandle = -1;
    std::string FName;
};

}  // namespace

void SafeReplaceFile(const std::string& FileName, const std::function<void(TStream&)>& Write) {
    const std::string Target = ResolveTarget(FileName);
    struct stat Original;
    const bool Exists = stat(Target.c_str(), &Original) == 0;
    if (Exists && !S_ISREG(Original.st_mode))
        throw EFCreateError("Cannot replace \"" + Target + "\": it is not a regular file");
    // A file its owner made read-only stays as it is, for every user (root could rename over it).
    if (Exists && !(Original.st_mode & S_IWUSR))
        throw EFCreateError("Cannot create file \"" + Target + "\". " + Reason(EACCES));

    TTempFile Temp(Target);
    const std::string WriteFailed = "Cannot write the new content of \"" + Target + "\": ";
    {
        THandleStream Stream(Temp.Handle());
        try {
            Write(Stream);
        } catch (const Exception& E) {
            throw EWriteError(WriteFailed + E.Message());
        }
    }
    if (Exists) {
        // Keeps the owner where allowed (an ordinary user may only keep its own), then the mode,
        // which a change of owner could have stripped of its set-id bits.
        if (fchown(Temp.Handle(), Original.st_uid, Original.st_gid) != 0) {
            // not permitted: the new file stays the caller's own
        }
        if (fchmod(Temp.Handle(), Original.st_mode & 07777) != 0) throw EWriteError(WriteFailed + Reason(errno));
    } else if (fchmod(Temp.Handle(), 0644) != 0) {
        throw EWriteError(WriteFailed + Reason(errno));
    }
    // One flush before the rename, owner and mode included: after a crash the file holds either
    // its old or its new content.
    if (fsync(Temp.Handle()) != 0) throw EWriteError(WriteFailed + Reason(errno));
    if (const int Err = Temp.Close(); Err != 0) throw EWriteError(WriteFailed + Reason(Err));
    if (rename(Temp.Name().c_str(), Target.c_str()) != 0)
        throw EWriteError("Cannot replace \"" + Target + "\": " + Reason(errno));
    Temp.Kept();
}

void SafeReplaceFile(const std::string& FileName, TStream& Content) {
    SafeReplaceFile(FileName, [&Content](TStream& Out) {
        // Bytes already in memory go out in one write.
        if (auto* Memory = dynamic_cast<TCustomMemoryStream*>(&Content)) {
            Out.WriteBuffer(Memory->Memory(), Memory->Size());
            return;
        }
        Content.SetPosition(0);
        const int64_t Size = Content.Size();
        if (Size > 0 && Out.CopyFrom(Content, Size) != Size) throw EWriteError(SWriteError);
    });
}

}  // namespace plat
