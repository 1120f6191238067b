/*
 * Drives a WIA device: lists the devices, opens one, mirrors its item tree, reads and writes
 * properties, and transfers pages into the caller's bitmap. A connection builds the tree under
 * FRoot, and the property and transfer calls work on its nodes; many of them open device 0 first
 * when nothing is connected. A transfer sends the device's bands through TWiaDataCallBack, which
 * joins them into pages for GetPage to decode, save and hand to the program. Device events may
 * come on any thread; they enter a shared queue and reach the handler on the object's thread, held
 * back while a dialog or a transfer runs. Rebuilding the tree frees its nodes, so item pointers do
 * not outlive a new connection or an update.
 */
#include "imaging/acquire/vlwia.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlnodialog.h"
#include "imaging/core/vltext.h"
#include "imaging/formats/bmp/bmpcodec.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/devices/scansources/acquirehost.h"
#include "platform/rtl/finally.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace wia = plat::wia;

namespace {

// With the wait below, the sleeps add up to at most 50 x 100 ms = 5 seconds, besides the time the
// device commands take.
constexpr int32_t SynchronizeTries = 50;
constexpr auto SynchronizeWait = std::chrono::milliseconds(100);

// A text of the GUID form: 38 or more characters, braces and dashes at their places.
bool LooksLikeGUID(const std::string& S) {
    // The length is tested first, so index 37 is in range. The hex digits are not checked here,
    // and text after the closing brace is let through.
    return S.size() >= 38 && S[0] == '{' && S[9] == '-' && S[14] == '-' && S[19] == '-' && S[24] == '-' && S[37] == '}';
}

// A number of a value, for the forms that hold one.
bool NumberOf(const TVLVariant& V, int64_t& N) {
    // N is left alone when the result is false. It is 64 bits wide so that an unsigned 4294967295
    // stays that number instead of turning into -1.
    if (const auto* I = std::get_if<int32_t>(&V)) {
        N = *I;
        return true;
    }
    if (const auto* U = std::get_if<uint32_t>(&V)) {
        N = *U;
        return true;
    }
    return false;
}

// Puts a signed number into the variant's unsigned form with its bits kept: -1 is held as
// 4294967295, and a cast back to int32_t gives -1 again.
TVLVariant U32(int32_t V) { return uint32_t(V); }

// The first three fields are stored low byte first, the last eight bytes in plain order: the bytes
// 10 20 (hex) at offset 4 give D2 = 0x2010. Building them by shifts works at any alignment and on
// any host byte order.
plat::TGUID GuidFromBytes(const uint8_t* B) {
    plat::TGUID G;
    G.D1 = uint32_t(B[0]) | uint32_t(B[1]) << 8 | uint32_t(B[2]) << 16 | uint32_t(B[3]) << 24;
    G.D2 = uint16_t(B[4] | B[5] << 8);
    G.D3 = uint16_t(B[6] | B[7] << 8);
    std::memcpy(G.D4.data(), B + 8, 8);
    return G;
}

// Reads four bytes, low byte first. Each is widened to unsigned before the shift, so a top byte of
// 0x80 or more does not shift into the sign bit of an int.
int32_t Int32At(const uint8_t* B) {
    return int32_t(uint32_t(B[0]) | uint32_t(B[1]) << 8 | uint32_t(B[2]) << 16 | uint32_t(B[3]) << 24);
}

}  // namespace

// --- the events' queue ------------------------------------------------------------------------------

struct TVLWiaEventQueue {
    // The event that finds 1000 waiting replaces the whole backlog with a single vleTreeUpdated,
    // so the queue cannot grow without end while nobody delivers.
    static constexpr size_t MaxPending = 1000;

    // Not recursive, so it is let go before Post or the handler is called: both may lead back into
    // the queue.
    std::mutex Lock;
    std::deque<TVLWiaEvent> Pending;  // under Lock
    bool Posted = false;              // under Lock: a delivery waits in the event loop
    // Events arrived, delivered or not: what a transfer waits for after the camera took a picture.
    std::atomic<uint32_t> Arrived{0};
    // Has the event loop of the object's thread call Deliver; empty where none runs. Set before
    // any event can arrive, then only read.
    std::function<bool(std::function<void()>)> Post;

    // The object's thread only.
    TVLWia* Owner = nullptr;  // nullptr once the object is gone
    // Makes a delivery started from inside the handler return at once; the outer loop takes what
    // is left, which keeps the events in order.
    bool Delivering = false;
    int32_t Holds = 0;  // calls of the object that run the program's events meanwhile

    // Any thread.
    static void Add(const std::shared_ptr<TVLWiaEventQueue>& Q, TVLWiaEvent Event) {
        bool PostNow = false;
        {
            const std::lock_guard<std::mutex> Guard(Q->Lock);
            if (Q->Pending.size() < MaxPending) {
                Q->Pending.push_back(Event);
            } else {
                // Nobody takes them: the handler learns once that the tree changed.
                Q->Pending.assign(1, vleTreeUpdated);
            }
            // Counted also when the backlog was collapsed. Transfer only compares it for a change,
            // so a wrap to 0 does no harm.
            ++Q->Arrived;
            // Decided and marked under the lock, so of several threads adding at once just one
            // posts a delivery.
            PostNow = Q->Post && !Q->Posted;
            if (PostNow) Q->Posted = true;
        }
        if (PostNow) Schedule(Q);
    }

