// The scanning engine: talks to the source manager through its single entry point, lists and
// selects sources, negotiates capabilities and acquires images modally (one image or a batch)
// or modelessly (pages arrive until the host closes the acquisition).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "imaging/acquire/vltwainparams.h"
#include "imaging/core/vldefs.h"
#include "platform/devices/scansources/scansource.h"

namespace velbrin {

class TVLBitmap;
class TIOParamsVals;

// One page of a batch; the bitmap is freed when the callback returns. Params starts as the
// record given to the acquisition and may be replaced (or set to nullptr) for this and later pages.
using TVLMultiCallBack = std::function<void(TVLBitmap* Bitmap, TIOParamsVals*& Params)>;
using TVLTWCloseCallBack = std::function<void()>;

// Where the source manager is loaded from: empty for the built-in manager, else the path of a
// shared library that exports DSM_Entry.
extern std::string gVLTWSourceManagerPath;

class TVLProxyWin;

// One operation's state; fields as the engine and the transfers use them.
struct TVLTWainContext {
    int32_t State = 1;
    void* ManagerModule = nullptr;
    plat::twain::TDSMEntryProc Entry = nullptr;
    uintptr_t ManagerParent = 0;
    uint16_t ReturnCode = 0;
    plat::twain::TW_IDENTITY AppIdentity{};
    plat::twain::TW_IDENTITY SourceIdentity{};
    plat::twain::TW_USERINTERFACE UserInterface{};
    bool NoDialog = false;
    plat::twain::TW_PENDINGXFERS PendingXfers{};
    bool Multi = false;
    TVLMultiCallBack MultiCallBack;
    bool DisableAfterTransfer = false;
    TVLTWainParams* Params = nullptr;
    TIOParamsVals* ImageParams = nullptr;
    bool NativePixelFormat = false;
    uint8_t TransferMode = 0;  // 0 native, 1 memory, 2 file
    bool Done = false;
    bool PageFailed = false;     // a page of the acquisition failed (a batch may still be done)
    bool CallerStopped = false;  // the caller's stop ended a page or the batch (VLTW_NoteStop)
    bool Stop = false;
    TVLBitmap* Bitmap = nullptr;
    TProgressRec* Progress = nullptr;
    TVLTWainShared* Connection = nullptr;
    uintptr_t Parent = 0;
    bool Invert1Bit = false;
    TVLProxyWin* ProxyWindow = nullptr;
    bool Modal = true;
    bool InTransfer = false;
    // How many of the engine's calls on this acquisition are running (opening it, handing it a
    // message): the source may run the GUI's events inside them, and a close asked for there is
    // only recorded, to be carried out once they have returned.
    int32_t Busy = 0;
    TVLTWCloseCallBack CloseCallBack;
    // The task windows disabled while the source is enabled; letting go enables them again.
    std::shared_ptr<void> DisabledWindows;
    // The host let go of the acquisition inside one of the engine's calls on it (its window was
    // destroyed from the GUI's events the call ran): nothing more is delivered or reported, the
    // transfer stops as soon as it can, and the call that is running closes the source and frees
    // the context once it returns.
    bool Abandoned = false;
    // The host ended the acquisition inside one of the engine's calls on it: the page being
    // transferred is dropped and no other starts.
    bool Ending = false;
    // The parameters' last code and text when the host ended the acquisition: what the source
    // answers while the acquisition stops and closes is no failure of it, and they are put back
    // once it has closed.
    bool ErrorsKept = false;
    uint16_t CodeAtClose = 0;
    std::string TextAtClose;
    // What the host owns and the transfers use (the parameters), kept while an abandoned
    // acquisition finishes.
    std::shared_ptr<void> KeepAlive;
};

// The modeless acquisition's window: owns the context; messages of the source reach it through
// VLTW_DispatchMessages, and with a GUI also from the GUI thread's event loop, without the host's
// help. Destroying it ends the acquisition; destroyed inside one of the engine's calls on it (the
// host itself going away in the GUI's events a transfer runs), it abandons the acquisition: the
// transfer is stopped, its page dropped, and that call closes the source once it returns.
class TVLProxyWin {
public:
    explicit TVLProxyWin(std::unique_ptr<TVLTWainContext> Context);
    ~TVLProxyWin();
    TVLProxyWin(const TVLProxyWin&) = delete;
    TVLProxyWin& operator=(const TVLProxyWin&) = delete;
    // True when the message was the source's and was consumed.
    bool WndProc(plat::twain::TTwainMessage& Message);
    TVLTWainContext* Context() { return FContext.get(); }
    // Set by the acquisition when the source asked to be closed; the host then destroys it.
    bool CloseRequested() const { return FCloseRequested; }
    // Called when the source asked to be closed while the GUI thread's event loop handed its
    // messages on; the host destroys the window in it.
    std::function<void()> OnCloseRequest;

private:
    friend bool VLTW_MessageHook(TVLTWainContext& C, plat::twain::TTwainMessage& Message);
    friend void VLTWAINAcquireClose(std::unique_ptr<TVLProxyWin>& Proxy);
    std::unique_ptr<TVLTWainContext> FContext;
    bool FCloseRequested = false;
};

// The text of a condition code ("Unknown Condition N" for a number without one).
std::string VLTW_ConditionText(int32_t Code);

bool VLTW_SelectImageSource(std::string& Name, TVLTWainShared& Connection, uintptr_t Parent);
void VLTW_GetSourceList(std::vector<plat::twain::TW_IDENTITY>& List, TVLTWainShared& Connection, uintptr_t Parent);
void VLTW_GetDefaultSource(TVLTWainShared& Connection, uintptr_t Parent, std::string& Name);
bool VLTW_GetCapabilities(TVLTWainParams& Params, TVLTWSourceCaps& Caps, bool Setting, TVLTWainShared& Connection,
                          uintptr_t Parent);
// A modal acquisition. On the GUI thread it runs the GUI's events while it waits for the source
// and while the source scans, and the program's windows are disabled while the source is enabled.
bool VLTW_Acquire(TVLBitmap* Bitmap, bool Multi, TVLMultiCallBack MultiCallBack, TVLTWainParams& Params,
                  TIOParamsVals* ImageParams, TProgressRec* Progress, TVLTWainShared& Connection, uintptr_t Parent,
                  bool NativePixelFormat);
// Opens and enables the source into Proxy, which the host owns; false (Proxy empty) on failure.
// Proxy is set while the source opens, which may run the GUI's events: a close the host asks for
// meanwhile is carried out once the source is enabled (true, and Proxy empty again). A host that
// destroys the window meanwhile (Proxy itself may be gone then) gets false, and Proxy is not
// touched again. KeepAlive holds what the host owns and the transfers use (Params), so that an
// acquisition the host lets go of during a transfer can finish without it.
bool VLTWAINAcquireOpen(std::unique_ptr<TVLProxyWin>& Proxy, TVLTWCloseCallBack CloseCallBack,
                        TVLMultiCallBack MultiCallBack, TVLTWainParams& Params, TVLTWainShared& Connection,
                        TIOParamsVals* ImageParams, uintptr_t HostView, bool NativePixelFormat,
                        std::shared_ptr<void> KeepAlive = nullptr);
// Ends the acquisition (empties Proxy). Called from the GUI's events that the engine's calls run
// (a transfer, the source's opening or a message handed to it), it only asks for the end: a batch
// ends after the page being transferred, and the window is closed as on a source's close request.
void VLTWAINAcquireClose(std::unique_ptr<TVLProxyWin>& Proxy);
// Hands every waiting source message to Proxy (the host's event loop calls it while a modeless
// acquisition is open); waits at most TimeoutMs for the first one.
void VLTW_DispatchMessages(TVLProxyWin& Proxy, int32_t TimeoutMs);
void VLTW_FreeResources(TVLTWainShared& Connection, uintptr_t Parent);

// --- used by the transfers ---
bool VLTW_DS(TVLTWainContext& C, uint32_t DG, uint16_t DAT, uint16_t MSG, void* Data);
bool VLTW_AbortAllPendingXfers(TVLTWainContext& C);
// Asks the source to stop the page it is transferring: a source that reads its device while the
// GUI's events run takes the reset of the pending transfers as that request, and ends the
// transfer as cancelled. What the source answers is no failure of the acquisition.
void VLTW_StopTransfer(TVLTWainContext& C);
// A transfer ended because the caller stopped it (its progress record's abort flag is set): the
// record says so ("the scan was stopped"), unless it already says why. Nothing otherwise.
void VLTW_NoteStop(TVLTWainContext& C);
// The parameters' last code and text, kept as the host ends the acquisition (the first time).
void VLTW_KeepErrorsAtClose(TVLTWainContext& C);
// A modeless acquisition opened or delivered a page: nothing failed, also when it ends meanwhile.
void VLTW_ClearErrors(TVLTWainContext& C);
bool VLTW_DisableSource(TVLTWainContext& C);
bool VLTW_MessageHook(TVLTWainContext& C, plat::twain::TTwainMessage& Message);
void VLTW_XferReady(TVLTWainContext& C);
void VLTW_XferReadyMulti(TVLTWainContext& C);

}  // namespace velbrin
