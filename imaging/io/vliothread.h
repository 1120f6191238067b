// The I/O component's worker threads. An entry point of the component that runs asynchronously
// makes one TVLIOThread, which calls the same entry point again on the new thread (where it runs
// synchronously) and then removes itself from the component's list of running threads and frees
// itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/syncobjs.h"
#include "platform/rtl/thread.h"

namespace velbrin {

class TVelbrinIO;
class TVLIOThread;

// The kind of entry point a thread runs.
enum TVLIOMethodTypes : uint8_t {
    vlLoadSaveFile,          // (file name)
    vlLoadSaveStream,        // (stream)
    vlLoadSaveFileRetInt,    // (file name): integer
    vlRetBool,               // (): boolean
    vlLoadSaveStreamRetInt,  // (stream): integer
    vlLoadSaveFileFormat,    // (file name, file type)
    vlLoadSaveStreamFormat,  // (stream, file type)
    vlCaptureFromScreen,     // (capture source, cursor)
    vlLoadSaveIndex,         // (index)
    vlImportMetaFile,        // (file name, width, height, with-alpha flag)
    vlLoadFromURL,           // (URL)
    vlAcquire                // (acquisition interface): boolean
};

// The entry points, bound to their component.
using TVLIOMethodType_LoadSaveFile = std::function<void(const std::string& FileName)>;
using TVLIOMethodType_LoadSaveStream = std::function<void(plat::TStream* Stream)>;
using TVLIOMethodType_LoadSaveFileRetInt = std::function<int32_t(const std::string& FileName)>;
using TVLIOMethodType_RetBool = std::function<bool()>;
using TVLIOMethodType_LoadSaveStreamRetInt = std::function<int32_t(plat::TStream* Stream)>;
using TVLIOMethodType_LoadSaveFileFormat = std::function<void(const std::string& FileName, int32_t FileType)>;
using TVLIOMethodType_LoadSaveStreamFormat = std::function<void(plat::TStream* Stream, int32_t FileType)>;
using TVLIOMethodType_LoadSaveIndex = std::function<void(int32_t Index)>;
using TVLIOMethodType_ImportMetaFile =
    std::function<void(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha)>;
using TVLIOMethodType_LoadFromURL = std::function<void(const std::string& URL)>;
// (capture source, cursor): the numbers of TVLCSSource and of the platform cursor.
using TVLIOMethodType_CaptureFromScreen = std::function<void(int32_t Source, int32_t MouseCursor)>;
// (acquisition interface): the number of TVLAcquireApi; answers whether an image was acquired.
using TVLIOMethodType_Acquire = std::function<bool(int32_t Api)>;

// The running threads of one component and the lock that guards the list. The lock is held only
// to add, remove, count and search, never while a thread works.
class TVLIOThreadList {
public:
    int32_t Count();
    // True when the calling thread is one of the listed threads.
    bool ContainsCurrentThread();
    // Returns once no listed thread is left but the caller (a listed thread cannot wait for
    // itself). Before each look, and again at least every millisecond while threads remain,
    // BeforeCount runs under the lock (so that a flag it sets cannot be lost to a thread that
    // clears it meanwhile).
    void WaitEmpty(const std::function<void()>& BeforeCount);

private:
    friend class TVLIOThread;
    void Remove(TVLIOThread* Thread);

    plat::TCriticalSection FLock;
    std::condition_variable_any FChanged;
    std::vector<TVLIOThread*> FItems;  // not owned: each thread frees itself
};

class TVLIOThread : public plat::TThread {
public:
    // One starter per kind: each makes a thread that runs Method with the arguments, lists it in
    // ThreadList and starts it. The thread owns itself; the caller gets nothing to free.
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveFile Method,
                       const std::string& FileName);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveStream Method,
                       plat::TStream* Stream);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveFileRetInt Method,
                       const std::string& FileName);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_RetBool Method);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveStreamRetInt Method,
                       plat::TStream* Stream);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveFileFormat Method,
                       const std::string& FileName, int32_t FileType);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveStreamFormat Method,
                       plat::TStream* Stream, int32_t FileType);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveIndex Method,
                       int32_t Index);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_ImportMetaFile Method,
                       const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha);
    // The number only tells this starter from the file-name one; it is not used.
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadFromURL Method,
                       const std::string& URL, double Unused);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_CaptureFromScreen Method,
                       int32_t Source, int32_t MouseCursor);
    static void Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_Acquire Method, int32_t Api);

    TVLIOMethodTypes Kind() const { return FKind; }
    // The identifier of the running thread, stored by the thread under the list's lock first
    // thing (before that no thread has this identifier). Read it under the list's lock.
    std::thread::id ThreadID() const { return FThreadID; }

protected:
    // Runs the method; an exception becomes the component's abort flag and a debug message.
    // Then the thread leaves the list and frees itself.
    void Execute() override;

private:
    TVLIOThread(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodTypes Kind);
    // Lists the thread and starts it, both under the list's lock; from then on it owns itself.
    static void Launch(std::unique_ptr<TVLIOThread> Thread);
    void RunMethod();

    TVelbrinIO* FIO;  // not owned
    TVLIOThreadList& FThreadList;
    TVLIOMethodTypes FKind;
    std::thread::id FThreadID;

    TVLIOMethodType_LoadSaveFile FLoadSaveFile;
    TVLIOMethodType_LoadSaveStream FLoadSaveStream;
    TVLIOMethodType_LoadSaveFileRetInt FLoadSaveFileRetInt;
    TVLIOMethodType_RetBool FRetBool;
    TVLIOMethodType_LoadSaveStreamRetInt FLoadSaveStreamRetInt;
    TVLIOMethodType_LoadSaveFileFormat FLoadSaveFileFormat;
    TVLIOMethodType_LoadSaveStreamFormat FLoadSaveStreamFormat;
    TVLIOMethodType_LoadSaveIndex FLoadSaveIndex;
    TVLIOMethodType_ImportMetaFile FImportMetaFile;
    TVLIOMethodType_LoadFromURL FLoadFromURL;
    TVLIOMethodType_CaptureFromScreen FCaptureFromScreen;
    TVLIOMethodType_Acquire FAcquire;

    std::string FFileName;             // also the URL
    plat::TStream* FStream = nullptr;  // not owned
    int32_t FFileType = 0;
    int32_t FIndex = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FWithAlpha = false;
    int32_t FSource = 0;
    int32_t FMouseCursor = 0;
    int32_t FApi = 0;
};

}  // namespace velbrin
