// The cameras of the gphoto2 library as devices: the camera's folders and files form the item
// tree under its root; a file's data are sent unchanged in bands, its preview is the thumbnail.
// Cameras are the connected ones the library detects and those added by model and port (a
// folder seen as a camera in the tests). While a camera is open a thread of its own waits for
// its events (a picture taken on the camera, a folder made) and reports them as device events;
// a folder seen as a camera reports the files and folders that appear in it and leave it.
#include <gphoto2/gphoto2-version.h>
#include <gphoto2/gphoto2.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The JPEG library needs FILE declared first.
#include <jpeglib.h>

#include "platform/devices/picturedevices/gphoto2binding.h"
#include "platform/devices/picturedevices/providers.h"

namespace plat::wia {

namespace {

constexpr int32_t BandBytes = 64 * 1024;
constexpr int32_t MaxThumbSide = 4096;  // larger previews are not thumbnails

std::mutex SettingsLock;
std::vector<std::pair<std::string, std::string>> AddedCameras;
bool Detection = true;

bool HasPrefix(const std::string& S, const char* P) { return S.rfind(P, 0) == 0; }

std::string JoinPath(const std::string& Folder, const std::string& Name) {
    return Folder == "/" ? "/" + Name : Folder + "/" + Name;
}

// The open camera; shared by its items. The camera library serves one caller at a time: every
// call on the camera holds Lock().
class TCamera {
public:
    TCamera(Camera* Cam, GPContext* Ctx, TDeviceInfo Info) : FCam(Cam), FCtx(Ctx), FInfo(std::move(Info)) {
        if (HasPrefix(FInfo.PortName, "disk:")) WatchFolder(FInfo.PortName.substr(5));
        FEvents = std::thread([this] { EventLoop(); });
    }
    ~TCamera() {
        FStop = true;
        if (FEvents.joinable()) FEvents.join();
        if (FWatch >= 0) close(FWatch);
        gp_camera_exit(FCam, FCtx);
        gp_camera_unref(FCam);
        gp_context_unref(FCtx);
    }
    TCamera(const TCamera&) = delete;
    TCamera& operator=(const TCamera&) = delete;

    Camera* Cam() { return FCam; }
    GPContext* Ctx() { return FCtx; }
    const TDeviceInfo& Info() const { return FInfo; }
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(FLock); }
    // The file Name is about to be deleted through the camera, which reports it itself: the
    // folder watch does not report it again.
    void ExpectDeletion(const std::string& Name) {
        const std::lock_guard<std::mutex> Guard(FExpectedLock);
        FExpectedDeletions.push_back(Name);
    }

    // The bytes of a file of the camera in the kind asked for; false when it has none.
    bool FileData(const std::string& Folder, const std::string& Name, CameraFileType Type, std::vector<uint8_t>& Out,
                  std::string& Mime) {
        const auto Guard = Lock();
        CameraFile* File = nullptr;
        if (gp_file_new(&File) < GP_OK) return false;
        bool Ok = gp_camera_file_get(FCam, Folder.c_str(), Name.c_str(), Type, File, FCtx) >= GP_OK;
        const char* Data = nullptr;
        unsigned long Size = 0;
        if (Ok) Ok = gp_file_get_data_and_size(File, &Data, &Size) >= GP_OK && Data;
        if (Ok) {
            Out.assign(reinterpret_cast<const uint8_t*>(Data), reinterpret_cast<const uint8_t*>(Data) + Size);
            const char* M = nullptr;
            Mime = gp_file_get_mime_type(File, &M) >= GP_OK && M ? M : "";
        }
        gp_file_unref(File);
        return Ok;
    }

private:
    static constexpr int WaitMs = 50;  // the longest a wait for the camera's events holds it

    static constexpr uint32_t WatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;

    void WatchFolder(const std::string& Folder) {
        FWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FWatch < 0) return;
        AddWatch(Folder);
    }

