/*
 * Attaching first detaches whatever was held, then asks for a free notification to the owner; the
 * ways of letting go differ in how much of the old target they still call.
 */
#include "imaging/core/vlattachment.h"

#include <utility>

#include "imaging/core/vlview.h"

namespace velbrin {

void TVLAttachment::AttachView(TVLView& View, std::function<void(plat::TObject* Sender, bool Destroying)> OnChange) {
    // Must come first: the old event can only be removed while its handle is still stored.
    Detach();
    FView = &View;
    View.FreeNotification(&FOwner);
    FViewEventHandle = View.RegisterBitmapChangeEvent(std::move(OnChange));
}

void TVLAttachment::AttachImage(plat::TPictureHolder& Image) {
    Detach();
    FImage = &Image;
    // Kept so that a removal can be recognised by comparing pointers, without calling the image
    // control.
    FImageComponent = Image.HolderComponent();
    FImageComponent->FreeNotification(&FOwner);
}

void TVLAttachment::DetachView() {
    if (FView) {
        FView->RemoveBitmapChangeEvent(FViewEventHandle);
        FView->RemoveFreeNotification(&FOwner);
    }
    FView = nullptr;
    FViewEventHandle = -1;
}

void TVLAttachment::DetachImage() {
    if (FImage) FImageComponent->RemoveFreeNotification(&FOwner);
    FImage = nullptr;
    FImageComponent = nullptr;
}

void TVLAttachment::ForgetView() {
    // The fields are cleared before the call, so the attachment already reads as empty while the
    // view is being called.
    TVLView* view = std::exchange(FView, nullptr);
    FViewEventHandle = -1;
    if (view) view->RemoveFreeNotification(&FOwner);
}

bool TVLAttachment::ViewRemoved(plat::TComponent* Component, plat::TOperation Operation) {
    // A removal of some other component answers false and leaves the attachment as it was.
    if (Operation != plat::opRemove || !FView || Component != static_cast<plat::TComponent*>(FView)) return false;
    FView = nullptr;
    FViewEventHandle = -1;
    return true;
}

bool TVLAttachment::ImageRemoved(plat::TComponent* Component, plat::TOperation Operation) {
    if (Operation != plat::opRemove || !FImage || Component != FImageComponent) return false;
    FImage = nullptr;
    FImageComponent = nullptr;
    return true;
}

}  // namespace velbrin