    static void Schedule(const std::shared_ptr<TVLWiaEventQueue>& Q) {
        // The posted function holds its own reference to the queue. It may therefore run after the
        // object is gone, when it finds Owner null and does nothing.
        if (Q->Post([Q] { Deliver(Q); })) return;
        // The event loop is gone: the events wait for DeliverEvents.
        const std::lock_guard<std::mutex> Guard(Q->Lock);
        // Were the mark left set, no later Add or ScheduleWaiting would try to post again.
        Q->Posted = false;
    }

    // The object's thread: schedules a delivery of what waits (after a hold, or a handler that
    // raised).
    static void ScheduleWaiting(const std::shared_ptr<TVLWiaEventQueue>& Q) {
        {
            const std::lock_guard<std::mutex> Guard(Q->Lock);
            // Tested and marked under one lock, so a delivery already on its way is not posted a
            // second time.
            if (!Q->Post || Q->Posted || Q->Pending.empty()) return;
            Q->Posted = true;
        }
        Schedule(Q);
    }

    // The object's thread: runs the handler for each waiting event, in order.
    static void Deliver(const std::shared_ptr<TVLWiaEventQueue>& Q) {
        {
            const std::lock_guard<std::mutex> Guard(Q->Lock);
            // Cleared before the loop, not after it: an event added just as the loop ends then
            // posts a delivery of its own. Cleared later, that event could be left waiting with
            // nothing scheduled.
            Q->Posted = false;
        }
        // The events stay in the queue here. After a hold, the last THoldEvents to end schedules
        // them again; during a delivery, the outer loop takes them.
        if (!Q->Owner || Q->Delivering || Q->Holds > 0) return;
        Q->Delivering = true;
        bool Done = false;
        // Runs on the way out by an exception too. Done is still false then, so the events behind
        // the one whose handler raised get a new delivery.
        const plat::TFinally Finish([&] {
            Q->Delivering = false;
            if (!Done && Q->Owner) ScheduleWaiting(Q);
        });
        // Owner is looked at again after each handler, since a handler may have destroyed the
        // object or called ForgetOwner.
        while (Q->Owner) {
            TVLWiaEvent Event;
            {
                // The lock covers only the taking of one event and ends before the handler runs,
                // so other threads can go on adding.
                const std::lock_guard<std::mutex> Guard(Q->Lock);
                if (Q->Pending.empty()) break;
                Event = Q->Pending.front();
                Q->Pending.pop_front();
            }
            // Set before the handler is called, which takes only the object and can read the kind
            // of event from here.
            Q->Owner->LastEvent = Event;
            Q->Owner->DoItemsTreeUpdated();  // may destroy the object
        }
        Done = true;
    }
};

namespace {

// While a call of the object runs the program's events (a dialog, a transfer's status messages),
// the device's events wait for its end: a handler that listed the items again or destroyed the
// object would pull them from under the call.
class THoldEvents {
public:
    // Holds a reference of its own, so the count can still be lowered if the object is gone by the
    // end of the hold.
    explicit THoldEvents(std::shared_ptr<TVLWiaEventQueue> Q) : FQ(std::move(Q)) { ++FQ->Holds; }
    ~THoldEvents() {
        // Holds may nest; only the end of the outermost one, which brings the count to 0,
        // schedules what waited.
        if (--FQ->Holds == 0 && FQ->Owner) TVLWiaEventQueue::ScheduleWaiting(FQ);
    }
    // A copy would lower the count a second time for a single raise.
    THoldEvents(const THoldEvents&) = delete;
    THoldEvents& operator=(const THoldEvents&) = delete;

private:
    std::shared_ptr<TVLWiaEventQueue> FQ;
};

}  // namespace

TVLWiaItemType VLWiaItemTypeOf(uint32_t Flags) {
    TVLWiaItemType T;
    // Bit k of the flags becomes set member k + 1: bit 0 gives member 1, bit 17 gives member 18.
    // Flags of 0 include nothing.
    for (int k = 0; k < 18; ++k)
        if (Flags & (1u << k)) T.Include(TVLWiaItemTypeItem(k + 1));
    if (Flags & wia::WiaItemTypeRemoved) T.Include(witRemoved);
    // 0x3FFFF is the 18 bits of the loop above, so witMask is included as soon as one known flag
    // is set.
    if (Flags & (0x3FFFFu | wia::WiaItemTypeRemoved)) T.Include(witMask);
    return T;
}

TVLVariant TVLWiaValues::GetValues(int32_t Index) const {
    // The sign is tested before the cast, which would turn -1 into a huge index. An index out of
    // range gives a default variant.
    if (Index < 0 || size_t(Index) >= Values.size()) return {};
    return Values[size_t(Index)];
}

