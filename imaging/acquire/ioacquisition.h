// The acquisition part of the I/O component (imaging/io/vlioacquisition.h): scanners through the
// scanning engine, picture devices through TVLWia and video through TVLDirectShow.
#pragma once

namespace velbrin {

// Stores the part's maker in VLCreateIOAcquisition, so that the I/O components made afterwards
// acquire (and those made before make their part on first use). Call it once at start-up, on
// the main thread, in every program that acquires through TVelbrinIO.
void InstallIOAcquisition();

}  // namespace velbrin
