#include "imaging/core/vlprintlog.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

struct PrintLog {
    std::mutex Lock;
    std::string FileName;
};

PrintLog& Log() {
    // Never destroyed: the I/O module's shutdown closes the log while static objects are being
    // destroyed, in an order nothing fixes.
    static PrintLog* const log = new PrintLog;
    return *log;
}

}  // namespace

std::string VLPrintLogFile() {
    std::lock_guard<std::mutex> guard(Log().Lock);
    return Log().FileName;
}

void VLSetPrintLogFile(const std::string& FileName) {
    std::lock_guard<std::mutex> guard(Log().Lock);
    Log().FileName = FileName;
}

void VLPrintLogWrite(const std::string& Message) {
    std::lock_guard<std::mutex> guard(Log().Lock);
    if (Log().FileName.empty()) return;
    const plat::TDateTime now = plat::Now();
    const std::string line = plat::DateToStr(now) + " " + plat::TimeToStr(now) + " : " + Message + "\n";
    // Opened for each line so that the file is complete on disk whatever happens to the program.
    std::FILE* f = std::fopen(Log().FileName.c_str(), "ab");
    if (!f) throw plat::EInOutError(errno);
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fflush(f) == 0;
    const int error = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) throw plat::EInOutError(written ? errno : error);
}

}  // namespace velbrin
