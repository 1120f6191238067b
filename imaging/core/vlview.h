// The abstract image view: what every view of the library has in common and what processing, I/O
// and the application may use of a view without knowing its class. Non-visual components that
// work on a view's bitmap register a bitmap-change callback and are told when the view replaces
// its bitmap or is about to be freed. This is the display-free part; the window controls derive
// from it on the GUI side.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/core/vlmessagetarget.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLBitmap;
class TVLLayerHost;
class TVLSelectionHost;

// Resolution in dots per inch given to images whose file states none (or one below 2), and taken
// by a parameter record with an owner in its defaults. 300 each unless a program changes them.
extern int32_t gDefaultDPIX;
extern int32_t gDefaultDPIY;

// Called with destroying false after a view replaced its bitmap, and with destroying true when
// the view is about to be freed (the registrant must then drop its reference to the view).
using TVLBitmapChangeEvent = std::function<void(plat::TObject* Sender, bool destroying)>;

class TVLView : public plat::TComponent {
public:
    explicit TVLView(plat::TComponent* AOwner);
    // Tells the registrants that the view goes away (if a descendant has not done so already).
    ~TVLView() override;

    // property Background (default clBtnFace)
    plat::TColor Background() const { return FBackground; }
    virtual void SetBackGround(plat::TColor Color);

    // The platform bitmap of the shown image; nullptr in the base class.
    virtual plat::TBitmap* GetFBitmap();
    // The shown library bitmap; nullptr when the view keeps only a platform bitmap.
    virtual TVLBitmap* GetVLBitmap();

    virtual TVLBitmap* GetAlphaChannel() = 0;
    virtual bool GetHasAlphaChannel() = 0;
    virtual void RemoveAlphaChannel(bool Merge) = 0;

    // Nesting paint lock: UnLockPaint runs Update when the count reaches 0 and answers the count;
    // NPUnLockPaint releases one lock without Update. Neither goes below 0.
    virtual void LockPaint() = 0;
    virtual int32_t UnLockPaint() = 0;
    virtual int32_t NPUnLockPaint() = 0;

    // Resolution of the shown image in dots per inch; a value of 0 is ignored.
    int32_t DPIX() const { return FDPIX; }
    int32_t DPIY() const { return FDPIY; }
    virtual void SetDPIX(int32_t Value);
    virtual void SetDPIY(int32_t Value);
    // SetDPIX(X), then SetDPIY(Y).
    virtual void SetDPI(int32_t X, int32_t Y);

    // Recomputes and repaints the display after the image changed. Nothing in the base class.
    virtual void Update();
    // Tells the view that the image content changed. Main thread only (a worker thread posts
    // VLM_UPDATE instead). Nothing in the base class.
    virtual void ImageChange();

    // Where worker threads post messages for this view: nullptr while the view has no parent
    // window (then nothing is posted to it). nullptr in the base class.
    virtual TVLMessageTarget* MessageTarget() { return nullptr; }
    // True for the multi-image view, which never takes a file's background colour.
    virtual bool IsMultiView() const { return false; }
    // The view's layers for components that exchange layers with it (PSD loads and saves);
    // nullptr for a view without layers.
    virtual TVLLayerHost* LayerHost() { return nullptr; }
    // The view's selection for components that process its image; nullptr for a view without one.
    virtual TVLSelectionHost* SelectionHost() { return nullptr; }

    // Raised by the message handlers below, with the view as sender.
    TVLProgressEvent OnProgress;
    plat::TNotifyEvent OnFinishWork;

    // Handlers of the messages posted to the view, run on the main thread when a message
    // arrives. VLMUpdate: Update, then ImageChange. VLMProgress: OnProgress with the percentage.
    // VLMFinishWork: OnFinishWork.
    void VLMUpdate();
    void VLMProgress(int32_t Percent);
    void VLMFinishWork();
    // Runs the handler of Msg (VLM_UPDATE, VLM_PROGRESS with the percentage in WParam,
    // VLM_FINISHWORK, VLM_LAYERS for a view with layers: they take the layers handed to the
    // view); false for a message this view does not handle.
    virtual bool DispatchVLMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam);

    // Registers Event and answers its handle: a positive number no other registration of any view
    // holds (until 2^31 registrations have wrapped the counter).
    int32_t RegisterBitmapChangeEvent(TVLBitmapChangeEvent Event);
    // A negative or unknown handle (or one already removed) is ignored.
    void RemoveBitmapChangeEvent(int32_t Handle);
    // Calls every registered callback with destroying false, first registered first. Callbacks
    // may register or remove callbacks meanwhile: one removed before its turn is not called, one
    // added meanwhile waits for the next round.
    virtual void CallBitmapChangeEvents();

protected:
    // Calls every registered callback once with destroying true, first registered first, and
    // empties the list. A descendant calls it first thing in its destructor so that registrants
    // are told while its bitmap still exists; later calls do nothing.
    void NotifyDestroying();

private:
    struct TCallbackRecord {
        int32_t Handle;
        TVLBitmapChangeEvent Event;
    };
    const TCallbackRecord* FindRecord(int32_t Handle) const;

    plat::TColor FBackground = plat::clBtnFace;
    int32_t FDPIX = 0;
    int32_t FDPIY = 0;
    std::vector<TCallbackRecord> FCallbacks;  // in registration order
};

}  // namespace velbrin
