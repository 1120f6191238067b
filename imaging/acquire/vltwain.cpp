// The scanning engine: the context's steps through the protocol states, capability negotiation,
// the modal and modeless acquisitions and the message handling.
#include "imaging/acquire/vltwain.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "platform/devices/scansources/acquirehost.h"
#include "platform/devices/scansources/memoryhandles.h"

namespace velbrin {

using namespace plat::twain;

// Empty selects the DSM_Entry linked into the program; otherwise the library at this path is
// loaded. It is read only when a connection has no entry point yet, so a change reaches a
// connection that already has one only after that has been unloaded for good.
std::string gVLTWSourceManagerPath;

namespace {

// Static initialisation runs on the main thread: the only one on which a source may show a window.
const std::thread::id MainThread = std::this_thread::get_id();

// Window numbers are handed out by counting up from here. No real window stands behind them, and 0
// is kept for "no window", which is what CreateProxyWindow tests.
uintptr_t NextProxyWindow = 0x7A00;

// The modeless acquisitions open on the GUI thread, and the modal loops running: while one runs
// it hands every source message on itself.
std::vector<TVLProxyWin*> OpenProxies;
// Atomic because a modal acquisition may run its loop on another thread while the GUI thread reads
// the count in DispatchOpenAcquisitions.
std::atomic<int> ModalLoops{0};

// On the GUI thread: every waiting source message to the modeless acquisition whose source takes
// it; an acquisition whose source asked to be closed is then closed by its host.
void DispatchOpenAcquisitions() {
    if (ModalLoops > 0 || OpenProxies.empty()) return;
    // A transfer runs the GUI's events while its source reads the device; the messages wait for
    // its end, when the dispatch that runs it goes on.
    for (TVLProxyWin* P : OpenProxies)
        if (P->Context() && P->Context()->InTransfer) return;
    // Compares addresses only and never looks into P, so it may be asked about a proxy that a
    // handler has already destroyed; the destructor takes the proxy out of OpenProxies first.
    const auto IsOpen = [](TVLProxyWin* P) {
        return std::find(OpenProxies.begin(), OpenProxies.end(), P) != OpenProxies.end();
    };
    TTwainMessage M;
    // The wait of 0 keeps the GUI thread from blocking here. OpenProxies is tested again before
    // each fetch, since a handler may close the last acquisition; messages still queued then stay
    // in the queue.
    while (!OpenProxies.empty() && GetSourceMessage(M, 0)) {
        // The quit message belongs to another loop and goes back. Returning at once matters:
        // staying in this loop would fetch the same message again without end.
        if (M.Msg == WM_QUIT) {
            RepostSourceMessage(M);
            return;
        }
        // A copy, because WndProc can run host code that destroys or opens proxies and so changes
        // OpenProxies during the walk. The first proxy whose source takes the message ends the
        // walk.
        const std::vector<TVLProxyWin*> Proxies = OpenProxies;
        for (TVLProxyWin* P : Proxies)
            if (IsOpen(P) && P->WndProc(M)) break;
        // Copied afresh, as the message may have changed the set of proxies. Closing happens here
        // and not inside WndProc because that call has returned by now, so the host's destructor
        // can usually close the source directly instead of abandoning the context.
        for (TVLProxyWin* P : std::vector<TVLProxyWin*>(OpenProxies))
            if (IsOpen(P) && P->CloseRequested() && P->OnCloseRequest) P->OnCloseRequest();
    }
}

// Once: every source message posted has the GUI thread (when there is one) hand the messages of
// modeless acquisitions on; it also wakes a modal loop that waits in the GUI's event loop.
void ListenToSources() {
    // The initialiser of a local static runs once even when two threads arrive together, so one
    // listener is registered however many acquisitions start. The bool exists only to drive that
    // initialisation.
    static const bool Listening = [] {
        SetSourceMessageListener([] {
            const TAcquireHost& H = AcquireHost();
            // A host without RunOnGuiThread gets no automatic dispatch; its modeless acquisitions
            // then advance only through VLTW_DispatchMessages.
            if (H.RunOnGuiThread) H.RunOnGuiThread([] { DispatchOpenAcquisitions(); });
        });
        return true;
    }();
    (void)Listening;
}

// Only the low 16 bits are printed, padded with zeros: 0x101 gives "0101" and 0x12345 gives
// "2345".
std::string Hex4(uint32_t V) {
    char B[16];
    std::snprintf(B, sizeof(B), "%04X", V & 0xFFFF);
    return B;
}

// A name that fills the whole array may have no closing zero, so the length is bounded by the
// array's size.
std::string Str32(const TW_STR32& S) { return std::string(S, strnlen(S, sizeof(TW_STR32))); }

void Step(const char* Name, bool Ok) { VLTWLog(std::string("  ") + Name + (Ok ? " : Ok" : " : FAILED!")); }

// Every operation sent to the manager or a source passes through here. The result is true for
// TWRC_SUCCESS alone; a caller that must tell other answers apart reads C.ReturnCode afterwards.
// For example, a source that takes an event answers TWRC_DSEVENT: the result is false, yet no
// error is recorded. Without an entry point the code is TWRC_FAILURE and Params stays as it was.
bool Call(TVLTWainContext& C, TW_IDENTITY* Dest, uint32_t DG, uint16_t DAT, uint16_t MSG, void* Data, const char* Who) {
    C.ReturnCode = TWRC_FAILURE;
    if (!C.Entry) return false;
    try {
        C.ReturnCode = C.Entry(&C.AppIdentity, Dest, DG, DAT, MSG, Data);
    } catch (...) {
        C.ReturnCode = TWRC_FAILURE;
    }
    // An event the source did or did not take is an answer, not a failure.
    const bool Answered = C.ReturnCode == TWRC_SUCCESS ||
                          (DAT == DAT_EVENT && (C.ReturnCode == TWRC_DSEVENT || C.ReturnCode == TWRC_NOTDSEVENT));
    if (!Answered && C.Params) {
        // The text follows the condition code the status triplet reports for this call.
        TW_STATUS Status{};
        // Stands when the status query itself fails or throws, so the recorded text is then the
        // general failure one.
        uint16_t Condition = TWCC_BUMMER;
        try {
            // The entry point is called directly and not through Call: that would overwrite
            // C.ReturnCode, which must keep the failed operation's code, and a failing status
            // query would ask for its own status again. Dest is the same, so the party that
            // refused is the one that explains.
            if (C.Entry(&C.AppIdentity, Dest, DG_CONTROL, DAT_STATUS, MSG_GET, &Status) == TWRC_SUCCESS)
                Condition = Status.ConditionCode;
        } catch (...) {}
        C.Params->LastReturnCode = C.ReturnCode;
        C.Params->LastErrorText = VLTW_ConditionText(Condition);
        VLTWLog(std::string(Who) + C.Params->LastErrorText);
    }
    return C.ReturnCode == TWRC_SUCCESS;
}

// The null destination addresses the source manager itself; VLTW_DS is the counterpart for the
// opened source.
bool VLTW_Mgr(TVLTWainContext& C, uint16_t DAT, uint16_t MSG, void* Data) {
    return Call(C, nullptr, DG_CONTROL, DAT, MSG, Data, "VLTW_Mgr : ");
}

// Prepares a context before its first step. Params may be null, as in the source queries: Call
// then records no errors, and VLTW_OpenSource has no name to look for. The application's names are
// filled in for acquisitions only; the queries and the capability reading present single blanks.
void InitContext(TVLTWainContext& C, TVLTWainParams* Params, TVLTWainShared& Connection, uintptr_t Parent,
                 bool WithAppNames) {
    C.Params = Params;
    C.Connection = &Connection;
    C.Parent = Parent;
    TW_IDENTITY& A = C.AppIdentity;
    A = TW_IDENTITY{};
    A.Version.MajorNum = 1;
    A.Version.MinorNum = 0;
    A.Version.Language = TWLG_USA;
    A.Version.Country = TWCY_USA;
    A.ProtocolMajor = 1;
    A.ProtocolMinor = 9;
    // Announces control and image operations only, the two groups the steps below use.
    A.SupportedGroups = DG_CONTROL | DG_IMAGE;
    SetStr32(A.Version.Info, " ");
    SetStr32(A.Manufacturer, " ");
    SetStr32(A.ProductFamily, " ");
    SetStr32(A.ProductName, " ");
    if (WithAppNames && Params) {
        SetStr32(A.Version.Info, Params->AppVersionInfo());
        SetStr32(A.Manufacturer, Params->AppManufacturer());
        SetStr32(A.ProductFamily, Params->AppProductFamily());
        SetStr32(A.ProductName, Params->AppProductName());
    }
}

// Gives 2 for file, 1 for memory and 0 when neither is asked for; file wins when both are set.
// Minimal negotiation switches file transfer on in P itself, so the caller's parameters keep that
// setting after the call.
uint8_t TransferModeOf(TVLTWainParams& P) {
    if (P.MinimalNegotiation) P.SetFileTransfer(true);
    return P.FileTransfer() ? 2 : (P.BufferedTransfer() ? 1 : 0);
}

// --- context steps ---

bool VLTW_LoadSourceManager(TVLTWainContext& C) {
    VLTWLog("VLTW_LoadSourceManager");
    if (C.State >= 2) {
        VLTWLog("  VLTW_LoadSourceManager : already loaded");
        return true;
    }
    // The entry point is kept in the connection, not in the context. A later context on the same
    // connection finds it there and moves to state 2 without loading anything.
    TVLTWainShared& S = *C.Connection;
    if (S.Entry) {
        VLTWLog("  VLTW_LoadSourceManager : already loaded");
    } else if (gVLTWSourceManagerPath.empty()) {
        // With the linked-in manager Module stays null while Entry is set. The unloading code
        // therefore tests the two separately and calls dlclose only for a real module.
        S.Module = nullptr;
        S.Entry = &DSM_Entry;
        VLTWLog("  VLTW_LoadSourceManager : Load OK");
    } else if (access(gVLTWSourceManagerPath.c_str(), R_OK) == 0) {
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a scan.
        // RTLD_LOCAL keeps the library's symbols, its DSM_Entry among them, out of the lookup for
        // libraries loaded later.
        S.Module = dlopen(gVLTWSourceManagerPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (S.Module) {
            VLTWLog("  VLTW_LoadSourceManager : Load OK");
            S.Entry = reinterpret_cast<TDSMEntryProc>(dlsym(S.Module, "DSM_Entry"));
            // A library without the entry point is closed again, so Module and Entry are both null
            // and the next attempt starts anew. The same holds for an unreadable path: the
            // linked-in manager does not step in for it.
            if (!S.Entry) {
                dlclose(S.Module);
                S.Module = nullptr;
            }
        }
    }
    C.ManagerModule = S.Module;
    C.Entry = S.Entry;
    if (C.Entry) C.State = 2;
    Step("VLTW_LoadSourceManager", C.Entry != nullptr);
    return C.Entry != nullptr;
}

// The context goes back to state 1 in either case. Without Really the connection keeps the library
// and entry point, so the next context starts quickly; with Really both are dropped and the next
// context has to load again.
void VLTW_UnloadSourceManager(TVLTWainContext& C, bool Really) {
    VLTWLog("VLTW_UnloadSourceManager");
    TVLTWainShared& S = *C.Connection;
    if (Really && (S.Module || S.Entry)) {
        if (S.Module) dlclose(S.Module);
        S.Module = nullptr;
        S.Entry = nullptr;
        VLTWLog("  VLTW_UnloadSourceManager : Unload OK");
    } else if (C.State == 2) {
        VLTWLog("  VLTW_UnloadSourceManager not Unloaded, for future uses");
    }
    C.ManagerModule = nullptr;
    C.Entry = nullptr;
    C.State = 1;
}

// Gives one number per connection, reused by later contexts until DestroyProxyWindow is called
// with Really. Modeless acquisitions do not come here: VLTWAINAcquireOpen draws a number of its
// own.
uintptr_t CreateProxyWindow(TVLTWainContext& C) {
    TVLTWainShared& S = *C.Connection;
    if (S.ProxyWindow) {
        VLTWLog("  CreateProxyWindow : already created");
    } else {
        S.ProxyWindow = NextProxyWindow++;
        VLTWLog("  CreateProxyWindow : created");
    }
    return S.ProxyWindow;
}

void DestroyProxyWindow(TVLTWainContext& C, bool Really) {
    if (Really) {
        C.Connection->ProxyWindow = 0;
        VLTWLog("  DestroyProxyWindow : destroyed");
    } else {
        VLTWLog("  DestroyProxyWindow : not destroyed, for future uses");
    }
}

bool VLTW_OpenSourceManager(TVLTWainContext& C, uintptr_t Window) {
    VLTWLog("VLTW_OpenSourceManager");
    // Remembered because the closing call must name the same parent, and CloseAcquisition has
    // nothing else to take it from. On failure the state stays at 2, so there is no manager to
    // close.
    C.ManagerParent = Window;
    const bool Ok = VLTW_Mgr(C, DAT_PARENT, MSG_OPENDSM, &Window);
    if (Ok) C.State = 3;
    Step("VLTW_OpenSourceManager", Ok);
    return Ok;
}

// Drops the source's waiting messages: the acquisition is ending. A transfer the source announced
// is not started but left pending (state 6), for the close to reset; a close request needs no
// answer. The messages of other acquisitions are put back for them, in their order.
void VLTW_EmptyMessageQueue(TVLTWainContext& C) {
    // Foreign messages are gathered first and put back after the loop. Putting each one back at
    // once would make the loop fetch it again forever.
    std::vector<TTwainMessage> Others;
    TTwainMessage M;
    while (GetSourceMessage(M, 0)) {
        if (M.Msg == WM_QUIT) {
            Others.push_back(M);
            break;
        }
        // Below state 5 the source is not enabled and may not be asked about events, so every
        // message counts as foreign and returns to the queue.
        if (C.State < 5) {
            Others.push_back(M);
            continue;
        }
        TW_EVENT Event{&M, MSG_NULL};
        VLTW_DS(C, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &Event);
        if (C.ReturnCode != TWRC_DSEVENT) {
            Others.push_back(M);
            continue;
        }
        VLTWLog("VLTW_EmptyMessageQueue : dropped event.msg=$" + Hex4(Event.TWMessage));
        if (Event.TWMessage == MSG_XFERREADY && C.State == 5) C.State = 6;
    }
    // Goes from last to first because each reposted message has to land ahead of those still
    // waiting. Taken as A, B, C they are put back as C, B, A and are read again as A, B, C.
    for (auto It = Others.rbegin(); It != Others.rend(); ++It) RepostSourceMessage(*It);
}

// The close is sent only from state 3. At state 2 or lower there is nothing to close and the
// result is true; a source still open at state 4 or above makes it false.
bool VLTW_CloseSourceManager(TVLTWainContext& C, uintptr_t Window) {
    VLTWLog("VLTW_CloseSourceManager");
    VLTW_EmptyMessageQueue(C);
    if (C.State == 3 && VLTW_Mgr(C, DAT_PARENT, MSG_CLOSEDSM, &Window)) C.State = 2;
    Step("VLTW_CloseSourceManager", C.State <= 2);
    return C.State <= 2;
}

bool VLTW_OpenSource(TVLTWainContext& C) {
    VLTWLog("VLTW_OpenSource");
    if (C.State != 3) {
        VLTWLog("  VLTW_OpenSource : already loaded");
        return false;
    }
    // With no name, or a name the manager does not list, SourceIdentity stays blank, and
    // MSG_OPENDS with a blank identity opens the default source. A chosen scanner that has gone
    // therefore leads to the default one, not to a failure here.
    const std::string Name = C.Params ? C.Params->GetSourceName(C.Params->SelectedSource()) : std::string();
    C.SourceIdentity = TW_IDENTITY{};
    if (!Name.empty()) {
        TW_IDENTITY Id{};
        bool Found = false;
        // Id is blanked before each MSG_GETNEXT so nothing of the previous source remains in it.
        // The whole identity is kept on a match, not just the name, because the manager recognises
        // the source by it.
        for (bool Ok = VLTW_Mgr(C, DAT_IDENTITY, MSG_GETFIRST, &Id); Ok;
             Id = TW_IDENTITY{}, Ok = VLTW_Mgr(C, DAT_IDENTITY, MSG_GETNEXT, &Id)) {
            if (Str32(Id.ProductName) == Name) {
                Found = true;
                break;
            }
        }
        if (Found) C.SourceIdentity = Id;
    }
    // The manager completes SourceIdentity while opening, and VLTW_DS uses that record as the
    // destination of each later call. It must stay unchanged until MSG_CLOSEDS.
    const bool Ok = VLTW_Mgr(C, DAT_IDENTITY, MSG_OPENDS, &C.SourceIdentity);
    if (Ok) C.State = 4;
    Step("VLTW_OpenSource", Ok);
    return Ok;
}

bool VLTW_EnableSource(TVLTWainContext& C, uintptr_t Window) {
    VLTWLog("VLTW_EnableSource");
    if (C.State != 4) {
        VLTWLog("  VLTW_EnableSource : already enabled");
        return false;
    }
    // The protocol's true is written with all 16 bits set, which the log line below shows as -1.
    C.UserInterface.ShowUI = C.NoDialog ? 0 : 0xFFFF;
    C.UserInterface.ModalUI = C.Modal ? 0xFFFF : 0;
    // Our windows are numbers; the record carries the number in its handle field.
    C.UserInterface.hParent = reinterpret_cast<TW_HANDLE>(Window);  // NOLINT(performance-no-int-to-ptr)
    // The user works with the source alone while it is enabled.
    if (OnAcquireHostThread() && AcquireHost().DisableTaskWindows)
        C.DisabledWindows = AcquireHost().DisableTaskWindows();
    VLTWLog("  VLTW_EnableSource : ShowUI=" + std::to_string(int16_t(C.UserInterface.ShowUI)) +
            " hParent=" + std::to_string(Window) + " ModalUI=" + std::to_string(int16_t(C.UserInterface.ModalUI)));
    VLTW_DS(C, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &C.UserInterface);
    // The code is tested instead of the call's result because TWRC_CHECKSTATUS also means enabled:
    // a source that cannot hide its dialog answers so when ShowUI is 0. Only failure and cancel
    // leave the state at 4.
    const bool Ok = C.ReturnCode != TWRC_FAILURE && C.ReturnCode != TWRC_CANCEL;
    if (Ok) C.State = 5;
    Step("VLTW_EnableSource", Ok);
    return Ok;
}

bool VLTW_CloseSource(TVLTWainContext& C) {
    VLTWLog("VLTW_CloseSource");
    C.Stop = true;
    // Steps down the protocol one state at a time: 7 or 6 to 5 by dropping the pages, 5 to 4 by
    // disabling, 4 to 3 by closing. Each step checks the state it needs, so the function can be
    // called from any state.
    if (C.State >= 6) VLTW_AbortAllPendingXfers(C);
    if (C.State == 5) VLTW_DisableSource(C);
    // A source that no longer answers is closed all the same: the manager drops it.
    if (C.State > 4) C.State = 4;
    C.DisabledWindows.reset();  // also after an enabling the source refused
    // If the manager refuses to close the source, the state stays at 4 and the result is false;
    // VLTW_CloseSourceManager then sends no close either, since it acts from state 3 only.
    if (C.State == 4 && VLTW_Mgr(C, DAT_IDENTITY, MSG_CLOSEDS, &C.SourceIdentity)) C.State = 3;
    Step("VLTW_CloseSource", C.State <= 3);
    return C.State <= 3;
}

// --- capability primitives ---

struct TContainer {
    // Owns the container handle, whoever allocated it: the source's answer to a MSG_GET or the
    // block Send passes to a MSG_SET. The destructor frees it on every way out. Do not copy a
    // TContainer that holds a handle, or the block would be freed twice.
    TW_CAPABILITY Cap{};
    ~TContainer() { TWGlobalFree(Cap.hContainer); }
    const uint8_t* Data() const { return static_cast<const uint8_t*>(TWGlobalLock(Cap.hContainer)); }
    size_t Size() const { return TWGlobalSize(Cap.hContainer); }
};

bool GetCapability(TVLTWainContext& C, uint16_t Cap, TContainer& Out) {
    Out.Cap.Cap = Cap;
    // Leaves the choice of container to the source, so the caller must look at ConType in the
    // answer before reading the data.
    Out.Cap.ConType = TWON_DONTCARE16;
    Out.Cap.hContainer = nullptr;
    VLTWLog("GetCapability : $" + Hex4(Cap));
    return VLTW_DS(C, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &Out.Cap);
}

// Reads one item of a container. P need not be aligned, since the items of a one-value container
// start 2 bytes in, hence the memcpy. A double holds every 32-bit integer exactly, so one return
// type serves all the numeric types; an unhandled type gives 0.
double ItemAsDouble(const uint8_t* P, uint16_t Type) {
    switch (Type) {
        case TWTY_FIX32: {
            TW_FIX32 F;
            std::memcpy(&F, P, 4);
            return FromFix32(F);
        }
        case TWTY_INT8: return int8_t(*P);
        case TWTY_UINT8: return *P;
        case TWTY_INT16: {
            int16_t V;
            std::memcpy(&V, P, 2);
            return V;
        }
        case TWTY_UINT16:
        case TWTY_BOOL: {
            uint16_t V;
            std::memcpy(&V, P, 2);
            return V;
        }
        case TWTY_INT32: {
            int32_t V;
            std::memcpy(&V, P, 4);
            return V;
        }
        case TWTY_UINT32: {
            uint32_t V;
            std::memcpy(&V, P, 4);
            return V;
        }
        default: return 0;
    }
}

// Fills List from the source's container; false for a failed read or an unknown container.
template <typename T>
bool GetList(TVLTWainContext& C, TVLNumberList<T>& List, uint16_t Cap, bool Resolution) {
    // Cleared before the read, so after a failure the caller has an empty list and not the
    // previous source's values.
    List.Clear();
    TContainer K;
    if (!GetCapability(C, Cap, K)) return false;
    const uint8_t* P = K.Data();
    const size_t Size = K.Size();
    if (!P || Size < 2) return false;
    // All four container kinds begin with the 16-bit item type, so it can be read before the kind
    // is known.
    uint16_t Type;
    std::memcpy(&Type, P, 2);
    const uint32_t IS = ItemSize(Type);
    // Only items of 1 to 4 bytes are numbers here; strings and frames are turned away.
    if (IS == 0 || IS > 4) return false;
    auto Item = [&](size_t At) { return T(ItemAsDouble(P + At, Type)); };
    switch (K.Cap.ConType) {
        case TWON_ARRAY: {
            if (Size < TW_ARRAY_HEADER) return false;
            uint32_t N;
            std::memcpy(&N, P + 2, 4);
            // The product is taken in 64 bits. With N = 0x80000000 and 4-byte items a 32-bit
            // product would wrap to 0 and pass, and the loop would run far beyond the block. The
            // header check above keeps the subtraction from going below zero.
            if (uint64_t(N) * IS > Size - TW_ARRAY_HEADER) return false;
            List.SetCount(int32_t(N));
            for (uint32_t i = 0; i < N; ++i) List.SetItem(int32_t(i), Item(TW_ARRAY_HEADER + size_t(i) * IS));
            return true;
        }
        case TWON_ENUMERATION: {
            if (Size < TW_ENUMERATION_HEADER) return false;
            const auto* E = reinterpret_cast<const TW_ENUMERATION*>(P);
            const uint32_t N = E->NumItems;
            if (uint64_t(N) * IS > Size - TW_ENUMERATION_HEADER) return false;
            for (uint32_t i = 0; i < N; ++i) List.Add(Item(TW_ENUMERATION_HEADER + size_t(i) * IS));
            // An index outside the items sets no current value; the items themselves are kept.
            if (E->CurrentIndex < N) List.SetCurrentValue(List.GetItem(int32_t(E->CurrentIndex)));
            return true;
        }
        case TWON_ONEVALUE: {
            if (Size < 2 + IS) return false;
            T V = Item(2);
            // A negative resolution is replaced by 300: -1 becomes 300, while 0 and 200 stay. Only
            // the callers reading resolutions pass true, and integer lists skip this branch
            // altogether.
            if constexpr (std::is_same_v<T, double>)
                if (Resolution && !(V >= 0)) V = 300.0;
            List.Add(V);
            List.SetCurrentValue(V);
            return true;
        }
        case TWON_RANGE: {
            if (Size < sizeof(TW_RANGE)) return false;
            const auto* R = reinterpret_cast<const TW_RANGE*>(P);
            uint8_t B[4];
            // Range fields are 32 bits wide whatever the item type, with the value in the low
            // bytes. A 16-bit 150 is stored as 96 00 00 00, and reading its first two bytes as
            // TWTY_UINT16 gives 150 again. The list receives limits, step and current value, but
            // no items.
            auto Field = [&](uint32_t V) {
                std::memcpy(B, &V, 4);
                return T(ItemAsDouble(B, Type));
            };
            List.SetRangeMin(Field(R->MinValue));
            List.SetRangeMax(Field(R->MaxValue));
            List.SetRangeStep(Field(R->StepSize));
            List.SetCurrentValue(Field(R->CurrentValue));
            return true;
        }
        default: return false;
    }
}

// The item of a one-value container as raw bytes (up to 4) and its type.
bool GetOneValue(TVLTWainContext& C, uint16_t Cap, uint16_t& Type, uint8_t (&Item)[4]) {
    TContainer K;
    // An answer in another container counts as no value, even if it has a current one; the callers
    // then use their fallback.
    if (!GetCapability(C, Cap, K) || K.Cap.ConType != TWON_ONEVALUE) return false;
    const uint8_t* P = K.Data();
    if (!P || K.Size() < 2) return false;
    std::memcpy(&Type, P, 2);
    const uint32_t IS = ItemSize(Type);
    if (IS == 0 || IS > 4 || K.Size() < 2 + IS) return false;
    std::memset(Item, 0, 4);
    std::memcpy(Item, P + 2, IS);
    return true;
}

// Value is written on success only. The callers rely on the false result to put in their own
// default, and GetOneBool and GetOneInt are built on the same rule. The integer form drops any
// fraction.
bool GetOneDouble(TVLTWainContext& C, uint16_t Cap, double& Value) {
    uint16_t Type;
    uint8_t Item[4];
    if (!GetOneValue(C, Cap, Type, Item)) return false;
    Value = ItemAsDouble(Item, Type);
    return true;
}

bool GetOneBool(TVLTWainContext& C, uint16_t Cap, bool& Value) {
    double V;
    if (!GetOneDouble(C, Cap, V)) return false;
    Value = V != 0;
    return true;
}

bool GetOneInt(TVLTWainContext& C, uint16_t Cap, int32_t& Value) {
    double V;
    if (!GetOneDouble(C, Cap, V)) return false;
    Value = int32_t(V);
    return true;
}

// Takes ownership of H: K frees it whether or not the source accepts the setting. A null H, from a
// container that could not be made, returns false without a call.
bool Send(TVLTWainContext& C, uint16_t Cap, uint16_t ConType, TW_HANDLE H) {
    TContainer K;
    K.Cap = TW_CAPABILITY{Cap, ConType, H};
    return H && VLTW_DS(C, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &K.Cap);
}

template <typename T>
bool SetListCapability(TVLTWainContext& C, TVLNumberList<T>& List, uint16_t Cap) {
    {
        // Reading first shows whether the source knows the capability at all; if not, nothing is
        // set. The inner block frees the answer before the new containers are made.
        TContainer K;
        if (!GetCapability(C, Cap, K)) return false;
    }
    const bool Fix = std::is_same_v<T, double>;
    const uint16_t Type = Fix ? TWTY_FIX32 : TWTY_UINT16;
    // Resolutions, tones and scalings travel as 16.16 fixed-point numbers, integer lists as
    // unsigned 16-bit values, so an integer above 65535 loses its upper bits.
    auto Bits = [&](T V) { return Fix ? Fix32Bits(ToFix32(double(V))) : TW_UINT32(uint16_t(V)); };
    bool Result = true;
    // Only the parts marked as changed are sent, in the order items, current value, range. With
    // nothing marked the result is true once the read above has worked, which makes the call a
    // test of whether the capability exists.
    const TVLListChanges Changed = List.Changed();
    if (Changed.Contains(vllItems)) {
        std::vector<TW_UINT32> Items(size_t(List.Count()));
        for (int32_t i = 0; i < List.Count(); ++i) Items[size_t(i)] = Bits(List.GetItem(i));
        const int32_t Current = List.IndexOf(List.CurrentValue());
        Result = Send(C, Cap, TWON_ENUMERATION, MakeEnumeration(Type, Items, TW_UINT32(Current), 0));
    }
    if (Changed.Contains(vllCurrentValue))
        Result = Send(C, Cap, TWON_ONEVALUE, MakeOneValue(Type, Bits(List.CurrentValue())));
    if (Fix && Changed.Contains(vllRange))
        Result = Send(C, Cap, TWON_RANGE,
                      MakeRange(Type, Bits(List.RangeMin()), Bits(List.RangeMax()), Bits(List.RangeStep()), 0,
                                Bits(List.CurrentValue())));
    return Result;
}

bool SetOneUINT16Capability(TVLTWainContext& C, uint16_t Cap, uint16_t Value) {
    {
        TContainer K;
        if (!GetCapability(C, Cap, K)) return false;
    }
    return Send(C, Cap, TWON_ONEVALUE, MakeOneValue(TWTY_UINT16, Value));
}

bool SetOnBoolCapability(TVLTWainContext& C, uint16_t Cap, bool Value) {
    {
        TContainer K;
        if (!GetCapability(C, Cap, K)) return false;
    }
    return Send(C, Cap, TWON_ONEVALUE, MakeOneValue(TWTY_BOOL, Value ? 1 : 0));
}

bool GetAcquireFrame(TVLTWainContext& C, TVLTWSourceCaps& Caps) {
    TW_IMAGELAYOUT L{};
    const bool Ok = VLTW_DS(C, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &L);
    // The four values are left, top, right and bottom. A failed read leaves the frame in Caps as
    // it was.
    if (Ok) {
        Caps.AcquireFrame[0] = FromFix32(L.Frame.Left);
        Caps.AcquireFrame[1] = FromFix32(L.Frame.Top);
        Caps.AcquireFrame[2] = FromFix32(L.Frame.Right);
        Caps.AcquireFrame[3] = FromFix32(L.Frame.Bottom);
    }
    VLTWLog(Ok ? "  GetAcquireFrame : ok" : "  GetAcquireFrame : FAILED!");
    return Ok;
}

bool SetAcquireFrame(TVLTWainContext& C, const TVLTWSourceCaps& Caps) {
    TW_IMAGELAYOUT L{};
    L.Frame.Left = ToFix32(Caps.AcquireFrame[0]);
    L.Frame.Top = ToFix32(Caps.AcquireFrame[1]);
    L.Frame.Right = ToFix32(Caps.AcquireFrame[2]);
    L.Frame.Bottom = ToFix32(Caps.AcquireFrame[3]);
    return VLTW_DS(C, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &L);
}

void SetLog(const char* What, bool Ok) {
    VLTWLog(std::string("  VLTW_SetCapabilities : ") + What + (Ok ? "" : " FAILED"));
}

void UnitsToInches(TVLTWainContext& C) {
    TVLIntegerList Units;
    // The source is written to only when it reports another unit. The change marks are set to the
    // current value alone; otherwise the unit list just read might be sent back along with it.
    if (GetList(C, Units, ICAP_UNITS, false) && Units.CurrentValue() != TWUN_INCHES) {
        Units.SetCurrentValue(TWUN_INCHES);
        Units.SetChanged(TVLListChanges{vllCurrentValue});
        SetLog("ICAP_UNITS", SetListCapability(C, Units, ICAP_UNITS));
    }
}

bool VLTW_SetCapabilities(TVLTWainContext& C) {
    VLTWLog("VLTW_SetCapabilities");
    TVLTWainParams& P = *C.Params;
    TVLTWSourceCaps& K = P.Caps();
    // Minimal negotiation sends the source nothing at all and settles on file transfer, matching
    // what TransferModeOf has put into the parameters.
    if (P.MinimalNegotiation) {
        C.TransferMode = 2;
        return true;
    }
    // Comes first because resolutions and the acquisition frame are read by the source in its
    // current unit. What it refuses from here on is logged and does not stop the negotiation: the
    // function returns true in any case.
    UnitsToInches(C);
    // Pixel flavour: black is 0 unless the source insists otherwise.
    SetLog("ICAP_PIXELFLAVOR", SetOneUINT16Capability(C, ICAP_PIXELFLAVOR, TWPF_CHOCOLATE));
    {
        // Reads back what the source really uses, as it may have refused the request above.
        // TWPF_VANILLA means 0 is white, and VLTW_Acquire then negates a 1-bit page.
        TVLIntegerList Flavor;
        C.Invert1Bit = GetList(C, Flavor, ICAP_PIXELFLAVOR, false) && Flavor.CurrentValue() == TWPF_VANILLA;
    }
    if (K.UndefinedImageSize) SetLog("ICAP_UNDEFINEDIMAGESIZE", SetOnBoolCapability(C, ICAP_UNDEFINEDIMAGESIZE, true));
    const std::pair<TVLDoubleList*, uint16_t> Tones[] = {{&K.Contrast, ICAP_CONTRAST},
                                                         {&K.Brightness, ICAP_BRIGHTNESS},
                                                         {&K.Threshold, ICAP_THRESHOLD},
                                                         {&K.Rotation, ICAP_ROTATION}};
    const char* ToneNames[] = {"ICAP_CONTRAST", "ICAP_BRIGHTNESS", "ICAP_THRESHOLD", "ICAP_ROTATION"};
    for (int i = 0; i < 4; ++i)
        if (!Tones[i].first->Changed().Empty())
            SetLog(ToneNames[i], SetListCapability(C, *Tones[i].first, Tones[i].second));
    // Types beyond RGB are reduced to RGB: a palette choice, 3, becomes 2. The pixel type precedes
    // the bit depth because the depths a source offers depend on the pixel type in force.
    if (K.PixelType.CurrentValue() > TWPT_RGB) K.PixelType.SetCurrentValue(TWPT_RGB);
    const bool PixelTypeOk = SetListCapability(C, K.PixelType, ICAP_PIXELTYPE);
    SetLog("ICAP_PIXELTYPE", PixelTypeOk);
    if (!K.BitDepth.Changed().Empty()) SetLog("ICAP_BITDEPTH", SetListCapability(C, K.BitDepth, ICAP_BITDEPTH));
    const std::pair<TVLDoubleList*, uint16_t> Sizes[] = {{&K.XResolution, ICAP_XRESOLUTION},
                                                         {&K.YResolution, ICAP_YRESOLUTION},
                                                         {&K.XScaling, ICAP_XSCALING},
                                                         {&K.YScaling, ICAP_YSCALING}};
    const char* SizeNames[] = {"ICAP_XRESOLUTION", "ICAP_YRESOLUTION", "ICAP_XSCALING", "ICAP_YSCALING"};
    for (int i = 0; i < 4; ++i)
        if (!Sizes[i].first->Changed().Empty())
            SetLog(SizeNames[i], SetListCapability(C, *Sizes[i].first, Sizes[i].second));
    // Tells whether pixels will arrive with their colours interleaved. It starts from the pixel
    // type's result, and only an RGB source that reports separate planes is asked to change; its
    // answer then decides. A source without ICAP_PLANARCHUNKY keeps the starting value.
    bool Chunky = PixelTypeOk;
    {
        TVLIntegerList Planar, Type;
        if (GetList(C, Planar, ICAP_PLANARCHUNKY, false) && Planar.CurrentValue() != TWPC_CHUNKY && PixelTypeOk &&
            GetList(C, Type, ICAP_PIXELTYPE, false) && Type.CurrentValue() == TWPT_RGB) {
            Chunky = SetOneUINT16Capability(C, ICAP_PLANARCHUNKY, TWPC_CHUNKY);
            SetLog("TWPC_CHUNKY - ICAP_PLANARCHUNKY", Chunky);
        }
    }
    // Memory transfer needs four things in turn: interleaved pixels, TWSX_MEMORY among the offered
    // mechanisms, an accepted setting, and a second read that confirms it. If one is missing the
    // mode falls back to 0. File mode has no such fallback.
    if (C.TransferMode == 1) {
        TVLIntegerList Mech;
        bool Memory = false;
        if (Chunky && GetList(C, Mech, ICAP_XFERMECH, false) && Mech.IndexOf(TWSX_MEMORY) >= 0 &&
            SetOneUINT16Capability(C, ICAP_XFERMECH, TWSX_MEMORY)) {
            Memory = GetList(C, Mech, ICAP_XFERMECH, false) && Mech.CurrentValue() == TWSX_MEMORY;
        }
        SetLog("TWSX_MEMORY - ICAP_XFERMECH", Memory);
        if (!Memory) C.TransferMode = 0;
    } else if (C.TransferMode == 2) {
        // The source must be in file mode for the file transfer to succeed.
        SetLog("TWSX_FILE - ICAP_XFERMECH", SetOneUINT16Capability(C, ICAP_XFERMECH, TWSX_FILE));
    }
    // Sent whether true or false, so the feeder can also be switched off. It precedes
    // CAP_AUTOFEED, which makes sense to a source only with the feeder enabled.
    SetLog("CAP_FEEDERENABLED", SetOnBoolCapability(C, CAP_FEEDERENABLED, K.FeederEnabled));
    const std::pair<bool, uint16_t> Autos[] = {{K.AutoFeed, CAP_AUTOFEED},
                                               {K.AutoDeskew, ICAP_AUTOMATICDESKEW},
                                               {K.AutoBorderDetection, ICAP_AUTOMATICBORDERDETECTION},
                                               {K.AutoBright, ICAP_AUTOBRIGHT},
                                               {K.AutoRotate, ICAP_AUTOMATICROTATE}};
    const char* AutoNames[] = {"CAP_AUTOFEED", "ICAP_AUTOMATICDESKEW", "ICAP_AUTOMATICBORDERDETECTION",
                               "ICAP_AUTOBRIGHT", "ICAP_AUTOMATICROTATE"};
    // These are only ever switched on. A false field sends nothing and leaves the source's own
    // setting in force.
    for (int i = 0; i < 5; ++i)
        if (Autos[i].first) SetLog(AutoNames[i], SetOnBoolCapability(C, Autos[i].second, true));
    // The enum lies one above the protocol's numbers because vltwUndefined takes the place below
    // them. VLTW_GetCapabilities adds the 1 that is taken off here, so the protocol's 2 is kept as
    // 3 and sent as 2.
    if (K.Filter != vltwUndefined)
        SetLog("ICAP_FILTER", SetOneUINT16Capability(C, ICAP_FILTER, uint16_t(K.Filter - 1)));
    if (!K.StandardSize.Changed().Empty())
        SetLog("ICAP_SUPPORTEDSIZES", SetListCapability(C, K.StandardSize, ICAP_SUPPORTEDSIZES));
    if (!K.Orientation.Changed().Empty())
        SetLog("ICAP_ORIENTATION", SetListCapability(C, K.Orientation, ICAP_ORIENTATION));
    SetLog("CAP_INDICATORS", SetOnBoolCapability(C, CAP_INDICATORS, K.Indicators));
    SetLog("CAP_DUPLEXENABLED", SetOnBoolCapability(C, CAP_DUPLEXENABLED, K.DuplexEnabled));
    if (K.AcquireFrameEnabled) SetLog("SETACQUIREFRAME", SetAcquireFrame(C, K));
    VLTWLog("  VLTW_SetCapabilities : end");
    return true;
}

// Feeds source messages to VLTW_MessageHook until the state drops to 4 or below, Done or Stop is
// set, a quit message comes or the caller aborts. It does not close anything: the source may still
// be in state 5, 6 or 7 on return, and VLTW_Acquire brings it down.
void VLTW_ModalEventLoop(TVLTWainContext& C) {
    C.Stop = false;
    // On the GUI thread the wait runs the GUI's events: the host's windows paint, its timers run.
    const TAcquireHost& H = AcquireHost();
    const bool Pump = OnAcquireHostThread() && H.ProcessEvents;
    // The destructor lowers the count even when a message handler throws. A count left above zero
    // would stop DispatchOpenAcquisitions for good.
    struct TRunning {
        TRunning() { ++ModalLoops; }
        ~TRunning() { --ModalLoops; }
    } Running;
    while (C.State > 4 && !C.Done && !C.Stop) {
        TTwainMessage M;
        // With a GUI the queue is only looked at and the waiting is done in ProcessEvents below;
        // without one the queue itself waits. Either way an idle loop returns to the abort test
        // after a wait of 100.
        if (!GetSourceMessage(M, Pump ? 0 : 100)) {
            // Waiting for the source; a caller that gave up ends the wait.
            if (C.Progress && C.Progress->Aborted()) {
                VLTW_NoteStop(C);
                break;
            }
            if (Pump) {
                // An exception from a GUI handler is swallowed so the loop goes on; leaving here
                // would skip the disabling and closing of the source.
                try {
                    H.ProcessEvents(100);
                } catch (...) {}
            }
            continue;
        }
        if (M.Msg == WM_QUIT) break;
        VLTWLog("VLTW_ModalEventLoop : event.msg=$" + Hex4(M.Msg));
        VLTW_MessageHook(C, M);
    }
    C.Stop = false;
}

// The manager is loaded and opened with the proxy window; false (with everything undone) otherwise.
bool OpenManager(TVLTWainContext& C, uintptr_t& Window) {
    Window = CreateProxyWindow(C);
    if (!VLTW_LoadSourceManager(C)) {
        // Undone refers to the context. The window number, and the library if it was loaded,
        // remain in the connection for the next attempt.
        DestroyProxyWindow(C, false);
        return false;
    }
    if (!VLTW_OpenSourceManager(C, Window)) {
        VLTW_UnloadSourceManager(C, false);
        DestroyProxyWindow(C, false);
        return false;
    }
    return true;
}

// Reverses OpenManager but leaves the library and window number with the connection, so a run of
// queries loads the manager once. VLTW_FreeResources lets go of them.
void CloseManager(TVLTWainContext& C, uintptr_t Window) {
    VLTW_CloseSourceManager(C, Window);
    VLTW_UnloadSourceManager(C, false);
    DestroyProxyWindow(C, false);
}

}  // namespace

std::string VLTW_ConditionText(int32_t Code) {
    static const char* const Reported =
        "Source or Source Manager reported an error to the user and handled the error; no application action "
        "required.";
    static const char* const BadCap =
        "Capability not supported by Source or operation (get,set) is not supported on capability, or capability "
        "had dependencies on other capabilities and cannot be operated upon at this time";
    static const char* const Feeder = "Transfer failed because of a feeder error";
    static const char* const Texts[] = {
        "Operation worked.",
        "General failure. Unload Source immediately.",
        "Not enough memory to complete operation.",
        "Source Manager unable to find the specified Source.",
        "Source is connected to maximum supported number of applications.",
        Reported,
        BadCap,
        nullptr,
        nullptr,
        "Unrecognized operation triplet.",
        "Data parameter out of supported range.",
        "Illegal operation for current Source Manager Source state.",
        "Unknown destination in DSM_Entry.",
        "Capability not supported by Source.",
        "Operation not supported on capability.",
        "Capability has dependencies on other capabilities and cannot be operated upon at this time.",
        "File System operation is denied (file is protected).",
        "Operation failed because file already exists.",
        "File not found.",
        "Operation failed because directory is not empty.",
        Feeder,
        Feeder,
    };
    // The position in Texts is the condition code, so entries must not be moved: code 11 gives the
    // illegal operation text. The null entries at 7 and 8 keep the later codes in place, and those
    // two, like codes outside the table, read "Unknown Condition 7" and so on.
    if (Code >= 0 && Code < int32_t(std::size(Texts)) && Texts[Code]) return Texts[Code];
    return "Unknown Condition " + std::to_string(Code);
}

// Requires the identity that VLTW_OpenSource filled in. As with Call, false can also be a plain
// answer such as TWRC_DSEVENT, so look at C.ReturnCode where that matters.
bool VLTW_DS(TVLTWainContext& C, uint32_t DG, uint16_t DAT, uint16_t MSG, void* Data) {
    return Call(C, &C.SourceIdentity, DG, DAT, MSG, Data, "VLTW_DS : ");
}

// Sends the disable only from state 5; from 6 or 7 the pages must first be dropped by
// VLTW_AbortAllPendingXfers. At state 4 or below it sends nothing and returns true, so calling it
// twice does no harm. The application's windows are released even when the source refuses.
bool VLTW_DisableSource(TVLTWainContext& C) {
    VLTWLog("VLTW_DisableSource");
    C.Stop = true;
    if (C.State == 5 && VLTW_DS(C, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &C.UserInterface)) C.State = 4;
    C.DisabledWindows.reset();
    VLTW_EmptyMessageQueue(C);
    Step("VLTW_DisableSource", C.State <= 4);
    return C.State <= 4;
}

bool VLTW_AbortAllPendingXfers(TVLTWainContext& C) {
    VLTWLog("VLTW_AbortAllPendingXfers");
    C.Stop = true;
    // Ending the current page tells how many remain. With two left, Count is 2, the state becomes
    // 6 and the reset below discards them; after the last page Count is 0, the state goes straight
    // to 5 and no reset is sent.
    if (C.State == 7 && VLTW_DS(C, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &C.PendingXfers))
        C.State = C.PendingXfers.Count != 0 ? 6 : 5;
    if (C.State == 6 && VLTW_DS(C, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &C.PendingXfers)) C.State = 5;
    VLTW_EmptyMessageQueue(C);
    Step("VLTW_AbortAllPendingXfers", C.State <= 5);
    return C.State <= 5;
}

// Offers one message to the source and acts on what the source makes of it; this is where
// transfers start. The result tells whether the source took the message. Modal loops and
// TVLProxyWin::WndProc both come through here, and below state 5 the source is not asked.
bool VLTW_MessageHook(TVLTWainContext& C, TTwainMessage& Message) {
    if (C.State < 5) return false;
    VLTWLog("VLTW_MessageHook : state>=5");
    TW_EVENT Event{&Message, MSG_NULL};
    VLTW_DS(C, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &Event);
    VLTWLog("VLTW_MessageHook : event.msg=$" + Hex4(Event.TWMessage));
    // Saved before the switch, because the transfers and the disabling below make further calls
    // that overwrite C.ReturnCode.
    const bool Consumed = C.ReturnCode == TWRC_DSEVENT;
    switch (Event.TWMessage) {
        case MSG_XFERREADY:
            if (C.Abandoned || C.Ending) {
                // The host ended the acquisition: the announced pages are not transferred.
                if (C.State == 5) C.State = 6;
                VLTW_AbortAllPendingXfers(C);
            } else if (!C.InTransfer) {
                // The transfer can run GUI events that bring another message here. While this flag
                // is set, a second MSG_XFERREADY starts nothing, DispatchOpenAcquisitions holds
                // back, and a close by the host is put off.
                C.InTransfer = true;
                C.State = 6;
                if (C.Multi)
                    VLTW_XferReadyMulti(C);
                else
                    VLTW_XferReady(C);
                C.InTransfer = false;
                // Disabling waits until the transfer functions have returned, since it is only
                // possible from state 5.
                if (C.DisableAfterTransfer) VLTW_DisableSource(C);
            }
            VLTWLog("  VLTW_MessageHook : processed MSG_XFERREADY");
            break;
        case MSG_CLOSEDSREQ:
            VLTWLog("  VLTW_MessageHook : processed MSG_CLOSEDSREQ");
            VLTW_DisableSource(C);
            // A modal acquisition needs no flag, as the disabling above ends its loop. For a
            // modeless one the flag lets the dispatcher tell the host later. ProxyWindow is null
            // once the host has let go.
            if (!C.Modal && C.ProxyWindow) C.ProxyWindow->FCloseRequested = true;
            break;
        case MSG_NULL: VLTWLog("  VLTW_MessageHook : MSG_NULL"); break;
        default: break;
    }
    if (C.Modal) VLTWLog("VLTW_MessageHook : end");
    return Consumed;
}

// Lets the user pick a source. If the manager cannot be opened, Name keeps its old value; when the
// choice is cancelled or fails it becomes empty. No Params are given to the context, so no error
// text is left anywhere.
bool VLTW_SelectImageSource(std::string& Name, TVLTWainShared& Connection, uintptr_t Parent) {
    TVLTWainContext C;
    InitContext(C, nullptr, Connection, Parent, false);
    uintptr_t Window;
    if (!OpenManager(C, Window)) return false;
    TW_IDENTITY Id{};
    const bool Ok = VLTW_Mgr(C, DAT_IDENTITY, MSG_USERSELECT, &Id);
    Name = Ok ? Str32(Id.ProductName) : std::string();
    CloseManager(C, Window);
    return Ok;
}

// Lists the sources the manager knows; an empty list also results when the manager cannot be
// opened. Entries without a product name are left out, because VLTW_OpenSource would take an empty
// name as a request for the default source.
void VLTW_GetSourceList(std::vector<TW_IDENTITY>& List, TVLTWainShared& Connection, uintptr_t Parent) {
    List.clear();
    TVLTWainContext C;
    InitContext(C, nullptr, Connection, Parent, false);
    uintptr_t Window;
    if (!OpenManager(C, Window)) return;
    TW_IDENTITY Id{};
    for (bool Ok = VLTW_Mgr(C, DAT_IDENTITY, MSG_GETFIRST, &Id); Ok;
         Id = TW_IDENTITY{}, Ok = VLTW_Mgr(C, DAT_IDENTITY, MSG_GETNEXT, &Id))
        if (!Str32(Id.ProductName).empty()) List.push_back(Id);
    CloseManager(C, Window);
}

void VLTW_GetDefaultSource(TVLTWainShared& Connection, uintptr_t Parent, std::string& Name) {
    Name.clear();
    TVLTWainContext C;
    InitContext(C, nullptr, Connection, Parent, false);
    uintptr_t Window;
    if (!OpenManager(C, Window)) return;
    TW_IDENTITY Id{};
    if (VLTW_Mgr(C, DAT_IDENTITY, MSG_GETDEFAULT, &Id)) Name = Str32(Id.ProductName);
    CloseManager(C, Window);
}

// Opens the selected source without enabling it, so no dialog or scan starts, reads its
// capabilities into K and closes it again. False means only that the manager or the source did not
// open; a capability the source lacks gets a fallback or an empty list.
bool VLTW_GetCapabilities(TVLTWainParams& Params, TVLTWSourceCaps& K, bool Setting, TVLTWainShared& Connection,
                          uintptr_t Parent) {
    TVLTWainContext C;
    InitContext(C, &Params, Connection, Parent, false);
    C.TransferMode = TransferModeOf(Params);
    uintptr_t Window;
    if (!OpenManager(C, Window)) return false;
    if (!VLTW_OpenSource(C)) {
        CloseManager(C, Window);
        return false;
    }
    // The settings are applied before reading, so K shows what the source made of them, for
    // instance a resolution it rounded.
    if (Setting) VLTW_SetCapabilities(C);
    std::vector<TVLListChanges> Changes;
    // The marks are taken before the reads, which refill the lists. With Setting they are put back
    // at the end so a later acquisition still sends the user's changes; otherwise the lists end up
    // unmarked.
    for (TVLList* L : K.Lists()) Changes.push_back(L->Changed());
    const bool Minimal = Params.MinimalNegotiation;
    if (!Minimal) UnitsToInches(C);
    GetList(C, K.XResolution, ICAP_XRESOLUTION, true);
    GetList(C, K.YResolution, ICAP_YRESOLUTION, true);
    if (!Minimal) {
        // A source without scaling is treated as offering only the factor 1.
        if (!GetList(C, K.XScaling, ICAP_XSCALING, false)) K.XScaling.Add(1.0);
        if (!GetList(C, K.YScaling, ICAP_YSCALING, false)) K.YScaling.Add(1.0);
        GetList(C, K.Contrast, ICAP_CONTRAST, false);
        GetList(C, K.Brightness, ICAP_BRIGHTNESS, false);
        GetList(C, K.Threshold, ICAP_THRESHOLD, false);
        GetList(C, K.Rotation, ICAP_ROTATION, false);
        GetList(C, K.PixelType, ICAP_PIXELTYPE, false);
        GetList(C, K.BitDepth, ICAP_BITDEPTH, false);
        if (!GetOneDouble(C, ICAP_GAMMA, K.Gamma)) K.Gamma = 2.2;
        if (!GetOneDouble(C, ICAP_PHYSICALHEIGHT, K.PhysicalHeight)) K.PhysicalHeight = 0.0;
        if (!GetOneDouble(C, ICAP_PHYSICALWIDTH, K.PhysicalWidth)) K.PhysicalWidth = 0.0;
        const std::pair<bool*, uint16_t> Bools[] = {
            {&K.FeederEnabled, CAP_FEEDERENABLED}, {&K.AutoFeed, CAP_AUTOFEED},
            {&K.AutoDeskew, ICAP_AUTOMATICDESKEW}, {&K.AutoBorderDetection, ICAP_AUTOMATICBORDERDETECTION},
            {&K.AutoBright, ICAP_AUTOBRIGHT},      {&K.AutoRotate, ICAP_AUTOMATICROTATE}};
        for (auto& B : Bools)
            if (!GetOneBool(C, B.second, *B.first)) *B.first = false;
        int32_t Filter;
        // A protocol value of 0 to 8 is stored one higher; a missing or larger value becomes
        // vltwUndefined, which VLTW_SetCapabilities never sends.
        K.Filter =
            GetOneInt(C, ICAP_FILTER, Filter) && Filter >= 0 && Filter <= 8 ? TVLTWFilter(Filter + 1) : vltwUndefined;
        if (!GetOneBool(C, CAP_FEEDERLOADED, K.FeederLoaded)) K.FeederLoaded = false;
        if (!GetOneBool(C, CAP_PAPERDETECTABLE, K.PaperDetectable)) K.PaperDetectable = false;
        if (!GetOneBool(C, CAP_DUPLEXENABLED, K.DuplexEnabled)) K.DuplexEnabled = false;
        int32_t Duplex;
        K.DuplexSupported = GetOneInt(C, CAP_DUPLEX, Duplex) && Duplex != 0;
        if (!GetList(C, K.Orientation, ICAP_ORIENTATION, false)) K.Orientation.Add(0);
        GetList(C, K.StandardSize, ICAP_SUPPORTEDSIZES, false);
        if (!GetOneBool(C, CAP_INDICATORS, K.Indicators)) K.Indicators = true;
        if (K.AcquireFrameEnabled) GetAcquireFrame(C, K);
    }
    auto Lists = K.Lists();
    // Marks are matched to lists by position, so Lists() has to return the same order in both
    // calls.
    for (size_t i = 0; i < Lists.size(); ++i) Lists[i]->SetChanged(Setting ? Changes[i] : TVLListChanges{});
    VLTW_CloseSource(C);
    CloseManager(C, Window);
    return true;
}

// Runs a whole scan and returns when it is over. The result is C.Done alone, so a caller who needs
// to know about a failed page or a stop must read LastReturnCode and LastErrorText as well. One
// page goes to Bitmap; with Multi the callback is used and Bitmap may be null.
bool VLTW_Acquire(TVLBitmap* Bitmap, bool Multi, TVLMultiCallBack MultiCallBack, TVLTWainParams& Params,
                  TIOParamsVals* ImageParams, TProgressRec* Progress, TVLTWainShared& Connection, uintptr_t Parent,
                  bool NativePixelFormat) {
    TVLTWainContext C;
    InitContext(C, &Params, Connection, Parent, true);
    C.Modal = true;
    // Off the main thread no source may show a window.
    C.NoDialog = !Params.ShowSourceDialog || std::this_thread::get_id() != MainThread;
    C.Multi = Multi;
    C.MultiCallBack = std::move(MultiCallBack);
    C.ImageParams = ImageParams;
    C.Bitmap = Bitmap;
    C.Progress = Progress;
    C.NativePixelFormat = NativePixelFormat;
    VLTWLog("VLTW_Acquire");
    ListenToSources();
    C.TransferMode = TransferModeOf(Params);
    // Tested before the manager is opened, so there is nothing to undo.
    if (!Multi && (!Bitmap || !ImageParams)) return false;
    uintptr_t Window;
    if (!OpenManager(C, Window)) return false;
    if (!VLTW_OpenSource(C)) {
        CloseManager(C, Window);
        return false;
    }
    VLTW_SetCapabilities(C);
    if (!VLTW_EnableSource(C, Window)) {
        // The state is still 4 after a refused enabling. Closing the source also gives the
        // application's windows back.
        VLTW_CloseSource(C);
        CloseManager(C, Window);
        return false;
    }
    VLTW_ModalEventLoop(C);
    // Does its work if the loop ended in state 5. If a page was still pending, the state is 6 or 7
    // and VLTW_CloseSource drops the pages, disables the source and closes it.
    VLTW_DisableSource(C);
    VLTW_CloseSource(C);
    CloseManager(C, Window);
    if (Bitmap && Bitmap->GetPixelFormat() == vl1g && C.Invert1Bit) _Negative1BitEx(*Bitmap);
    if (C.Done && !C.PageFailed && !C.CallerStopped) {
        // What failed on the way (a capability or a caption the source does not offer) did not
        // stop the acquisition: there is no error to report.
        Params.LastReturnCode = TWRC_SUCCESS;
        Params.LastErrorText.clear();
    } else if (C.CallerStopped) {
        // The pages before the stop may have come: the acquisition still did not end as asked.
        Params.LastReturnCode = TWRC_CANCEL;
        Params.LastErrorText = Progress ? Progress->AbortReason : std::string("the scan was stopped");
    } else if (Params.LastErrorText.empty() || Params.LastErrorText == VLTW_ConditionText(TWCC_SUCCESS)) {
        // A failure the source did not explain is not reported as a success.
        Params.LastReturnCode = TWRC_FAILURE;
        Params.LastErrorText =
            Progress && !Progress->AbortReason.empty() ? Progress->AbortReason : "the scanner delivered no image";
    }
    VLTWLog("  VLTW_Acquire : end");
    return C.Done;
}

// Takes over the context and registers the window, so messages can reach it before the source is
// open; WndProc turns them away below state 5. Context must not be null.
TVLProxyWin::TVLProxyWin(std::unique_ptr<TVLTWainContext> Context) : FContext(std::move(Context)) {
    FContext->ProxyWindow = this;
    OpenProxies.push_back(this);
}

namespace {

// The acquisitions whose host let go of them inside one of the engine's calls; that call frees
// them once it returns (FinishAbandoned).
std::vector<std::unique_ptr<TVLTWainContext>> AbandonedContexts;

// Ends the acquisition: the source disabled and closed, the manager closed and unloaded. The
// parameters' last code and text are those from before the end began.
void CloseAcquisition(TVLTWainContext& C) {
    // Has to come first: the calls below may fail and record their own errors, which would hide
    // why the acquisition ended.
    VLTW_KeepErrorsAtClose(C);
    VLTW_DisableSource(C);
    VLTW_CloseSource(C);
    // After a refused close of the source the state is still 4. The call then sends no close to
    // the manager but still clears the queue and logs the failure.
    if (C.State >= 3) VLTW_CloseSourceManager(C, C.ManagerParent);
    VLTW_UnloadSourceManager(C, true);
    if (C.Params) {
        C.Params->LastReturnCode = C.CodeAtClose;
        C.Params->LastErrorText = C.TextAtClose;
    }
}

}  // namespace

void VLTW_KeepErrorsAtClose(TVLTWainContext& C) {
    // The first call wins. When a close requested inside a running call has saved the errors, the
    // later CloseAcquisition must not replace them with what the stopping caused.
    if (C.ErrorsKept || !C.Params) return;
    C.ErrorsKept = true;
    C.CodeAtClose = C.Params->LastReturnCode;
    C.TextAtClose = C.Params->LastErrorText;
}

void VLTW_ClearErrors(TVLTWainContext& C) {
    if (C.Params) {
        C.Params->LastReturnCode = TWRC_SUCCESS;
        C.Params->LastErrorText.clear();
    }
    // The saved copies are cleared as well: a host that closed during the opening has already had
    // them stored, and CloseAcquisition would otherwise bring the old error back.
    C.CodeAtClose = TWRC_SUCCESS;
    C.TextAtClose.clear();
}

// Asks the source to drop its pages while a transfer is still running further up the call stack.
// C.State is left alone, because that transfer has to see its own calls end and unwind. The saved
// code and text undo whatever the reset records if the source refuses it.
void VLTW_StopTransfer(TVLTWainContext& C) {
    if (!C.InTransfer || C.State < 6) return;
    const uint16_t Code = C.Params ? C.Params->LastReturnCode : 0;
    const std::string Text = C.Params ? C.Params->LastErrorText : std::string();
    // A local record, so the running transfer's own C.PendingXfers does not change under it.
    TW_PENDINGXFERS Pending{};
    VLTW_DS(C, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &Pending);
    if (C.Params) {
        C.Params->LastReturnCode = Code;
        C.Params->LastErrorText = Text;
    }
}

void VLTW_NoteStop(TVLTWainContext& C) {
    // Does nothing unless the caller has aborted, so it may be called without testing first.
    if (!C.Progress || !C.Progress->Aborted()) return;
    C.CallerStopped = true;
    C.Progress->Abort("the scan was stopped");
}

namespace {

// Called by the engine's call on an abandoned acquisition once it has returned: when no other
// call on it runs, the acquisition is closed and its context freed.
void FinishAbandoned(TVLTWainContext* C) {
    // With nested calls only the outermost one goes on: an inner call returns with Busy still
    // above zero and leaves the work to it.
    if (C->Busy > 0 || C->InTransfer) return;
    auto It = std::find_if(AbandonedContexts.begin(), AbandonedContexts.end(),
                           [C](const std::unique_ptr<TVLTWainContext>& P) { return P.get() == C; });
    if (It == AbandonedContexts.end()) return;
    // Taken out of the list before closing, so a nested call finds no entry and cannot close it
    // twice. The context is freed on return, and the pointer C must not be used after that.
    std::unique_ptr<TVLTWainContext> Context = std::move(*It);
    AbandonedContexts.erase(It);
    VLTWLog("FinishAbandoned : begin");
    CloseAcquisition(*Context);
    VLTWLog("FinishAbandoned : end");
}

}  // namespace

TVLProxyWin::~TVLProxyWin() {
    OpenProxies.erase(std::remove(OpenProxies.begin(), OpenProxies.end(), this), OpenProxies.end());
    VLTWLog("_VLTWAINAcquireClose : begin");
    TVLTWainContext& C = *FContext;
    // Moved out because the context may be freed below, while the callback runs last. In the
    // abandoned case it runs before the source is closed: the host is told that it is released,
    // not that the scanner is free.
    TVLTWCloseCallBack Done = std::move(C.CloseCallBack);
    C.CloseCallBack = nullptr;
    if (C.InTransfer || C.Busy > 0) {
        // The host lets go of the acquisition from the GUI's events one of the engine's calls on
        // it runs: that call still uses the context and the source. Nothing is delivered to the
        // host any more, the transfer is asked to stop, and the call closes the source once it
        // has returned.
        VLTWLog("_VLTWAINAcquireClose : abandoned inside a call");
        VLTW_KeepErrorsAtClose(C);
        C.Abandoned = C.Ending = true;
        C.MultiCallBack = nullptr;
        C.ImageParams = nullptr;
        C.ProxyWindow = nullptr;
        VLTW_StopTransfer(C);
        // Ownership passes to the list, so the context outlives this window. The reference C stays
        // valid because only the owning pointer moves, not the object.
        AbandonedContexts.push_back(std::move(FContext));
    } else {
        CloseAcquisition(C);
        FContext.reset();
    }
    if (Done) Done();
    VLTWLog("_VLTWAINAcquireClose : end");
}

// Passes a message to the acquisition and returns whether its source took it. The window may be
// destroyed during the call, so nothing after the hook may use a member; the local C stays valid
// because Busy makes the destructor abandon the context instead of freeing it.
bool TVLProxyWin::WndProc(TTwainMessage& Message) {
    TVLTWainContext* C = FContext.get();
    VLTWLog("TVLProxyWin.WndProc. Msg=" + std::to_string(Message.Msg) +
            " grec=" + std::to_string(reinterpret_cast<uintptr_t>(C)) + " state=" + std::to_string(C ? C->State : 0));
    if (!C || C->State < 5) return false;
    // The window outlives the message: a close asked for while the source handles it waits. The
    // host may destroy the window meanwhile: from then on only the context is used.
    ++C->Busy;
    const bool Consumed = VLTW_MessageHook(*C, Message);
    --C->Busy;
    if (C->Abandoned) FinishAbandoned(C);
    return Consumed;
}

// Opens a modeless acquisition and returns while it runs. True means the source was enabled, even
// if the acquisition was closed again before the return; Proxy is then empty and CloseCallBack has
// run. On failure Proxy is emptied too, with the same callback.
bool VLTWAINAcquireOpen(std::unique_ptr<TVLProxyWin>& Proxy, TVLTWCloseCallBack CloseCallBack,
                        TVLMultiCallBack MultiCallBack, TVLTWainParams& Params, TVLTWainShared& Connection,
                        TIOParamsVals* ImageParams, uintptr_t HostView, bool NativePixelFormat,
                        std::shared_ptr<void> KeepAlive) {
    auto Context = std::make_unique<TVLTWainContext>();
    TVLTWainContext& C = *Context;
    InitContext(C, &Params, Connection, HostView, true);
    C.Modal = false;
    C.Multi = true;
    C.NoDialog = !Params.ShowSourceDialog || std::this_thread::get_id() != MainThread;
    C.MultiCallBack = std::move(MultiCallBack);
    C.CloseCallBack = std::move(CloseCallBack);
    C.ImageParams = ImageParams;
    C.NativePixelFormat = NativePixelFormat;
    C.KeepAlive = std::move(KeepAlive);
    // Unlike TransferModeOf this does not touch Params; minimal negotiation gets its file mode
    // from VLTW_SetCapabilities.
    C.TransferMode = Params.FileTransfer() ? 2 : (Params.BufferedTransfer() ? 1 : 0);
    VLTWLog("VLTWAINAcquireOpen");
    ListenToSources();
    // The host holds the window from here: enabling the source may run the GUI's events, where
    // the program may close the acquisition it is opening, or destroy its window and itself.
    Proxy = std::make_unique<TVLProxyWin>(std::move(Context));
    const uintptr_t Window = NextProxyWindow++;
    // While Busy is raised, destroying Proxy moves the context to AbandonedContexts, so C remains
    // usable until FinishAbandoned.
    ++C.Busy;
    // The steps depend on this order, taking the state from 1 to 2, 3, 4 and 5, and the first
    // failure stops the chain. CloseAcquisition later undoes just the part that was reached.
    const bool Ok = VLTW_LoadSourceManager(C) && VLTW_OpenSourceManager(C, Window) && VLTW_OpenSource(C) &&
                    VLTW_SetCapabilities(C) && VLTW_EnableSource(C, Window);
    --C.Busy;
    // What failed on the way (a capability the source does not offer) did not stop the opening,
    // also when the host closed the acquisition while it opened.
    if (Ok) VLTW_ClearErrors(C);
    if (C.Abandoned) {
        // The window went while the source opened: Proxy may be gone with its host.
        VLTWLog("VLTWAINAcquireOpen : the host let go while it opened");
        FinishAbandoned(&C);
        return false;
    }
    if (!Ok || Proxy->CloseRequested()) {
        // Destroying the window closes what was opened and calls back.
        VLTWLog(Ok ? "VLTWAINAcquireOpen : closed while it opened" : "VLTWAINAcquireOpen : failed");
        Proxy.reset();
        return Ok;
    }
    VLTWLog("VLTWAINAcquireOpen : result=  " + std::to_string(reinterpret_cast<uintptr_t>(&C)));
    return true;
}

// Ends a modeless acquisition, at once if no engine call is using it. An empty Proxy is accepted.
void VLTWAINAcquireClose(std::unique_ptr<TVLProxyWin>& Proxy) {
    VLTWLog("VLTWAINAcquireClose : begin");
    if (Proxy && Proxy->Context() && (Proxy->Context()->InTransfer || Proxy->Context()->Busy > 0)) {
        // Called from the GUI's events inside one of the engine's calls on the acquisition: it
        // ends once that call has, as when its source asks to be closed. The page being
        // transferred is stopped and dropped: nothing arrives after the close.
        TVLTWainContext& C = *Proxy->Context();
        // Marks the window so that, after the running call, DispatchOpenAcquisitions calls
        // OnCloseRequest; the host then destroys the window in the ordinary way. Ending below
        // makes VLTW_MessageHook refuse pages announced in the meantime.
        Proxy->FCloseRequested = true;
        VLTW_KeepErrorsAtClose(C);
        C.Ending = true;
        VLTW_StopTransfer(C);
        VLTWLog("VLTWAINAcquireClose : after the call");
        return;
    }
    Proxy.reset();
    VLTWLog("VLTWAINAcquireClose : end");
}

void VLTW_DispatchMessages(TVLProxyWin& Proxy, int32_t TimeoutMs) {
    TTwainMessage M;
    // Waits up to TimeoutMs for the first message only, then takes what is already queued. With
    // 500 the call may wait 500 for the first message and 0 for each one after it.
    for (int32_t Wait = TimeoutMs; GetSourceMessage(M, Wait); Wait = 0) {
        if (M.Msg == WM_QUIT) {
            RepostSourceMessage(M);
            return;
        }
        Proxy.WndProc(M);
        // The host may have destroyed the window in the GUI's events the message ran.
        if (std::find(OpenProxies.begin(), OpenProxies.end(), &Proxy) == OpenProxies.end()) return;
        // Leaves without calling OnCloseRequest; the caller has to check CloseRequested and close
        // the window itself.
        if (Proxy.CloseRequested()) return;
    }
}

// Releases what the queries and modal scans left in the connection. It sends nothing to the
// manager, so all acquisitions on the connection must be closed before. The context serves only to
// reach the connection, and a second call finds nothing to do.
void VLTW_FreeResources(TVLTWainShared& Connection, uintptr_t Parent) {
    TVLTWainContext C;
    InitContext(C, nullptr, Connection, Parent, false);
    if (Connection.ProxyWindow) DestroyProxyWindow(C, true);
    if (Connection.Module || Connection.Entry) VLTW_UnloadSourceManager(C, true);
}

}  // namespace velbrin