// --- banded data ------------------------------------------------------------------------------------

bool TWiaDataCallBack::BandedDataCallback(int32_t Message, int32_t Percent, int32_t Offset, int32_t Length,
                                          const uint8_t* Buffer) {
    (void)Offset;  // bands arrive in order
    bool Reply = true;
    switch (Message) {
        case wia::IT_MSG_DATA_HEADER:
            // The header takes 28 bytes: the size at 0, the 16-byte format GUID at 4, the buffer
            // size at 20 and the page count at 24. A shorter one is ignored, and the page it
            // belongs to is then not handed on.
            if (Buffer && Length >= 28) {
                FHeader.lSize = Int32At(Buffer);
                FHeader.guidFormatID = GuidFromBytes(Buffer + 4);
                FHeader.lBufferSize = Int32At(Buffer + 20);
                FHeader.lPageCount = Int32At(Buffer + 24);
                FHeaderReceived = true;
            }
            break;
        case wia::IT_MSG_DATA:
            if (Buffer && Length > 0) FData.insert(FData.end(), Buffer, Buffer + Length);
            break;
        // Both messages close the page collected so far. Resetting the header mark keeps a
        // termination right after a new-page message from handing over the page twice, and it
        // means that the next page needs a header of its own.
        case wia::IT_MSG_TERMINATION:
        case wia::IT_MSG_NEW_PAGE:
            if (FHeaderReceived && FGetPage) Reply = FGetPage(FHeader, FData.data(), int32_t(FData.size()));
            FHeaderReceived = false;
            FData.clear();
            break;
        default: break;
    }
    if (FProgress) return FProgress(Percent);
    return Reply;
}

// --- the object ---------------------------------------------------------------------------------------

TVLWia::TVLWia(plat::TComponent* Owner) : FOwner(Owner), FEvents(std::make_shared<TVLWiaEventQueue>()) {
    // The owner and Post are set before the registrations below, because an event may come from
    // another thread as soon as the first of them exists.
    FEvents->Owner = this;
    // On another thread Post stays empty, and the events wait until the program calls
    // DeliverEvents.
    if (plat::twain::OnAcquireHostThread()) FEvents->Post = plat::twain::AcquireHost().RunOnGuiThread;
    for (const plat::TGUID* E :
         {&wia::WIA_EVENT_ITEM_CREATED, &wia::WIA_EVENT_ITEM_DELETED, &wia::WIA_EVENT_TREE_UPDATED})
        FEventRegistrations.push_back(wia::RegisterEventCallback(
            *E, [this](const plat::TGUID& Event, const std::string&) { ImageEventCallback(Event); }));
}

TVLWia::~TVLWia() {
    FEventRegistrations.clear();  // no event reaches this object from here on
    FEvents->Owner = nullptr;     // a delivery still waiting in the event loop finds no object
    {
        const std::lock_guard<std::mutex> Guard(FEvents->Lock);
        // Only the waiting events are dropped; the queue itself lives on as long as a posted
        // delivery holds it.
        FEvents->Pending.clear();
    }
    FRoot.reset();
    EmptyDeviceInfo();
}

void TVLWia::ForgetOwner() {
    // GetPage casts this pointer to reach the owner's parameters. With null the cast gives null,
    // so a page that still arrives is not written into a destroyed owner.
    FOwner = nullptr;
    // The program destroyed what it knows this object by: a delivery under way ends after the
    // handler it is in, and nothing waits for a later one.
    FEvents->Owner = nullptr;
    // Events can still be added until the registrations go, but Deliver returns at once without an
    // Owner.
    const std::lock_guard<std::mutex> Guard(FEvents->Lock);
    FEvents->Pending.clear();
}

// Frees the records, so pointers got from GetDevicesInfo or CurrentDevice are dead after this.
void TVLWia::EmptyDeviceInfo() { FDevices.clear(); }

void TVLWia::FillDevices() {
    EmptyDeviceInfo();
    for (const wia::TDeviceInfo& D : wia::EnumDeviceInfo()) {
        auto I = std::make_unique<TVLWiaDeviceInfo>();
        I->ID = D.Id;
        I->Name = D.Name;
        // The kind of device is in the upper 16 bits: 0x00020001 gives 2. The lower half is
        // ignored, and an unknown kind is listed as a scanner.
        switch (D.DevType >> 16) {
            case wia::DeviceKindCamera: I->DeviceType = vlwDigitalCamera; break;
            case wia::DeviceKindVideo: I->DeviceType = vlwStreamingVideo; break;
            default: I->DeviceType = vlwScanner; break;
        }
        I->DriverVersion = D.DriverVersion;
        I->PortName = D.PortName;
        I->ServerName = D.ServerName;
        I->VendorDescription = D.VendorDescription;
        FDevices.push_back(std::move(I));
    }
}

TVLWiaDeviceInfo* TVLWia::GetDevicesInfo(int32_t Index) {
    // Filled on first use and then kept. While no device is found the list stays empty, so each
    // call enumerates again.
    if (FDevices.empty()) FillDevices();
    if (Index < 0 || size_t(Index) >= FDevices.size()) return nullptr;
    return FDevices[size_t(Index)].get();
}

