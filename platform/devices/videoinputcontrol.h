// The inputs, analog standards and tuner of a V4L2 capture device, reached through its device
// file. Every call opens the file for itself; a missing or foreign device answers nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Names of the device's inputs (antenna, composite, S-video, camera ...), in index order.
std::vector<std::string> VideoDeviceInputs(const std::string& DevicePath);
// The input in use; -1 when unknown.
int32_t VideoDeviceCurrentInput(const std::string& DevicePath);
bool SetVideoDeviceInput(const std::string& DevicePath, int32_t Index);

// The analog standards the current input supports, as bits NTSC_M 0, NTSC_M_J 1, NTSC_433 2,
// PAL_B 4, PAL_D 5, PAL_G 6, PAL_H 7, PAL_I 8, PAL_M 9, PAL_N 10, PAL_60 11, SECAM_B 12 ... SECAM_L
// 18, SECAM_L1 19, PAL_N_COMBO 20. 0 for a device without analog standards.
uint32_t AnalogStandards(const std::string& DevicePath);

// The device's first tuner: its frequency in the tuner's own steps (the channel), and whether
// it hears a signal there.
bool VideoDeviceHasTuner(const std::string& DevicePath);
bool SetVideoDeviceChannel(const std::string& DevicePath, int32_t Channel);
int32_t VideoDeviceChannel(const std::string& DevicePath);
bool VideoDeviceSignal(const std::string& DevicePath);

}  // namespace plat
