/*
 * Checks the shell's layout values, the service that changes them and their JSON form with
 * GoogleTest. Most tests run a table of cases through one function and attach the input to the
 * failure message, so a broken row can be found without a debugger. The layout tests compare whole
 * states, which also catches a change to a field that should have stayed alone. The JSON tests
 * send values through reparse before decoding them again. The tests share no mutable state and can
 * run in any order.
 */
#include "ShellDomain/ShellAnimationPolicy.h"
#include "ShellDomain/ShellDomain.h"
#include "ShellDomain/ShellLayoutService.h"
#include "ShellDomain/ShellMetrics.h"
#include "ShellDomain/ShellPanelSide.h"
#include "ShellDomain/ShellSurfacePresentation.h"
#include "ShellDomain/ShellThemeMode.h"

#include "TestSupport/JsonFuzz.h"
#include "TestSupport/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrova;
using kestrova::testing::reparse;

namespace {

// NaN stands for an unknown size; comparisons with it are false, so it would slip past ordinary
// range checks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(ShellMetricsTest, Constants)
{
    // Both arrays must list the constants in the same order, because they are matched by position
    // alone.
    const double values[] = {
        ShellMetrics::headerHeight, ShellMetrics::chromeButtonSize, ShellMetrics::toolbarPillHeight,
        ShellMetrics::headerAuxiliaryWidth, ShellMetrics::headerAuxiliarySpacing,
        ShellMetrics::toolbarHorizontalPadding, ShellMetrics::toolbarItemSpacing, ShellMetrics::trafficLightReserve,
        ShellMetrics::trafficLightLeading, ShellMetrics::trafficLightSpacing, ShellMetrics::trafficLightCenterOffset,
        ShellMetrics::sidePanelMinWidth, ShellMetrics::sidePanelMaxWidth, ShellMetrics::sidePanelMaxShare,
        ShellMetrics::sideDividerThickness, ShellMetrics::bottomPanelMinHeight, ShellMetrics::bottomPanelMaxHeight,
        ShellMetrics::bottomPanelMaxShare, ShellMetrics::bottomDividerThickness, ShellMetrics::contentMinWidth,
        ShellMetrics::contentMinHeight,
    };
    const double expected[] = {44, 26, 26, 190, 20, 8, 6, 94, 14, 20, 22, 220, 520, 0.28, 6, 140, 420, 0.35, 6, 420, 220};
    // Must be an ASSERT: with unequal lengths the loop below would read past the end of the
    // shorter array.
    ASSERT_EQ(std::size(values), std::size(expected));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // The printed number counts from 1, so constant #12 is sidePanelMinWidth.
        EXPECT_EQ(values[i], expected[i]) << "constant #" << i + 1;
    }
    EXPECT_STREQ(ShellDomain::version, "0.1.0");
    EXPECT_EQ(ShellAnimationPolicy::standard().duration, 0.18);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(ShellAnimationPolicy::interactive(),
              (ShellAnimation{ShellAnimation::Curve::interactiveSpring, 0, 0.28, 0.9, 0.25}));
}

TEST(ShellPanelStateTest, OnlyTheConstructorsClamp)
{
    // One input serves both panels, with the expected width and height side by side because their
    // limits differ.
    struct Case {
        double given;
        double side;
        double bottom;
    };
    // The value 300 fits both ranges and stays as it is, whereas 520 is the widest side panel but
    // is cut to 420 as a height.
    const Case cases[] = {
        {100, 220, 140}, {900, 520, 420}, {300, 300, 300}, {50, 220, 140}, {1000, 520, 420},
        {kNaN, 220, 140}, {kInf, 520, 420}, {-kInf, 220, 140}, {220, 220, 220}, {520, 520, 420},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellSidePanelState(true, c.given).width, c.side) << c.given;
        EXPECT_EQ(ShellBottomPanelState(true, c.given).height, c.bottom) << c.given;
    }
    ShellSidePanelState side(false, 300, QStringLiteral("files"));
    // A plain assignment bypasses the constructor, so 100 stays although it is below the minimum
    // of 220.
    side.width = 100;
    EXPECT_EQ(side.width, 100);
    EXPECT_EQ(side.activeRole, QStringLiteral("files"));
}

