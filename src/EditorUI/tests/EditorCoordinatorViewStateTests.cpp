/*
 * Checks what the coordinator reports and requests besides the text: selection and scroll
 * position, theme, smart edits, commands and focus. Changes coming from the view are gathered and
 * reported after a wait, while a state applied by the host is reported within the call and cancels
 * a waiting report. Tests of the delayed path therefore have to process events before looking at
 * the recorder, and those of the direct path must look before doing so.
 */
#include "EditorCoordinatorTestSupport.h"

#include "EditorUI/ClassicEditorTheme.h"
#include "EditorUI/EditorSystemColorScheme.h"
#include "EditorUI/PaletteEditorTheme.h"

using namespace kestrova;
using namespace kestrova::coordinator_testing;
using namespace std::chrono_literals;

TEST(EditorCoordinatorViewStateTest, NotificationFollowsTheFirstChangeWithTheLatestState)
{
    Recorded recorded;
    // Long enough that the selections below, which stay under 500, are never capped at the end of
    // the text.
    auto coordinator = makeCoordinator(QString(600, QLatin1Char('x')), recorded);
    std::optional<EditorViewState> stateWhenNotified;
    // Replaces the recorder's handler with one that also reads the coordinator's state during the
    // call, so the reported state can be compared with the one held at that moment.
    coordinator->setViewStateChangeHandler([&](const EditorViewState& state) {
        recorded.viewStates.append(state);
        stateWhenNotified = coordinator->viewState();
    });

    // Changes keep coming, each well within the wait of the one before: a wait that every change
    // restarted would never end. The wait counts from the first one, so the notice comes while they
    // still come, and it carries the state as it is then.
    coordinator->updateSelection(1, 0);
    coordinator->updateScrollOffset(-5, 10);
    int selected = 1;
    // The upper bound ends the loop when no notice comes, so the test fails instead of hanging.
    while (recorded.viewStates.isEmpty() && selected < 500) {
        kestrova::testing::processEvents(10ms);
        // Asked again because the notice may have arrived while events were processed. One more
        // change after it would start a new wait and spoil the checks that follow.
        if (recorded.viewStates.isEmpty()) {
            coordinator->updateSelection(++selected, 0);
        }
    }
    ASSERT_EQ(recorded.viewStates.size(), 1) << "no notice while the changes kept coming";
    EXPECT_LT(selected, 500);
    // The scroll offset of -5 was raised to 0, and the selection is the last one made before the
    // notice.
    EXPECT_EQ(recorded.viewStates[0], (EditorViewState{EditorSelection(selected, 0), 0.0, 10.0}));
    EXPECT_EQ(recorded.viewStates[0], stateWhenNotified);
    // Nothing changed after it: no second notice.
    EXPECT_FALSE(coordinator->hasPendingViewStateNotification());
    kestrova::testing::processEvents(200ms);
    EXPECT_EQ(recorded.viewStates.size(), 1);

    // Reporting the current selection changes nothing; a not-a-number offset counts as 0.
    coordinator->updateSelection(selected, 0);
    // With not-a-number taken as 0, both offsets equal the current ones, 0 and 10, so nothing is
    // scheduled.
    coordinator->updateScrollOffset(std::nan(""), 10);
    EXPECT_FALSE(coordinator->hasPendingViewStateNotification());
    // A new change starts a new wait.
    coordinator->updateScrollOffset(0, 11);
    EXPECT_TRUE(coordinator->hasPendingViewStateNotification());
}