    // Watches Folder and every folder below it. With Report, what is already in them is reported
    // as new: it was made before the watch could see it (a camera starting a new folder writes
    // into it at once, and `mkdir -p` makes a whole chain before the first level is watched).
    // Links to folders are not followed, and a folder met again below itself (the same watch, as
    // a bind mount makes it) is not walked again, so the walk ends on any tree.
    void AddWatch(const std::string& Folder, bool Report = false) {
        std::vector<int> Above;
        AddWatchBelow(Folder, Report, Above);
    }
    void AddWatchBelow(const std::string& Folder, bool Report, std::vector<int>& Above) {
        const int Wd = inotify_add_watch(FWatch, Folder.c_str(), WatchMask | IN_ONLYDIR);
        if (Wd < 0 || std::find(Above.begin(), Above.end(), Wd) != Above.end()) return;
        FWatched[Wd] = Folder;  // a folder moved inside the tree keeps its watch under the new path
        Above.push_back(Wd);
        std::error_code Failed;
        for (auto It = std::filesystem::directory_iterator(Folder, Failed);
             !Failed && It != std::filesystem::directory_iterator(); It.increment(Failed)) {
            std::error_code Ignored;
            const bool Dir = It->is_directory(Ignored);
            const bool Link = It->is_symlink(Ignored);
            if (Dir && !Link) AddWatchBelow(It->path().string(), Report, Above);
            if (!Dir) FItems.insert(JoinPath(Folder, It->path().filename().string()));
            if (Report) FireChange(Dir ? WIA_EVENT_TREE_UPDATED : WIA_EVENT_ITEM_CREATED);
        }
        Above.pop_back();
    }

    bool Expected(const std::string& Name) {
        const std::lock_guard<std::mutex> Guard(FExpectedLock);
        const auto It = std::find(FExpectedDeletions.begin(), FExpectedDeletions.end(), Name);
        if (It == FExpectedDeletions.end()) return false;
        FExpectedDeletions.erase(It);
        return true;
    }

    // The camera library keeps the folders' listings it has read; a change of the folder makes
    // them stale, so they are dropped before the change is reported (a listing made in answer to
    // the report then shows it). The library's file system belongs to the camera: its lock is held.
    void FireChange(const plat::TGUID& Event) {
        {
            const auto Guard = Lock();
            gp_filesystem_reset(FCam->fs);
        }
        FireEvent(Event, FInfo.Id);
    }