int32_t TVLWia::GetDevicesInfoCount() {
    // Asking for the count opens device 0 when nothing is connected. The list is filled on the
    // way, and the test below covers the case where a device was already open.
    ConnectToDefault();
    if (FDevices.empty()) FillDevices();
    return int32_t(FDevices.size());
}

TVLWiaDeviceInfo* TVLWia::CurrentDevice() { return GetDevicesInfo(CurrentIndex); }

bool TVLWia::ConnectTo(int32_t Index) {
    // The old tree goes first, so a connection that fails leaves the object unconnected, with
    // CurrentIndex already at the new index.
    FRoot.reset();
    CurrentIndex = Index;
    TVLWiaDeviceInfo* Info = GetDevicesInfo(Index);
    if (!Info) return false;
    // Built aside and moved into FRoot only once the device is open, so FRoot never holds an item
    // without a device.
    auto Root = std::make_unique<TVLWiaItem>();
    Root->This = wia::CreateDevice(Info->ID);
    if (!Root->This) return false;
    FRoot = std::move(Root);
    // Overwrites what the program had set: a choice of its own has to be made after the
    // connection.
    TakePicture = Info->DeviceType != vlwDigitalCamera;
    FillItemChildren(FRoot.get());
    return true;
}

void TVLWia::ConnectToDefault() {
    // A failed connection is not reported here; the callers that need the tree test FRoot
    // afterwards.
    if (!Connected()) ConnectTo(0);
}

bool TVLWia::ConnectToUsingDialog() {
    const THoldEvents Hold(FEvents);
    // Dropped before the dialog, so a cancelled choice leaves no device connected.
    FRoot.reset();
    if (FDevices.empty()) FillDevices();
    if (!wia::DeviceSelectDialog) VLRaiseNoDialog("The device selection dialog");
    // The dialog offers the devices of the list the answer is looked up in.
    std::vector<wia::TDeviceInfo> List;
    for (auto& D : FDevices) {
        wia::TDeviceInfo I;
        I.Id = D->ID;
        I.Name = D->Name;
        // Puts the kind back into the upper half, where FillDevices reads it; the enumeration
        // starts one lower, so a type of value 0 becomes 0x00010000.
        I.DevType = uint32_t(D->DeviceType + 1) << 16;
        I.DriverVersion = D->DriverVersion;
        I.PortName = D->PortName;
        I.ServerName = D->ServerName;
        I.VendorDescription = D->VendorDescription;
        List.push_back(std::move(I));
    }
    // The dialog answers with a device ID, not an index. It is looked up in the same list, and an
    // ID not found there connects nothing.
    std::string Chosen;
    if (!wia::DeviceSelectDialog(List, Chosen)) return false;
    for (size_t i = 0; i < FDevices.size(); ++i)
        if (FDevices[i]->ID == Chosen) return ConnectTo(int32_t(i));
    return false;
}

void TVLWia::AddChildren(TVLWiaItem* Item, const std::vector<std::shared_ptr<wia::TWiaItem>>& Children) {
    for (auto& C : Children) {
        auto Child = std::make_unique<TVLWiaItem>();
        Child->This = C;
        const uint32_t Flags = C->ItemType();
        Child->ItemType = VLWiaItemTypeOf(Flags);
        // Taken before the move, which leaves Child empty. The node itself stays where it is when
        // the vector of children grows.
        TVLWiaItem* Added = Child.get();
        Item->Children.push_back(std::move(Child));
        // A folder is read to its full depth: FillItemChildren calls back into AddChildren for
        // each level.
        if (Flags & wia::WiaItemTypeFolder) FillItemChildren(Added);
    }
}

void TVLWia::FillItemChildren(TVLWiaItem* Item) {
    if (!Item || !Item->This) return;
    Item->ItemType = VLWiaItemTypeOf(Item->This->ItemType());
    // Appends to the children already there, so a caller that reads an item again has to clear
    // them first, as UpdateItems does.
    AddChildren(Item, Item->This->Children());
}

void TVLWia::UpdateItems() {
    if (!FRoot) return;
    // Frees the nodes below the root, and pointers to them die; the root node stays valid.
    FRoot->Children.clear();
    FillItemChildren(FRoot.get());
}

bool TVLWia::ShowAcquireDialog(bool CommonDialog) {
    const THoldEvents Hold(FEvents);
    ConnectToDefault();
    if (!FRoot) return false;
    if (!wia::AcquireDialog) VLRaiseNoDialog("The acquisition dialog");
    // Cleared before the dialog: a cancel leaves the root without children until UpdateItems reads
    // them again.
    FRoot->Children.clear();
    std::vector<std::shared_ptr<wia::TWiaItem>> Items;
    if (!wia::AcquireDialog(*FRoot->This, CommonDialog ? 4 : 0, Items)) return false;
    // The tree now holds only the items chosen in the dialog, and the default item is picked among
    // these.
    AddChildren(FRoot.get(), Items);
    return true;
}

