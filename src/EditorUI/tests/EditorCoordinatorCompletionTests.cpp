/*
 * Drives completion in the coordinator from the question to the accepted item. A question comes
 * from typing, after a delay, or from requestCompletion(); the provider's answer opens a list in
 * completionState(), which typing narrows and a key or a click accepts or closes.
 * FakeCompletionProvider answers by itself, after a delay if one is set, while
 * ScriptedCompletionProvider waits until the test answers a numbered call, which fixes the order
 * of answers. The tests build their own coordinators and count provider requests and recorded
 * changes, so a question too many fails as surely as a missing one.
 */
#include "EditorCoordinatorTestSupport.h"

using namespace kestrova;
using namespace kestrova::coordinator_testing;
using namespace std::chrono_literals;

// Follows one list from the typing that asks for it to the caret that closes it. The delay is
// first short enough to wait for, then raised so that the later typing cannot send a second
// request during the test.
TEST(EditorCoordinatorTest, TriggerCharacterAsksTheProviderOnceAfterTheDelay)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    provider->answer = {item(QStringLiteral("field")), item(QStringLiteral("fill"))};
    coordinator->setCompletionProvider(provider, EditorCompletionSourceStatus::languageServer("tsserver", true));
    coordinator->setAutomaticCompletionDelay(100ms);

    // Two triggers in a row: the second replaces the first while it waits.
    coordinator->setText(QStringLiteral("obj."));
    coordinator->setText(QStringLiteral("obj.f"));
    // The event loop has not run since the two writes, so nothing can have been sent yet.
    EXPECT_TRUE(provider->requests.isEmpty());
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return coordinator->completionState().isActive(); }));
    // The burst asked once, for the last trigger.
    ASSERT_EQ(provider->requests.size(), 1);
    // "obj.f" is five characters long, so its end is column 6. Had the first trigger been the one
    // sent, this would be column 5 and the character a dot.
    EXPECT_EQ(provider->requests[0].position, EditorPosition(1, 6));
    EXPECT_EQ(provider->requests[0].triggerKind, CompletionTriggerKind::triggerCharacter);
    EXPECT_EQ(provider->requests[0].triggerCharacter, QStringLiteral("f"));
    EXPECT_EQ(coordinator->completionState().items().size(), 2);

    // Typing on refilters the open list without asking again; the coordinator's own write neither
    // refilters nor triggers.
    coordinator->setAutomaticCompletionDelay(10s);
    coordinator->setTextWithoutAutomaticCompletion(QStringLiteral("obj.fie"));
    // Still both items: refiltered with "fie", the list would have lost "fill".
    EXPECT_EQ(coordinator->completionState().visibleItems().size(), 2);
    coordinator->setText(QStringLiteral("obj.fiel"));
    EXPECT_EQ(coordinator->completionState().visibleItems().size(), 1);
    EXPECT_EQ(provider->requests.size(), 1);
    // A caret beyond the list's identifier closes it.
    coordinator->refilterCompletion(100);
    EXPECT_FALSE(coordinator->completionState().isActive());
}

// The suppression lasts until a write really changes the text. Writing "obj" over "obj" changes
// nothing and does not use it up, so the next write, "obj.", is the one that asks for nothing.
TEST(EditorCoordinatorTest, SuppressedUnchangedWriteKeepsTheFlagForTheNextChange)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1ms);

    coordinator->setTextWithoutAutomaticCompletion(QStringLiteral("obj"));
    EXPECT_TRUE(recorded.changes.isEmpty());
    coordinator->setText(QStringLiteral("obj."));
    EXPECT_EQ(recorded.changes.size(), 1);
    // Thirty times the delay of 1 ms, enough for a request that had been scheduled after all to
    // arrive.
    kestrova::testing::processEvents(30ms);
    EXPECT_TRUE(provider->requests.isEmpty());

    // The flag was used up: the next trigger schedules again.
    coordinator->setText(QStringLiteral("obj.x"));
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return provider->requests.size() == 1; }));
}