    void Report(int Wd, uint32_t Mask, const std::string& Name) {
        if (Mask & IN_IGNORED) {
            FWatched.erase(Wd);  // the folder is gone
            return;
        }
        const bool Dir = (Mask & IN_ISDIR) != 0;
        if (!Dir && (Mask & (IN_DELETE | IN_MOVED_FROM)) && Expected(Name)) return;
        if (Dir && (Mask & (IN_CREATE | IN_MOVED_TO))) {
            const auto It = FWatched.find(Wd);
            if (It != FWatched.end() && !Name.empty()) AddWatch(JoinPath(It->second, Name), true);
        }
        // A link is made whole by its creation: no write of it closes later. A link to a folder
        // is not followed, as in the walk above, but the camera lists it as a folder.
        bool Link = false, LinkToFolder = false;
        const auto Watched = FWatched.find(Wd);
        const std::string Path =
            Watched != FWatched.end() && !Name.empty() ? JoinPath(Watched->second, Name) : std::string();
        if (!Dir && (Mask & IN_CREATE) && !Path.empty()) {
            std::error_code Ignored;
            Link = std::filesystem::is_symlink(Path, Ignored);
            LinkToFolder = Link && std::filesystem::is_directory(Path, Ignored);
        }
        const bool Created = !Dir && !LinkToFolder && ((Mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) || Link);
        if (Created) FItems.insert(Path);
        // Only what was reported as an item goes as one: anything else that goes (a link to a
        // folder, or a name that was gone before its making was looked at) changes the tree.
        const bool Gone = !Dir && (Mask & (IN_DELETE | IN_MOVED_FROM));
        const bool ItemGone = Gone && FItems.erase(Path) > 0;
        if ((Dir && (Mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM))) || LinkToFolder ||
            (Gone && !ItemGone))
            FireChange(WIA_EVENT_TREE_UPDATED);
        else if (Created)
            FireChange(WIA_EVENT_ITEM_CREATED);
        else if (ItemGone)
            FireChange(WIA_EVENT_ITEM_DELETED);
    }

    // Reads what the folder watch has gathered, waiting up to Timeout milliseconds.
    void DrainWatch(int Timeout) {
        pollfd P{FWatch, POLLIN, 0};
        if (poll(&P, 1, Timeout) <= 0) return;
        alignas(inotify_event) char Buffer[4096];
        for (;;) {
            const ssize_t N = read(FWatch, Buffer, sizeof(Buffer));
            if (N <= 0) return;
            for (ssize_t At = 0; At + static_cast<ssize_t>(sizeof(inotify_event)) <= N;) {
                const auto* E = reinterpret_cast<const inotify_event*>(Buffer + At);
                Report(E->wd, E->mask, E->len > 0 ? std::string(E->name) : std::string());
                At += static_cast<ssize_t>(sizeof(inotify_event) + E->len);
            }
        }
    }

    void EventLoop() {
        bool CameraEvents = true;
        while (!FStop) {
            if (CameraEvents) {
                CameraEventType Type = GP_EVENT_UNKNOWN;
                void* Data = nullptr;
                int R;
                {
                    const auto Guard = Lock();
                    R = gp_camera_wait_for_event(FCam, WaitMs, &Type, &Data, FCtx);
                }
                if (R == GP_ERROR_NOT_SUPPORTED) {
                    CameraEvents = false;
                } else if (R >= GP_OK) {
                    if (Type == GP_EVENT_FILE_ADDED) FireChange(WIA_EVENT_ITEM_CREATED);
                    if (Type == GP_EVENT_FOLDER_ADDED) FireChange(WIA_EVENT_TREE_UPDATED);
                }
                std::free(Data);
                if (R < GP_OK && CameraEvents) std::this_thread::sleep_for(std::chrono::milliseconds(WaitMs));
            }
            if (FWatch >= 0)
                DrainWatch(CameraEvents ? 0 : WaitMs);
            else if (!CameraEvents)
                return;  // nothing to wait for
            // Others get the camera between two waits.
            if (CameraEvents) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Camera* FCam;
    GPContext* FCtx;
    TDeviceInfo FInfo;
    std::recursive_mutex FLock;
    std::mutex FExpectedLock;
    std::vector<std::string> FExpectedDeletions;
    int FWatch = -1;
    // The watched folders' paths by watch (event thread only).
    std::map<int, std::string> FWatched;
    // The paths of what was reported as the camera's items (files, links to files), walked or
    // made since (the thread that walks).
    std::set<std::string> FItems;
    std::atomic<bool> FStop{false};
    std::thread FEvents;  // last: started when everything it uses exists
};

// --- JPEG previews to bottom-up blue-green-red rows ---
struct TJpegError {
    jpeg_error_mgr Mgr;
    std::jmp_buf Jump;
};

// The thumbnail array of a JPEG preview; false for data it cannot decode.
bool DecodeThumbnail(const std::vector<uint8_t>& Jpeg, std::vector<uint8_t>& Out, int32_t& W, int32_t& H) {
    jpeg_decompress_struct Info{};
    TJpegError Err{};
    Info.err = jpeg_std_error(&Err.Mgr);
    Err.Mgr.error_exit = [](j_common_ptr C) { std::longjmp(reinterpret_cast<TJpegError*>(C->err)->Jump, 1); };
    Err.Mgr.output_message = [](j_common_ptr) {};
    // Everything the decoder makes lives in these, so that a jump out leaves nothing behind.
    std::vector<uint8_t> Pixels;
    std::vector<uint8_t> Row;
    if (setjmp(Err.Jump)) {
        jpeg_destroy_decompress(&Info);
        return false;
    }
    jpeg_create_decompress(&Info);
    jpeg_mem_src(&Info, Jpeg.data(), static_cast<unsigned long>(Jpeg.size()));
    if (jpeg_read_header(&Info, TRUE) != JPEG_HEADER_OK || Info.image_width == 0 || Info.image_height == 0 ||
        Info.image_width > MaxThumbSide || Info.image_height > MaxThumbSide) {
        jpeg_destroy_decompress(&Info);
        return false;
    }
    Info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&Info);
    W = int32_t(Info.output_width);
    H = int32_t(Info.output_height);
    const size_t Padded = (size_t(W) * 3 + 3) & ~size_t(3);
    Pixels.assign(Padded * size_t(H), 0);
    Row.assign(size_t(W) * Info.output_components, 0);
    while (Info.output_scanline < Info.output_height) {
        JSAMPROW R = Row.data();
        const int32_t Y = int32_t(Info.output_scanline);
        if (jpeg_read_scanlines(&Info, &R, 1) != 1) break;
        uint8_t* D = Pixels.data() + Padded * size_t(H - 1 - Y);
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t* S = Row.data() + size_t(x) * Info.output_components;
            D[size_t(x) * 3] = S[2];
            D[size_t(x) * 3 + 1] = S[1];
            D[size_t(x) * 3 + 2] = S[0];
        }
    }
    jpeg_finish_decompress(&Info);
    jpeg_destroy_decompress(&Info);
    Out = std::move(Pixels);
    return true;
}

