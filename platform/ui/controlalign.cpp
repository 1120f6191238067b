/*
 * Keeps alignments and suspension counts for controls in one table keyed by component address, and
 * places a parent's visible children from it. Storing an alignment runs a layout of the parent,
 * unless DisableAlign has raised the parent's count; the EnableAlign that brings the count back to
 * zero runs the layout held back meanwhile. A layout starts from the parent's client rectangle and
 * cuts strips off it, so the space a group gets depends on the groups placed before it.
 */
#include "platform/ui/controlalign.h"

#include <algorithm>
#include <map>
#include <vector>

namespace plat {

namespace {

// The alignments and suspension counters, forgotten when their control is freed.
class TAlignRegistry : public TComponent {
public:
    TAlignRegistry() : TComponent(nullptr) {}
    // Keyed by the component, so that a control being freed is found whatever its class.
    std::map<const TComponent*, TAlign> Aligns;
    std::map<const TComponent*, int> Suspended;

    void Watch(TControl& C) { C.FreeNotification(this); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        if (Operation != opRemove) return;
        Aligns.erase(AComponent);
        Suspended.erase(AComponent);
    }
};

TAlignRegistry& Registry() {
    // It is not destroyed at program exit, so a control freed late, while static objects are torn
    // down, can still notify it.
    static TAlignRegistry* registry = new TAlignRegistry();   // lives as long as the program
    return *registry;
}

}  // namespace

TAlign ControlAlign(const TControl& Control) {
    auto it = Registry().Aligns.find(static_cast<const TComponent*>(&Control));
    return it == Registry().Aligns.end() ? alNone : it->second;
}

void SetControlAlign(TControl& Control, TAlign Value) {
    TAlignRegistry& r = Registry();
    if (Value == alNone) {
        // An unaligned control has no entry, which is why ControlAlign answers alNone for a
        // missing key.
        r.Aligns.erase(static_cast<const TComponent*>(&Control));
    } else {
        if (!r.Aligns.count(&Control)) r.Watch(Control);
        r.Aligns[static_cast<const TComponent*>(&Control)] = Value;
    }
    if (Control.Parent()) RealignControls(*Control.Parent());
}

void DisableAlign(TWinControl& Parent) {
    TAlignRegistry& r = Registry();
    if (!r.Suspended.count(static_cast<const TComponent*>(&Parent))) r.Watch(Parent);
    ++r.Suspended[static_cast<const TComponent*>(&Parent)];
}

void EnableAlign(TWinControl& Parent) {
    auto it = Registry().Suspended.find(static_cast<const TComponent*>(&Parent));
    // An EnableAlign without a matching DisableAlign is ignored, so the count cannot go below zero
    // and no layout runs.
    if (it == Registry().Suspended.end() || it->second == 0) return;
    if (--it->second == 0) RealignControls(Parent);
}

void RealignControls(TWinControl& Parent) {
    auto s = Registry().Suspended.find(static_cast<const TComponent*>(&Parent));
    if (s != Registry().Suspended.end() && s->second > 0) return;
    TRect rest = Parent.ClientRect();
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        std::vector<TControl*> list;
        for (int32_t i = 0; i < Parent.ControlCount(); ++i) {
            TControl* c = Parent.Controls(i);
            if (c->Visible() && ControlAlign(*c) == kind) list.push_back(c);
        }
        std::stable_sort(list.begin(), list.end(), [kind](TControl* a, TControl* b) {
            switch (kind) {
                case alTop: return a->Top() < b->Top();
                case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
                case alLeft: return a->Left() < b->Left();
                case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
                default: return false;
            }
        });
        for (TControl* c : list) {
            // Strips may use up more than there is. With a client height of 50 and top controls of
            // 30 and 40, rest.Top reaches 70, and the later groups get a height of 0 instead of
            // -20.
            const int32_t w = std::max(rest.Right - rest.Left, 0), h = std::max(rest.Bottom - rest.Top, 0);
            switch (kind) {
                case alTop:
                    c->SetBounds(rest.Left, rest.Top, w, c->Height());
                    // The height is read after SetBounds, so the strip taken off matches the
                    // height the control ended up with.
                    rest.Top += c->Height();
                    break;
                case alBottom:
                    c->SetBounds(rest.Left, rest.Bottom - c->Height(), w, c->Height());
                    rest.Bottom -= c->Height();
                    break;
                case alLeft:
                    c->SetBounds(rest.Left, rest.Top, c->Width(), h);
                    rest.Left += c->Width();
                    break;
                case alRight:
                    c->SetBounds(rest.Right - c->Width(), rest.Top, c->Width(), h);
                    rest.Right -= c->Width();
                    break;
                default: c->SetBounds(rest.Left, rest.Top, w, h); break;
            }
        }
    }
}

}  // namespace plat
