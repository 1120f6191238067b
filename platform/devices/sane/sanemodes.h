// How a SANE device's scan modes and sources read as colour modes and as the feeder, whatever
// the device calls them ("Lineart", "Gray" or "Grey", "Color" or "Colour"; a source naming a
// feeder or an ADF).
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

namespace plat {

enum class TSaneColourMode { BlackWhite, Gray, Colour };

bool SaneIsLineart(const std::string& Mode);
bool SaneIsGray(const std::string& Mode);
bool SaneIsColour(const std::string& Mode);
bool SaneIsFeeder(const std::string& Source);

// The colour modes the device offers, in the order black and white, grey, colour: black and
// white through a lineart mode or through grey at depth 1.
std::vector<TSaneColourMode> SaneColourModes(SANE_Handle Handle);
// The current one: a lineart mode or depth 1 is black and white (a colour mode stays colour).
TSaneColourMode SaneColourMode(SANE_Handle Handle);
// Sets the scan mode (and the depth where the mode alone does not make it: depth 1 for black
// and white without a lineart mode, depth 8 when leaving depth 1); false when the device has no
// such mode or refuses it.
bool SaneSetColourMode(SANE_Handle Handle, TSaneColourMode Mode);
// The sample depths the device offers (its list, else its current depth, else 8).
std::vector<int> SaneDepths(SANE_Handle Handle);
// Bits per sample now: the depth option, else 1 for a lineart mode and 8 otherwise.
int SaneDepth(SANE_Handle Handle);

// Whether one of the device's sources is a feeder, and whether it is the current one.
bool SaneHasFeeder(SANE_Handle Handle);
bool SaneFeederOn(SANE_Handle Handle);
// Selects the first feeder source (On) or the first other one; false without a feeder or when
// the device refuses.
bool SaneSetFeeder(SANE_Handle Handle, bool On);

}  // namespace plat
