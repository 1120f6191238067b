// The acquisition of the I/O component lives in the layer above it (imaging/acquire): the scanner
// parameters, the modeless scanner acquisition, and the picture-device and video objects. The
// component keeps its acquisition entry points and its rules (threads, progress, failure reasons,
// the working bitmap, DPI) and hands the device work to the part declared here, which the
// acquisition layer implements. That layer stores its maker in VLCreateIOAcquisition
// (InstallIOAcquisition, imaging/acquire/ioacquisition.h); a component made before that makes its
// part on first use. Without the layer the entry points refuse: Acquire (with its reason),
// SelectAcquireSource and AcquireOpen answer false, GetWIAParams and GetDShowParams nullptr, and
// TWainParams throws plat::EInvalidOperation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TIOParamsVals;
class TVLBitmap;
class TVLDirectShow;
class TVLProxyWin;
class TVLTWainParams;
class TVLView;
class TVLWia;
class TVelbrinIO;

class TVLIOAcquisition {
public:
    virtual ~TVLIOAcquisition() = default;

    // The scanner parameters, made with the part; the owner is the component.
    virtual TVLTWainParams& TWainParams() = 0;

    // One modal acquisition from the selected scanner into Bitmap (its parameters into Params).
    // ShowDialog false keeps the source's dialog hidden for this call. True when an image
    // arrived; false with Failure saying why. The window that had the input gets it back.
    virtual bool AcquireFromScanner(TVLBitmap* Bitmap, TIOParamsVals* Params, TProgressRec* Progress,
                                    bool NativePixelFormat, bool ShowDialog, std::string& Failure) = 0;
    // One page from the default item of Wia's connected device into Bitmap; true when one arrived.
    virtual bool AcquireFromDevice(TVLWia* Wia, TVLBitmap* Bitmap) = 0;
    // The scanner selection dialog; true when a source was chosen (the chosen name, or the first
    // source after a cancelled dialog, is then selected in the scanner parameters).
    virtual bool SelectScanner() = 0;
    // The picture-device selection dialog of Wia; true when a device was chosen.
    virtual bool SelectDevice(TVLWia* Wia) = 0;

    // Opens a modeless scanner acquisition delivering to HostView: Page for each page, Closed
    // once when it ends (whoever ended it). False when one is open already or the source cannot
    // be opened and enabled.
    virtual bool Open(std::function<void(TVLBitmap* Bitmap, TIOParamsVals*& Params)> Page, std::function<void()> Closed,
                      TIOParamsVals* Params, uintptr_t HostView, bool NativePixelFormat) = 0;
    // Ends the modeless acquisition, when one is open.
    virtual void Close() = 0;
    // The open modeless acquisition; nullptr while none.
    virtual TVLProxyWin* Context() const = 0;
    // Forgets the modeless acquisition's window, which is being destroyed.
    virtual void ForgetContext() = 0;
    // Hands the waiting source messages to the open modeless acquisition (waiting at most
    // TimeoutMs for the first) and closes it when its source asked to be closed.
    virtual void ProcessMessages(int32_t TimeoutMs) = 0;

    // The picture-device object, made on first use with the component as owner and its
    // WiaOnProgress as progress event.
    virtual TVLWia* Wia() = 0;
    // The video object, made on first use; View (when not nullptr then) receives its new frames
    // and graph events.
    virtual TVLDirectShow* DirectShow(TVLView* View) = 0;
    // The view's window was made anew: a video object made before posts to View.
    virtual void ViewWindowRecreated(TVLView* View) = 0;
    // The component is being destroyed while a modal acquisition of this part runs: the part
    // outlives it until that call returns, and from here on reaches nothing of the component (no
    // progress, no focus, no parameters) and stops the device's transfer where it can.
    virtual void OwnerGone() = 0;
};

// Makes the acquisition part of a component; empty until the acquisition layer is installed. Set
// once at start-up, before the components that acquire are made.
using TVLIOAcquisitionMaker = std::unique_ptr<TVLIOAcquisition> (*)(TVelbrinIO& Owner);
extern TVLIOAcquisitionMaker VLCreateIOAcquisition;

}  // namespace velbrin
