// The dialogs of the picture devices: choosing one of the connected scanners, cameras and video
// devices, and choosing which of a device's pictures to acquire (shown with their thumbnails).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/picturedevices/picturedevice.h"

namespace plat {

// Lists Devices; true with ChosenId set when the user chose one, false when cancelled or when
// there is none to choose.
bool ExecuteDeviceSelectDialog(const std::vector<wia::TDeviceInfo>& Devices, std::string& ChosenId);
// Lists the pictures under Root (folders walked), each with its name and thumbnail; Flags with
// WIA_DEVICE_DIALOG_SINGLE_IMAGE lets only one be chosen. True with Items holding the chosen ones;
// false when cancelled, when nothing was chosen or when the device holds no picture.
bool ExecuteAcquireDialog(wia::TWiaItem& Root, uint32_t Flags, std::vector<std::shared_ptr<wia::TWiaItem>>& Items);
// Makes these the dialogs of every picture device.
void InstallPictureDeviceDialogs();

// A device thumbnail: bottom-up blue-green-red rows, each padded to 4 bytes. False (Rgb empty)
// when a size is not positive or Data is shorter than Height x padded row bytes.
bool DecodeDeviceThumbnail(const std::vector<uint8_t>& Data, int32_t Width, int32_t Height, std::vector<uint8_t>& Rgb);

constexpr uint32_t WIA_DEVICE_DIALOG_SINGLE_IMAGE = 0x2;

}  // namespace plat
