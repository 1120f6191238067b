// The main window (offscreen): from a file's selection in the list until its preview and its four
// tabs are filled and painted, for a 24-megapixel camera JPEG with an EXIF thumbnail and for one
// without (whose preview is the picture decoded at 1/8 or 1/4 of its size). The pictures are made
// at start in a temporary folder: 6000 x 4000 written by ImageMagick
//   convert -size 6000x4000 -seed 1 plasma:fractal -quality 90 big.jpg
// with the EXIF segment of a camera sample put in front (Nikon_COOLPIX_P6000_gps.jpg, whose EXIF
// carries a thumbnail; Fujifilm_FinePix_E500.jpg, whose EXIF has none).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/directorytreeview.h"
#include "app/filelistview.h"
#include "app/mainform.h"
#include "bench/benchsupport.h"
#include "bench/jpegsegments.h"
#include "platform/ui/application.h"
#include "platform/ui/valuelisteditor.h"

namespace {

namespace fs = std::filesystem;
using Bytes = qmbench::Bytes;

using qmbench::FirstApp1;
using qmbench::ReadAll;

struct BenchFolder {
    fs::path Dir;
    std::string Error;
    BenchFolder() {
        const char* Src = std::getenv("QM_SOURCE_DIR");
        const fs::path Camera = fs::path(Src ? Src : ".") / ".." / "shared" / "fixtures" / "images" / "jpeg" / "camera";
        const Bytes Thumb = FirstApp1(ReadAll(Camera / "Nikon_COOLPIX_P6000_gps.jpg"));
        const Bytes NoThumb = FirstApp1(ReadAll(Camera / "Fujifilm_FinePix_E500.jpg"));
        if (Thumb.empty() || NoThumb.empty()) {
            Error = "camera sample pictures are absent (set QM_SOURCE_DIR to the source folder)";
            return;
        }
        Dir = fs::temp_directory_path() / ("selectbench_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        const fs::path Big = Dir / "big.tmp";
        if (std::system(
                ("convert -size 6000x4000 -seed 1 plasma:fractal -quality 90 'jpg:" + Big.string() + "'").c_str()) !=
            0) {
            Error = "could not write the picture (ImageMagick convert)";
            return;
        }
        const Bytes Picture = ReadAll(Big);
        fs::remove(Big);
        auto Write = [&](const std::string& Name, const Bytes& App1) {
            Bytes Out = {0xFF, 0xD8};
            Out.insert(Out.end(), App1.begin(), App1.end());
            Out.insert(Out.end(), Picture.begin() + 2, Picture.end());
            std::ofstream(Dir / Name, std::ios::binary)
                .write(reinterpret_cast<const char*>(Out.data()), long(Out.size()));
        };
        Write("nothumbnail.jpg", NoThumb);
        Write("thumbnail.jpg", Thumb);
    }
    ~BenchFolder() {
        std::error_code E;
        if (!Dir.empty()) fs::remove_all(Dir, E);
    }
};

const BenchFolder& Folder() {
    static BenchFolder F;
    return F;
}

void SelectToFilledTabs(benchmark::State& State, const std::string& Name) {
    if (!Folder().Error.empty()) {
        State.SkipWithError(Folder().Error.c_str());
        return;
    }
    quillmark::TForm1 Form(nullptr);
    Form.Show();
    Form.DirectoryTreeView1->SetSelectedDir(Folder().Dir.string());
    quillmark::TFileListView& List = *Form.FileListView1;
    while (List.ItemCount() < 2) plat::Application->ProcessMessages();
    int32_t Row = -1;
    for (int32_t i = 0; i < List.ItemCount(); ++i)
        if (List.Item(i).Caption == Name) Row = i;
    List.SetItemIndex(Row);
    plat::Application->ProcessMessages();
    const std::string Path = (Folder().Dir / Name).string();
    for (auto _ : State) {
        // The file counts as new each time, as when the user clicks from another file to it.
        quillmark::CurrentFileName.clear();
        Form.FileListView1SelectItem(&List, Row, true);
        plat::Application->ProcessMessages();  // the preview and the tabs painted
        if (Form.ShownFile() != Path || Form.ExifValueListEditor->RowCount() < 50) {
            State.SkipWithError("the tabs were not filled");
            return;
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(SelectToFilledTabs, WithThumbnail, std::string("thumbnail.jpg"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SelectToFilledTabs, WithoutThumbnail, std::string("nothumbnail.jpg"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", "/nonexistent-quillmark-bench", 0);
    qmbench::TempFolder runtime("selectbench_runtime");
    qmbench::UseAsRuntimeFolder(runtime);
    plat::TApplication app(argc, argv);
    return qmbench::RunBenchmarks(argc, argv);
}
