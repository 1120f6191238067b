#include "platform/rtl/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "platform/rtl/sysutils.h"

namespace plat {

namespace {

std::string Reason(int Err) { return std::strerror(Err); }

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

// Copies the extended attributes of the file Source to the open file Dest. Attributes of the user
// namespace must arrive (their loss is a failure: the error number); those of other namespaces are
// copied where the user may set them (the kernel keeps some to privileged users).
int CopyExtendedAttributes(const std::string& Source, int Dest) {
    std::vector<char> Names;
    for (;;) {
        const ssize_t Size = listxattr(Source.c_str(), nullptr, 0);
        if (Size < 0) return errno == ENOTSUP ? 0 : errno;  // a filesystem without them: nothing to keep
        if (Size == 0) return 0;
        Names.resize(size_t(Size));
        const ssize_t Got = listxattr(Source.c_str(), Names.data(), Names.size());
        if (Got >= 0) {
            Names.resize(size_t(Got));
            break;
        }
        if (errno != ERANGE) return errno;  // ERANGE: the list grew meanwhile, read it again
    }
    std::vector<char> Value;
    for (size_t At = 0; At < Names.size();) {
        const std::string Name(Names.data() + At);
        At += Name.size() + 1;
        const bool Required = Name.rfind("user.", 0) == 0;
        ssize_t Size = getxattr(Source.c_str(), Name.c_str(), nullptr, 0);
        if (Size >= 0) {
            Value.resize(size_t(Size));
            Size = getxattr(Source.c_str(), Name.c_str(), Value.data(), Value.size());
        }
        if (Size < 0) {
            if (Required) return errno;
            continue;
        }
        if (fsetxattr(Dest, Name.c_str(), Value.data(), size_t(Size), 0) != 0 && Required) return errno;
    }
    return 0;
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
    // A file its owner made read-only stays as it is, for every user (root could rename over it);
    // a file this user may not write stays too, even where the folder would let it be replaced.
    if (Exists && (!(Original.st_mode & S_IWUSR) || faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0))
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
        // Keeps the owner and the group where allowed (an ordinary user may only give its own file
        // one of its groups), then the extended attributes, then the mode, which a change of owner
        // could have stripped of its set-id bits. A file with several names loses the others: the
        // new file takes the place of this name only.
        if (fchown(Temp.Handle(), Original.st_uid, Original.st_gid) != 0 &&
            fchown(Temp.Handle(), uid_t(-1), Original.st_gid) != 0) {
            // not permitted: the new file stays the caller's own, in the caller's group
        }
        if (const int Err = CopyExtendedAttributes(Target, Temp.Handle()); Err != 0)
            throw EWriteError(WriteFailed + "its extended attributes cannot be kept: " + Reason(Err));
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
