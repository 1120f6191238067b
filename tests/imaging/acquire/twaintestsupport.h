// Shared by the scanning tests: a SANE configuration of our own that offers only the "test"
// device (painting its colour pattern), scanimage's output read back, and a scripted source for
// the faults SANE cannot produce.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "platform/devices/sane/sanesession.h"
#include "platform/devices/scansources/memoryhandles.h"
#include "platform/devices/scansources/scansource.h"
#include "tests/support/testsupport.h"

namespace twaintest {

using namespace plat::twain;

// The configuration folder, made once per test program; SANE_CONFIG_DIR points at it.
inline const std::string& SaneConfigDir() {
    static qmtest::TempDir Dir;
    static const bool Made = [] {
        qmtest::WriteFileBytes(Dir.File("dll.conf"), {'t', 'e', 's', 't', '\n'});
        const std::string Conf = "number_of_devices 2\ntest-picture \"Color pattern\"\n";
        qmtest::WriteFileBytes(Dir.File("test.conf"), std::vector<uint8_t>(Conf.begin(), Conf.end()));
        setenv("SANE_CONFIG_DIR", Dir.Path().c_str(), 1);
        // SANE's test device loses a buffer of its own when a frame ends while its reader is
        // still busy (the more often, the busier the machine). Kept loaded past sane_exit, those
        // allocations name the backend, and the tests' leak suppressions leave them out.
        dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
        return true;
    }();
    (void)Made;
    return Dir.Path();
}

// The test devices as SANE's start makes them, for a test that scans. SANE stays started for the
// whole process, and the test device keeps the options a scan set (its mode, its feeder, a hand
// scanner's page) until SANE starts anew: it does so here once no device is open (at once when
// none is).
inline void FreshTestDevices() {
    SaneConfigDir();
    plat::SaneSessionRestart();
}

// While it lives, the test device also has the settings Extra ("name value" lines); SANE starts
// anew once no device is open (at once when none is), so the scans made in the meantime follow it.
// SANE keeps the configuration folder it first read for the whole process, so the device's file in
// that folder is rewritten, and put back afterwards (SANE starts anew then too).
class TSaneConfigScope {
public:
    explicit TSaneConfigScope(const std::string& Extra)
        : FFile(SaneConfigDir() + "/test.conf"), FNormal(qmtest::ReadFileBytes(FFile)) {
        std::vector<uint8_t> Conf = FNormal;
        Conf.insert(Conf.end(), Extra.begin(), Extra.end());
        Conf.push_back('\n');
        qmtest::WriteFileBytes(FFile, Conf);
        plat::SaneSessionRestart();
    }
    ~TSaneConfigScope() {
        qmtest::WriteFileBytes(FFile, FNormal);
        plat::SaneSessionRestart();
    }
    TSaneConfigScope(const TSaneConfigScope&) = delete;
    TSaneConfigScope& operator=(const TSaneConfigScope&) = delete;

private:
    std::string FFile;
    std::vector<uint8_t> FNormal;
};

// The backends this machine's own SANE configuration names whose library uses the USB library
// (its dll.conf, the libraries where SANE installs them).
inline std::vector<std::string> SystemUsbBackends() {
    std::vector<std::string> Names;
    const std::vector<uint8_t> Conf = qmtest::ReadFileBytes("/etc/sane.d/dll.conf");
    std::string Line;
    const std::string Needle = "libusb_init";
    for (size_t i = 0; i <= Conf.size(); ++i) {
        if (i < Conf.size() && Conf[i] != '\n') {
            Line += char(Conf[i]);
            continue;
        }
        const std::string Name = Line.substr(0, Line.find_first_of("# \t\r"));
        Line.clear();
        if (Name.empty() || Name == "test") continue;
        const std::vector<uint8_t> Lib =
            qmtest::ReadFileBytes("/usr/lib/x86_64-linux-gnu/sane/libsane-" + Name + ".so.1");
        if (std::search(Lib.begin(), Lib.end(), Needle.begin(), Needle.end()) != Lib.end()) Names.push_back(Name);
    }
    return Names;
}

// While it lives, SANE offers the test device and the backends Extra, each with its configuration
// file from the machine's (without one, some backends lose memory at every listing): dll.conf of
// the tests' folder rewritten and those files copied in, all put back afterwards. SANE reads them
// when it starts, which it does anew as TSaneConfigScope says.
class TSaneBackendsScope {
public:
    explicit TSaneBackendsScope(const std::vector<std::string>& Extra)
        : FFile(SaneConfigDir() + "/dll.conf"), FNormal(qmtest::ReadFileBytes(FFile)) {
        std::string Conf = "test\n";
        for (const std::string& Name : Extra) {
            Conf += Name + "\n";
            const std::string Own = "/etc/sane.d/" + Name + ".conf";
            if (access(Own.c_str(), R_OK) != 0) continue;
            FCopied.push_back(SaneConfigDir() + "/" + Name + ".conf");
            qmtest::WriteFileBytes(FCopied.back(), qmtest::ReadFileBytes(Own));
        }
        qmtest::WriteFileBytes(FFile, std::vector<uint8_t>(Conf.begin(), Conf.end()));
        plat::SaneSessionRestart();
    }
    ~TSaneBackendsScope() {
        qmtest::WriteFileBytes(FFile, FNormal);
        for (const std::string& Copy : FCopied) std::remove(Copy.c_str());
        plat::SaneSessionRestart();
    }
    TSaneBackendsScope(const TSaneBackendsScope&) = delete;
    TSaneBackendsScope& operator=(const TSaneBackendsScope&) = delete;

private:
    std::string FFile;
    std::vector<uint8_t> FNormal;
    std::vector<std::string> FCopied;
};

// A picture as scanimage writes it: P4 (1 bit, 1 black), P5 or P6 with 8- or 16-bit samples.
struct TPnm {
    int W = 0, H = 0, Channels = 0, Bits = 0;
    std::vector<uint16_t> Samples;  // W * H * Channels; P4: 1 for black
    uint16_t At(int X, int Y, int C) const { return Samples[(size_t(Y) * W + X) * Channels + C]; }
};

inline bool ParsePnm(const std::vector<uint8_t>& D, TPnm& Out) {
    size_t P = 0;
    auto Token = [&]() {
        std::string T;
        while (P < D.size()) {
            if (D[P] == '#') {
                while (P < D.size() && D[P] != '\n') ++P;
            } else if (std::isspace(D[P])) {
                if (!T.empty()) break;
            } else {
                T += char(D[P]);
            }
            ++P;
        }
        return T;
    };
    const std::string Magic = Token();
    if (Magic != "P4" && Magic != "P5" && Magic != "P6") return false;
    Out.W = std::atoi(Token().c_str());
    Out.H = std::atoi(Token().c_str());
    int MaxVal = 1;
    if (Magic != "P4") MaxVal = std::atoi(Token().c_str());
    ++P;  // the single white space after the header
    Out.Channels = Magic == "P6" ? 3 : 1;
    Out.Bits = Magic == "P4" ? 1 : (MaxVal > 255 ? 16 : 8);
    Out.Samples.assign(size_t(Out.W) * Out.H * Out.Channels, 0);
    if (Out.Bits == 1) {
        const size_t RowLen = (size_t(Out.W) + 7) / 8;
        if (D.size() < P + RowLen * Out.H) return false;
        for (int y = 0; y < Out.H; ++y)
            for (int x = 0; x < Out.W; ++x)
                Out.Samples[size_t(y) * Out.W + x] = (D[P + y * RowLen + x / 8] >> (7 - x % 8)) & 1;
        return true;
    }
    const size_t Bytes = Out.Bits / 8;
    if (D.size() < P + Out.Samples.size() * Bytes) return false;
    for (size_t i = 0; i < Out.Samples.size(); ++i)
        Out.Samples[i] = Bytes == 2 ? uint16_t(D[P + 2 * i] << 8 | D[P + 2 * i + 1]) : D[P + i];
    return true;
}

// scanimage's scan of the test device with Args. scanimage itself now and then hangs as it ends
// (SANE cancels the device's reader thread asynchronously, and a cancel that lands while the
// thread holds a lock of the C library leaves the lock held; seen about once in 2,400 scans): it
// is given 60 s and, killed, run once more.
inline bool Scanimage(const std::string& Args, TPnm& Out) {
    qmtest::TempDir Dir;
    const std::string File = Dir.File("scan.pnm");
    const std::string Cmd = "SANE_CONFIG_DIR=" + SaneConfigDir() +
                            " timeout -s KILL 60 scanimage -d test:0 --format=pnm " + Args + " > " + File +
                            " 2>/dev/null";
    constexpr int kKilled = 128 + 9;  // timeout's status for a command it killed
    int Rc = qmtest::RunCommand(Cmd);
    if (Rc == kKilled) Rc = qmtest::RunCommand(Cmd);
    if (Rc != 0) return false;
    return ParsePnm(qmtest::ReadFileBytes(File), Out);
}

// --- the scripted source ---

struct TScriptStrip {
    uint16_t Rc = TWRC_SUCCESS;
    uint16_t Condition = TWCC_SUCCESS;
    uint32_t BytesPerRow = 0, Columns = 0, Rows = 0, XOffset = 0, YOffset = 0;
    std::vector<uint8_t> Bytes;          // BytesWritten of them are delivered
    uint32_t ClaimedBytes = UINT32_MAX;  // BytesWritten reported (default: Bytes.size())
};

struct TScriptPage {
    TW_IMAGEINFO Info{};
    std::vector<TScriptStrip> Strips;
    uint16_t NativeRc = TWRC_XFERDONE;
    std::vector<uint8_t> Dib;
    std::vector<uint8_t> File;  // written to the name the application sets
    uint16_t FileFormat = TWFF_BMP;
    int32_t FinalLength = 0;  // the height answered once after an image of unknown height ended
};

struct TScript {
    std::string Name = "Scripted scanner";
    std::vector<TScriptPage> Pages;
    std::vector<uint32_t> Mechs = {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY};
    bool CloseOnEnable = false;
    bool RefuseEnable = false;
    bool Silent = false;  // never says that an image is ready
    bool FailSetupMem = false;
    bool VanillaOnly = false;
    bool DiesAfterFirstStrip = false;
    double Resolution = 150;
    uint32_t Preferred = 4096;
    // Called with each triplet but the status one before the source handles it: what the program's
    // events do while a source that runs them (as the SANE sources do while the device works) is in
    // that call.
    std::function<void(TW_UINT16 DAT, TW_UINT16 MSG)> OnCall;
    // What happened.
    int Opened = 0, Closed = 0, Resets = 0, NativeCalls = 0, MemCalls = 0;
    bool Enabled = false;  // between the enabling and the disabling
    TW_UINT32 Id = 0;      // the manager's number of the source last opened
    std::string FileAsked;
    uint16_t FileFormatAsked = 0xFFFF;
    uint32_t Mech = TWSX_NATIVE;
    size_t Next = 0;  // page being transferred
};

// A packed 24-bit DIB of W x H pixels (W, H < 256) in one colour.
inline std::vector<uint8_t> Dib24(int32_t W, int32_t H, uint8_t B, uint8_t G, uint8_t R) {
    const size_t RowLen = (size_t(W) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> D(40 + RowLen * size_t(H), 0);
    D[0] = 40;
    D[4] = uint8_t(W);
    D[8] = uint8_t(H);
    D[12] = 1;
    D[14] = 24;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* P = &D[40 + RowLen * size_t(y) + 3 * size_t(x)];
            P[0] = B, P[1] = G, P[2] = R;
        }
    return D;
}

inline TW_IMAGEINFO MakeInfo(int32_t W, int32_t H, int16_t Bpp, int16_t Type) {
    TW_IMAGEINFO I{};
    I.XResolution = ToFix32(150);
    I.YResolution = ToFix32(150);
    I.ImageWidth = W;
    I.ImageLength = H;
    I.SamplesPerPixel = Bpp >= 24 ? 3 : 1;
    I.BitsPerSample[0] = int16_t(Bpp >= 24 ? Bpp / 3 : Bpp);
    I.BitsPerPixel = Bpp;
    I.PixelType = Type;
    return I;
}

class TScriptedSource : public TTwainSource {
public:
    TScriptedSource(std::shared_ptr<TScript> S, TW_UINT32 Id) : FS(std::move(S)), FId(Id) {
        ++FS->Opened;
        FS->Id = Id;
    }
    ~TScriptedSource() override { ++FS->Closed; }

