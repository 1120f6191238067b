/*
 * Keeps the two-way links between components: owner to owned, and pairs that asked to hear of each
 * other's end. Both sides of a link are written together, and the destructor undoes them in a
 * fixed order: first it tells the linked components, then it frees the owned ones, and last it
 * leaves its own owner.
 */
#include "platform/rtl/classes.h"

#include <algorithm>

namespace plat {

namespace {
void EraseOne(std::vector<TComponent*>& List, TComponent* Item) {
    auto it = std::find(List.begin(), List.end(), Item);
    if (it != List.end()) List.erase(it);
}
}  // namespace

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    FDestroying = true;
    // Tell everyone who asked to be told, then forget them.
    std::vector<TComponent*> notifies;
    // Swapped out first: a Notification handler that calls RemoveFreeNotification then edits the
    // emptied member, not the list being walked.
    notifies.swap(FFreeNotifies);
    for (TComponent* c : notifies) {
        EraseOne(c->FFreeNotifies, this);
        c->Notification(this, opRemove);
    }
    // Free owned components, last created first.
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        FComponents.pop_back();
        // With no owner set, the child's destructor skips RemoveComponent; its entry is already
        // popped.
        c->FOwner = nullptr;
        delete c;
    }
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* AComponent) {
    AComponent->FOwner = this;
    FComponents.push_back(AComponent);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    EraseOne(FComponents, AComponent);
    AComponent->FOwner = nullptr;
    // During destruction the derived part is gone, so the virtual call could reach only the empty
    // base version.
    if (!FDestroying) Notification(AComponent, opRemove);
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
    if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
        AComponent->FFreeNotifies.end())
        AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    EraseOne(FFreeNotifies, AComponent);
    EraseOne(AComponent->FFreeNotifies, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace plat
