/*
 * Checks the lifetime rules between components: an owner frees what it owns, and components linked
 * by a free notification hear of each other's end. Each Probe writes its destruction and the
 * notifications it receives into a log shared by the test, so one comparison covers both which
 * events happened and their order. The tests clear the log after the set-up, leaving only the
 * entries caused by the destruction under test.
 */
#include "platform/rtl/classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plat {
namespace {

// Records what happens to it in a shared log.
class Probe : public TComponent {
public:
    Probe(TComponent* AOwner, const std::string& AName, std::vector<std::string>& ALog)
        : TComponent(AOwner), FLog(ALog) {
        SetName(AName);
    }
    // Runs before the TComponent destructor, so an owner's entry precedes those of its children.
    // From then on this object's Notification override is no longer reached, which is why a dying
    // owner logs no removals.
    ~Probe() override { FLog.push_back("free " + Name()); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        FLog.push_back(Name() + (Operation == opInsert ? " +" : " -") + AComponent->Name());
    }

private:
    // Held by reference, so a test must declare the log before its probes for it to outlive them.
    std::vector<std::string>& FLog;
};

TEST(Component, OwnerFreesWhatItOwns) {
    std::vector<std::string> log;
    auto owner = std::make_unique<Probe>(nullptr, "owner", log);
    auto* a = new Probe(owner.get(), "a", log);
    new Probe(owner.get(), "b", log);
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(a->Owner(), owner.get());
    log.clear();
    owner.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"free owner", "free b", "free a"}));  // last made first
}

TEST(Component, FreeingAnOwnedComponentLeavesItsOwner) {
    std::vector<std::string> log;
    Probe owner(nullptr, "owner", log);
    auto* a = new Probe(&owner, "a", log);
    new Probe(&owner, "b", log);
    log.clear();
    delete a;
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0)->Name(), "b");
    EXPECT_EQ(log, (std::vector<std::string>{"free a", "owner -a"}));
}

TEST(Component, FreeNotificationWorksBothWays) {
    std::vector<std::string> log;
    Probe watcher(nullptr, "watcher", log);
    auto watched = std::make_unique<Probe>(nullptr, "watched", log);
    watcher.FreeNotification(watched.get());
    watcher.FreeNotification(watched.get());  // asked twice, told once
    log.clear();
    watched.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"free watched", "watcher -watched"}));

    auto other = std::make_unique<Probe>(nullptr, "other", log);
    {
        // Here the component that asked dies first, and the one it asked about is told. Without
        // that, the survivor could keep a link to a freed object.
        Probe shortLived(nullptr, "short", log);
        shortLived.FreeNotification(other.get());
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"free short", "other -short"}));

    auto third = std::make_unique<Probe>(nullptr, "third", log);
    watcher.FreeNotification(third.get());
    watcher.RemoveFreeNotification(third.get());
    log.clear();
    third.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"free third"}));
}

}  // namespace
}  // namespace plat
