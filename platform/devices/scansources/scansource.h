// What our source manager knows of a source: a provider lists the sources it can open and opens
// them; an open source answers the triplets addressed to it. Sources tell the application that
// images are ready (or that they want to be closed) through the source message queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/scansources/scanprotocol.h"

namespace plat::twain {

// The message a source posts for the application; the application hands it back to the source
// with DAT_EVENT / MSG_PROCESSEVENT. WParam is the source's Id, LParam the protocol message.
constexpr uint32_t WM_TWAINSOURCE = 0x0400 + 0x7A0;
constexpr uint32_t WM_QUIT = 0x0012;

struct TTwainMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
};

class TTwainSource {
public:
    virtual ~TTwainSource() = default;
    // One triplet addressed to the source.
    virtual TW_UINT16 Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) = 0;
};

// One source a provider offers: the names it is listed under and the provider's key for it.
struct TTwainSourceEntry {
    std::string Manufacturer;
    std::string ProductFamily;
    std::string ProductName;  // unique among the sources of all providers
    std::string Key;
};

class TTwainSourceProvider {
public:
    virtual ~TTwainSourceProvider() = default;
    // Called when the manager is opened; the sources listed stay valid until Release.
    virtual std::vector<TTwainSourceEntry> List() = 0;
    // The source for Key with the Id the manager gave it; nullptr when it cannot be opened.
    virtual std::unique_ptr<TTwainSource> Open(const std::string& Key, TW_UINT32 Id) = 0;
    // Called when the manager is closed.
    virtual void Release() {}
};

// Providers in the order their sources are listed. The SANE provider is there from the start.
void RegisterSourceProvider(std::shared_ptr<TTwainSourceProvider> Provider);
void UnregisterSourceProvider(const std::shared_ptr<TTwainSourceProvider>& Provider);
// Whether the SANE devices are listed (on by default).
void SetSaneSourcesEnabled(bool Enabled);

// The source-selection dialog the manager shows for MSG_USERSELECT: answers the index of the
// chosen source or -1 when cancelled. Without one the default (first) source is chosen.
using TSourceSelectDialog = std::function<int32_t(const std::vector<TW_IDENTITY>& Sources)>;
extern TSourceSelectDialog SourceSelectDialog;

// --- the source message queue (one per process; the acquiring thread reads it) ---
void PostSourceMessage(TW_UINT32 SourceId, TW_UINT16 Msg);
void PostQuitMessage(int32_t ExitCode);
// Called on the posting thread after every message posted (nullptr: none). The engine uses it to
// have the GUI thread hand the messages of modeless acquisitions on.
void SetSourceMessageListener(std::function<void()> Listener);
// Takes the oldest message; waits at most TimeoutMs for one (0: does not wait). False when none.
bool GetSourceMessage(TTwainMessage& Message, int32_t TimeoutMs);
// Puts a message back at the front (a quit message met while emptying the queue).
void RepostSourceMessage(const TTwainMessage& Message);
// Answers TWRC_DSEVENT with the protocol message when Event carries a message of source Id.
TW_UINT16 ProcessSourceEvent(TW_UINT32 Id, TW_EVENT& Event);

// Helpers for sources: containers in new blocks of the handle table.
TW_HANDLE MakeOneValue(TW_UINT16 ItemType, TW_UINT32 Item);
TW_HANDLE MakeEnumeration(TW_UINT16 ItemType, const std::vector<TW_UINT32>& Items, TW_UINT32 Current,
                          TW_UINT32 Default);
TW_HANDLE MakeRange(TW_UINT16 ItemType, TW_UINT32 Min, TW_UINT32 Max, TW_UINT32 Step, TW_UINT32 Default,
                    TW_UINT32 Current);
// The current value of a container sent with MSG_SET (one value, enumeration at its current
// index, or range); false for anything else or a malformed container.
bool ContainerCurrentValue(const TW_CAPABILITY& Cap, TW_UINT32& Value);
// Size in bytes of one item of ItemType (0 for the string types and unknown types).
uint32_t ItemSize(TW_UINT16 ItemType);
// Copies Text into a protocol string of 34 characters (33 kept, NUL-terminated).
void SetStr32(TW_STR32& Dest, const std::string& Text);

}  // namespace plat::twain