// While the source is not ready, a request from typing is parked. The later one takes the place of
// the earlier, so "a." and "a.b" leave a single request, the one for "b".
TEST(EditorCoordinatorTest, ProviderStatusAndParkedRequests)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("a"), recorded);
    coordinator->setAutomaticCompletionDelay(1ms);
    coordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServer("tsserver", false));
    coordinator->setText(QStringLiteral("a."));
    coordinator->setText(QStringLiteral("a.b"));
    EXPECT_TRUE(coordinator->hasPendingCompletionRequest());

    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, EditorCompletionSourceStatus::languageServer("tsserver", true));
    EXPECT_FALSE(coordinator->hasPendingCompletionRequest());
    // Asked as the provider comes, without waiting for another turn of the event loop.
    ASSERT_EQ(provider->requests.size(), 1);
    // Gives the 1 ms typing delay time to run out: the parked request must not be sent a second
    // time by a timer.
    kestrova::testing::processEvents(20ms);
    ASSERT_EQ(provider->requests.size(), 1);
    EXPECT_EQ(provider->requests[0].triggerCharacter, QStringLiteral("b"));
    EXPECT_EQ(coordinator->textProcessor()->completionProvider(), provider);

    // A provider without a status of its own gets the static one, replacing the language server
    // status set before.
    coordinator->setCompletionProvider(provider, std::nullopt);
    EXPECT_EQ(coordinator->completionSourceStatus(), EditorCompletionSourceStatus::staticProvider("Completions"));
    EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("Completions"));

    // Removing the provider drops a parked request.
    coordinator->setCompletionProvider(nullptr, EditorCompletionSourceStatus::languageServer("tsserver", false));
    coordinator->setText(QStringLiteral("a.b."));
    EXPECT_TRUE(coordinator->hasPendingCompletionRequest());
    coordinator->setCompletionProvider(nullptr, std::nullopt);
    EXPECT_FALSE(coordinator->hasPendingCompletionRequest());
    EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("Completion off"));
    EXPECT_EQ(coordinator->textProcessor()->completionProvider(), nullptr);
}

// The document is replaced by the same text, so comparing texts would find no difference; the
// answer must be dropped because a replacement took place.
TEST(EditorCoordinatorTest, AnswerArrivingAfterReplacementIsDropped)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    provider->answer = {item(QStringLiteral("field"))};
    provider->delay = 30ms;
    coordinator->setCompletionProvider(provider, std::nullopt);

    auto request = coordinator->requestCompletion(100, CompletionTriggerKind::invoked, std::nullopt);
    // The request has reached the provider by the time the call returns, without a turn of the
    // event loop. Several tests below rely on this when they act straight after asking.
    ASSERT_EQ(provider->requests.size(), 1);
    // An offset past the end asks at the end of the text.
    EXPECT_EQ(provider->requests[0].position, EditorPosition(1, 4));
    coordinator->replaceDocument(QStringLiteral("obj"), descriptor(), std::nullopt);
    kestrova::testing::runTask(std::move(request));
    EXPECT_FALSE(coordinator->completionState().isActive());

    // A request left alone opens the list.
    kestrova::testing::runTask(coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt));
    EXPECT_TRUE(coordinator->completionState().isActive());
}

// Two things are pending when the coordinator goes: a request waiting 20 ms for its answer and an
// automatic one waiting out its delay. The first must finish without using the destroyed
// coordinator, and the second must not be sent.
TEST(EditorCoordinatorTest, DestroyedWhileAnsweringTouchesNothing)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    provider->answer = {item(QStringLiteral("field"))};
    provider->delay = 20ms;
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1ms);
    auto request = coordinator->requestCompletion(3, CompletionTriggerKind::invoked, std::nullopt);
    coordinator->setText(QStringLiteral("obj."));
    coordinator.reset();
    kestrova::testing::runTask(std::move(request));
    kestrova::testing::processEvents(30ms);
    // Only the explicit request was counted; the one scheduled by "obj." ended with the
    // coordinator.
    EXPECT_EQ(provider->requests.size(), 1);
}

