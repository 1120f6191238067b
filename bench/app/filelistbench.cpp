// The file list on a folder of 20,000 files: from SetDirectory until the first screen is shown
// (owner data: only the shown rows are filled), next to `ls -l` on the same folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/filelistview.h"
#include "bench/benchsupport.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace {

constexpr int kFiles = 20000;

// The folder, made by main for the run and removed by its guard when main returns.
qmbench::TempFolder* gFolder = nullptr;

const std::string& Folder() {
    static const std::string folder = [] {
        std::string path = gFolder->Path().string();
        char name[32];
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "/IMG_%05d.JPG", (i * 7919) % kFiles);
            std::ofstream(path + name, std::ios::binary) << std::string(static_cast<size_t>(i % 4096), 'x');
        }
        return path;
    }();
    return folder;
}

class CountingList : public quillmark::TFileListView {
public:
    using TFileListView::TFileListView;
    std::set<int32_t> Asked;

protected:
    void Data(plat::TListView* Sender, int32_t Index, plat::TListItemData& Item) override {
        Asked.insert(Index);
        TFileListView::Data(Sender, Index, Item);
    }
};

void BM_FileListFirstScreen(benchmark::State& State) {
    const std::string& folder = Folder();
    size_t asked = 0;
    for (auto _ : State) {
        plat::TForm form(nullptr);
        form.SetBounds(0, 0, 400, 600);
        auto* list = new CountingList(&form);
        list->SetParent(&form);
        list->SetBounds(0, 0, 400, 600);
        form.Show();
        list->SetDirectory(folder);
        // Until the view has painted its first screen.
        while (list->Asked.empty()) plat::Application->ProcessMessages();
        plat::Application->ProcessMessages();
        if (list->ItemCount() != kFiles) State.SkipWithError("not every file was listed");
        asked = list->Asked.size();
    }
    State.counters["rows_filled"] = static_cast<double>(asked);
}
BENCHMARK(BM_FileListFirstScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LsLong(benchmark::State& State) {
    const std::string command = "ls -l '" + Folder() + "' > /dev/null";
    for (auto _ : State)
        if (std::system(command.c_str()) != 0) State.SkipWithError("ls failed");
}
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qmbench::TempFolder folder("qm-filelist-bench");
    qmbench::UseAsRuntimeFolder(folder);
    gFolder = &folder;
    plat::TApplication app(argc, argv);
    return qmbench::RunBenchmarks(argc, argv);
}
