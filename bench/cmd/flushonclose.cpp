// Loaded into another tool's process (LD_PRELOAD) by the benchmarks that compare a write of ours,
// which flushes every file it writes to disk before it replaces the old one, with the tool's own:
// a regular file the tool opened for writing is flushed to disk (fsync) when the tool closes it,
// so that both pay one flush per file, each as soon as the file is written.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool WrittenRegularFile(int Fd) {
    const int Flags = fcntl(Fd, F_GETFL);
    struct stat Info {};
    return Flags >= 0 && (Flags & O_ACCMODE) != O_RDONLY && fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
}

template <typename TFunction>
TFunction Next(const char* Name) {
    return reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, Name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

}  // namespace

// The library's fclose closes through an internal entry, so both are taken over.
extern "C" int fclose(FILE* Stream) {
    static const auto Real = Next<int (*)(FILE*)>("fclose");
    if (Stream) {
        const int Fd = fileno(Stream);
        if (Fd >= 0 && WrittenRegularFile(Fd)) {
            std::fflush(Stream);
            fsync(Fd);
        }
    }
    return Real(Stream);
}

extern "C" int close(int Fd) {
    static const auto Real = Next<int (*)(int)>("close");
    if (Fd >= 0 && WrittenRegularFile(Fd)) fsync(Fd);
    return Real(Fd);
}