TEST(ShellLayoutStateTest, DefaultsAndEquality)
{
    const ShellLayoutState defaults;
    // Spells out the defaults through the clamping constructors; 260 and 220 lie within the limits
    // and pass unchanged.
    const ShellLayoutState built{ShellSidePanelState(false, 260, std::nullopt),
                                 ShellSidePanelState(false, 260, std::nullopt),
                                 ShellBottomPanelState(false, 220, std::nullopt), true};
    EXPECT_EQ(defaults, built);

    ShellLayoutState changed = built;
    // The next representable double above 260 is already a difference, so equality uses no
    // tolerance.
    changed.rightPanel.width = std::nextafter(260.0, 300.0);
    EXPECT_NE(defaults, changed);
    changed = built;
    // Sets an engaged optional holding an empty string, which differs from the disengaged optional
    // in the defaults.
    changed.leftPanel.activeRole = QString();
    EXPECT_NE(defaults, changed) << "an empty role is a role";
    changed = built;
    // Assigned directly, because the constructor would turn the NaN into 140.
    changed.bottomPanel.height = kNaN;
    EXPECT_NE(changed, changed) << "a NaN size is never equal";
    changed = built;
    changed.isStatusBarVisible = false;
    EXPECT_NE(defaults, changed);
}

TEST(ShellLayoutServiceTest, ApplyChangesExactlyTheNamedFields)
{
    using C = ShellLayoutCommand;
    // Start from a layout where every field differs from what a command would set.
    const ShellLayoutState start{ShellSidePanelState(false, 300, QStringLiteral("tabs")),
                                 ShellSidePanelState(false, 400, QStringLiteral("panel")),
                                 ShellBottomPanelState(true, 200, QStringLiteral("terminal")), true};
    struct Case {
        const char* name;
        ShellLayoutCommand command;
        // Describes the expected change as an edit of the start layout, so fields it does not
        // mention are expected to stay the same.
        std::function<void(ShellLayoutState&)> expectedChange;
    };
    const Case cases[] = {
        {"show left", C::setLeftPanelVisible(true), [](auto& s) { s.leftPanel.isVisible = true; }},
        {"show right", C::setRightPanelVisible(true), [](auto& s) { s.rightPanel.isVisible = true; }},
        {"hide bottom keeps size and kind", C::setBottomPanelVisible(false),
         [](auto& s) { s.bottomPanel.isVisible = false; }},
        {"narrow left", C::resizeLeftPanel(100), [](auto& s) { s.leftPanel.width = 220; }},
        {"wide left", C::resizeLeftPanel(900), [](auto& s) { s.leftPanel.width = 520; }},
        {"left as asked", C::resizeLeftPanel(333.5), [](auto& s) { s.leftPanel.width = 333.5; }},
        {"right NaN", C::resizeRightPanel(kNaN), [](auto& s) { s.rightPanel.width = 220; }},
        {"hidden right resized stays hidden", C::resizeRightPanel(300), [](auto& s) { s.rightPanel.width = 300; }},
        {"low bottom", C::resizeBottomPanel(50), [](auto& s) { s.bottomPanel.height = 140; }},
        {"tall bottom", C::resizeBottomPanel(1000), [](auto& s) { s.bottomPanel.height = 420; }},
        {"bottom NaN", C::resizeBottomPanel(kNaN), [](auto& s) { s.bottomPanel.height = 140; }},
        {"role without a role shows and clears", C::setLeftPanelRole(std::nullopt),
         [](auto& s) {
             // The left panel starts hidden with the role "tabs", so this row shows that clearing
             // the role still makes the panel visible.
             s.leftPanel.activeRole.reset();
             s.leftPanel.isVisible = true;
         }},
        {"right role", C::setRightPanelRole(QStringLiteral("git")),
         [](auto& s) {
             s.rightPanel.activeRole = QStringLiteral("git");
             s.rightPanel.isVisible = true;
         }},
        {"bottom kind", C::setBottomPanelKind(QStringLiteral("log")),
         [](auto& s) { s.bottomPanel.activeKind = QStringLiteral("log"); }},
        {"status bar touches no panel", C::setStatusBarVisible(false), [](auto& s) { s.isStatusBarVisible = false; }},
        {"toggle left", C::toggleLeftPanel(), [](auto& s) { s.leftPanel.isVisible = true; }},
        {"toggle right", C::toggleRightPanel(), [](auto& s) { s.rightPanel.isVisible = true; }},
        {"toggle bottom", C::toggleBottomPanel(), [](auto& s) { s.bottomPanel.isVisible = false; }},
    };
    const ShellLayoutService service;
    for (const auto& c : cases) {
        // A fresh copy for each row keeps one command's effect from leaking into the next.
        ShellLayoutState state = start;
        service.apply(c.command, state);
        ShellLayoutState expected = start;
        c.expectedChange(expected);
        EXPECT_EQ(state, expected) << c.name << ": " << state.toJson().toJsonText().toStdString();
    }

    // Toggling twice restores the layout exactly; hiding and showing brings size and role back.
    ShellLayoutState state = start;
    // The first pair hides and shows the bottom panel, the second shows and hides the right one.
    // Both end where they began, so the sizes, role and kind must survive.
    for (const auto& command : {C::toggleBottomPanel(), C::toggleBottomPanel(), C::setRightPanelVisible(true),
                                C::setRightPanelVisible(false)}) {
        service.apply(command, state);
    }
    EXPECT_EQ(state, start);
}

