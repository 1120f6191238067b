// The multi-image view over 1,000 pictures stored as 100 x 75 thumbnails, in a 1200 x 800 view
// (11 columns of 100 x 100 cells, about 8 rows visible, with bottom captions).
//   ScrollOneRowRepaint  the origin moved by one row (alternately down and up), then the paint:
//                        back buffer composed from the cached thumbnails, copied to the window
//   FullRepaint          the same paint without a scroll
//   FullRepaintUncached  the thumbnail cache dropped first: every visible cell is fitted again
//                        from the image store (what the first paint costs)
//   ThumbnailFolder128    a folder of 1,000 camera JPEGs filled into a view whose cells (128 x 128)
//                        all show: the wall time from the fill until every cell has its
//                        thumbnail, read by the loader thread's pool of ThreadPoolSize (5) loads
//   VipsThumbnailFolder128  the peer: vipsthumbnail -s 128 over the same files, the files shared
//                        among as many processes (one thread each, 200 files apiece) as the
//                        view's pool has loads
//   ThumbnailMemory1000  1,000 JPEGs of 480 x 360 (written at start, each of its own colours) filled
//                        into a 1200 x 800 view of 128 x 128 cells with captions (9 columns, 6
//                        rows visible), scrolled from the top to the bottom a screen at a time and
//                        back to the top, waiting at each stop until the visible cells show their
//                        thumbnails; counters: the allocator's bytes in use (mallinfo2) after the
//                        fill, at its highest among the stops and at the end, the process's
//                        resident size at the end and at its highest (VmRSS, VmHWM, the highest
//                        reset first), the disk space of the temporary files of the view's picture
//                        store and thumbnail cache (highest and at the end), in MiB; and the
//                        pictures stored, thumbnails cached and parameter records held (by the
//                        view's multi-image I/O component) at the end
// Run on Qt's offscreen platform, pinned (taskset -c ...) so that both use the same processors;
// QM_SOURCE_DIR names the source folder (the camera samples are under ../shared).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/benchsupport.h"
#include "bench/camerafolder.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "platform/rtl/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace {

using namespace velbrin;

struct Scene {
    plat::TForm Form{nullptr};
    TVelbrinMView* View;
    Scene() {
        Form.SetBounds(0, 0, 1300, 900);
        View = new TVelbrinMView(&Form);
        View->SetParent(&Form);
        View->SetBounds(0, 0, 1200, 800);
        View->SetScrollBars(plat::ssNone);
        View->StoreType = vltThumb;
        View->ThumbDrawFilter = rfFastLinear;
        View->SetGridWidth(-1);
        Form.Show();
        View->LockPaint();
        TVLBitmap picture(160, 120, vl24RGB);
        for (int i = 0; i < 1000; ++i) {
            for (int32_t y = 0; y < 120; ++y) {
                uint8_t* row = picture.GetScanLine(y);
                for (int32_t x = 0; x < 160; ++x) {
                    row[3 * size_t(x)] = uint8_t(x + i);
                    row[3 * size_t(x) + 1] = uint8_t(y * 2);
                    row[3 * size_t(x) + 2] = uint8_t((x ^ y) + i * 7);
                }
            }
            const int32_t idx = View->AppendImage();
            View->SetVLBitmapEx(idx, &picture);
            View->GetImageBottomText(idx)->SetCaption("Picture " + std::to_string(i));
        }
        View->DeselectNU();
        View->UnLockPaint();
        View->Paint();  // fills the thumbnail cache of the visible cells
    }
};