class TCameraItem : public TWiaItem, public std::enable_shared_from_this<TCameraItem> {
public:
    // Folder "" with an empty name is the root.
    TCameraItem(std::shared_ptr<TCamera> Camera, std::string Folder, std::string Name, bool IsFolder)
        : FCamera(std::move(Camera)), FFolder(std::move(Folder)), FName(std::move(Name)), FIsFolder(IsFolder) {}

    bool IsRoot() const { return FIsFolder && FName.empty(); }
    std::string Path() const { return IsRoot() ? "/" : JoinPath(FFolder, FName); }

    uint32_t ItemType() override {
        uint32_t T = IsRoot() ? (WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice)
                              : (FIsFolder ? WiaItemTypeFolder : (WiaItemTypeFile | WiaItemTypeTransfer));
        if (!FIsFolder && IsPicture()) T |= WiaItemTypeImage;
        if (FDeleted) T |= WiaItemTypeDeleted;
        return T;
    }
    std::vector<std::shared_ptr<TWiaItem>> Children() override {
        std::vector<std::shared_ptr<TWiaItem>> C;
        if (!FIsFolder || FDeleted) return C;
        const std::string Here = Path();
        const auto Guard = FCamera->Lock();
        CameraList* List = nullptr;
        if (gp_list_new(&List) < GP_OK) return C;
        auto Names = [&](bool Folders) {
            std::vector<std::string> N;
            gp_list_reset(List);
            const int R = Folders ? gp_camera_folder_list_folders(FCamera->Cam(), Here.c_str(), List, FCamera->Ctx())
                                  : gp_camera_folder_list_files(FCamera->Cam(), Here.c_str(), List, FCamera->Ctx());
            if (R < GP_OK) return N;
            for (int i = 0; i < gp_list_count(List); ++i) {
                const char* S = nullptr;
                if (gp_list_get_name(List, i, &S) >= GP_OK && S) N.emplace_back(S);
            }
            std::sort(N.begin(), N.end());
            return N;
        };
        for (auto& F : Names(true)) C.push_back(std::make_shared<TCameraItem>(FCamera, Here, F, true));
        for (auto& F : Names(false)) C.push_back(std::make_shared<TCameraItem>(FCamera, Here, F, false));
        gp_list_free(List);
        return C;
    }
    bool ReadProperty(uint32_t Id, TPropValue& V) override {
        if (IsRoot() && FCamera->Info().ReadProperty(Id, V)) return true;
        if (Id == WIA_IPA_ITEM_NAME) {
            V = IsRoot() ? std::string("Root") : FName;
            return true;
        }
        if (FIsFolder) return false;
        switch (Id) {
            case WIA_IPA_FORMAT: V = FormatOf(Mime()); return true;
            case WIA_IPA_TYMED: V = TYMED_CALLBACK; return true;
            case WIA_IPA_ITEM_SIZE: {
                const auto Guard = FCamera->Lock();
                CameraFileInfo Info{};
                if (gp_camera_file_get_info(FCamera->Cam(), FFolder.c_str(), FName.c_str(), &Info, FCamera->Ctx()) <
                        GP_OK ||
                    !(Info.file.fields & GP_FILE_INFO_SIZE))
                    return false;
                V = uint32_t(std::min<uint64_t>(Info.file.size, UINT32_MAX));
                return true;
            }
            case WIA_IPC_THUMBNAIL:
            case WIA_IPC_THUMB_WIDTH:
            case WIA_IPC_THUMB_HEIGHT:
                if (!Thumbnail()) return false;
                if (Id == WIA_IPC_THUMBNAIL)
                    V = FThumb;
                else
                    V = int32_t(Id == WIA_IPC_THUMB_WIDTH ? FThumbW : FThumbH);
                return true;
            default: return false;
        }
    }
    bool WriteProperty(uint32_t Id, const TPropValue& V) override {
        // The stored file is sent as it is: only its own format, and the single-page medium.
        if (FIsFolder) return false;
        if (Id == WIA_IPA_FORMAT) {
            const auto* G = std::get_if<plat::TGUID>(&V);
            return G && *G == FormatOf(Mime());
        }
        if (Id == WIA_IPA_TYMED) {
            const auto* I = std::get_if<int32_t>(&V);
            const auto* U = std::get_if<uint32_t>(&V);
            return (I && *I == TYMED_CALLBACK) || (U && *U == uint32_t(TYMED_CALLBACK));
        }
        return false;
    }
    bool PropertyAttributes(uint32_t Id, TPropAttributes& A) override {
        TPropValue Ignored;
        if (!ReadProperty(Id, Ignored)) return false;
        if (Id == WIA_IPA_FORMAT && !FIsFolder) {
            A.Access = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_LIST;
            A.Values = std::vector<plat::TGUID>{FormatOf(Mime())};
        } else if (Id == WIA_IPA_TYMED && !FIsFolder) {
            A.Access = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_LIST;
            A.Values = std::vector<int32_t>{1, TYMED_CALLBACK, TYMED_CALLBACK};
        } else {
            A.Access = WIA_PROP_READ | WIA_PROP_NONE;
            A.Values = {};
        }
        return true;
    }
    TTransferResult GetBandedData(const TBandedCallback& Callback) override {
        if (FIsFolder || FDeleted) return TTransferResult::Failed;
        std::vector<uint8_t> Data;
        std::string Mime;
        if (!FCamera->FileData(FFolder, FName, GP_FILE_TYPE_NORMAL, Data, Mime) || Data.size() > size_t(INT32_MAX))
            return TTransferResult::Failed;
        // The library's type of the data, else the file's, else what the data start with.
        if (FormatOf(Mime) == WiaImgFmt_UNDEFINED) Mime = this->Mime();
        if (FormatOf(Mime) == WiaImgFmt_UNDEFINED) {
            if (Data.size() > 3 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF)
                Mime = GP_MIME_JPEG;
            else if (Data.size() > 14 && Data[0] == 'B' && Data[1] == 'M')
                Mime = GP_MIME_BMP;
        }
        uint8_t Header[28] = {};
        const plat::TGUID F = FormatOf(Mime);
        auto Put = [&](size_t At, uint32_t V, int Bytes) {
            for (int i = 0; i < Bytes; ++i) Header[At + i] = uint8_t(V >> (8 * i));
        };
        Put(0, 28, 4);
        Put(4, F.D1, 4);
        Put(8, F.D2, 2);
        Put(10, F.D3, 2);
        std::memcpy(Header + 12, F.D4.data(), 8);
        Put(20, uint32_t(Data.size()), 4);
        Put(24, 1, 4);
        if (!Callback(IT_MSG_DATA_HEADER, 0, 0, 28, Header)) return TTransferResult::Stopped;
        for (size_t Off = 0; Off < Data.size(); Off += BandBytes) {
            const size_t N = std::min<size_t>(BandBytes, Data.size() - Off);
            if (!Callback(IT_MSG_DATA, int32_t((Off + N) * 100 / Data.size()), int32_t(Off), int32_t(N),
                          Data.data() + Off))
                return TTransferResult::Stopped;
        }
        return Callback(IT_MSG_TERMINATION, 100, 0, 0, nullptr) ? TTransferResult::Done : TTransferResult::Stopped;
    }
    bool DeviceCommand(const plat::TGUID& Command, std::shared_ptr<TWiaItem>& Result) override {
        Result = nullptr;
        if (!IsRoot()) return false;
        if (Command == WIA_CMD_SYNCHRONIZE) return true;
        if (Command != WIA_CMD_TAKE_PICTURE) return false;
        CameraFilePath Taken{};
        const auto Guard = FCamera->Lock();
        if (gp_camera_capture(FCamera->Cam(), GP_CAPTURE_IMAGE, &Taken, FCamera->Ctx()) < GP_OK) return false;
        Result = std::make_shared<TCameraItem>(FCamera, Taken.folder, Taken.name, false);
        FireEvent(WIA_EVENT_ITEM_CREATED, FCamera->Info().Id);
        return true;
    }
    bool DeleteItem() override {
        if (IsRoot() || FDeleted) return false;
        const auto Guard = FCamera->Lock();
        if (!FIsFolder) FCamera->ExpectDeletion(FName);
        const int R = FIsFolder
                          ? gp_camera_folder_remove_dir(FCamera->Cam(), FFolder.c_str(), FName.c_str(), FCamera->Ctx())
                          : gp_camera_file_delete(FCamera->Cam(), FFolder.c_str(), FName.c_str(), FCamera->Ctx());
        if (R < GP_OK) return false;
        FDeleted = true;
        FireEvent(WIA_EVENT_ITEM_DELETED, FCamera->Info().Id);
        return true;
    }

private:
    static plat::TGUID FormatOf(const std::string& Mime) {
        if (Mime == GP_MIME_JPEG) return WiaImgFmt_JPEG;
        if (Mime == GP_MIME_BMP) return WiaImgFmt_BMP;
        return WiaImgFmt_UNDEFINED;
    }
    std::string Mime() {
        if (FMime.empty()) {
            const auto Guard = FCamera->Lock();
            CameraFileInfo Info{};
            if (gp_camera_file_get_info(FCamera->Cam(), FFolder.c_str(), FName.c_str(), &Info, FCamera->Ctx()) >=
                    GP_OK &&
                (Info.file.fields & GP_FILE_INFO_TYPE))
                FMime = Info.file.type;
        }
        return FMime;
    }
    bool IsPicture() { return HasPrefix(Mime(), "image/"); }
    bool Thumbnail() {
        if (FThumbRead) return !FThumb.empty();
        FThumbRead = true;
        std::vector<uint8_t> Preview;
        std::string PreviewMime;
        if (!FCamera->FileData(FFolder, FName, GP_FILE_TYPE_PREVIEW, Preview, PreviewMime)) return false;
        if (!DecodeThumbnail(Preview, FThumb, FThumbW, FThumbH)) FThumb.clear();
        return !FThumb.empty();
    }