TEST(EditorCoordinatorCompletionTest, KeysDriveTheOpenListAndAcceptWithoutRetriggering)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QString(), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1ms);
    openListOnObjFi(*coordinator, *provider);
    // Lets requests caused by opening the list arrive before they are counted, so that a higher
    // count later can come only from the acceptance.
    kestrova::testing::processEvents(20ms);
    const qsizetype requestsBefore = provider->requests.size();
    const CompletionState listBefore = coordinator->completionState();

    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("a")), BasicEditorCompletionKeyResult::ignored());
    // The whole state is compared: a letter is left to the text view, and the list changes only
    // when the resulting text is reported.
    EXPECT_EQ(coordinator->completionState(), listBefore);
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("down")), BasicEditorCompletionKeyResult::consumed());
    EXPECT_EQ(coordinator->completionState().selectedItem()->label, QStringLiteral("fill"));

    const qsizetype changesBefore = recorded.changes.size();
    const BasicEditorCompletionKeyResult accepted = coordinator->handleCompletionKey(QStringLiteral("return"));
    ASSERT_TRUE(accepted.isConsumed());
    ASSERT_TRUE(accepted.edit().has_value());
    EXPECT_EQ(*accepted.edit(), TextEditResult(QStringLiteral("obj.fill"), EditorSelection(8, 0)));
    EXPECT_EQ(coordinator->text(), QStringLiteral("obj.fill"));
    EXPECT_FALSE(coordinator->completionState().isActive());
    // One change for one acceptance, so a listener does not see a half-finished text in between.
    ASSERT_EQ(recorded.changes.size(), changesBefore + 1);
    EXPECT_EQ(recorded.changes.last().second, QStringLiteral("obj.fill"));
    kestrova::testing::processEvents(30ms);
    // The accepted text ends in a letter, which would ask for a new list if it had been typed. The
    // 30 ms are well beyond the 1 ms delay, so the count shows that the coordinator's own write
    // asks for nothing.
    EXPECT_EQ(provider->requests.size(), requestsBefore);

    // With the list closed every key falls through to the text view.
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("escape")), BasicEditorCompletionKeyResult::ignored());
    openListOnObjFi(*coordinator, *provider);
    // Written with a capital this time: the key name is matched without regard to case.
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("Escape")), BasicEditorCompletionKeyResult::consumed());
    EXPECT_FALSE(coordinator->completionState().isActive());
}

TEST(EditorCoordinatorCompletionTest, ClickAcceptsOnlyAVisibleRow)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QString(), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    openListOnObjFi(*coordinator, *provider);
    coordinator->setText(QStringLiteral("obj.fil")); // narrows the list to "fill"
    ASSERT_EQ(coordinator->completionState().visibleItems().size(), 1);
    const qsizetype changesBefore = recorded.changes.size();

    // One row is visible, so 0 is the only valid index; 1 is just past the end and -1 just before
    // the start. Neither may close the list.
    for (const qsizetype outside : {qsizetype(1), qsizetype(-1)}) {
        EXPECT_EQ(coordinator->acceptCompletionItem(outside), std::nullopt);
        EXPECT_TRUE(coordinator->completionState().isActive());
    }
    // The index counts visible rows. "fill" was reached with the down key in the unfiltered list,
    // but once the list is narrowed it is row 0.
    const auto accepted = coordinator->acceptCompletionItem(0);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->text, QStringLiteral("obj.fill"));
    EXPECT_EQ(coordinator->text(), QStringLiteral("obj.fill"));
    EXPECT_FALSE(coordinator->completionState().isActive());
    EXPECT_EQ(recorded.changes.size(), changesBefore + 1);
    // The list is closed now, so even the index that was valid a moment ago accepts nothing.
    EXPECT_EQ(coordinator->acceptCompletionItem(0), std::nullopt);
}