TEST(EditorCoordinatorViewStateTest, AppliedStateIsReportedAtOnceAndCancelsThePendingOne)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("abc"), recorded);
    coordinator->updateSelection(1, 1);
    ASSERT_TRUE(coordinator->hasPendingViewStateNotification());

    // The text has three characters, so a selection at 40 is capped to the end with no length
    // left, and the offset of -2 becomes 0.
    coordinator->applyViewState({EditorSelection(40, 3), -2.0, 7.5});
    const EditorViewState expected{EditorSelection(3, 0), 0.0, 7.5};
    // Checked before any events are processed, which shows that the report does not wait.
    ASSERT_EQ(recorded.viewStates.size(), 1);
    EXPECT_EQ(recorded.viewStates[0], expected);
    EXPECT_EQ(coordinator->viewState(), expected);
    EXPECT_EQ(coordinator->requestedViewState(), expected);
    EXPECT_EQ(coordinator->documentSession().selection(), EditorSelection(3, 0));
    // Gives the notice scheduled by the earlier selection a chance to turn up if it was not
    // cancelled.
    kestrova::testing::processEvents(200ms);
    EXPECT_EQ(recorded.viewStates.size(), 1);

    // The same state again is reported again.
    coordinator->applyViewState(expected);
    EXPECT_EQ(recorded.viewStates.size(), 2);

    // Scroll offsets set by the host: absent keeps, equal is no change.
    coordinator->setScrollOffset(std::nullopt, 7.5);
    EXPECT_EQ(recorded.viewStates.size(), 2);
    coordinator->setScrollOffset(4.0, std::nullopt);
    ASSERT_EQ(recorded.viewStates.size(), 3);
    EXPECT_EQ(recorded.viewStates[2], (EditorViewState{EditorSelection(3, 0), 4.0, 7.5}));
    EXPECT_EQ(coordinator->requestedViewState(), recorded.viewStates[2]);

    // Replacing the document cancels a pending notification, and later changes start new ones.
    coordinator->updateSelection(1, 0);
    coordinator->replaceDocument(QStringLiteral("xyz"), descriptor(), std::nullopt);
    EXPECT_FALSE(coordinator->hasPendingViewStateNotification());
    // The cancelled wait must not block the next one: this change has to schedule a notice of its
    // own.
    coordinator->updateSelection(2, 0);
    EXPECT_TRUE(coordinator->hasPendingViewStateNotification());
}

TEST(EditorCoordinatorViewStateTest, SelectRangeAlwaysRequestsTheSelection)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("one\ntwo"), recorded);
    EXPECT_EQ(coordinator->selectionRange(), EditorRange(1, 1, 1, 1));

    coordinator->selectRange(EditorRange(2, 1, 2, 4));
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(4, 3));
    EXPECT_EQ(coordinator->selectionRange(), EditorRange(2, 1, 2, 4));
    EXPECT_EQ(coordinator->viewState().selection, EditorSelection(4, 3));
    coordinator->clearRequestedSelection();
    // The session already has this selection, but the request was cleared. The range must be
    // requested again, or a view that has moved on would not be brought back.
    coordinator->selectRange(EditorRange(2, 1, 2, 4));
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(4, 3));

    coordinator->updateSelection(5, 0);
    EXPECT_EQ(coordinator->selectionRange(), EditorRange(2, 2, 2, 2));
}

TEST(EditorCoordinatorViewStateTest, ThemeFollowsTheSchemeOnlyInSystemMode)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("x"), recorded);
    coordinator->setThemeMode(EditorThemeMode::tokyoNight);
    EXPECT_EQ(coordinator->themeMode(), EditorThemeMode::tokyoNight);
    EXPECT_NE(dynamic_cast<const TokyoNightEditorTheme*>(&coordinator->theme()), nullptr);
    // A fixed theme ignores the scheme; light would otherwise switch to the GitHub theme, as it
    // does further down.
    coordinator->applyColorScheme(ShellColorScheme::light);
    EXPECT_NE(dynamic_cast<const TokyoNightEditorTheme*>(&coordinator->theme()), nullptr);

    coordinator->setThemeMode(EditorThemeMode::system);
    coordinator->applyColorScheme(ShellColorScheme::dark);
    // This theme was already in use, so the check would also pass if nothing had happened; the
    // light scheme that follows shows that the mode reacts.
    EXPECT_NE(dynamic_cast<const TokyoNightEditorTheme*>(&coordinator->theme()), nullptr);
    coordinator->applyColorScheme(ShellColorScheme::light);
    EXPECT_NE(dynamic_cast<const GitHubLightEditorTheme*>(&coordinator->theme()), nullptr);
}