    TW_UINT16 Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) override {
        TScript& S = *FS;
        if (DAT == DAT_STATUS) {
            static_cast<TW_STATUS*>(Data)->ConditionCode = FCondition;
            FCondition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        if (S.OnCall) S.OnCall(DAT, MSG);
        if (FDead) return Fail(TWCC_BUMMER);
        if (DG == DG_CONTROL && DAT == DAT_CAPABILITY) return Capability(MSG, *static_cast<TW_CAPABILITY*>(Data));
        if (DAT == DAT_EVENT) return ProcessSourceEvent(FId, *static_cast<TW_EVENT*>(Data));
        if (DAT == DAT_USERINTERFACE) {
            if (MSG == MSG_ENABLEDS && S.RefuseEnable) return Fail(TWCC_BUMMER);
            if (MSG == MSG_ENABLEDS || MSG == MSG_DISABLEDS) S.Enabled = MSG == MSG_ENABLEDS;
            if (MSG == MSG_ENABLEDS && !S.Silent)
                PostSourceMessage(FId, S.CloseOnEnable ? MSG_CLOSEDSREQ : MSG_XFERREADY);
            return TWRC_SUCCESS;
        }
        if (DAT == DAT_PENDINGXFERS) {
            auto* P = static_cast<TW_PENDINGXFERS*>(Data);
            if (MSG == MSG_ENDXFER) {
                if (Page() && Page()->FinalLength > 0) {
                    FLastInfo = Page()->Info;
                    FLastInfo.ImageLength = Page()->FinalLength;
                    FKeepInfo = true;
                }
                ++S.Next, FStrip = 0;
            }
            if (MSG == MSG_RESET) ++S.Resets, S.Next = S.Pages.size();
            if (P) P->Count = TW_UINT16(S.Pages.size() - std::min(S.Next, S.Pages.size()));
            return TWRC_SUCCESS;
        }
        if (DAT == DAT_SETUPMEMXFER) {
            if (S.FailSetupMem) return Fail(TWCC_BADVALUE);
            *static_cast<TW_SETUPMEMXFER*>(Data) = TW_SETUPMEMXFER{1, S.Preferred, S.Preferred};
            return TWRC_SUCCESS;
        }
        if (DAT == DAT_SETUPFILEXFER) {
            auto* F = static_cast<TW_SETUPFILEXFER*>(Data);
            if (MSG == MSG_GET) {
                std::memset(F, 0, sizeof(*F));
                F->Format = Page() ? Page()->FileFormat : TWFF_BMP;
            } else {
                S.FileAsked = F->FileName;
                S.FileFormatAsked = F->Format;
            }
            return TWRC_SUCCESS;
        }
        if (DAT == DAT_IMAGEINFO && FKeepInfo) {
            FKeepInfo = false;
            *static_cast<TW_IMAGEINFO*>(Data) = FLastInfo;
            return TWRC_SUCCESS;
        }
        TScriptPage* P = Page();
        if (!P) return Fail(TWCC_SEQERROR);
        switch (DAT) {
            case DAT_IMAGEINFO: *static_cast<TW_IMAGEINFO*>(Data) = P->Info; return TWRC_SUCCESS;
            case DAT_IMAGENATIVEXFER: {
                ++S.NativeCalls;
                if (P->NativeRc != TWRC_XFERDONE) return P->NativeRc == TWRC_FAILURE ? Fail(TWCC_BUMMER) : P->NativeRc;
                TW_HANDLE H = TWGlobalAlloc(P->Dib.size());
                // An empty page has no block: there is nothing to copy (and no address to copy to).
                if (!P->Dib.empty()) std::memcpy(TWGlobalLock(H), P->Dib.data(), P->Dib.size());
                *static_cast<TW_HANDLE*>(Data) = H;
                return TWRC_XFERDONE;
            }
            case DAT_IMAGEFILEXFER: {
                qmtest::WriteFileBytes(S.FileAsked, P->File);
                return TWRC_XFERDONE;
            }
            case DAT_IMAGEMEMXFER: {
                ++S.MemCalls;
                if (FStrip >= P->Strips.size()) return Fail(TWCC_SEQERROR);
                const TScriptStrip& T = P->Strips[FStrip++];
                auto& X = *static_cast<TW_IMAGEMEMXFER*>(Data);
                uint8_t* Buffer = static_cast<uint8_t*>(X.Memory.Flags & TWMF_HANDLE ? TWGlobalLock(X.Memory.TheMem)
                                                                                     : X.Memory.TheMem);
                const size_t Count = std::min<size_t>(T.Bytes.size(), X.Memory.Length);
                if (Buffer && Count) std::memcpy(Buffer, T.Bytes.data(), Count);
                X.Compression = TWCP_NONE;
                X.BytesPerRow = T.BytesPerRow;
                X.Columns = T.Columns;
                X.Rows = T.Rows;
                X.XOffset = T.XOffset;
                X.YOffset = T.YOffset;
                X.BytesWritten = T.ClaimedBytes == UINT32_MAX ? uint32_t(T.Bytes.size()) : T.ClaimedBytes;
                if (S.DiesAfterFirstStrip) FDead = true;
                if (T.Rc == TWRC_FAILURE) return Fail(T.Condition);
                return T.Rc;
            }
            default: return Fail(TWCC_BADPROTOCOL);
        }
    }

private:
    TScriptPage* Page() { return FS->Next < FS->Pages.size() ? &FS->Pages[FS->Next] : nullptr; }
    TW_UINT16 Fail(TW_UINT16 CC) {
        FCondition = CC;
        return TWRC_FAILURE;
    }
    TW_UINT16 Capability(TW_UINT16 MSG, TW_CAPABILITY& Cap) {
        TScript& S = *FS;
        if (MSG == MSG_SET) {
            TW_UINT32 V;
            if (!ContainerCurrentValue(Cap, V)) return Fail(TWCC_BADVALUE);
            if (Cap.Cap == ICAP_XFERMECH) {
                if (std::find(S.Mechs.begin(), S.Mechs.end(), V) == S.Mechs.end()) return Fail(TWCC_BADVALUE);
                S.Mech = V;
            }
            if (Cap.Cap == ICAP_PIXELFLAVOR && S.VanillaOnly && V != TWPF_VANILLA) return Fail(TWCC_BADVALUE);
            return TWRC_SUCCESS;
        }
        switch (Cap.Cap) {
            case ICAP_XFERMECH: return Enumeration(Cap, S.Mechs, S.Mech);
            case ICAP_PIXELFLAVOR:
                return Enumeration(Cap, {S.VanillaOnly ? TWPF_VANILLA : TWPF_CHOCOLATE},
                                   S.VanillaOnly ? TWPF_VANILLA : TWPF_CHOCOLATE);
            case ICAP_PIXELTYPE: return Enumeration(Cap, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, TWPT_RGB);
            case ICAP_PLANARCHUNKY: return Enumeration(Cap, {TWPC_CHUNKY}, TWPC_CHUNKY);
            case ICAP_UNITS: return Enumeration(Cap, {TWUN_INCHES}, TWUN_INCHES);
            case ICAP_XRESOLUTION:
            case ICAP_YRESOLUTION:
                Cap.ConType = TWON_ONEVALUE;
                Cap.hContainer = MakeOneValue(TWTY_FIX32, Fix32Bits(ToFix32(S.Resolution)));
                return TWRC_SUCCESS;
            case CAP_FEEDERENABLED:
            case CAP_DUPLEXENABLED:
                Cap.ConType = TWON_ONEVALUE;
                Cap.hContainer = MakeOneValue(TWTY_BOOL, 0);
                return TWRC_SUCCESS;
            default: return Fail(TWCC_CAPUNSUPPORTED);
        }
    }
    TW_UINT16 Enumeration(TW_CAPABILITY& Cap, const std::vector<TW_UINT32>& Items, TW_UINT32 Current) {
        const auto It = std::find(Items.begin(), Items.end(), Current);
        Cap.ConType = TWON_ENUMERATION;
        Cap.hContainer = MakeEnumeration(TWTY_UINT16, Items, TW_UINT32(It - Items.begin()), 0);
        return TWRC_SUCCESS;
    }

    std::shared_ptr<TScript> FS;
    TW_UINT32 FId;
    TW_UINT16 FCondition = TWCC_SUCCESS;
    size_t FStrip = 0;
    bool FDead = false;
    bool FKeepInfo = false;
    TW_IMAGEINFO FLastInfo{};
};

class TScriptedProvider : public TTwainSourceProvider {
public:
    explicit TScriptedProvider(std::shared_ptr<TScript> S) : FS(std::move(S)) {}
    std::vector<TTwainSourceEntry> List() override { return {{"Quillmark", "Scripted", FS->Name, "script"}}; }
    std::unique_ptr<TTwainSource> Open(const std::string&, TW_UINT32 Id) override {
        return std::make_unique<TScriptedSource>(FS, Id);
    }

private:
    std::shared_ptr<TScript> FS;
};

// Installs a scripted source as the only source for the life of the object.
class TScriptedSourceScope {
public:
    explicit TScriptedSourceScope(std::shared_ptr<TScript> S)
        : FProvider(std::make_shared<TScriptedProvider>(std::move(S))) {
        SetSaneSourcesEnabled(false);
        RegisterSourceProvider(FProvider);
    }
    ~TScriptedSourceScope() {
        UnregisterSourceProvider(FProvider);
        SetSaneSourcesEnabled(true);
    }

private:
    std::shared_ptr<TScriptedProvider> FProvider;
};

}  // namespace twaintest