TEST(ShellLayoutServiceTest, EffectiveSideWidth)
{
    // The field order follows how a case reads, not the parameter order of effectiveSideWidth, so
    // the call below rearranges the fields.
    struct Case {
        double total;
        bool otherVisible;
        double otherWidth;
        double preferred;
        double expected;
    };
    // The cap is 0.28 of the total, at most 520. The room is the total less 420 for the content, 6
    // for each divider and the width of a visible neighbour. The smaller of the two limits the
    // preferred width, but not below 220.
    const Case cases[] = {
        {1000, false, 0, 260, 260},      // cap 280, room 574
        {1000, false, 0, 500, 280},      // the share
        {1000, false, 0, 100, 220},      // raised to the minimum
        {600, false, 0, 400, 220},       // cap 168 and room 174 both below the minimum
        {600, false, 0, 100, 220},
        {2200, false, 0, 600, 520},      // share 616 above the maximum
        {1600, true, 300, 500, 448},     // room 868, share 448
        {1000, true, 500, 400, 220},     // room 68
        {1000, false, 900, 400, 280},    // a hidden panel's width is ignored
        {1000, true, 300, 300, 268},     // room 1000 - 300 - 420 - 12
        {0, false, 0, 400, 220},
        {1000, false, 0, kNaN, 220},      // unknown sizes end at the minimum
        {kNaN, false, 0, 400, 220},
        {1000, true, kNaN, 400, 220},
        {kInf, false, 0, 600, 520},
        {1000, false, 0, kInf, 280},
    };
    const ShellLayoutService service;
    for (const auto& c : cases) {
        // The shares are products such as 0.28 * 1000, which binary floating point may not hit
        // exactly, hence the small tolerance.
        EXPECT_NEAR(service.effectiveSideWidth(c.otherVisible, c.preferred, c.total, c.otherWidth), c.expected, 1e-9)
            << "total " << c.total << " other " << c.otherVisible << "/" << c.otherWidth << " preferred " << c.preferred;
    }
}

TEST(ShellLayoutServiceTest, EffectiveBottomHeight)
{
    struct Case {
        double total;
        double preferred;
        double expected;
    };
    // Here the room is the total less 226, and the share is 0.35 of the total. At 366 the room
    // equals the minimum of 140, so the normal path runs and the share of 128.1 decides. At 350
    // the room is 124, and the small-window path returns 122.5.
    const Case cases[] = {
        {1000, 220, 220}, {1000, 600, 350}, {1000, 50, 140},
        {1400, 600, 420},   // the maximum; room 1174, share 490
        {380, 220, 133},    // room 154, share 133: below the minimum
        {300, 220, 105},    // room 74 < 140, so min(share, 140)
        {300, 1000, 105},
        {350, 220, 122.5},
        {366, 400, 128.1},  // room exactly 140
        {500, kNaN, 140},
        {kNaN, 220, 140},
        {0, 220, 0},
        {-100, 220, 0},     // no negative heights
        {kInf, 220, 220},
    };
    const ShellLayoutService service;
    for (const auto& c : cases) {
        EXPECT_NEAR(service.effectiveBottomHeight(c.preferred, c.total), c.expected, 1e-9)
            << "total " << c.total << " preferred " << c.preferred;
    }
}