TEST(EditorCoordinatorViewStateTest, SmartEditChangesTheTextOnceAndClosesTheList)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QString(), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    // A delay this short lets an unwanted automatic request show up within the waits below.
    coordinator->setAutomaticCompletionDelay(1ms);
    openListOnObjFi(*coordinator, *provider);
    // Lets requests still due from opening the list run first, so that they are not blamed on the
    // smart edit.
    kestrova::testing::processEvents(20ms);
    const qsizetype requestsBefore = provider->requests.size();
    const qsizetype changesBefore = recorded.changes.size();

    // Indenting at offset 0 inserts one indent unit, four spaces, before "obj.fi".
    const TextEditResult result = coordinator->performSmartEdit(EditorSmartEditCommand::indent, 0, 0);
    EXPECT_EQ(result.text, QStringLiteral("    obj.fi"));
    EXPECT_EQ(coordinator->text(), result.text);
    EXPECT_EQ(recorded.changes.size(), changesBefore + 1);
    EXPECT_FALSE(coordinator->completionState().isActive());
    // Well beyond the 1 ms delay: an edit made by a command must not reopen the list through
    // automatic completion.
    kestrova::testing::processEvents(30ms);
    EXPECT_EQ(provider->requests.size(), requestsBefore);
}

TEST(EditorCoordinatorViewStateTest, CommandsTheCoordinatorCarriesOut)
{
    Recorded recorded;
    Navigation navigation;
    // The handlers keep references to both recorders, which are declared first and so are
    // destroyed after the coordinator.
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("alpha\nbeta\ngamma\n"), recorded, navigation);
    const qint64 render = coordinator->renderRevision();
    const QString text = coordinator->text();

    // False tells the caller that the coordinator did not carry out the command; text and render
    // revision must then be untouched.
    for (const EditorCommand& command : {EditorCommand::undo(), EditorCommand::redo(), EditorCommand::deleteLine(),
                                         EditorCommand::requestCompletion(), EditorCommand::acceptCompletion(),
                                         EditorCommand::setMode(EditorMode::normal)}) {
        EXPECT_FALSE(coordinator->handleCommand(command)) << command.caseName().toStdString();
    }
    EXPECT_EQ(coordinator->text(), text);
    EXPECT_EQ(coordinator->renderRevision(), render);

    EXPECT_TRUE(coordinator->handleCommand(EditorCommand::toggleFold(3)));
    EXPECT_TRUE(coordinator->state().isFolded(3));
    EXPECT_EQ(coordinator->renderRevision(), render + 1);
    EXPECT_TRUE(coordinator->handleCommand(EditorCommand::setLineLayout(EditorLineLayoutPreference::fullLineWidth)));
    EXPECT_EQ(coordinator->lineLayoutMode(), EditorLineLayoutMode::fullLineWidth);
    coordinator->toggleLineLayoutMode();
    EXPECT_EQ(coordinator->lineLayoutMode(), EditorLineLayoutMode::horizontalScroll);

    // Definition and references run at the caret.
    coordinator->updateSelection(7, 0);
    EXPECT_TRUE(coordinator->handleCommand(EditorCommand::requestDefinition()));
    // The feedback may come after the command has returned, so the test waits for it. No
    // definition provider was set, hence the message.
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !navigation.feedback.isEmpty(); }));
    EXPECT_EQ(navigation.feedback.last(), QStringLiteral("Go to Definition unavailable"));
    EXPECT_TRUE(coordinator->handleCommand(EditorCommand::requestReferences()));
    // References open their panel even though no provider was set for them either.
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return coordinator->referencesState().isOpen; }));
    EXPECT_EQ(coordinator->referencesState().title, QStringLiteral("References to beta"));

    // Focus requests.
    const FocusRequest given{QUuid::createUuid(), FocusTargetID("elsewhere"), FocusReason::navigation()};
    coordinator->receiveFocus(given);
    EXPECT_EQ(coordinator->requestedFocus(), given);
    coordinator->focusEditor(FocusReason::userInteraction());
    ASSERT_TRUE(coordinator->requestedFocus().has_value());
    EXPECT_EQ(coordinator->requestedFocus()->targetID, coordinator->localFocusTargetID());
    // focusEditor makes a request of its own rather than redirecting the one received before.
    EXPECT_NE(coordinator->requestedFocus()->id, given.id);
}
