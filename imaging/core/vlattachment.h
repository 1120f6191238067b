// What a component of the library that works on a picture (the I/O and the processing
// components) is attached to: a view, whose bitmap it follows through the view's bitmap-change
// events, or an image control; never both. The owner hears of either being freed through free
// notifications: it passes its removals to Removed... and a view's "destroying" change to
// ForgetView, and does what letting go of its bitmap means for it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/gdi/picture.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLView;

class TVLAttachment {
public:
    explicit TVLAttachment(plat::TComponent& Owner) : FOwner(Owner) {}
    ~TVLAttachment() { Detach(); }
    TVLAttachment(const TVLAttachment&) = delete;
    TVLAttachment& operator=(const TVLAttachment&) = delete;

    TVLView* View() const { return FView; }
    // The handle of the bitmap-change event registered with the view, -1 while none.
    int32_t ViewEventHandle() const { return FViewEventHandle; }
    plat::TPictureHolder* Image() const { return FImage; }

    // Lets go of what is attached, then follows View: OnChange runs on each change of its bitmap.
    void AttachView(TVLView& View, std::function<void(plat::TObject* Sender, bool Destroying)> OnChange);
    // Lets go of what is attached, then keeps Image.
    void AttachImage(plat::TPictureHolder& Image);
    // Lets go of the view (its event and the notification removed), of the image control, of both.
    void DetachView();
    void DetachImage();
    void Detach() {
        DetachView();
        DetachImage();
    }

    // The view is being destroyed (its bitmap-change event said so): forgets it, its event not
    // touched.
    void ForgetView();
    // From the owner's Notification: whether Component is the attached view, or the attached
    // image control, being removed; it is forgotten then, not touched (it may be partly gone).
    bool ViewRemoved(plat::TComponent* Component, plat::TOperation Operation);
    bool ImageRemoved(plat::TComponent* Component, plat::TOperation Operation);

private:
    plat::TComponent& FOwner;
    TVLView* FView = nullptr;  // not owned
    int32_t FViewEventHandle = -1;
    plat::TPictureHolder* FImage = nullptr;       // not owned
    plat::TComponent* FImageComponent = nullptr;  // its component, for the notifications
};

}  // namespace velbrin