TEST(EditorCoordinatorCompletionTest, CaretLeavingTheReplacementRangeClosesTheList)
{
    struct Case {
        const char* name;
        qint64 location;
        qint64 length;
        bool staysOpen;
    };
    // The list's range covers "fi", offsets 4 to 6 of "obj.fi".
    const Case cases[] = {
        {"caret left of the range", 3, 0, false},
        {"caret at the range's start", 4, 0, true},
        {"caret inside", 5, 0, true},
        {"a selection covering text", 0, 6, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Recorded recorded;
        auto coordinator = makeCoordinator(QString(), recorded);
        auto provider = std::make_shared<FakeCompletionProvider>();
        coordinator->setCompletionProvider(provider, std::nullopt);
        openListOnObjFi(*coordinator, *provider);
        // Only a bare caret outside the range closes an open list. The selection from 0 to 6 also
        // starts before the range, yet the list stays.
        coordinator->updateSelection(testCase.location, testCase.length);
        EXPECT_EQ(coordinator->completionState().isActive(), testCase.staysOpen);
    }
}

// Both requests ask at the same offset in the same text, so only the order of asking tells them
// apart. The first is out of date as soon as the second is made, even while the second has no
// answer.
TEST(EditorCoordinatorCompletionTest, OnlyTheNewestAnswerOpensTheList)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj.f"), recorded);
    auto provider = std::make_shared<ScriptedCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);

    auto first = coordinator->requestCompletion(5, CompletionTriggerKind::invoked, std::nullopt);
    auto second = coordinator->requestCompletion(5, CompletionTriggerKind::invoked, std::nullopt);
    ASSERT_EQ(provider->script.calls(), 2);
    provider->script.answer(0, {item(QStringLiteral("stale"))});
    kestrova::testing::runTask(std::move(first));
    EXPECT_FALSE(coordinator->completionState().isActive());
    provider->script.answer(1, {item(QStringLiteral("fresh"))});
    kestrova::testing::runTask(std::move(second));
    ASSERT_TRUE(coordinator->completionState().isActive());
    EXPECT_EQ(coordinator->completionState().items().first().label, QStringLiteral("fresh"));

    // A smart edit moves the stamp too: an answer still on its way is dropped.
    auto third = coordinator->requestCompletion(5, CompletionTriggerKind::invoked, std::nullopt);
    // The line break is inserted by the coordinator itself, not reported through setText(), and
    // has to count as a change all the same.
    coordinator->performSmartEdit(EditorSmartEditCommand::newline, 5, 0);
    provider->script.answer(2, {item(QStringLiteral("late"))});
    kestrova::testing::runTask(std::move(third));
    // Covers two things: the list with "fresh" is no longer open, and "late" did not open another.
    EXPECT_FALSE(coordinator->completionState().isActive());
}