namespace {
// Searches depth first. An item marked as an image is returned without a look inside it, and one
// that is neither image nor folder ends its branch. For a folder with the images A and B, Last
// gives B, otherwise A.
TVLWiaItem* FirstImage(TVLWiaItem* I, bool Last) {
    if (I->ItemType.Contains(witImage)) return I;
    if (!I->ItemType.Contains(witFolder)) return nullptr;
    if (Last) {
        for (auto It = I->Children.rbegin(); It != I->Children.rend(); ++It)
            if (TVLWiaItem* F = FirstImage(It->get(), true)) return F;
    } else {
        for (auto& C : I->Children)
            if (TVLWiaItem* F = FirstImage(C.get(), false)) return F;
    }
    return nullptr;
}
}  // namespace

bool TVLWia::GetDefaultItem(TVLWiaItem*& Item, bool Last) {
    // An item the caller gives is taken as it is, without a check that it belongs to the tree.
    // Only null is replaced, by the first or last image.
    if (Item) return true;
    if (!FRoot) return false;
    Item = FirstImage(FRoot.get(), Last);
    return Item != nullptr;
}

// --- properties -------------------------------------------------------------------------------------

TVLVariant TVLWia::GetItemProperty(uint32_t PropId, TVLWiaItem* Item) {
    ConnectToDefault();
    // No item, a property that is not read and a read that raises all end the same way, with a
    // default variant.
    if (!GetDefaultItem(Item, false) || !Item->This) return {};
    TVLVariant V;
    try {
        if (!Item->This->ReadProperty(PropId, V)) return {};
    } catch (...) {
        return {};
    }
    // A GUID goes out as text, a form SetItemPropertyVariant turns back into a GUID.
    if (const auto* G = std::get_if<plat::TGUID>(&V)) return VLConvertGUIDToString(*G);
    return V;
}

void TVLWia::GetItemPropertyAttrib(uint32_t PropId, TVLWiaItem* Item, TVLWiaAttrib& Attrib,
                                   std::unique_ptr<TVLWiaValues>& Values) {
    // Both results are reset before the first return, so the caller gets an empty set and an empty
    // list rather than old ones.
    Values = std::make_unique<TVLWiaValues>();
    Attrib = TVLWiaAttrib();
    // Unlike GetItemProperty this does not connect: with no item given and no device open, the
    // results stay empty.
    if (!GetDefaultItem(Item, false) || !Item->This) return;
    try {
        wia::TPropAttributes A;
        if (!Item->This->PropertyAttributes(PropId, A)) return;
        // The position in this array is the value of the TVLWiaAttribItem member, so the order has
        // to follow that enumeration.
        const uint32_t Flags[] = {wia::WIA_PROP_READ, wia::WIA_PROP_WRITE,    wia::WIA_PROP_SYNC_REQUIRED,
                                  wia::WIA_PROP_NONE, wia::WIA_PROP_RANGE,    wia::WIA_PROP_LIST,
                                  wia::WIA_PROP_FLAG, wia::WIA_PROP_CACHEABLE};
        for (int i = 0; i < 8; ++i)
            if (A.Access & Flags[i]) Attrib.Include(TVLWiaAttribItem(i));
        if (const auto* N = std::get_if<std::vector<int32_t>>(&A.Values)) {
            const std::vector<int32_t>& E = *N;
            // A range holds minimum, nominal, maximum and step in this order: 50, 300, 600, 1
            // gives Min 50, Nominal 300, Max 600, Step 1. A shorter vector leaves the rest unset.
            if (Attrib.Contains(vlwaRange)) {
                if (E.size() > 0) Values->Min = U32(E[0]);
                if (E.size() > 1) Values->Nominal = U32(E[1]);
                if (E.size() > 2) Values->Max = U32(E[2]);
                if (E.size() > 3) Values->Step = U32(E[3]);
            } else if (Attrib.Contains(vlwaList)) {
                // A list starts with its count and nominal value, then the values: 3, 300, 100,
                // 200 announces three but holds two, so the loop takes 100 and 200, and Count ends
                // as 2. A negative count takes none.
                if (E.size() > 0) Values->Count = E[0];
                if (E.size() > 1) Values->Nominal = U32(E[1]);
                // Only the values the vector holds, whatever the count says.
                for (size_t i = 2; i < E.size() && i - 2 < size_t(std::max(Values->Count, 0)); ++i)
                    Values->Values.push_back(U32(E[i]));
                Values->Count = int32_t(Values->Values.size());
            } else if (Attrib.Contains(vlwaFlag)) {
                if (!E.empty()) Values->Nominal = U32(E[0]);
            }
        } else if (const auto* G = std::get_if<std::vector<plat::TGUID>>(&A.Values)) {
            if (Attrib.Contains(vlwaList)) {
                // A list of GUIDs is taken whole as values, with no count or nominal value in
                // front; Nominal is set to 0.
                Values->Count = int32_t(G->size());
                Values->Nominal = U32(0);
                for (auto& One : *G) Values->Values.push_back(VLConvertGUIDToString(One));
            }
        }
    } catch (...) {}
}