void BM_ScrollOneRowRepaint(benchmark::State& State) {
    Scene s;
    const int32_t row = s.View->ThumbHeight() + s.View->VertBorder();
    bool down = true;
    for (auto _ : State) {
        s.View->SetViewY(s.View->ViewY() + (down ? row : -row));
        down = !down;
        s.View->Paint();
    }
}
BENCHMARK(BM_ScrollOneRowRepaint)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& State) {
    Scene s;
    for (auto _ : State) s.View->Paint();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_FullRepaintUncached(benchmark::State& State) {
    Scene s;
    for (auto _ : State) {
        s.View->ClearCache();
        s.View->Paint();
    }
}
BENCHMARK(BM_FullRepaintUncached)->Unit(benchmark::kMillisecond);

qmbench::CameraFolder& Camera() {
    static qmbench::CameraFolder folder("mview_bench_camera");
    return folder;
}

void BM_ThumbnailFolder128(benchmark::State& State) {
    if (!Camera().Error.empty()) {
        State.SkipWithError(Camera().Error.c_str());
        return;
    }
    for (auto _ : State) {
        plat::TForm form(nullptr);
        auto* view = new TVelbrinMView(&form);
        view->SetParent(&form);
        view->SetScrollBars(plat::ssNone);
        // 40 x 25 cells of 128 x 128: every image shows, so every one is loaded.
        view->SetBounds(0, 0, 40 * 132 + 4, 25 * 132 + 4);
        view->SetThumbWidth(128);
        view->SetThumbHeight(128);
        view->SetShowText(false);
        view->SetGridWidth(40);
        view->StoreType = vltThumb;
        plat::TBitmap buffer;
        const auto t0 = std::chrono::steady_clock::now();
        view->FillFromDirectory(Camera().Dir.string());
        view->DeselectNU();
        view->PaintTo(buffer);  // asks for every cell
        for (;;) {
            plat::Application->ProcessMessages();
            view->DeliverLoadedImages();
            bool all = true;
            for (int32_t i = 0; i < view->GetImageCount() && all; ++i) all = view->HasStoredPicture(i);
            if (all) break;
            plat::TThread::Sleep(1);
        }
        view->PaintTo(buffer);
        const auto t1 = std::chrono::steady_clock::now();
        State.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        State.counters["loads"] = double(view->GetJobsStarted());
        State.counters["pool"] = view->ThreadPoolSize;
    }
}
BENCHMARK(BM_ThumbnailFolder128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_VipsThumbnailFolder128(benchmark::State& State) {
    if (!Camera().Error.empty()) {
        State.SkipWithError(Camera().Error.c_str());
        return;
    }
    if (std::system("command -v vipsthumbnail > /dev/null 2>&1") != 0) {
        State.SkipWithError("vipsthumbnail is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    const std::filesystem::path out = Camera().Dir.parent_path() / (Camera().Dir.filename().string() + "_vips");
    std::filesystem::create_directories(out);
    // As many processes as the view runs loads, one thread each.
    const std::string command = "cd '" + Camera().Dir.string() + "' && ls | VIPS_CONCURRENCY=1 xargs -P 5 -n 200 " +
                                "vipsthumbnail -s 128 -o '" + out.string() + "/%s.jpg'";
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) State.SkipWithError(("failed: " + command).c_str());
        const auto t1 = std::chrono::steady_clock::now();
        State.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    std::error_code e;
    std::filesystem::remove_all(out, e);
}
BENCHMARK(BM_VipsThumbnailFolder128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB; -1 when it cannot be read.
double StatusMiB(const std::string& Field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(Field + ":", 0) == 0) return std::stod(line.substr(Field.size() + 1)) / 1024.0;
    return -1;
}

// The temporary files of the view's picture store and thumbnail cache (already unlinked, found
// through the process's open files): the bytes they take on their file system, in MiB.
double StoreFilesMiB() {
    namespace fs = std::filesystem;
    double bytes = 0;
    std::error_code e;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", e)) {
        std::error_code le;
        const std::string target = fs::read_symlink(fd.path(), le).string();
        if (le || (target.find("/ILIST-") == std::string::npos && target.find("/ICACHE-") == std::string::npos))
            continue;
        struct stat st {};
        if (::stat(fd.path().c_str(), &st) == 0) bytes += double(st.st_blocks) * 512.0;
    }
    return bytes / (1024.0 * 1024.0);
}

double HeapMiB() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// 1,000 JPEGs of 480 x 360, each a gradient of its own colours.
struct JpegFolder {
    qmbench::TempFolder Folder{"mview_bench_jpegs"};
    std::string Error;
    JpegFolder() {
        TVLBitmap b(480, 360, vl24RGB);
        for (int i = 0; i < 1000; ++i) {
            for (int32_t y = 0; y < 360; ++y) {
                uint8_t* row = b.GetScanLine(y);
                for (int32_t x = 0; x < 480; ++x) {
                    row[3 * size_t(x)] = uint8_t(x / 2 + i * 3);
                    row[3 * size_t(x) + 1] = uint8_t(y / 2 + i * 5);
                    row[3 * size_t(x) + 2] = uint8_t((x + y) / 4 + i * 11);
                }
            }
            char name[32];
            std::snprintf(name, sizeof name, "%04d.jpg", i);
            TVelbrinIO io(nullptr);
            io.SetAttachedVLBitmap(&b);
            io.SaveToFile((Folder.Path() / name).string());
            if (io.AbortRequested) {
                Error = "cannot write " + (Folder.Path() / name).string();
                return;
            }
        }
    }
};

// Paints and takes completed loads until every visible cell shows its thumbnail and no load is
// queued or running.
void SettleVisible(TVelbrinMView& View, plat::TBitmap& Buffer) {
    for (int round = 0; round < 20000; ++round) {
        plat::Application->ProcessMessages();
        View.PaintTo(Buffer);
        bool shown = View.FirstVisible() >= 0;
        for (int32_t i = View.FirstVisible(); shown && i <= View.LastVisible(); ++i)
            shown = View.HasStoredPicture(i) || View.HasCachedThumbnail(i);
        if (shown && View.GetJobsRunning() == 0 && View.GetJobsWaiting() == 0) return;
        plat::TThread::Sleep(1);
    }
}

void BM_ThumbnailMemory1000(benchmark::State& State) {
    static JpegFolder jpegs;
    const bool camera = State.range(0) == 1;
    const std::string& error = camera ? Camera().Error : jpegs.Error;
    if (!error.empty()) {
        State.SkipWithError(error.c_str());
        return;
    }
    const std::string folder = camera ? Camera().Dir.string() : jpegs.Folder.Path().string();
    for (auto _ : State) {
        malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // VmHWM starts again from VmRSS
        const double heapBefore = HeapMiB();
        plat::TForm form(nullptr);
        form.SetBounds(0, 0, 1300, 900);
        auto* view = new TVelbrinMView(&form);
        view->SetParent(&form);
        view->SetScrollBars(plat::ssNone);
        view->SetBounds(0, 0, 1200, 800);
        view->SetThumbWidth(128);
        view->SetThumbHeight(128);
        view->SetGridWidth(-1);
        view->StoreType = vltThumb;
        form.Show();
        plat::TBitmap buffer;
        view->FillFromDirectory(folder);
        view->DeselectNU();
        SettleVisible(*view, buffer);
        const double heapFilled = HeapMiB() - heapBefore;
        double heapPeak = heapFilled, filesPeak = StoreFilesMiB();
        const int32_t step = view->ClientHeight();
        for (int32_t y = step; y < view->GetMaximumViewY() + step; y += step) {
            view->SetViewY(y);
            SettleVisible(*view, buffer);
            heapPeak = std::max(heapPeak, HeapMiB() - heapBefore);
            filesPeak = std::max(filesPeak, StoreFilesMiB());
        }
        view->SetViewY(0);
        SettleVisible(*view, buffer);
        const double heapEnd = HeapMiB() - heapBefore;
        State.counters["heap_first_screen_MiB"] = heapFilled;
        State.counters["heap_peak_MiB"] = std::max(heapPeak, heapEnd);
        State.counters["heap_end_MiB"] = heapEnd;
        State.counters["files_peak_MiB"] = std::max(filesPeak, StoreFilesMiB());
        State.counters["files_end_MiB"] = StoreFilesMiB();
        State.counters["rss_end_MiB"] = StatusMiB("VmRSS");
        State.counters["rss_peak_MiB"] = StatusMiB("VmHWM");
        int32_t stored = 0, cached = 0;
        for (int32_t i = 0; i < view->GetImageCount(); ++i) {
            stored += view->HasStoredPicture(i) ? 1 : 0;
            cached += view->HasCachedThumbnail(i) ? 1 : 0;
        }
        State.counters["stored"] = stored;
        State.counters["cached"] = cached;
        State.counters["records"] = view->GetVelbrinMIO()->HeldParamsCount();
        State.counters["loads"] = double(view->GetJobsStarted());
    }
}
BENCHMARK(BM_ThumbnailMemory1000)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qmbench::TempFolder runtime("mview_bench_runtime");
    qmbench::UseAsRuntimeFolder(runtime);
    plat::TApplication app(argc, argv);
    return qmbench::RunBenchmarks(argc, argv);
}
