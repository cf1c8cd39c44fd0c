#include "WorkspacePanel/WorkspacePanelFocusRegistration.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;

namespace {

using Coordinator = WorkspacePanelFocusRegistration::Coordinator;

const FocusTargetID files("kestrova.rightPanel.files");
const FocusTargetID search("kestrova.rightPanel.search");

} // namespace

TEST(WorkspacePanelFocusRegistrationUiTest, UpdatesKeepTheRegistryInStepWithTheirArguments)
{
    FocusRegistry first;
    FocusRegistry second;
    int focused = 0;
    Coordinator coordinator([&focused] { ++focused; });

    // Without a registry or without an id, nothing is registered.
    coordinator.update(nullptr, files);
    coordinator.update(&first, std::nullopt);
    EXPECT_EQ(first.targetCount(), 0);
    EXPECT_FALSE(coordinator.isRegistered());

    coordinator.update(&first, files);
    coordinator.update(&first, files); // again: still one entry, pointing to the coordinator
    EXPECT_EQ(first.targetCount(), 1);
    EXPECT_TRUE(first.requestFocus(files, FocusReason::navigation()));
    EXPECT_EQ(focused, 1);

    // Another id: the first one goes.
    coordinator.update(&first, search);
    EXPECT_FALSE(first.isRegistered(files));
    EXPECT_TRUE(first.isRegistered(search));

    // Another registry: the id leaves the first one.
    coordinator.update(&second, search);
    EXPECT_EQ(first.targetCount(), 0);
    EXPECT_TRUE(second.isRegistered(search));

    // The id becoming none unregisters it.
    coordinator.update(&second, std::nullopt);
    EXPECT_EQ(second.targetCount(), 0);

    // A new callback replaces the old one.
    int replaced = 0;
    coordinator.update(&second, files);
    coordinator.setOnFocus([&replaced] { ++replaced; });
    second.requestFocus(files, FocusReason::navigation());
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(replaced, 1);
}

TEST(WorkspacePanelFocusRegistrationUiTest, RegisteredOnlyWhileThePanelIsShown)
{
    FocusRegistry registry;
    int focused = 0;
    auto panel = std::make_unique<QWidget>();
    auto* registration = new WorkspacePanelFocusRegistration(panel.get(), &registry, files, [&focused] { ++focused; });
    EXPECT_FALSE(registry.isRegistered(files)) << "not on screen yet";

    panel->show();
    EXPECT_TRUE(registry.requestFocus(files, FocusReason::navigation()));
    EXPECT_EQ(focused, 1);

    panel->hide();
    EXPECT_FALSE(registry.isRegistered(files));
    panel->show();
    EXPECT_TRUE(registry.isRegistered(files));

    // A new id while shown applies at once.
    registration->setTarget(&registry, search);
    EXPECT_FALSE(registry.isRegistered(files));
    EXPECT_TRUE(registry.isRegistered(search));

    panel.reset();
    EXPECT_FALSE(registry.isRegistered(search));
    EXPECT_FALSE(registry.requestFocus(search, FocusReason::navigation()));
    EXPECT_EQ(focused, 1);
}

TEST(WorkspacePanelFocusRegistrationUiTest, ASecondPanelUnderTheSameIdTakesTheEntryAndEitherGoingRemovesIt)
{
    FocusRegistry registry;
    QString receiver;
    auto older = std::make_unique<QWidget>();
    auto newer = std::make_unique<QWidget>();
    new WorkspacePanelFocusRegistration(older.get(), &registry, files, [&receiver] { receiver = "older"; });
    new WorkspacePanelFocusRegistration(newer.get(), &registry, files, [&receiver] { receiver = "newer"; });
    older->show();
    newer->show();
    registry.requestFocus(files, FocusReason::navigation());
    EXPECT_EQ(receiver, "newer");

    // The older panel going removes the entry, whichever target it held.
    older.reset();
    EXPECT_FALSE(registry.requestFocus(files, FocusReason::navigation()));
}

TEST(WorkspacePanelFocusRegistrationUiTest, APanelOutlivingItsRegistryGoesQuietly)
{
    auto registry = std::make_unique<FocusRegistry>();
    auto panel = std::make_unique<QWidget>();
    auto* registration = new WorkspacePanelFocusRegistration(panel.get(), registry.get(), files, [] { });
    panel->show();
    ASSERT_TRUE(registry->isRegistered(files));

    registry.reset();
    EXPECT_EQ(registration->coordinator().registry(), nullptr);
    // Hiding and destroying the panel touch no registry (the sanitizer build would see it).
    panel->hide();
    panel.reset();
}
