// Our source manager: lists the sources of the registered providers, opens and closes them and
// routes the triplets addressed to them.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/devices/scansources/memoryhandles.h"
#include "platform/devices/scansources/sanesource.h"
#include "platform/devices/scansources/scansource.h"

namespace plat::twain {

// Empty until a dialog is assigned; MSG_USERSELECT then settles on index 0, the same source
// MSG_GETDEFAULT answers.
TSourceSelectDialog SourceSelectDialog;

namespace {

// One row of the list built when the manager opens. Sharing ownership of Provider keeps it alive
// for MSG_OPENDS even if it is unregistered while the manager is open. Key goes back to that
// provider unchanged.
struct TListed {
    TW_IDENTITY Identity;
    std::shared_ptr<TTwainSourceProvider> Provider;
    std::string Key;
};

// The state behind DSM_Entry, guarded by Lock. The lock is held while providers, sources and the
// selection dialog run, so it has to be recursive: any of them may call back into the manager on
// the same thread. Calls from other threads wait until the outer call returns.
struct TManager {
    std::recursive_mutex Lock;
    std::vector<std::shared_ptr<TTwainSourceProvider>> Providers;
    bool SaneEnabled = true;
    // Made at the first opening with SANE enabled and then kept, so later openings list through
    // the same provider object.
    std::shared_ptr<TTwainSourceProvider> Sane;
    bool Open = false;
    int32_t OpenCount = 0;  // opens by operations nested in one another
    std::vector<TListed> Listed;
    // Position of the MSG_GETFIRST / MSG_GETNEXT walk, one for all callers. Only MSG_GETFIRST
    // rewinds it, so a walk has to begin with that.
    size_t NextListed = 0;
    std::map<TW_UINT32, std::unique_ptr<TTwainSource>> OpenSources;
    // Reason for the manager's latest failure. Calls that succeed leave it alone; reading it
    // through DAT_STATUS sets it back to TWCC_SUCCESS.
    TW_UINT16 ConditionCode = TWCC_SUCCESS;
};

// Built at the first call, so a provider can be registered from another file's static initializer
// without depending on initialization order.
TManager& Manager() {
    static TManager M;
    return M;
}

// Has its own lock, apart from the manager's, so a source's worker thread can post while another
// thread is inside DSM_Entry.
struct TQueue {
    std::mutex Lock;
    std::condition_variable Ready;
    std::deque<TTwainMessage> Messages;
    std::function<void()> Listener;
};

TQueue& Queue() {
    static TQueue Q;
    return Q;
}

// The length is bounded by the field, so a string that fills it without a closing NUL is not read
// past its end.
std::string Str32(const TW_STR32& S) { return std::string(S, strnlen(S, sizeof(TW_STR32))); }

TW_IDENTITY MakeIdentity(const TTwainSourceEntry& E, TW_UINT32 Id) {
    TW_IDENTITY I{};
    I.Id = Id;
    I.Version.MajorNum = 1;
    I.Version.Language = TWLG_USA;
    I.Version.Country = TWCY_USA;
    SetStr32(I.Version.Info, "1.0");
    I.ProtocolMajor = 1;
    I.ProtocolMinor = 9;
    I.SupportedGroups = DG_CONTROL | DG_IMAGE;
    SetStr32(I.Manufacturer, E.Manufacturer);
    SetStr32(I.ProductFamily, E.ProductFamily);
    SetStr32(I.ProductName, E.ProductName);
    return I;
}

// Notes the reason for a later DAT_STATUS and gives the return code, so that callers can fail in
// one statement.
TW_UINT16 Fail(TManager& M, TW_UINT16 CC) {
    M.ConditionCode = CC;
    return TWRC_FAILURE;
}

// Runs when the last nested open is closed. OpenCount is not touched here: it has already reached
// 0.
void CloseAll(TManager& M) {
    // Sources go before their providers are released, because what a provider listed is valid only
    // until Release.
    M.OpenSources.clear();
    for (auto& P : M.Providers) P->Release();
    if (M.Sane) M.Sane->Release();
    M.Listed.clear();
    M.Open = false;
}

// The first open builds the list; a nested one only counts, so Ids handed out earlier keep their
// meaning and no provider is listed twice. Providers registered in between appear after the
// manager has been fully closed and opened again.
TW_UINT16 OpenManager(TManager& M) {
    if (M.Open) {
        ++M.OpenCount;
        return TWRC_SUCCESS;
    }
    M.Listed.clear();
    std::vector<std::shared_ptr<TTwainSourceProvider>> All;
    if (M.SaneEnabled) {
        if (!M.Sane) M.Sane = MakeSaneSourceProvider();
        All.push_back(M.Sane);
    }
    // SANE sources come first, so the default source is a SANE one whenever that provider lists
    // any.
    All.insert(All.end(), M.Providers.begin(), M.Providers.end());
    // Ids start at 1 because MSG_OPENDS takes 0 with an empty name as a request for the default
    // source.
    TW_UINT32 Id = 1;
    for (auto& P : All) {
        for (auto& E : P->List()) {
            // A source without a name could not be picked by name. It is skipped without using up
            // an Id: names "A", "", "B" get A = 1 and B = 2.
            if (E.ProductName.empty()) continue;
            M.Listed.push_back(TListed{MakeIdentity(E, Id++), P, E.Key});
        }
    }
    M.Open = true;
    M.OpenCount = 1;
    return TWRC_SUCCESS;
}

// Answers DAT_IDENTITY from the list made by OpenManager. Data is written only on success; for
// MSG_OPENDS and MSG_CLOSEDS it is also the input that says which source is meant.
TW_UINT16 ManagerIdentity(TManager& M, TW_UINT16 MSG, TW_IDENTITY* Data) {
    if (!M.Open) return Fail(M, TWCC_SEQERROR);
    if (!Data) return Fail(M, TWCC_BADVALUE);
    switch (MSG) {
        case MSG_GETFIRST: M.NextListed = 0; [[fallthrough]];
        case MSG_GETNEXT:
            // The end of the list is not a failure: the condition code and Data stay as they were.
            if (M.NextListed >= M.Listed.size()) return TWRC_ENDOFLIST;
            *Data = M.Listed[M.NextListed++].Identity;
            return TWRC_SUCCESS;
        case MSG_GETDEFAULT:
            if (M.Listed.empty()) return Fail(M, TWCC_NODS);
            *Data = M.Listed.front().Identity;
            return TWRC_SUCCESS;
        case MSG_USERSELECT: {
            if (M.Listed.empty()) return Fail(M, TWCC_NODS);
            int32_t Index = 0;
            if (SourceSelectDialog) {
                // The dialog works on copies of the identities. Its answer is checked against the
                // list afterwards: a negative index cancels, one past the end fails with
                // TWCC_BADVALUE.
                std::vector<TW_IDENTITY> Ids;
                for (auto& L : M.Listed) Ids.push_back(L.Identity);
                Index = SourceSelectDialog(Ids);
                if (Index < 0) return TWRC_CANCEL;
                if (static_cast<size_t>(Index) >= M.Listed.size()) return Fail(M, TWCC_BADVALUE);
            }
            *Data = M.Listed[Index].Identity;
            return TWRC_SUCCESS;
        }
        case MSG_OPENDS: {
            const std::string Name = Str32(Data->ProductName);
            // Starts at the first source, which is the choice when neither Id nor name is given.
            // With an empty list begin equals end, and the check below answers TWCC_NODS.
            auto It = M.Listed.begin();
            if (Data->Id != 0 || !Name.empty())
                It = std::find_if(M.Listed.begin(), M.Listed.end(), [&](const TListed& L) {
                    // A name outranks the Id: Id 2 with the name of source 3 opens source 3. The
                    // Id counts only when the name is empty.
                    return Name.empty() ? L.Identity.Id == Data->Id : Str32(L.Identity.ProductName) == Name;
                });
            if (It == M.Listed.end()) return Fail(M, TWCC_NODS);
            const TW_UINT32 Id = It->Identity.Id;
            // A source can be open once at a time, since OpenSources is keyed by Id and the
            // messages it posts carry nothing but that Id.
            if (M.OpenSources.count(Id)) return Fail(M, TWCC_MAXCONNECTIONS);
            auto Source = It->Provider->Open(It->Key, Id);
            // Checked before the map is touched, so a failed open leaves no null entry for
            // DSM_Entry to call through.
            if (!Source) return Fail(M, TWCC_OPERATIONERROR);
            M.OpenSources[Id] = std::move(Source);
            *Data = It->Identity;
            return TWRC_SUCCESS;
        }
        case MSG_CLOSEDS: {
            const TW_UINT32 Id = Data->Id;
            auto It = M.OpenSources.find(Id);
            if (It == M.OpenSources.end()) return Fail(M, TWCC_NODS);
            // Destroying the object is what closes the source. Only the Id is looked at here, not
            // the name, so the caller has to pass the identity that MSG_OPENDS filled in.
            M.OpenSources.erase(It);
            return TWRC_SUCCESS;
        }
        default: return Fail(M, TWCC_BADPROTOCOL);
    }
}

}  // namespace

// Takes effect at the next real opening, when the list is built; a list already made does not
// change.
void RegisterSourceProvider(std::shared_ptr<TTwainSourceProvider> Provider) {
    TManager& M = Manager();
    std::lock_guard<std::recursive_mutex> G(M.Lock);
    M.Providers.push_back(std::move(Provider));
}

void UnregisterSourceProvider(const std::shared_ptr<TTwainSourceProvider>& Provider) {
    TManager& M = Manager();
    std::lock_guard<std::recursive_mutex> G(M.Lock);
    // Removes each registration of this provider, should it have been registered twice. Rows
    // already listed hold their own reference and can still be opened.
    M.Providers.erase(std::remove(M.Providers.begin(), M.Providers.end(), Provider), M.Providers.end());
}

void SetSaneSourcesEnabled(bool Enabled) {
    TManager& M = Manager();
    std::lock_guard<std::recursive_mutex> G(M.Lock);
    M.SaneEnabled = Enabled;
}

// Single entry point for the application. With Dest the triplet goes to that open source; without
// it the manager answers, and only for DG_CONTROL. The manager's own refusals go through Fail,
// while a source's return code is passed on as it is.
extern "C" TW_UINT16 DSM_Entry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF Data) {
    TManager& M = Manager();
    std::lock_guard<std::recursive_mutex> G(M.Lock);
    if (!Origin) return Fail(M, TWCC_BADPROTOCOL);
    if (Dest) {
        const TW_UINT32 Id = Dest->Id;  // records are packed: no references into them
        // After a failed MSG_OPENDS there is no source to ask for the reason, so the manager
        // answers with its own code. An open source gets DAT_STATUS through its Entry like any
        // other triplet.
        if (DG == DG_CONTROL && DAT == DAT_STATUS && !M.OpenSources.count(Id)) {
            if (!Data) return Fail(M, TWCC_BADVALUE);
            static_cast<TW_STATUS*>(Data)->ConditionCode = M.ConditionCode;
            M.ConditionCode = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        auto It = M.OpenSources.find(Id);
        if (It == M.OpenSources.end()) return Fail(M, TWCC_BADDEST);
        return It->second->Entry(DG, DAT, MSG, Data);
    }
    if (DG != DG_CONTROL) return Fail(M, TWCC_BADPROTOCOL);
    switch (DAT) {
        case DAT_PARENT:
            if (MSG == MSG_OPENDSM) return OpenManager(M);
            if (MSG == MSG_CLOSEDSM) {
                // Keeps OpenCount from going below zero on an unmatched close.
                if (!M.Open) return Fail(M, TWCC_SEQERROR);
                // Two opens need two closes: the first brings the count from 2 to 1 and changes
                // nothing else, the second reaches 0 and closes the sources.
                if (--M.OpenCount == 0) CloseAll(M);
                return TWRC_SUCCESS;
            }
            return Fail(M, TWCC_BADPROTOCOL);
        case DAT_IDENTITY: return ManagerIdentity(M, MSG, static_cast<TW_IDENTITY*>(Data));
        case DAT_STATUS:
            if (!Data) return Fail(M, TWCC_BADVALUE);
            static_cast<TW_STATUS*>(Data)->ConditionCode = M.ConditionCode;
            M.ConditionCode = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        default: return Fail(M, TWCC_BADPROTOCOL);
    }
}

// --- message queue ---

void SetSourceMessageListener(std::function<void()> Listener) {
    TQueue& Q = Queue();
    std::lock_guard<std::mutex> G(Q.Lock);
    Q.Listener = std::move(Listener);
}

// Can be called from any thread. The listener is copied under the lock but called after it is
// released, because the mutex is not recursive: a listener that calls GetSourceMessage would
// otherwise deadlock. A listener replaced at that moment may still get one last call.
void PostSourceMessage(TW_UINT32 SourceId, TW_UINT16 Msg) {
    TQueue& Q = Queue();
    std::function<void()> Listener;
    {
        std::lock_guard<std::mutex> G(Q.Lock);
        Q.Messages.push_back(TTwainMessage{WM_TWAINSOURCE, SourceId, Msg});
        Listener = Q.Listener;
    }
    Q.Ready.notify_all();
    if (Listener) Listener();
}

// Wakes waiting readers but does not call the listener. The exit code travels in WParam.
void PostQuitMessage(int32_t ExitCode) {
    TQueue& Q = Queue();
    {
        std::lock_guard<std::mutex> G(Q.Lock);
        Q.Messages.push_back(TTwainMessage{WM_QUIT, static_cast<uintptr_t>(ExitCode), 0});
    }
    Q.Ready.notify_all();
}

bool GetSourceMessage(TTwainMessage& Message, int32_t TimeoutMs) {
    TQueue& Q = Queue();
    std::unique_lock<std::mutex> G(Q.Lock);
    // The condition is tested again at each wake-up, so a spurious one, or a message taken by
    // another reader, does not end the wait early. A negative timeout behaves like 0.
    if (Q.Messages.empty() && TimeoutMs > 0)
        Q.Ready.wait_for(G, std::chrono::milliseconds(TimeoutMs), [&] { return !Q.Messages.empty(); });
    if (Q.Messages.empty()) return false;
    Message = Q.Messages.front();
    Q.Messages.pop_front();
    return true;
}

void RepostSourceMessage(const TTwainMessage& Message) {
    TQueue& Q = Queue();
    {
        std::lock_guard<std::mutex> G(Q.Lock);
        // At the front, so it is the next message read, ahead of those posted meanwhile.
        Q.Messages.push_front(Message);
    }
    Q.Ready.notify_all();
}

// Event.pEvent has to point to a TTwainMessage or be null. A message with WParam 3 is claimed by
// source 3 only; for other Ids the answer is TWRC_NOTDSEVENT with MSG_NULL.
TW_UINT16 ProcessSourceEvent(TW_UINT32 Id, TW_EVENT& Event) {
    Event.TWMessage = MSG_NULL;
    const auto* Message = static_cast<const TTwainMessage*>(Event.pEvent);
    if (!Message || Message->Msg != WM_TWAINSOURCE || Message->WParam != Id) return TWRC_NOTDSEVENT;
    Event.TWMessage = static_cast<TW_UINT16>(Message->LParam);
    return TWRC_DSEVENT;
}

// --- containers ---

uint32_t ItemSize(TW_UINT16 ItemType) {
    switch (ItemType) {
        case TWTY_INT8:
        case TWTY_UINT8: return 1;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL: return 2;
        case TWTY_INT32:
        case TWTY_UINT32:
        case TWTY_FIX32: return 4;
        case TWTY_FRAME: return 16;
        default: return 0;
    }
}

namespace {
// Writes the low bytes of Item, so 0x12345 stored as a 16-bit type becomes 0x2345. Copying with
// memcpy matters because items may lie at unaligned addresses, such as offset 2 of a one-value
// container. Frames and types without a size write nothing.
void PutItem(uint8_t* Dest, TW_UINT16 ItemType, TW_UINT32 Item) {
    switch (ItemSize(ItemType)) {
        case 1: *Dest = static_cast<uint8_t>(Item); break;
        case 2: {
            const uint16_t V = static_cast<uint16_t>(Item);
            std::memcpy(Dest, &V, 2);
            break;
        }
        case 4:
            // A TW_FIX32 travels through these helpers as a 32-bit pattern; the conversion here
            // and the one in GetItem have to stay each other's inverse.
            if (ItemType == TWTY_FIX32) {
                const TW_FIX32 F = Fix32FromBits(Item);
                std::memcpy(Dest, &F, 4);
            } else {
                std::memcpy(Dest, &Item, 4);
            }
            break;
        default: break;
    }
}
// Reverse of PutItem. Signed types are sign-extended: the bytes FF FF give 0xFFFFFFFF as
// TWTY_INT16 but 0x0000FFFF as TWTY_UINT16.
TW_UINT32 GetItem(const uint8_t* Src, TW_UINT16 ItemType) {
    switch (ItemSize(ItemType)) {
        case 1: return ItemType == TWTY_INT8 ? TW_UINT32(int32_t(int8_t(*Src))) : *Src;
        case 2: {
            uint16_t V;
            std::memcpy(&V, Src, 2);
            return ItemType == TWTY_INT16 ? TW_UINT32(int32_t(int16_t(V))) : V;
        }
        case 4: {
            if (ItemType == TWTY_FIX32) {
                TW_FIX32 F;
                std::memcpy(&F, Src, 4);
                return Fix32Bits(F);
            }
            TW_UINT32 V;
            std::memcpy(&V, Src, 4);
            return V;
        }
        default: return 0;
    }
}
}  // namespace

TW_HANDLE MakeOneValue(TW_UINT16 ItemType, TW_UINT32 Item) {
    TW_HANDLE H = TWGlobalAlloc(sizeof(TW_ONEVALUE));
    if (auto* P = static_cast<uint8_t*>(TWGlobalLock(H))) {
        // The item follows the two-byte type directly, the layout ContainerCurrentValue reads
        // back.
        std::memcpy(P, &ItemType, 2);
        PutItem(P + 2, ItemType, Item);
    }
    return H;
}

// Current and Default are indexes into Items, not values, and are stored without a range check.
TW_HANDLE MakeEnumeration(TW_UINT16 ItemType, const std::vector<TW_UINT32>& Items, TW_UINT32 Current,
                          TW_UINT32 Default) {
    const uint32_t Size = ItemSize(ItemType);
    TW_HANDLE H = TWGlobalAlloc(TW_ENUMERATION_HEADER + Size * Items.size() + 4);
    if (auto* P = static_cast<TW_ENUMERATION*>(TWGlobalLock(H))) {
        P->ItemType = ItemType;
        P->NumItems = static_cast<TW_UINT32>(Items.size());
        P->CurrentIndex = Current;
        P->DefaultIndex = Default;
        auto* Dest = reinterpret_cast<uint8_t*>(P) + TW_ENUMERATION_HEADER;
        for (size_t i = 0; i < Items.size(); ++i) PutItem(Dest + i * Size, ItemType, Items[i]);
    }
    return H;
}

TW_HANDLE MakeRange(TW_UINT16 ItemType, TW_UINT32 Min, TW_UINT32 Max, TW_UINT32 Step, TW_UINT32 Default,
                    TW_UINT32 Current) {
    TW_HANDLE H = TWGlobalAlloc(sizeof(TW_RANGE));
    // All five numbers are stored as full 32-bit fields whatever ItemType is, so PutItem is not
    // needed.
    if (auto* P = static_cast<TW_RANGE*>(TWGlobalLock(H))) *P = TW_RANGE{ItemType, Min, Max, Step, Default, Current};
    return H;
}

// Checks the block's real size before each read, since the container comes from the application.
// Value is left alone when the answer is false.
bool ContainerCurrentValue(const TW_CAPABILITY& Cap, TW_UINT32& Value) {
    const auto* P = static_cast<const uint8_t*>(TWGlobalLock(Cap.hContainer));
    const size_t Size = TWGlobalSize(Cap.hContainer);
    if (!P || Size < 2) return false;
    TW_UINT16 ItemType;
    std::memcpy(&ItemType, P, 2);
    const uint32_t IS = ItemSize(ItemType);
    // Drops strings and unknown types (size 0) and frames (16 bytes), which do not fit the 32-bit
    // Value.
    if (IS == 0 || IS > 4) return false;
    switch (Cap.ConType) {
        case TWON_ONEVALUE:
            if (Size < 2 + IS) return false;
            Value = GetItem(P + 2, ItemType);
            return true;
        case TWON_ENUMERATION: {
            if (Size < TW_ENUMERATION_HEADER) return false;
            const auto* E = reinterpret_cast<const TW_ENUMERATION*>(P);
            // Computed in 64 bits: index 0x40000000 with 4-byte items would wrap to offset 0 in 32
            // bits and pass the size check.
            const uint64_t At = TW_ENUMERATION_HEADER + uint64_t(E->CurrentIndex) * IS;
            if (E->CurrentIndex >= E->NumItems || At + IS > Size) return false;
            Value = GetItem(P + At, ItemType);
            return true;
        }
        case TWON_RANGE: {
            if (Size < sizeof(TW_RANGE)) return false;
            Value = reinterpret_cast<const TW_RANGE*>(P)->CurrentValue;
            return true;
        }
        default: return false;
    }
}

void SetStr32(TW_STR32& Dest, const std::string& Text) {
    // Clearing the whole field supplies the closing NUL and leaves no old bytes behind a shorter
    // text. A text of 40 characters keeps its first 33.
    std::memset(Dest, 0, sizeof(TW_STR32));
    std::memcpy(Dest, Text.data(), std::min(Text.size(), sizeof(TW_STR32) - 1));
}

}  // namespace plat::twain