// The server's edit range was computed when the list was asked for; characters typed (or deleted)
// since then while the list stayed open are part of what the accepted item replaces.
TEST(EditorCoordinatorCompletionTest, AcceptanceCarriesTheServersRangeThroughLaterTyping)
{
    struct Case {
        const char* name;
        QString typedAfterRequest; // empty: one unit deleted instead
        QString expected;
        qint64 caret;
    };
    const Case cases[] = {
        {"two more letters", u"ob"_qs, u"let x = foobar;"_qs, 14},
        {"nothing typed", QString(), u"let x = foobar;"_qs, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded recorded;
        auto coordinator = makeCoordinator(u"let x = ;"_qs, recorded);
        auto provider = std::make_shared<FakeCompletionProvider>();
        coordinator->setCompletionProvider(provider, std::nullopt);
        // Typing asks for nothing within the test, so the explicit request and its range are the
        // only ones in play.
        coordinator->setAutomaticCompletionDelay(1h);
        coordinator->setText(u"let x = fo;"_qs, EditorSelection(10, 0));
        CompletionItem foobar = item(u"foobar"_qs);
        // As a server answers: the word typed so far, up to the caret of the request.
        foobar.textEdit = TextEdit(EditorRange(1, 9, 1, 11), u"foobar"_qs);
        provider->answer = {foobar};
        kestrova::testing::runTask(coordinator->requestCompletion(10, CompletionTriggerKind::invoked, std::nullopt));
        ASSERT_TRUE(coordinator->completionState().isActive());

        QString text = u"let x = fo;"_qs;
        // With "ob" the text becomes "let x = foob;". Inserting the empty string leaves it as it
        // was, so the other case accepts with the server's range just as it came.
        text.insert(10, c.typedAfterRequest);
        coordinator->setText(text, EditorSelection(10 + c.typedAfterRequest.size(), 0));
        ASSERT_TRUE(coordinator->completionState().isActive());
        const BasicEditorCompletionKeyResult accepted = coordinator->handleCompletionKey(u"return"_qs);
        ASSERT_TRUE(accepted.edit().has_value());
        // The server's range, columns 9 to 11, is offsets 8 to 10, the "fo". After "ob" is typed
        // it has to reach offset 12; left at 10 it would give "let x = foobarob;".
        EXPECT_EQ(accepted.edit()->text, c.expected);
        // "foobar" starts at offset 8 and is six characters long, so the caret ends at 14 whether
        // or not more was typed.
        EXPECT_EQ(accepted.edit()->selection, EditorSelection(c.caret, 0));
        EXPECT_EQ(coordinator->text(), c.expected);
    }
}

// A deletion while the list is open shortens what the server's range covers.
TEST(EditorCoordinatorCompletionTest, AcceptanceAfterADeletionReplacesOnlyWhatIsLeft)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(u"x = foo;"_qs, recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(1h);
    CompletionItem format = item(u"format"_qs);
    // Columns 5 to 8 are offsets 4 to 7, the whole of "foo" as it stood when asked.
    format.textEdit = TextEdit(EditorRange(1, 5, 1, 8), u"format"_qs);
    provider->answer = {format};
    kestrova::testing::runTask(coordinator->requestCompletion(7, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(coordinator->completionState().isActive());
    coordinator->setText(u"x = fo;"_qs, EditorSelection(6, 0));
    ASSERT_TRUE(coordinator->completionState().isActive());
    const BasicEditorCompletionKeyResult accepted = coordinator->handleCompletionKey(u"return"_qs);
    ASSERT_TRUE(accepted.edit().has_value());
    // With one "o" deleted the word ends at 6 and the semicolon stands there. An end left at 7
    // would take the semicolon too and give "x = format".
    EXPECT_EQ(accepted.edit()->text, u"x = format;"_qs);
}

// An answer is for the place it was asked at. What the user did while it was on its way decides
// whether it still opens there; when it does not, the Return that follows is the editor's own.
TEST(EditorCoordinatorCompletionTest, AnAnswerOpensOnlyWhileTheCaretIsWhereItWasAsked)
{
    const QString asked = QStringLiteral("obj.fi\nsecond line\n");
    const struct {
        const char* name;
        // The text and selection meanwhile; the text unchanged when empty.
        QString text;
        EditorSelection selection;
        // The list's query when it opens, none when the answer is dropped.
        std::optional<QString> query;
    } cases[] = {
        {"nothing happened", {}, EditorSelection(6, 0), QStringLiteral("fi")},
        {"caret to the next line", {}, EditorSelection(10, 0), std::nullopt},
        {"caret back before the anchor", {}, EditorSelection(2, 0), std::nullopt},
        {"a selection made", {}, EditorSelection(4, 2), std::nullopt},
        {"typed on in the word", QStringLiteral("obj.fie\nsecond line\n"), EditorSelection(7, 0), QStringLiteral("fie")},
        {"typed past the word", QStringLiteral("obj.fi x\nsecond line\n"), EditorSelection(8, 0), std::nullopt},
        {"edited before the anchor", QStringLiteral("obj.xfi\nsecond line\n"), EditorSelection(7, 0), std::nullopt},
        {"a line added above", QStringLiteral("\nobj.fi\nsecond line\n"), EditorSelection(7, 0), std::nullopt},
        {"typed on another line", QStringLiteral("obj.fi\nsecond line!\n"), EditorSelection(18, 0), std::nullopt},
        {"typed on in the word, then back to the anchor", QStringLiteral("obj.fie\nsecond line\n"),
         EditorSelection(6, 0), QStringLiteral("fi")},
        {"a word typed after the anchor's line", QStringLiteral("obj.fi\nword second line\n"), EditorSelection(6, 0),
         std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Recorded recorded;
        auto coordinator = makeCoordinator(asked, recorded);
        auto provider = std::make_shared<FakeCompletionProvider>();
        provider->answer = {item(QStringLiteral("field")), item(QStringLiteral("fill"))};
        // Keeps the answer back while the text and the caret are changed below; those changes run
        // before the event loop turns again.
        provider->delay = 30ms;
        coordinator->setCompletionProvider(provider, std::nullopt);
        coordinator->setAutomaticCompletionDelay(10s);
        coordinator->updateSelection(6, 0);

        auto request = coordinator->requestCompletion(6, CompletionTriggerKind::invoked, std::nullopt);
        if (!testCase.text.isEmpty()) {
            coordinator->setText(testCase.text, testCase.selection);
        }
        // Reported in each case, because a caret can move without any change of text. For cases
        // with new text it repeats the selection given to setText().
        coordinator->updateSelection(testCase.selection.location, testCase.selection.length);
        kestrova::testing::runTask(std::move(request));

        ASSERT_EQ(coordinator->completionState().isActive(), testCase.query.has_value());
        if (testCase.query) {
            // The query runs from the start of the word to the caret: with "obj.fie" and the caret
            // at 6 it is "fi", at 7 it is "fie".
            EXPECT_EQ(coordinator->completionState().session->query, *testCase.query);
        }
        const QString before = coordinator->text();
        const BasicEditorCompletionKeyResult key = coordinator->handleCompletionKey(QStringLiteral("return"));
        if (!testCase.query) {
            EXPECT_EQ(key, BasicEditorCompletionKeyResult::ignored());
            EXPECT_EQ(coordinator->text(), before);
            continue;
        }
        // Accepted where the caret is: the word there becomes the item.
        ASSERT_TRUE(key.isConsumed());
        // The whole word is replaced, also the part after the caret. In the case where the caret
        // went back to 6 in "obj.fie", the "e" must go too, or the line would read "obj.fielde".
        EXPECT_TRUE(coordinator->text().startsWith(QStringLiteral("obj.field\n"))) << coordinator->text().toStdString();
    }
}

// The caret moves away during the typing delay, before anything was sent. The place is checked
// again when the delay ends, so the provider is not even asked.
TEST(EditorCoordinatorCompletionTest, TypingThatAsksForAListAsksNothingOnceTheCaretHasMovedOn)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj\nnext\n"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    provider->answer = {item(QStringLiteral("field"))};
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(20ms);

    coordinator->setText(QStringLiteral("obj.\nnext\n"), EditorSelection(4, 0));
    coordinator->updateSelection(7, 0);
    // Four times the 20 ms delay, so a request that was still wanted would have been sent.
    kestrova::testing::processEvents(80ms);
    EXPECT_TRUE(provider->requests.isEmpty());
    EXPECT_FALSE(coordinator->completionState().isActive());

    // Left where it was typed, it asks.
    coordinator->setText(QStringLiteral("obj.f\nnext\n"), EditorSelection(5, 0));
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return coordinator->completionState().isActive(); }));
    EXPECT_EQ(provider->requests.size(), 1);
}

