/*
 * Drives a FocusRegistry with targets that keep a copy of each request they are handed, and
 * compares those copies with the return value of requestFocus and with lastRequest. Targets are
 * registered by reference under an id and stay owned by the test, so a test can destroy one while
 * its entry remains. The cases run from plain delivery, through dead and replaced targets, to a
 * handler that calls back into the registry during a delivery.
 */
#include "FocusManagement/FocusRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kestrova;

namespace {

class RecordingTarget : public FocusableTarget {
public:
    void receiveFocus(const FocusRequest& request) override
    {
        received.push_back(request);
        // The request is stored before the callback runs, so it is on record even when the
        // callback makes further requests. Calling an empty std::function would throw, hence the
        // check.
        if (onReceive) {
            onReceive(request);
        }
    }
    std::vector<FocusRequest> received;
    std::function<void(const FocusRequest&)> onReceive;
};

} // namespace

TEST(FocusRegistryTest, DeliversToALiveTargetAndRecordsEveryRequest)
{
    FocusRegistry registry;
    RecordingTarget files;
    registry.registerTarget(files, "files");

    EXPECT_TRUE(registry.requestFocus("files", FocusReason::navigation()));
    // Ends the test on a wrong count, because received[0] below would read past the end of an
    // empty vector.
    ASSERT_EQ(files.received.size(), 1u);
    EXPECT_EQ(files.received[0].targetID, FocusTargetID("files"));
    EXPECT_EQ(files.received[0].reason, FocusReason("navigation"));
    EXPECT_EQ(registry.lastRequest(), files.received[0]);

    // Never registered: false, map unchanged, still the last request.
    EXPECT_FALSE(registry.requestFocus("search", "custom reason"));
    EXPECT_EQ(registry.targetCount(), 1);
    EXPECT_EQ(registry.lastRequest()->targetID, FocusTargetID("search"));

    // Same target and reason twice: different ids, not equal.
    registry.requestFocus("files", FocusReason::navigation());
    EXPECT_NE(files.received[0].id, files.received[1].id);
    EXPECT_NE(files.received[0], files.received[1]);

    registry.unregisterTarget("nothing"); // unknown: nothing changes
    EXPECT_EQ(registry.targetCount(), 1);
}

TEST(FocusRegistryTest, ADestroyedTargetAnswersFalseAndItsEntryGoes)
{
    FocusRegistry registry;
    auto target = std::make_unique<RecordingTarget>();
    registry.registerTarget(*target, "editor");
    target.reset();
    EXPECT_TRUE(registry.isRegistered("editor")); // stays until a request finds it
    EXPECT_FALSE(registry.requestFocus("editor", FocusReason::openDocument()));
    EXPECT_FALSE(registry.isRegistered("editor"));

    RecordingTarget replacement;
    registry.registerTarget(replacement, "editor");
    EXPECT_TRUE(registry.requestFocus("editor", FocusReason::openDocument()));
    EXPECT_EQ(replacement.received.size(), 1u);
}

TEST(FocusRegistryTest, ReRegisteringReplacesTheEarlierTarget)
{
    FocusRegistry registry;
    RecordingTarget first;
    RecordingTarget second;
    registry.registerTarget(first, "panel");
    registry.registerTarget(second, "panel");
    EXPECT_TRUE(registry.requestFocus("panel", FocusReason::selectTab()));
    EXPECT_TRUE(first.received.empty());
    EXPECT_EQ(second.received.size(), 1u);
}

TEST(FocusRegistryTest, ATargetMayRequestAndUnregisterFromInsideItsHandler)
{
    FocusRegistry registry;
    RecordingTarget outer;
    RecordingTarget inner;
    registry.registerTarget(outer, "outer");
    registry.registerTarget(inner, "inner");
    outer.onReceive = [&](const FocusRequest&) {
        // Removes the entry whose delivery is still running and then sends a nested request, so
        // the registry must not depend on that entry once the handler returns.
        registry.unregisterTarget("outer");
        EXPECT_TRUE(registry.requestFocus("inner", FocusReason::openReference()));
    };
    EXPECT_TRUE(registry.requestFocus("outer", FocusReason::userInteraction()));
    EXPECT_EQ(inner.received.size(), 1u);
    // The nested request is the last one, which holds only if the outer request was recorded
    // before its delivery and not after it.
    EXPECT_EQ(registry.lastRequest()->targetID, FocusTargetID("inner"));
    EXPECT_FALSE(registry.isRegistered("outer"));
}

TEST(FocusRegistryTest, AWeakReferenceReadsEmptyOnceTheRegistryIsGone)
{
    auto registry = std::make_unique<FocusRegistry>();
    // The weak pointer refers to a shared holder of the registry's address, not to the registry
    // itself, which the unique_ptr owns.
    const std::weak_ptr<FocusRegistry*> reference = registry->weakReference();
    ASSERT_EQ(*reference.lock(), registry.get());
    registry.reset();
    EXPECT_EQ(reference.lock(), nullptr);
}