bool TVLWia::SetItemProperty(uint32_t PropId, int32_t Value, TVLWiaItem* Item) {
    return SetItemPropertyVariant(PropId, U32(Value), Item);
}

bool TVLWia::SetItemPropertyVariant(uint32_t PropId, const TVLVariant& Value, TVLWiaItem* Item) {
    ConnectToDefault();
    if (!GetDefaultItem(Item, false) || !Item->This) return false;
    TVLVariant V = Value;
    // Text in GUID form is written as a GUID; other text and numbers pass through unchanged.
    if (const auto* S = std::get_if<std::string>(&Value); S && LooksLikeGUID(*S)) {
        plat::TGUID G;
        VLConvertStringToGUID(*S, G);
        V = G;
    }
    // Not guarded as the reading is: an exception from the write reaches the caller.
    return Item->This->WriteProperty(PropId, V);
}

TVLVariant TVLWia::GetDeviceProperty(uint32_t PropId) {
    ConnectToDefault();
    if (!FRoot) return {};
    // The root is passed by name, since a null item would be replaced by the first image of the
    // tree.
    return GetItemProperty(PropId, FRoot.get());
}

bool TVLWia::SetDeviceProperty(uint32_t PropId, int32_t Value) { return SetDevicePropertyVariant(PropId, U32(Value)); }

bool TVLWia::SetDevicePropertyVariant(uint32_t PropId, const TVLVariant& Value) {
    ConnectToDefault();
    // Converted before the test for a device, so a value that is no number raises even when
    // nothing is connected.
    int64_t N = 0;
    if (const auto* S = std::get_if<std::string>(&Value))
        N = plat::StrToInt(*S);  // raises for a text that is no number
    else if (!NumberOf(Value, N))
        throw plat::EConvertError("a device property takes a number");
    if (!FRoot) return false;
    // An unsigned value above 2147483647 keeps its bits: 4294967295 becomes -1 here, and
    // SetItemProperty turns it back.
    return SetItemProperty(PropId, int32_t(N), FRoot.get());
}

// --- transfers -----------------------------------------------------------------------------------------

bool TVLWia::Transfer(TVLWiaItem* Item, bool MultiPage) {
    const THoldEvents Hold(FEvents);
    ConnectToDefault();
    if (!FRoot) return false;
    const bool HasItem = GetDefaultItem(Item, false);
    // A device without an image item can still be used when a picture is to be taken first.
    if (!HasItem && !TakePicture) return false;
    TVLWiaDeviceInfo* Device = CurrentDevice();
    const bool Camera = Device && Device->DeviceType == vlwDigitalCamera;
    bool Tymed = false;
    // The multi-page callback is tried first; where the item refuses it, the next line falls back
    // to the plain callback.
    if (HasItem && MultiPage) Tymed = SetItemProperty(wia::WIA_IPA_TYMED, wia::TYMED_MULTIPAGE_CALLBACK, Item);
    if (HasItem && !Tymed) SetItemProperty(wia::WIA_IPA_TYMED, wia::TYMED_CALLBACK, Item);
    TVLWiaItem* Target = HasItem ? Item : nullptr;
    std::shared_ptr<wia::TWiaItem> Taken;
    if (TakePicture) {
        // The camera reports the picture as an event; it is waited for as it arrives, delivered
        // to the handler or not.
        const uint32_t Before = FEvents->Arrived;
        std::shared_ptr<wia::TWiaItem> Made;
        const bool Took = FRoot->This->DeviceCommand(wia::WIA_CMD_TAKE_PICTURE, Made);
        if (Took && Made) Taken = Made;
        // A camera that could not take the picture has nothing new to send.
        if (Camera && !Took) return false;
        if (Camera) {
            // An arrived event of any registered kind ends the wait. It is tested again after the
            // command, so an event that came during it costs no further sleep.
            for (int32_t i = 0; i < SynchronizeTries && FEvents->Arrived == Before; ++i) {
                std::shared_ptr<wia::TWiaItem> Ignored;
                FRoot->This->DeviceCommand(wia::WIA_CMD_SYNCHRONIZE, Ignored);
                if (FEvents->Arrived != Before) break;
                std::this_thread::sleep_for(SynchronizeWait);
            }
            // Frees the nodes below the root, among them the one Item may point to, so Item is not
            // used after this. The target is chosen anew as the last image of the fresh tree.
            UpdateItems();
            Target = nullptr;
            GetDefaultItem(Target, true);
        }
    }
    // An item the command itself handed back goes before one found in the tree.
    std::shared_ptr<wia::TWiaItem> Source = Taken ? Taken : (Target ? Target->This : nullptr);
    if (!Source) return false;
    TVLWiaItem Temporary;
    // A source that has no node in the tree gets one for this call. The property calls below need
    // it: given null, they would set the format on the tree's first image.
    if (!Target || Target->This != Source) {
        Temporary.This = Source;
        Target = &Temporary;
    }
    // The outcome is not tested: GetPage goes by the format named in the header that arrives, not
    // by the one asked for.
    if (TransferFormat == vltfBitmap)
        SetItemPropertyVariant(wia::WIA_IPA_FORMAT, VLConvertGUIDToString(wia::WiaImgFmt_MEMORYBMP), Target);
    else if (TransferFormat == vltfJpeg)
        SetItemPropertyVariant(wia::WIA_IPA_FORMAT, VLConvertGUIDToString(wia::WiaImgFmt_JPEG), Target);
    TWiaDataCallBack Collector(
        [this](const wia::TDataCallbackHeader& H, const uint8_t* D, int32_t L) { return GetPage(H, D, L); },
        OnProgress);
    // While the device works it sends status messages: on the GUI thread they run the program's
    // events, with its windows disabled as while a scanner source is enabled.
    const plat::twain::TAcquireHost& Host = plat::twain::AcquireHost();
    const bool OnHost = plat::twain::OnAcquireHostThread();
    // Held as a token, so it is let go also when the transfer raises.
    std::shared_ptr<void> Disabled;
    if (OnHost && Host.DisableTaskWindows) Disabled = Host.DisableTaskWindows();
    const wia::TTransferResult R =
        Source->GetBandedData([&](int32_t Msg, int32_t Percent, int32_t Offset, int32_t Length, const uint8_t* Buffer) {
            // Only status messages run the program's events, not each band of data.
            if (Msg == wia::IT_MSG_STATUS && OnHost && Host.ProcessEvents) Host.ProcessEvents(0);
            return Collector.BandedDataCallback(Msg, Percent, Offset, Length, Buffer);
        });
    Disabled.reset();
    if (TakePicture && DeleteTakenPicture && Camera) Source->DeleteItem();
    return R == wia::TTransferResult::Done;
}

