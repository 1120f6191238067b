/*
 * Runs an entry point of the I/O component on a thread of its own and keeps the list of such
 * threads. A Create overload stores the method and its arguments, and Launch lists and starts the
 * thread. Execute records the thread's identifier, runs the method, passes a failure to the
 * component and takes the thread off the list. The list's lock ties these steps together: it holds
 * a new thread back until Launch is done, and it lets WaitEmpty tell when the component has no
 * workers left.
 */
#include "imaging/io/vliothread.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "imaging/core/vlexceptionreason.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/debugoutput.h"
#include "platform/rtl/finally.h"

namespace velbrin {

// --- TVLIOThreadList ---------------------------------------------------------------------------

int32_t TVLIOThreadList::Count() {
    // A snapshot that includes the calling thread when it is listed; it may be out of date once
    // the lock is released.
    std::lock_guard<plat::TCriticalSection> lock(FLock);
    return static_cast<int32_t>(FItems.size());
}

bool TVLIOThreadList::ContainsCurrentThread() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<plat::TCriticalSection> lock(FLock);
    // A thread that is listed but has not reached Execute still has the default identifier, which
    // equals that of no running thread, so it cannot match by accident.
    for (const TVLIOThread* t : FItems)
        if (t->ThreadID() == self) return true;
    return false;
}

// Holds the lock except while waiting, so BeforeCount must be short: workers need the same lock to
// start and to leave.
void TVLIOThreadList::WaitEmpty(const std::function<void()>& BeforeCount) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<plat::TCriticalSection> lock(FLock);
    for (;;) {
        if (BeforeCount) BeforeCount();
        bool othersLeft = false;
        // A thread still on its way up has the default identifier and counts as another thread, so
        // the wait covers it too.
        for (const TVLIOThread* t : FItems)
            if (t->ThreadID() != self) othersLeft = true;
        if (!othersLeft) return;
        // Waiting releases the lock, without which no worker could remove itself. With two
        // workers, the first to leave wakes this loop, which finds the second and waits again.
        FChanged.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void TVLIOThreadList::Remove(TVLIOThread* Thread) {
    std::lock_guard<plat::TCriticalSection> lock(FLock);
    // Erasing invalidates the iterator, so the loop has to stop there. A thread that is not listed
    // leaves the list as it was.
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (*it == Thread) {
            FItems.erase(it);
            break;
        }
    // Notified under the lock: a waiter cannot return (and free the list) before we let go.
    FChanged.notify_all();
}

// --- TVLIOThread -------------------------------------------------------------------------------

TVLIOThread::TVLIOThread(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodTypes Kind)
    : FIO(IO), FThreadList(ThreadList), FKind(Kind) {}

// Hands the thread over from the caller's unique_ptr to itself. If listing or starting throws, the
// unique_ptr still owns the thread and frees it, and the exception reaches the caller of Create.
void TVLIOThread::Launch(std::unique_ptr<TVLIOThread> Thread) {
    TVLIOThread* t = Thread.get();
    t->FreeOnTerminate = true;
    // Taken from the thread beforehand because the lock belongs to the list; the thread may free
    // itself as soon as the lock is released.
    TVLIOThreadList& list = t->FThreadList;
    // The new thread takes this lock first thing, so it stores its identifier only after it is
    // listed.
    std::lock_guard<plat::TCriticalSection> lock(list.FLock);
    list.FItems.push_back(t);
    // The lock is held throughout, so the last item is still this thread when the undo runs.
    plat::TFinally unlist([&] { list.FItems.pop_back(); });  // never started: the unique_ptr frees it
    t->Start();
    // From here the thread stays listed. The unique_ptr must also let go before the lock does: the
    // new thread waits for that lock in Execute, so it cannot finish and free itself while there
    // is a second owner.
    unlist.Dismiss();
    (void)Thread.release();  // the running thread owns and frees itself
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveFile Method,
                         const std::string& FileName) {
    // The constructor is private, out of reach of make_unique, hence the plain new. Every starter
    // stores its arguments before Launch, since afterwards the object belongs to the new thread.
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlLoadSaveFile));
    t->FLoadSaveFile = std::move(Method);
    t->FFileName = FileName;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveStream Method,
                         plat::TStream* Stream) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlLoadSaveStream));
    t->FLoadSaveStream = std::move(Method);
    // Only the pointer is kept, so the stream must live until the thread has finished with it. A
    // file name, by contrast, is copied.
    t->FStream = Stream;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveFileRetInt Method,
                         const std::string& FileName) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlLoadSaveFileRetInt));
    t->FLoadSaveFileRetInt = std::move(Method);
    t->FFileName = FileName;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_RetBool Method) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlRetBool));
    t->FRetBool = std::move(Method);
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveStreamRetInt Method,
                         plat::TStream* Stream) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlLoadSaveStreamRetInt));
    t->FLoadSaveStreamRetInt = std::move(Method);
    t->FStream = Stream;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveFileFormat Method,
                         const std::string& FileName, int32_t FileType) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlLoadSaveFileFormat));
    t->FLoadSaveFileFormat = std::move(Method);
    t->FFileName = FileName;
    t->FFileType = FileType;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveStreamFormat Method,
                         plat::TStream* Stream, int32_t FileType) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlLoadSaveStreamFormat));
    t->FLoadSaveStreamFormat = std::move(Method);
    t->FStream = Stream;
    t->FFileType = FileType;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadSaveIndex Method,
                         int32_t Index) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlLoadSaveIndex));
    t->FLoadSaveIndex = std::move(Method);
    t->FIndex = Index;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_ImportMetaFile Method,
                         const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlImportMetaFile));
    t->FImportMetaFile = std::move(Method);
    t->FFileName = FileName;
    t->FWidth = Width;
    t->FHeight = Height;
    t->FWithAlpha = WithAlpha;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_LoadFromURL Method,
                         const std::string& URL, double) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlLoadFromURL));
    t->FLoadFromURL = std::move(Method);
    // Shares the field with file names; FKind decides which method receives it.
    t->FFileName = URL;
    Launch(std::move(t));
}

