// A worker thread that runs Execute once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/rtl/classes.h"

namespace plat {

// Subclasses override Execute and test Terminated() in their loops. A thread runs once Start() is
// called (after construction, so Execute never sees a half-built object). A subclass whose Execute uses
// its own members must call WaitFor() in its destructor, because by the time ~TThread runs those
// members are gone. An exception that escapes Execute is caught and its text kept in FatalMessage.
// A thread with FreeOnTerminate set before Start owns itself: it is made with new, nobody may touch
// it after Start, and it deletes itself on its own thread once Execute and OnTerminate are done.
class TThread : public TObject {
public:
    TThread() = default;
    ~TThread() override;

    void Start();  // once; later calls do nothing
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    int32_t WaitFor();  // joins; answers ReturnValue
    bool Finished() const { return FFinished; }
    int32_t ReturnValue() const { return FReturnValue; }
    const std::string& FatalMessage() const { return FFatalMessage; }

    // Called on the worker thread after Execute (there is no message loop to marshal to here).
    TNotifyEvent OnTerminate;
    // Read by Start and at the end of the thread; set it before Start.
    bool FreeOnTerminate = false;

    static void Sleep(uint32_t Milliseconds);

protected:
    virtual void Execute() = 0;
    void SetReturnValue(int32_t Value) { FReturnValue = Value; }

private:
    void Run();
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FStarted{false};
    int32_t FReturnValue = 0;
    std::string FFatalMessage;
};

}  // namespace plat