bool TVLWia::GetPage(const wia::TDataCallbackHeader& Header, const uint8_t* Data, int32_t Length) {
    TIOParamsVals Page(nullptr);
    const bool Bmp = Header.guidFormatID == wia::WiaImgFmt_MEMORYBMP || Header.guidFormatID == wia::WiaImgFmt_BMP;
    const bool Jpeg = Header.guidFormatID == wia::WiaImgFmt_JPEG;
    bool Decoded = false;
    bool Damaged = false;
    // Without a bitmap, or in another format, the page counts as neither decoded nor damaged, and
    // the transfer goes on.
    if (ProcessingBitmap && (Bmp || Jpeg)) {
        TVLMemStream Stream(Data, Length);
        // A decoder can stop through this flag without raising, so a page counts as decoded only
        // if it returned and the flag stayed clear.
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        try {
            if (Bmp) {
                std::unique_ptr<TVLMask> Alpha;
                // A memory bitmap comes without the file header a BMP file starts with, so the
                // reader is told which of the two it gets.
                BMPReadStream(Stream, *ProcessingBitmap, Length, Page, Progress, false,
                              Header.guidFormatID == wia::WiaImgFmt_MEMORYBMP, Alpha, true);
            } else {
                ReadJPegStream(Stream, nullptr, *ProcessingBitmap, Page, Progress, false, false, true, false, true,
                               false, -1);
            }
            Decoded = !Abort;
        } catch (const std::exception&) {
            Decoded = false;
        }
        Damaged = !Decoded;
    }
    // Saved before the test for damage, so the bytes of a page that cannot be decoded are kept
    // too. A failure to write is ignored and does not stop the transfer.
    if (!SaveTransferBufferAs.empty()) {
        try {
            plat::TFileStream Out(SaveTransferBufferAs, plat::fmCreate);
            if (Length > 0) Out.WriteBuffer(Data, Length);
        } catch (const std::exception&) {}
    }
    // A page the device sent damaged ends the transfer as failed rather than handing on a
    // half-read picture.
    if (Damaged) return false;
    auto CopyParams = [&](TIOParamsVals& To) {
        // A JPEG page's parameters are taken over whole. For other pages only resolution, sample
        // layout and size are copied, and the rest of the target stays as it was.
        if (Jpeg) {
            To.Assign(Page);
        } else {
            To.SetDpiX(Page.DpiX);
            To.SetDpiY(Page.DpiY);
            To.BitsPerSample = Page.BitsPerSample;
            To.SamplesPerPixel = Page.SamplesPerPixel;
            To.Width = Page.Width;
            To.Height = Page.Height;
        }
    };
    if (MultiCallBack) {
        // The callback may point this at parameters of its own to have them filled; left null,
        // nothing is copied. It is also called for pages that were not decoded.
        TIOParamsVals* Params = nullptr;
        MultiCallBack(ProcessingBitmap, Params);
        if (Params) CopyParams(*Params);
    }
    if (!Decoded) return true;  // a format that is not decoded: its data may still be saved
    ProcessingInfo.XResolution = Page.DpiX;
    ProcessingInfo.YResolution = Page.DpiY;
    if (auto* IO = dynamic_cast<TVelbrinIO*>(FOwner)) CopyParams(IO->Params());
    return true;
}

// --- presentation ---------------------------------------------------------------------------------------