void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_CaptureFromScreen Method,
                         int32_t Source, int32_t MouseCursor) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlCaptureFromScreen));
    t->FCaptureFromScreen = std::move(Method);
    t->FSource = Source;
    t->FMouseCursor = MouseCursor;
    Launch(std::move(t));
}

// Has the same argument shape as the index starter. A bare lambda returning bool converts to both
// function types and makes the call ambiguous, so callers pass the named function type.
void TVLIOThread::Create(TVelbrinIO* IO, TVLIOThreadList& ThreadList, TVLIOMethodType_Acquire Method, int32_t Api) {
    std::unique_ptr<TVLIOThread> t(new TVLIOThread(IO, ThreadList, vlAcquire));
    t->FAcquire = std::move(Method);
    t->FApi = Api;
    Launch(std::move(t));
}

// Calls the one method that the starter stored for FKind. Calling an empty std::function would
// throw, so an empty method is skipped and the thread ends without a failure. A new kind needs its
// case here, or its thread would end without doing anything.
void TVLIOThread::RunMethod() {
    // Integer and boolean answers are dropped.
    switch (FKind) {
        case vlLoadSaveFile:
            if (FLoadSaveFile) FLoadSaveFile(FFileName);
            break;
        case vlLoadSaveStream:
            if (FLoadSaveStream) FLoadSaveStream(FStream);
            break;
        case vlLoadSaveFileRetInt:
            if (FLoadSaveFileRetInt) (void)FLoadSaveFileRetInt(FFileName);
            break;
        case vlRetBool:
            if (FRetBool) (void)FRetBool();
            break;
        case vlLoadSaveStreamRetInt:
            if (FLoadSaveStreamRetInt) (void)FLoadSaveStreamRetInt(FStream);
            break;
        case vlLoadSaveFileFormat:
            if (FLoadSaveFileFormat) FLoadSaveFileFormat(FFileName, FFileType);
            break;
        case vlLoadSaveStreamFormat:
            if (FLoadSaveStreamFormat) FLoadSaveStreamFormat(FStream, FFileType);
            break;
        case vlLoadSaveIndex:
            if (FLoadSaveIndex) FLoadSaveIndex(FIndex);
            break;
        case vlImportMetaFile:
            if (FImportMetaFile) FImportMetaFile(FFileName, FWidth, FHeight, FWithAlpha);
            break;
        case vlLoadFromURL:
            if (FLoadFromURL) FLoadFromURL(FFileName);
            break;
        case vlCaptureFromScreen:
            if (FCaptureFromScreen) FCaptureFromScreen(FSource, FMouseCursor);
            break;
        case vlAcquire:
            if (FAcquire) (void)FAcquire(FApi);
            break;
    }
}

void TVLIOThread::Execute() {
    {
        // Waits until Launch has released the lock, so the thread is listed and owns itself before
        // anything runs. Other threads read the identifier under this same lock.
        std::lock_guard<plat::TCriticalSection> lock(FThreadList.FLock);
        FThreadID = std::this_thread::get_id();
    }
    try {
        // Runs without the lock, so other workers can start, leave and be counted meanwhile.
        RunMethod();
    } catch (...) {
        // The call ends here: its caller reads the failure and its reason from the component.
        FIO->KeepAbortReason(VLExceptionReason());
        // Raised only after the reason has been stored.
        FIO->AbortRequested = true;
        // An exception escaping from the debug output would skip the removal below, and WaitEmpty
        // would then wait forever for a thread that is gone.
        try {
            plat::OutputDebugString("Exception in TVLIOThread.Execute");
        } catch (...) {}
    }
    // Last touch of the component: once off the list, the component may be freed.
    FThreadList.Remove(this);
}

}  // namespace velbrin