TEST(ShellLayoutCommandTest, Equality)
{
    using C = ShellLayoutCommand;
    EXPECT_EQ(C::resizeLeftPanel(300), C::resizeLeftPanel(300));
    // The same number for different panels must not compare equal, which the variant ensures by
    // its held type.
    EXPECT_NE(C::resizeLeftPanel(300), C::resizeRightPanel(300));
    // The two zeros differ in their bits but are equal as numbers, so comparing memory would give
    // another answer.
    EXPECT_EQ(C::resizeBottomPanel(0.0), C::resizeBottomPanel(-0.0));
    EXPECT_NE(C::resizeBottomPanel(kNaN), C::resizeBottomPanel(kNaN));
    EXPECT_EQ(C::setLeftPanelRole(std::nullopt), C::setLeftPanelRole(std::nullopt));
    // Clearing a role and setting an empty one are different requests.
    EXPECT_NE(C::setLeftPanelRole(std::nullopt), C::setLeftPanelRole(QString()));
    EXPECT_EQ(C::toggleLeftPanel(), C::toggleLeftPanel());
    // These two structs have no fields, so the type is all that tells them apart.
    EXPECT_NE(C::toggleLeftPanel(), C::toggleRightPanel());
    EXPECT_NE(C::setLeftPanelVisible(true), C::setStatusBarVisible(true));
}

TEST(ShellEnumerationTest, RawValuesAreExact)
{
    // The order of the lists is checked as well as their content.
    EXPECT_EQ(allShellPanelSideCases(), (QList{ShellPanelSide::left, ShellPanelSide::right}));
    EXPECT_EQ(allShellThemeModeCases(), (QList{ShellThemeMode::system, ShellThemeMode::light, ShellThemeMode::dark}));
    EXPECT_EQ(allShellSurfacePresentationCases(),
              (QList{ShellSurfacePresentation::translucent, ShellSurfacePresentation::solid}));
    // Takes each mode through both ways back: directly from its raw string, and from JSON.
    for (const auto mode : allShellThemeModeCases()) {
        EXPECT_EQ(shellThemeModeFromRawValue(rawValue(mode)), mode);
        EXPECT_EQ(shellThemeModeFromJson(reparse(toJson(mode))), mode);
    }
    for (const auto side : allShellPanelSideCases()) {
        EXPECT_EQ(shellPanelSideFromJson(reparse(toJson(side))), side);
    }
    for (const auto presentation : allShellSurfacePresentationCases()) {
        EXPECT_EQ(shellSurfacePresentationFromJson(reparse(toJson(presentation))), presentation);
    }
    // Wrong case, a trailing space and a name from another enumeration must all be refused. The
    // lookup answers with an empty optional, the JSON reader with an exception.
    for (const char* raw : {"Dark", "LIGHT", "", "system ", "left"}) {
        EXPECT_EQ(shellThemeModeFromRawValue(QString::fromUtf8(raw)), std::nullopt) << raw;
        EXPECT_THROW(shellThemeModeFromJson(QJsonValue(QString::fromUtf8(raw))), JsonDecodingError) << raw;
    }
    EXPECT_EQ(shellPanelSideFromRawValue(QStringLiteral("Left")), std::nullopt);
    EXPECT_EQ(shellSurfacePresentationFromRawValue(QStringLiteral("dark")), std::nullopt);
    // A number is refused for its type; it is not taken as the enumerator's index.
    EXPECT_THROW(shellPanelSideFromJson(QJsonValue(1)), JsonDecodingError);
}