void TVLWia::FillTreeView(TVLWiaTreeNodes& Nodes, bool Detailed) {
    ConnectToDefault();
    if (!FRoot) return;
    // Indexed by the value of the item type member, so the order matters: flag bit 0 is member 1
    // and shows as " Image".
    static const char* const Words[] = {" Free",      " Image",          " File",   " Folder",  " Root",
                                        " Analyze",   " Audio",          " Device", " Deleted", " Disconnected",
                                        " HPanorama", " VPanorama",      " Burst",  " Storage", " Transfer",
                                        " Generated", " HasAttachments", " Video"};
    auto TextOf = [&](TVLWiaItem* I) {
        const TVLVariant Name = GetItemProperty(wia::WIA_IPA_ITEM_NAME, I);
        // A name that is missing or not text gives an empty caption.
        std::string T = std::holds_alternative<std::string>(Name) ? std::get<std::string>(Name) : std::string();
        if (Detailed) {
            T += " (";
            for (int k = 0; k <= witVideo; ++k)
                if (I->ItemType.Contains(TVLWiaItemTypeItem(k))) T += Words[k];
            if (I->ItemType.Contains(witRemoved)) T += " Removed";
            T += " )";
        }
        return T;
    };
    // A std::function, because the lambda calls itself for the children. Each node carries the
    // plain item pointer, which is valid only until the tree is read again.
    std::function<void(TVLWiaItem*, void*)> Add = [&](TVLWiaItem* I, void* Parent) {
        void* Node = Nodes.AddChild(Parent, TextOf(I), I);
        // A deleted item is left out together with everything below it.
        for (auto& C : I->Children)
            if (!IsItemDeleted(C.get())) Add(C.get(), Node);
    };
    Add(FRoot.get(), nullptr);
}

bool TVLWia::GetItemThumbnail(TVLWiaItem* Item, TVLBitmap& Bitmap) {
    const TVLVariant Thumb = GetItemProperty(wia::WIA_IPC_THUMBNAIL, Item);
    int64_t W = 0, H = 0;
    // A size that is missing or not a number ends the call here; the bitmap is not touched until
    // the checks below have passed too.
    if (!NumberOf(GetItemProperty(wia::WIA_IPC_THUMB_WIDTH, Item), W) ||
        !NumberOf(GetItemProperty(wia::WIA_IPC_THUMB_HEIGHT, Item), H))
        return false;
    const auto* Bytes = std::get_if<std::vector<uint8_t>>(&Thumb);
    if (!Bytes || W <= 0 || H <= 0 || W > 65535 || H > 65535) return false;
    // Source rows are padded to a multiple of 4 bytes: 81 pixels take 243 bytes and a row of 244,
    // while 80 pixels take exactly 240.
    const size_t Row = (size_t(W) * 3 + 3) & ~size_t(3);
    // A short array would be read past its end.
    if (Bytes->size() < Row * size_t(H)) return false;
    Bitmap.Allocate(int32_t(W), int32_t(H), vl24RGB);
    for (int32_t y = 0; y < int32_t(H); ++y)
        std::memcpy(Bitmap.GetScanLine(y), Bytes->data() + Row * size_t(H - 1 - y), size_t(W) * 3);
    return true;
}

// Deletes on the device only; the node stays in the tree until UpdateItems.
bool TVLWia::DeleteItem(TVLWiaItem* Item) { return Item && Item->This && Item->This->DeleteItem(); }

bool TVLWia::IsItemDeleted(TVLWiaItem* Item) {
    // Asks the device's item now instead of using the stored ItemType, which dates from when the
    // tree was read.
    return Item && Item->This && (Item->This->ItemType() & wia::WiaItemTypeDeleted) != 0;
}

// --- events -------------------------------------------------------------------------------------------------

void TVLWia::DoItemsTreeUpdated() {
    // A copy: the handler may destroy this object, and its own handler with it.
    const std::function<void(plat::TObject*)> Handler = OnItemsTreeUpdated;
    // The object may be gone when this returns, so nothing of it may be used after the call.
    if (Handler) Handler(this);
}

void TVLWia::DeliverEvents() {
    // The queue is held here: a handler that destroys this object frees its member.
    const std::shared_ptr<TVLWiaEventQueue> Queue = FEvents;
    // To be called on the object's thread, since Deliver reads Owner, Delivering and Holds without
    // the lock. Where no event loop takes posts, this is how the events reach the handler.
    TVLWiaEventQueue::Deliver(Queue);
}

void TVLWia::ImageEventCallback(const plat::TGUID& Event) {
    TVLWiaEvent E;
    if (Event == wia::WIA_EVENT_TREE_UPDATED)
        E = vleTreeUpdated;
    else if (Event == wia::WIA_EVENT_ITEM_CREATED)
        E = vleItemCreated;
    else if (Event == wia::WIA_EVENT_ITEM_DELETED)
        E = vleItemDeleted;
    else
        return;
    // May run on any thread, so it touches only the queue; LastEvent is set later, by the
    // delivery.
    TVLWiaEventQueue::Add(FEvents, E);
}

}  // namespace velbrin
