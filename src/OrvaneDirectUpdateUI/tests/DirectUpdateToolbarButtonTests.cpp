/*
 * Checks the path from a notification's user info to what the button shows, and from a click back
 * to an install request. The first tests work on plain status values and raw strings, without a
 * widget. The UI tests put a real button in a shown window and drive it through the shared
 * notification center. Because that center outlives each test, every UI test builds its own
 * window, whose destruction also deletes the button and so ends its subscription.
 */
#include "OrvaneDirectUpdateUI/DirectUpdateNotificationCenter.h"
#include "OrvaneDirectUpdateUI/DirectUpdateState.h"
#include "OrvaneDirectUpdateUI/DirectUpdateStatus.h"
#include "OrvaneDirectUpdateUI/DirectUpdateToolbarButton.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

using namespace kestrova;

namespace {

using Label = DirectUpdateStatus::Label;

QVariantMap info(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap map;
    for (const auto& [key, value] : pairs) {
        map.insert(key, value);
    }
    return map;
}

} // namespace

// Runs each map through fromUserInfo() and compares the four derived answers together, so a row
// also shows what must not change, such as the tooltip of a download whose progress is dropped.
TEST(DirectUpdateStatus, ReadsUserInfoLenientlyAndDrawsEachState)
{
    struct Case {
        const char* name;
        QVariantMap userInfo;
        Label label;
        QString help;
        bool enabled;
        std::optional<QString> percentage;
    };
    // Both values have type double and so pass the type check; only the finiteness check turns
    // them away.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The rows come in groups: states that fall back to idle, then each valid state with and
    // without its extra fields. "available " has a trailing space, which exact matching rejects.
    // The progress of 1 is an integer variant, so it gives a spinner where 1.0 would give 100%.
    const QList<Case> cases = {
        {"no user info", {}, Label::nothing, "", false, std::nullopt},
        {"state in other letter case", info({{"state", "Idle"}}), Label::nothing, "", false, std::nullopt},
        {"unknown state", info({{"state", "available "}}), Label::nothing, "", false, std::nullopt},
        {"state not a string", info({{"state", 2}}), Label::nothing, "", false, std::nullopt},
        {"checking", info({{"state", "checking"}}), Label::spinner, "Checking for updates", false, std::nullopt},
        {"available without version", info({{"state", "available"}}), Label::availableSymbol, "Install update", true,
         std::nullopt},
        {"available with version", info({{"state", "available"}, {"version", "1.4.2"}}), Label::availableSymbol,
         "Install update 1.4.2", true, std::nullopt},
        {"version not a string", info({{"state", "available"}, {"version", 3}}), Label::availableSymbol,
         "Install update", true, std::nullopt},
        {"downloading without progress", info({{"state", "downloading"}}), Label::spinner, "Downloading update", false,
         std::nullopt},
        {"downloading half", info({{"state", "downloading"}, {"progress", 0.5}}), Label::percentage,
         "Downloading update", false, "50%"},
        {"progress truncates", info({{"state", "downloading"}, {"progress", 0.999}}), Label::percentage,
         "Downloading update", false, "99%"},
        {"tiny progress", info({{"state", "downloading"}, {"progress", 0.004}}), Label::percentage,
         "Downloading update", false, "0%"},
        {"progress above one is clamped", info({{"state", "downloading"}, {"progress", 1.7}}), Label::percentage,
         "Downloading update", false, "100%"},
        {"negative progress is clamped", info({{"state", "downloading"}, {"progress", -0.2}}), Label::percentage,
         "Downloading update", false, "0%"},
        {"progress as an integer", info({{"state", "downloading"}, {"progress", 1}}), Label::spinner,
         "Downloading update", false, std::nullopt},
        {"NaN progress", info({{"state", "downloading"}, {"progress", nan}}), Label::spinner, "Downloading update",
         false, std::nullopt},
        {"infinite progress", info({{"state", "downloading"}, {"progress", inf}}), Label::spinner,
         "Downloading update", false, std::nullopt},
        {"installing", info({{"state", "installing"}, {"version", "2"}}), Label::spinner,
         "Installing and relaunching", false, std::nullopt},
        {"failed without message", info({{"state", "failed"}}), Label::failedSymbol, "Update failed", true,
         std::nullopt},
        {"failed with message", info({{"state", "failed"}, {"message", "No network"}}), Label::failedSymbol,
         "No network", true, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since all rows share the same expectations.
        SCOPED_TRACE(c.name);
        const DirectUpdateStatus status = DirectUpdateStatus::fromUserInfo(c.userInfo);
        EXPECT_EQ(status.label(), c.label);
        EXPECT_EQ(status.helpText(), c.help);
        EXPECT_EQ(status.isEnabled(), c.enabled);
        EXPECT_EQ(status.percentageText(), c.percentage);
    }
}

// Every state must survive the trip to text and back, and text that differs only in letter case
// must not be accepted.
TEST(DirectUpdateStatus, RawValuesRoundTripExactly)
{
    // The states are listed by hand, so a new enumerator has to be added here to be covered.
    for (DirectUpdateState state : {DirectUpdateState::idle, DirectUpdateState::checking, DirectUpdateState::available,
                                    DirectUpdateState::downloading, DirectUpdateState::installing,
                                    DirectUpdateState::failed}) {
        EXPECT_EQ(directUpdateStateFromRawValue(rawValue(state)), state);
    }
    EXPECT_EQ(directUpdateStateFromRawValue(u"FAILED"), std::nullopt);
    EXPECT_EQ(directUpdateStateFromRawValue(u""), std::nullopt);
}

TEST(DirectUpdateToolbarButtonUiTest, FollowsEveryPostedStatusEvenWhileHidden)
{
    QWidget window;
    auto* button = new DirectUpdateToolbarButton(26, ShellTheme::accent(), ShellThemeColor::fixed(Qt::red), &window);
    // A child counts as visible only while its window is shown, so without this call the later
    // visibility checks would fail for every status.
    window.show();
    EXPECT_FALSE(button->isVisible()) << "idle takes no room";

    auto& center = DirectUpdateNotificationCenter::instance();
    // The expectations follow with no event loop in between, so they hold only if a posted status
    // reaches the button directly.
    center.postStatus(info({{"state", "checking"}}));
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isSpinning());
    EXPECT_EQ(button->toolTip(), "Checking for updates");

    // Carries a message and a version so that the next, barer status has something to clear.
    center.postStatus(info({{"state", "failed"}, {"message", "Offline"}, {"version", "3"}}));
    EXPECT_FALSE(button->isSpinning());
    EXPECT_EQ(button->status().message, "Offline");
    // Each notification replaces every field.
    center.postStatus(info({{"state", "downloading"}}));
    EXPECT_EQ(button->status().message, std::nullopt);
    EXPECT_EQ(button->status().version, std::nullopt);

    center.postStatus(info({{"state", "downloading"}, {"progress", 0.25}}));
    // The button was made with size 26, so this width can come only from the 28 pixel minimum of
    // the percentage label.
    EXPECT_GE(button->width(), 28) << "the percentage keeps its width as digits change";
    QTest::qWait(1);
    // Rendering into a pixmap forces paintEvent() to run with the current status.
    button->grab(); // paints the percentage without trouble

    // An empty map has no state and therefore reads as idle, which hides the button again.
    center.postStatus({});
    EXPECT_FALSE(button->isVisible());
}

// Goes through real mouse events rather than requestInstall(), because the enabled flag is what
// holds back a click.
TEST(DirectUpdateToolbarButtonUiTest, AClickPostsOneInstallRequestOnlyWhereItIsEnabled)
{
    QWidget window;
    auto* button = new DirectUpdateToolbarButton(26, ShellTheme::accent(), ShellThemeColor::fixed(Qt::red), &window);
    window.show();
    // The spy listens to the shared center and keeps what it records, so it is cleared before each
    // state to count that state's click alone.
    QSignalSpy requests(&DirectUpdateNotificationCenter::instance(), &DirectUpdateNotificationCenter::installRequested);
    auto& center = DirectUpdateNotificationCenter::instance();

    // Idle is left out because the button is hidden there. The order switches the button on, off
    // and on again, so a stale enabled flag from the previous state would show up as a wrong
    // count.
    const QList<std::pair<const char*, int>> expectations = {
        {"checking", 0}, {"available", 1}, {"downloading", 0}, {"installing", 0}, {"failed", 1}};
    for (const auto& [state, clicks] : expectations) {
        SCOPED_TRACE(state);
        requests.clear();
        center.postStatus(info({{"state", QString::fromLatin1(state)}}));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_EQ(requests.size(), clicks);
    }
}
