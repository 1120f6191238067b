// A temporary folder of copies of the camera sample pictures (1,000 unless told otherwise), made on
// first use and removed at exit, for the benchmarks that run over many files. Error tells why
// there is none.
#pragma once

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qmbench {

struct CameraFolder {
    static constexpr int FileCount = 1000;
    std::filesystem::path Dir;
    std::vector<std::string> Files;
    std::string Error;

    explicit CameraFolder(const std::string& Prefix, int Count = FileCount) {
        namespace fs = std::filesystem;
        const char* Src = std::getenv("QM_SOURCE_DIR");
        const fs::path Samples =
            fs::path(Src ? Src : ".") / ".." / "shared" / "fixtures" / "images" / "jpeg" / "camera";
        std::vector<fs::path> Camera;
        std::error_code E;
        for (const auto& Entry : fs::directory_iterator(Samples, E))
            if (Entry.is_regular_file()) Camera.push_back(Entry.path());
        if (Camera.empty()) {
            Error = "camera sample pictures are absent (set QM_SOURCE_DIR to the source folder)";
            return;
        }
        Dir = fs::temp_directory_path() / (Prefix + "_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        for (int i = 0; i < Count; ++i) {
            const fs::path& From = Camera[size_t(i) % Camera.size()];
            const fs::path To = Dir / (std::to_string(i) + "_" + From.filename().string());
            fs::copy_file(From, To, fs::copy_options::overwrite_existing);
            fs::permissions(To, fs::perms::owner_write, fs::perm_options::add);  // the samples are read-only
            Files.push_back(To.string());
        }
    }
    ~CameraFolder() {
        std::error_code E;
        if (!Dir.empty()) std::filesystem::remove_all(Dir, E);
    }
};

}  // namespace qmbench
