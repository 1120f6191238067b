// Helpers of the application's GUI tests: folders of files made on the spot, the message loop
// run until a condition holds, the process's thread count.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/ui/application.h"
#include "tests/support/runtimethreads.h"

namespace apptest {

inline void MakeFile(const std::string& Path, uint64_t Size = 0) {
    std::ofstream(Path, std::ios::binary).flush();
    std::filesystem::resize_file(Path, Size);
}

inline void MakeDir(const std::string& Path) { std::filesystem::create_directories(Path); }

// Runs the message loop until Done answers true or Ms milliseconds have passed; answers Done().
inline bool WaitFor(const std::function<bool()>& Done, int Ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        plat::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the message loop for Ms milliseconds.
inline void Pump(int Ms) {
    WaitFor([] { return false; }, Ms);
}

// The process's live threads; a runtime's own threads are started first
// (qmtest::StartRuntimeThreads), so that a count taken before a test's threads and one after
// compare only those.
inline int ThreadCount() {
    qmtest::StartRuntimeThreads();
    return qmtest::LiveThreadCount();
}

}  // namespace apptest