// The list was asked at the end of line 2; the user went up to the shorter line 1 and typed on it
// until the caret stood at the same offset of the whole text as when asked. The answer belongs to
// line 2: it does not open, and the Return that follows breaks line 1.
TEST(EditorCoordinatorCompletionTest, AnAnswerDoesNotFollowTheCaretsOffsetOntoAnotherLine)
{
    const QString asked = QStringLiteral("int a;\nint value = 1;\n");
    Recorded recorded;
    auto coordinator = makeCoordinator(asked, recorded);
    auto provider = std::make_shared<ScriptedCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(10s);
    const qint64 endOfLine2 = asked.indexOf(u';', 7) + 1;
    coordinator->updateSelection(endOfLine2, 0);
    auto request = coordinator->requestCompletion(endOfLine2, CompletionTriggerKind::invoked, std::nullopt);

    // Up, End, then typing that asks for nothing, one key at a time, as the view reports it.
    QString text = asked;
    qint64 caret = 6;
    coordinator->updateSelection(caret, 0);
    for (const QChar typed : QStringLiteral("- = + - = + - =")) {
        text.insert(caret, typed);
        ++caret;
        coordinator->setText(text, EditorSelection(caret, 0));
    }
    // The caret's offset in the whole text is where it asked.
    ASSERT_EQ(coordinator->documentSession().selection(), EditorSelection(endOfLine2, 0));

    CompletionItem plain = item(QStringLiteral("plainItem"));
    plain.textEdit = TextEdit(EditorRange(2, 15, 2, 15), QStringLiteral("plainItem"));
    provider->script.answer(0, {plain});
    kestrova::testing::runTask(std::move(request));
    EXPECT_FALSE(coordinator->completionState().isActive());
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("return")), BasicEditorCompletionKeyResult::ignored());
    EXPECT_EQ(coordinator->text(), QStringLiteral("int a;- = + - = + - =\nint value = 1;\n"));
}