    std::shared_ptr<TCamera> FCamera;
    std::string FFolder, FName;
    bool FIsFolder;
    bool FDeleted = false;
    std::string FMime;
    bool FThumbRead = false;
    std::vector<uint8_t> FThumb;
    int32_t FThumbW = 0, FThumbH = 0;
};

constexpr const char* IdPrefix = "gphoto2:";

class TCameraProvider : public TWiaProvider {
public:
    std::vector<TDeviceInfo> Devices() override {
        if (!Gphoto2Bind()) return {};  // no camera library installed: no cameras
        std::vector<std::pair<std::string, std::string>> Cams;
        bool Detect;
        {
            std::lock_guard<std::mutex> Lock(SettingsLock);
            Cams = AddedCameras;
            Detect = Detection;
        }
        if (Detect) {
            GPContext* Ctx = gp_context_new();
            CameraList* List = nullptr;
            if (Ctx && gp_list_new(&List) >= GP_OK) {
                if (gp_camera_autodetect(List, Ctx) >= GP_OK)
                    for (int i = 0; i < gp_list_count(List); ++i) {
                        const char *Model = nullptr, *Port = nullptr;
                        if (gp_list_get_name(List, i, &Model) >= GP_OK && gp_list_get_value(List, i, &Port) >= GP_OK &&
                            Model && Port)
                            Cams.emplace_back(Model, Port);
                    }
                gp_list_free(List);
            }
            if (Ctx) gp_context_unref(Ctx);
        }
        std::vector<TDeviceInfo> L;
        for (auto& [Model, Port] : Cams) {
            TDeviceInfo I;
            I.Id = IdPrefix;
            I.Id.append(Model).append("@").append(Port);
            I.Name = Model;
            I.VendorDescription = Model.substr(0, Model.find(' '));
            I.DevType = DeviceKindCamera << 16;
            I.PortName = Port;
            I.ServerName = "local";
            const char** V = gp_library_version(GP_VERSION_SHORT);
            I.DriverVersion = V && V[0] ? V[0] : "";
            L.push_back(std::move(I));
        }
        return L;
    }
    std::shared_ptr<TWiaItem> CreateDevice(const std::string& Id) override {
        if (!HasPrefix(Id, IdPrefix)) return nullptr;
        TDeviceInfo Info;
        bool Found = false;
        for (auto& D : Devices())
            if (D.Id == Id) {
                Info = D;
                Found = true;
            }
        if (!Found) return nullptr;
        const std::string Model = Info.Name;
        const std::string Port = Info.PortName;
        GPContext* Ctx = gp_context_new();
        Camera* Cam = nullptr;
        if (!Ctx) return nullptr;
        if (gp_camera_new(&Cam) < GP_OK) {
            gp_context_unref(Ctx);
            return nullptr;
        }
        bool Ok = false;
        CameraAbilitiesList* Abilities = nullptr;
        GPPortInfoList* Ports = nullptr;
        if (gp_abilities_list_new(&Abilities) >= GP_OK && gp_abilities_list_load(Abilities, Ctx) >= GP_OK &&
            gp_port_info_list_new(&Ports) >= GP_OK && gp_port_info_list_load(Ports) >= GP_OK) {
            const int M = gp_abilities_list_lookup_model(Abilities, Model.c_str());
            const int P = gp_port_info_list_lookup_path(Ports, Port.c_str());
            CameraAbilities A{};
            GPPortInfo PI;
            Ok = M >= 0 && P >= 0 && gp_abilities_list_get_abilities(Abilities, M, &A) >= GP_OK &&
                 gp_camera_set_abilities(Cam, A) >= GP_OK && gp_port_info_list_get_info(Ports, P, &PI) >= GP_OK &&
                 gp_camera_set_port_info(Cam, PI) >= GP_OK && gp_camera_init(Cam, Ctx) >= GP_OK;
        }
        if (Abilities) gp_abilities_list_free(Abilities);
        if (Ports) gp_port_info_list_free(Ports);
        if (!Ok) {
            gp_camera_unref(Cam);
            gp_context_unref(Ctx);
            return nullptr;
        }
        auto Camera = std::make_shared<TCamera>(Cam, Ctx, std::move(Info));
        return std::make_shared<TCameraItem>(Camera, "", "", true);
    }
};

}  // namespace

std::shared_ptr<TWiaProvider> MakeCameraProvider() { return std::make_shared<TCameraProvider>(); }

void AddCamera(const std::string& Model, const std::string& Port) {
    std::lock_guard<std::mutex> Lock(SettingsLock);
    AddedCameras.emplace_back(Model, Port);
}

void RemoveCameras() {
    std::lock_guard<std::mutex> Lock(SettingsLock);
    AddedCameras.clear();
}

void SetCameraDetection(bool Enabled) {
    std::lock_guard<std::mutex> Lock(SettingsLock);
    Detection = Enabled;
}

}  // namespace plat::wia
