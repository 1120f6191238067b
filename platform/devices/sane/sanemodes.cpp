/*
 * Turns the free-form names a SANE device gives its scan modes and sources into a small set of
 * colour modes and a feeder flag, and back. The name tests are the common ground: the queries run
 * them over the device's lists or its current value, and the setters use them to pick a name from
 * the list. Nothing is cached here, so an answer reflects the options as the device reports them
 * at that moment.
 */
#include "platform/devices/sane/sanemodes.h"

#include <sane/saneopts.h>
#include <strings.h>

#include <algorithm>

#include "platform/devices/sane/saneoptions.h"

namespace plat {

namespace {

// The whole text must match, in any case: "gray" passes for "Gray", "True Gray" does not.
bool SameText(const std::string& A, const char* B) { return strcasecmp(A.c_str(), B) == 0; }

// Returns the first match in the device's own spelling, since that is the text to send back to it;
// empty when no mode matches.
std::string ModeNamed(SANE_Handle Handle, bool (*Is)(const std::string&)) {
    for (auto& M : SaneStringList(Handle, SANE_NAME_SCAN_MODE))
        if (Is(M)) return M;
    return {};
}

// An empty Value means ModeNamed found nothing, and then the device is not touched.
bool SetNonEmpty(SANE_Handle Handle, const char* Name, const std::string& Value) {
    return !Value.empty() && SaneSetString(Handle, Name, Value);
}

}  // namespace

bool SaneIsLineart(const std::string& Mode) { return SameText(Mode, SANE_VALUE_SCAN_MODE_LINEART); }
bool SaneIsGray(const std::string& Mode) { return SameText(Mode, SANE_VALUE_SCAN_MODE_GRAY) || SameText(Mode, "Grey"); }
bool SaneIsColour(const std::string& Mode) {
    return SameText(Mode, SANE_VALUE_SCAN_MODE_COLOR) || SameText(Mode, "Colour");
}
// Unlike the mode tests this looks for a part of the name and minds the case: "ADF Duplex" is a
// feeder, "adf" is not.
bool SaneIsFeeder(const std::string& Source) {
    return Source.find("Feeder") != std::string::npos || Source.find("ADF") != std::string::npos;
}

std::vector<int> SaneDepths(SANE_Handle Handle) {
    std::vector<int> D;
    for (double V : SaneNumberList(Handle, SANE_NAME_BIT_DEPTH)) D.push_back(int(V));
    if (D.empty()) {
        double V;
        D.push_back(SaneGetNumber(Handle, SANE_NAME_BIT_DEPTH, V) ? int(V) : 8);
    }
    return D;
}

int SaneDepth(SANE_Handle Handle) {
    double V;
    if (SaneGetNumber(Handle, SANE_NAME_BIT_DEPTH, V)) return int(V);
    return SaneIsLineart(SaneGetString(Handle, SANE_NAME_SCAN_MODE)) ? 1 : 8;
}

std::vector<TSaneColourMode> SaneColourModes(SANE_Handle Handle) {
    std::vector<TSaneColourMode> T;
    const auto Modes = SaneStringList(Handle, SANE_NAME_SCAN_MODE);
    const auto D = SaneDepths(Handle);
    const bool Gray = std::any_of(Modes.begin(), Modes.end(), SaneIsGray);
    // Modes "Gray" and "Color" with depths 1 and 8 give all three colour modes, though no lineart
    // mode exists.
    if (std::any_of(Modes.begin(), Modes.end(), SaneIsLineart) || (Gray && std::find(D.begin(), D.end(), 1) != D.end()))
        T.push_back(TSaneColourMode::BlackWhite);
    if (Gray) T.push_back(TSaneColourMode::Gray);
    if (std::any_of(Modes.begin(), Modes.end(), SaneIsColour)) T.push_back(TSaneColourMode::Colour);
    return T;
}

TSaneColourMode SaneColourMode(SANE_Handle Handle) {
    const std::string M = SaneGetString(Handle, SANE_NAME_SCAN_MODE);
    if (SaneIsLineart(M)) return TSaneColourMode::BlackWhite;
    if (SaneIsColour(M)) return TSaneColourMode::Colour;
    // A name that is neither, even an empty one, is judged by depth alone.
    return SaneDepth(Handle) == 1 ? TSaneColourMode::BlackWhite : TSaneColourMode::Gray;
}

bool SaneSetColourMode(SANE_Handle Handle, TSaneColourMode Mode) {
    double Depth = 8;
    // Read before the mode changes: the grey and colour cases below decide by this earlier depth.
    // 1 is raised to 8, while 16 is left alone.
    const bool HasDepth = SaneGetNumber(Handle, SANE_NAME_BIT_DEPTH, Depth);
    switch (Mode) {
        case TSaneColourMode::BlackWhite: {
            const std::string L = ModeNamed(Handle, SaneIsLineart);
            if (!L.empty()) return SaneSetString(Handle, SANE_NAME_SCAN_MODE, L);
            // The mode goes first; if the depth is then refused, the answer is false but the grey
            // mode stays set.
            return SetNonEmpty(Handle, SANE_NAME_SCAN_MODE, ModeNamed(Handle, SaneIsGray)) &&
                   SaneSetNumber(Handle, SANE_NAME_BIT_DEPTH, 1);
        }
        case TSaneColourMode::Gray:
        case TSaneColourMode::Colour:
            if (!SetNonEmpty(Handle, SANE_NAME_SCAN_MODE,
                             ModeNamed(Handle, Mode == TSaneColourMode::Colour ? SaneIsColour : SaneIsGray)))
                return false;
            return !HasDepth || Depth != 1 || SaneSetNumber(Handle, SANE_NAME_BIT_DEPTH, 8);
    }
    return false;
}

bool SaneHasFeeder(SANE_Handle Handle) {
    const auto S = SaneStringList(Handle, SANE_NAME_SCAN_SOURCE);
    return std::any_of(S.begin(), S.end(), SaneIsFeeder);
}

bool SaneFeederOn(SANE_Handle Handle) { return SaneIsFeeder(SaneGetString(Handle, SANE_NAME_SCAN_SOURCE)); }

bool SaneSetFeeder(SANE_Handle Handle, bool On) {
    // Without a feeder nothing is set, even when On is false.
    if (!SaneHasFeeder(Handle)) return false;
    for (auto& S : SaneStringList(Handle, SANE_NAME_SCAN_SOURCE))
        if (SaneIsFeeder(S) == On) return SaneSetString(Handle, SANE_NAME_SCAN_SOURCE, S);
    return false;
}

}  // namespace plat
