// Root object, components with owners, notification events.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TOperation { opInsert, opRemove };

// A component is owned by its owner and freed with it. A component made without an owner is
// owned by whoever made it (a std::unique_ptr). Freeing a component explicitly removes it from
// its owner first.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }

    // AComponent's Notification(this, opRemove) is called when this component is freed, and
    // the other way round.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    bool Destroying() const { return FDestroying; }

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;    // owned through the owner relation
    std::vector<TComponent*> FFreeNotifies;  // not owned
    std::string FName;
    bool FDestroying = false;
};

}  // namespace plat