// A list of many items leaves memory the allocator keeps for reuse: it is given back once such a list
// has been read or let go, whichever way it goes, and not for a small one.
TEST(EditorCoordinatorCompletionTest, ALargeListGivesItsMemoryBackWhicheverWayItGoes)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("obj.f"), recorded);
    auto provider = std::make_shared<ScriptedCompletionProvider>();
    coordinator->setCompletionProvider(provider, std::nullopt);
    // Counts the calls of the release function handed over below; the whole test is a sum kept on
    // this number.
    int released = 0;
    coordinator->setAnswerMemoryRelease([&released] { ++released; });
    QList<CompletionItem> large;
    // The names all begin with "f", the letter in front of the caret at offset 5, so the list has
    // matching items to show.
    for (int i = 0; i < 10'000; ++i) {
        large.append(item(QStringLiteral("f%1").arg(i)));
    }
    const QList<CompletionItem> small{item(QStringLiteral("fill")), item(QStringLiteral("find"))};
    const auto answer = [&](const QList<CompletionItem>& items) {
        // Earlier steps leave the caret elsewhere, after an accepted item or at offset 1, so each
        // question first returns to offset 5.
        coordinator->updateSelection(5, 0);
        auto asking = coordinator->requestCompletion(5, CompletionTriggerKind::invoked, std::nullopt);
        // The request just made is the newest call, so its number is the count less one, whatever
        // number of lists came before.
        provider->script.answer(provider->script.calls() - 1, items);
        kestrova::testing::runTask(std::move(asking));
        // Inside the lambda a failed ASSERT leaves only the lambda, not the test.
        ASSERT_TRUE(coordinator->completionState().isActive());
    };
    int expected = 0;
    // Each release comes a little after its list went: waited for, then counted exactly (a release
    // owed by an earlier step, due sooner, would have come by then).
    const auto expectReleases = [&](int more, const char* step) {
        // Steps pass only what they add, and the sum is compared. Waiting for "at least" and then
        // checking for equality catches a missing release as well as an extra one.
        expected += more;
        EXPECT_TRUE(kestrova::testing::waitUntil([&] { return released >= expected; })) << step;
        EXPECT_EQ(released, expected) << step;
    };

    answer(small);
    coordinator->handleCompletionKey(QStringLiteral("escape"));
    answer(large);
    // The large list counts once for being read; the small one adds nothing, neither when read nor
    // when closed.
    expectReleases(1, "a small list read and closed, then a large one read");
    // Closing the same large list counts a second time, apart from the release for reading it.
    coordinator->handleCompletionKey(QStringLiteral("escape"));
    expectReleases(1, "closed by Escape");
    answer(large);
    coordinator->handleCompletionKey(QStringLiteral("return"));
    // Two in one step: one for reading the large list, one for letting it go when an item is
    // accepted.
    expectReleases(2, "read, then accepted with Return");
    answer(large);
    coordinator->updateSelection(1, 0);
    ASSERT_FALSE(coordinator->completionState().isActive());
    expectReleases(2, "read, then closed by the caret leaving its place");
    answer(large);
    answer(small);
    // The large list is let go because another answer takes its place, not because it was closed;
    // the small list that follows adds nothing.
    expectReleases(2, "read, then replaced by a small answer");
    coordinator->handleCompletionKey(QStringLiteral("escape"));
    answer(large);
    // One for the reading alone, as this last list is still open. Together the steps make nine
    // releases.
    expectReleases(1, "the small one closed, a large one read");
}