TEST(ShellLayoutJsonTest, WritesReadsAndRejects)
{
    // Comparing the text fixes the key order, the absence of unset roles and the form of whole
    // numbers, 260 rather than 260.0.
    EXPECT_EQ(ShellLayoutState().toJson().toJsonText(),
              QByteArray(R"({"leftPanel":{"isVisible":false,"width":260},"rightPanel":{"isVisible":false,"width":260},)"
                         R"("bottomPanel":{"isVisible":false,"height":220},"isStatusBarVisible":true})"));

    ShellLayoutState state;
    // The accented letter, the quote and the line break check that text needing care in JSON comes
    // back intact.
    state.leftPanel = ShellSidePanelState(true, 333.25, QStringLiteral("tabs \u00e9\"\n"));
    // An empty role has to come back as a role; if it were dropped on writing, the comparison
    // below would fail.
    state.rightPanel.activeRole = QString();
    state.rightPanel.width = 1000; // stored sizes are not clamped on either way
    state.bottomPanel = ShellBottomPanelState(true, 0.1 + 0.2, QStringLiteral("terminal"));
    state.isStatusBarVisible = false;
    EXPECT_EQ(ShellLayoutState::fromJson(reparse(state.toJson())), state);

    // One input covers several rules: keys may come in another order, an unknown key is ignored, a
    // null role counts as none and a width of 1000 is kept.
    const auto side = ShellSidePanelState::fromJson(json::parse(R"({"width":1000,"isVisible":true,"activeRole":null,"x":1})"));
    EXPECT_EQ(side.width, 1000);
    EXPECT_FALSE(side.activeRole);

    // In turn: no isVisible, no width, a string for the flag, a string for the width, a number for
    // the role, and an array in place of the object.
    const char* failures[] = {
        R"({"width":300})",
        R"({"isVisible":true})",
        R"({"isVisible":"yes","width":300})",
        R"({"isVisible":true,"width":"300"})",
        R"({"isVisible":true,"width":300,"activeRole":5})",
        R"([true,300])",
    };
    for (const char* text : failures) {
        EXPECT_THROW(ShellSidePanelState::fromJson(json::parse(text)), JsonDecodingError) << text;
    }
    // This would be a valid side panel, but the bottom panel requires "height" and does not accept
    // "width" in its place.
    EXPECT_THROW(ShellBottomPanelState::fromJson(json::parse(R"({"isVisible":true,"width":300})")), JsonDecodingError);
    // The three panels are complete and only isStatusBarVisible is absent, which shows that the
    // flag has no fallback when reading.
    EXPECT_THROW(ShellLayoutState::fromJson(json::parse(
                     R"({"leftPanel":{"isVisible":false,"width":260},"rightPanel":{"isVisible":false,"width":260},)"
                     R"("bottomPanel":{"isVisible":false,"height":220}})")),
                 JsonDecodingError);
}

TEST(ShellLayoutJsonTest, MalformedInputNeverCrashes)
{
    ShellLayoutState state;
    // The role and the kind are set because toJson leaves them out when absent, and the starting
    // document should contain both optional keys.
    state.leftPanel.activeRole = QStringLiteral("tabs");
    state.bottomPanel.activeKind = QStringLiteral("terminal");
    // Lists the keys used by the layout and its panels; a key added to the format belongs here
    // too.
    const QStringList vocabulary{"leftPanel", "rightPanel", "bottomPanel", "isStatusBarVisible", "isVisible",
                                 "width",     "height",     "activeRole",  "activeKind"};
    const int decoded = kestrova::testing::fuzzDecoding(
        {state.toJson().toQJsonValue()}, vocabulary, [](const QJsonValue& input) {
            // The lambda catches nothing, so a rejected input leaves it as an exception and the
            // comparison runs only for input that decoded.
            const auto value = ShellLayoutState::fromJson(input);
            // Whatever decodes must survive writing and reading again, even when its sizes lie
            // outside the panel limits, since neither direction clamps.
            EXPECT_EQ(ShellLayoutState::fromJson(reparse(value.toJson())), value);
        });
    // Guards against an empty success: if no input decoded, the comparison above would not have
    // run.
    EXPECT_GT(decoded, 0);
}
