/*
 * Checks whether the coordinator still uses an answer from a completion, definition or reference
 * provider after the user has done something else. A Fixture joins a coordinator to scripted
 * providers, which hold a request until the test answers it, so an action fits between question
 * and answer. The main test sets up a live or parked request, then runs ask(), doMeanwhile() and
 * answer(), and looks at the list, the selection or the references panel. Providers installed
 * before ask() make the request live; installed after it, they find it parked. Further tests cover
 * Escape during the typing delay, ranges that split an emoji, and an abandoned references search.
 */
#include "EditorCoordinatorTestSupport.h"

#include "EditorEngine/TextBufferWholeCharacters.h"

#include <functional>

using namespace kestrova;
using namespace kestrova::coordinator_testing;
using namespace std::chrono_literals;

namespace {

// The first three share the completion provider and the last two have a provider each, so calls()
// and answer() test isCompletion() before they look at the single road.
enum class Road { automaticCompletion, triggerCompletion, explicitCompletion, definition, references };
// Only nothing leaves a request of any road in use. typedAtCaret splits the roads: a completion
// goes on with the longer word, while a definition or references answer is dropped.
enum class Meanwhile { nothing, lineAddedAbove, caretMoved, escape, typedAtCaret };

// The names go into the trace of a failed combination. The switch has no default, so a compiler
// can warn about a new enumerator without a name; the empty return serves only a value outside the
// enum.
const char* nameOf(Road road)
{
    switch (road) {
    case Road::automaticCompletion: return "completion after a letter";
    case Road::triggerCompletion: return "completion after a trigger character";
    case Road::explicitCompletion: return "completion asked by the user";
    case Road::definition: return "go to definition";
    case Road::references: return "find references";
    }
    return "";
}

const char* nameOf(Meanwhile meanwhile)
{
    switch (meanwhile) {
    case Meanwhile::nothing: return "nothing happened";
    case Meanwhile::lineAddedAbove: return "a line added above";
    case Meanwhile::caretMoved: return "the caret moved to the line above";
    case Meanwhile::escape: return "Escape";
    case Meanwhile::typedAtCaret: return "a letter typed at the caret";
    }
    return "";
}

// Groups the roads that share a provider and also the rule that typing on keeps the request
// wanted.
bool isCompletion(Road road)
{
    return road == Road::automaticCompletion || road == Road::triggerCompletion || road == Road::explicitCompletion;
}

// Line 2 is where the user asks: "ob" at offsets 11 to 13.
const QString kText = QStringLiteral("first line\nob\n");

// Members are destroyed in reverse order of declaration: the task and the providers go first, then
// the coordinator, and last the records and navigation that were handed to it. Moving the
// coordinator above those two would let it outlive them.
struct Fixture {
    Recorded recorded;
    Navigation navigation;
    std::unique_ptr<EditorCoordinator> coordinator;
    std::shared_ptr<ScriptedCompletionProvider> completions = std::make_shared<ScriptedCompletionProvider>();
    std::shared_ptr<ScriptedDefinitionProvider> definitions = std::make_shared<ScriptedDefinitionProvider>();
    std::shared_ptr<ScriptedReferenceProvider> references = std::make_shared<ScriptedReferenceProvider>();
    // Set only by the roads that call a request function. A request caused by typing starts inside
    // the coordinator and leaves no task here, so the tests look whether there is one before they
    // run it.
    std::optional<QCoro::Task<void>> task;
    // Where ask() left the caret: 14 for the two typing roads, 13 for the explicit completion, 12
    // for definition and references. doMeanwhile() types at this offset.
    qint64 caret = 0;

    // The body runs before any member is destroyed, also when an ASSERT leaves a test early. The
    // loops start at call 0, so a call the test has already answered gets a second, empty answer.
    ~Fixture()
    {
        // Every request still waiting is answered and let finish while the coordinator is there.
        for (qsizetype call = 0; call < completions->script.calls(); ++call) {
            completions->script.answer(call, {});
        }
        for (qsizetype call = 0; call < definitions->script.calls(); ++call) {
            definitions->script.answer(call, {});
        }
        for (qsizetype call = 0; call < references->script.calls(); ++call) {
            references->script.answer(call, {});
        }
        kestrova::testing::processEvents(20ms);
    }

    // Reports the source as ready together with the providers. Called after ask(), it is what ends
    // the parking, and a request that is still wanted reaches its provider then.
    void installProviders()
    {
        coordinator->setCompletionProvider(completions, EditorCompletionSourceStatus::languageServer("server", true));
        coordinator->setDefinitionProvider(definitions);
        coordinator->setReferenceProvider(references);
    }

    // Counts only what reached the provider, so 0 can mean parked, dropped or still within the
    // typing delay.
    qsizetype calls(Road road) const
    {
        return isCompletion(road) ? completions->script.calls()
            : road == Road::definition ? definitions->script.calls()
                                       : references->script.calls();
    }

    // The typing roads only change the text and leave the asking to the coordinator's delay. The
    // others place the caret first, so that the place asked about is the place the user is at, and
    // keep the task to be finished later.
    void ask(Road road)
    {
        switch (road) {
        case Road::automaticCompletion:
            caret = 14;
            coordinator->setText(QStringLiteral("first line\nobj\n"), EditorSelection(caret, 0));
            break;
        case Road::triggerCompletion:
            caret = 14;
            coordinator->setText(QStringLiteral("first line\nob.\n"), EditorSelection(caret, 0));
            break;
        case Road::explicitCompletion:
            caret = 13;
            coordinator->updateSelection(caret, 0);
            task = coordinator->requestCompletion(caret, CompletionTriggerKind::invoked, std::nullopt);
            break;
        case Road::definition:
            caret = 12;
            coordinator->updateSelection(caret, 0);
            task = coordinator->requestDefinition(caret);
            break;
        case Road::references:
            caret = 12;
            coordinator->updateSelection(caret, 0);
            task = coordinator->requestReferences(caret, true);
            break;
        }
    }

    // Needs ask() to have run: the text is read back from the coordinator with what ask() typed in
    // it, and the caret is the one ask() stored.
    void doMeanwhile(Meanwhile meanwhile)
    {
        QString text = coordinator->text();
        switch (meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::lineAddedAbove:
            // Up, then Return: the new line goes in where the caret went.
            coordinator->updateSelection(10, 0);
            // Offset 10 is the end of "first line". The new line break moves "ob" from offset 11
            // to 12, so offset 11, where the word began, is now an empty line with the caret on
            // it.
            coordinator->setText(text.insert(10, u'\n'), EditorSelection(11, 0));
            break;
        case Meanwhile::caretMoved:
            coordinator->updateSelection(2, 0);
            break;
        case Meanwhile::escape:
            // No list is up, so the key is passed on as ignored even though it ends the wait for
            // an answer.
            EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("escape")),
                      BasicEditorCompletionKeyResult::ignored());
            break;
        case Meanwhile::typedAtCaret:
            // For the explicit completion this makes "obx" with the caret at 14, the same word
            // typed further. For a definition it makes "oxb" with the caret at 13, no longer the
            // word that was asked about.
            coordinator->setText(text.insert(caret, u'x'), EditorSelection(caret + 1, 0));
            break;
        }
    }

    void answer(Road road)
    {
        const EditorRange first(1, 1, 1, 6);
        if (isCompletion(road)) {
            completions->script.answer(0, {item(QStringLiteral("objField"))});
        } else if (road == Road::definition) {
            definitions->script.answer(0, {EditorDefinitionLocation{descriptor(), first, std::nullopt}});
        } else {
            references->script.answer(0, {EditorReferenceLocation{descriptor(), first, std::nullopt}});
        }
    }
};

} // namespace

// A request carries the place and text of the moment the user asked, whether it goes out at once or
// waits for the server to start: its answer is used only while the user is still there. Left
// (anything typed before a jump, a line added above, the caret moved, Escape), the answer is dropped:
// no list takes the next Return, no jump selects anything, and a request the user asked by name says
// why. Typing on in the word asked keeps a completion list coming.
TEST(EditorCoordinatorAnswerGateTest, AnAnswerIsUsedOnlyWhileTheUserIsWhereAndAsTheyAsked)
{
    const Road roads[] = {Road::automaticCompletion, Road::triggerCompletion, Road::explicitCompletion,
                          Road::definition, Road::references};
    const Meanwhile meanwhiles[] = {Meanwhile::nothing, Meanwhile::lineAddedAbove, Meanwhile::caretMoved,
                                    Meanwhile::escape, Meanwhile::typedAtCaret};
    // Two ways of asking, five roads and five actions give 50 combinations, each with a fixture of
    // its own so that no request or list carries over.
    for (const bool parked : {false, true}) {
        for (const Road road : roads) {
            for (const Meanwhile meanwhile : meanwhiles) {
                SCOPED_TRACE(std::string(parked ? "parked, " : "live, ") + nameOf(road) + ", " + nameOf(meanwhile));
                Fixture f;
                f.coordinator = makeNavigatingCoordinator(kText, f.recorded, f.navigation);
                f.coordinator->setAutomaticCompletionDelay(1ms);
                if (parked) {
                    // With a source that is not ready and no provider installed, whatever ask()
                    // wants has to be parked.
                    f.coordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServer("server", false));
                } else {
                    f.installProviders();
                }
                f.ask(road);
                if (!parked) {
                    // The request must be with the provider before the user acts. Otherwise a
                    // typing road would still be in its delay, and the case would test an unsent
                    // request instead of an answer on its way.
                    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return f.calls(road) == 1; }));
                }
                // What the user does meanwhile asks for nothing more.
                f.coordinator->setAutomaticCompletionDelay(1h);
                f.doMeanwhile(meanwhile);
                if (parked) {
                    f.installProviders();
                }
                const bool kept = meanwhile == Meanwhile::nothing
                    || (isCompletion(road) && meanwhile == Meanwhile::typedAtCaret);
                if (parked) {
                    // A request for a place the user has left is not even sent.
                    kestrova::testing::waitUntil(
                        [&] {
                            // Either sign ends the wait: the request was sent, or a refusal was
                            // reported. A dropped completion gives no sign and uses up its 100 ms,
                            // while a wanted request has up to 5 seconds. The outcome is judged by
                            // the count below, not by this wait.
                            return f.calls(road) == 1 || !f.navigation.feedback.isEmpty()
                                || !f.coordinator->referencesState().failureMessage.isEmpty();
                        },
                        kept ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(100));
                    EXPECT_EQ(f.calls(road), kept ? 1 : 0);
                    if (f.calls(road) == 1 && road == Road::definition) {
                        EXPECT_EQ(f.definitions->requests[0].position, EditorPosition(2, 2));
                    }
                }
                if (f.calls(road) == 1) {
                    f.answer(road);
                }
                // A request asked by name has to come to its end even when it was dropped or never
                // sent. The task is moved out here and not used again in this round.
                if (f.task) {
                    kestrova::testing::runTask(std::move(*f.task));
                }

                if (isCompletion(road)) {
                    if (kept) {
                        ASSERT_TRUE(kestrova::testing::waitUntil(
                            [&] { return f.coordinator->completionState().isActive(); }));
                    } else {
                        // Nothing announces a list that does not open, so the events get 30 ms in
                        // which a wrong one could appear.
                        kestrova::testing::processEvents(30ms);
                        EXPECT_FALSE(f.coordinator->completionState().isActive());
                    }
                    if (kept && meanwhile == Meanwhile::typedAtCaret) {
                        // The list follows the word typed on.
                        EXPECT_TRUE(f.coordinator->completionState().session->query.endsWith(u'x'));
                        // The Return checks below expect the item to be accepted for the word as
                        // it was asked, so the longer word stops here.
                        continue;
                    }
                    const QString before = f.coordinator->text();
                    const BasicEditorCompletionKeyResult key = f.coordinator->handleCompletionKey(u"return"_qs);
                    if (kept) {
                        EXPECT_TRUE(key.isConsumed());
                        EXPECT_TRUE(f.coordinator->text().contains(u"objField"_qs));
                    } else {
                        // The Return is the editor's own.
                        EXPECT_EQ(key, BasicEditorCompletionKeyResult::ignored());
                        EXPECT_EQ(f.coordinator->text(), before);
                    }
                } else if (road == Road::definition) {
                    // A jump made and a jump refused both leave feedback, so one wait serves both
                    // outcomes.
                    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !f.navigation.feedback.isEmpty(); }));
                    if (kept) {
                        EXPECT_EQ(f.navigation.feedback.last(), u"Opened definition for ob"_qs);
                        EXPECT_EQ(f.coordinator->documentSession().selection(), EditorSelection(0, 5));
                    } else {
                        EXPECT_TRUE(f.navigation.feedback.last().contains(u"before the answer came"_qs))
                            << f.navigation.feedback.last().toStdString();
                        EXPECT_NE(f.coordinator->documentSession().selection(), EditorSelection(0, 5));
                        EXPECT_TRUE(f.coordinator->definitionLocations().isEmpty());
                    }
                } else {
                    ASSERT_TRUE(kestrova::testing::waitUntil([&] {
                        return f.coordinator->referencesState().isOpen && !f.coordinator->referencesState().isLoading;
                    }));
                    // The title keeps the word of the asking: after a letter typed at the caret
                    // the text reads "oxb", but the title still says "ob".
                    EXPECT_EQ(f.coordinator->referencesState().title, u"References to ob"_qs);
                    if (kept) {
                        EXPECT_EQ(f.coordinator->referencesState().locations.size(), 1);
                    } else {
                        EXPECT_TRUE(f.coordinator->referencesState().locations.isEmpty());
                        EXPECT_TRUE(
                            f.coordinator->referencesState().failureMessage.contains(u"before the answer came"_qs));
                    }
                }
            }
        }
    }
}

// Escape with no list up yet stops the typing's wait for a list as well as a request on its way.
TEST(EditorCoordinatorAnswerGateTest, EscapeBeforeAnyListStopsTheWaitingAutomaticRequest)
{
    Recorded recorded;
    auto coordinator = makeCoordinator(QStringLiteral("gp\n"), recorded);
    auto provider = std::make_shared<FakeCompletionProvider>();
    provider->answer = {item(QStringLiteral("soakAlpha"))};
    coordinator->setCompletionProvider(provider, std::nullopt);
    coordinator->setAutomaticCompletionDelay(40ms);
    coordinator->setText(QStringLiteral("gp.\n"), EditorSelection(3, 0));
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("escape")), BasicEditorCompletionKeyResult::ignored());
    // More than three times the 40 ms delay, so a request that Escape had not stopped would have
    // reached the provider by now.
    kestrova::testing::processEvents(150ms);
    EXPECT_TRUE(provider->requests.isEmpty());
    EXPECT_FALSE(coordinator->completionState().isActive());
    EXPECT_EQ(coordinator->handleCompletionKey(QStringLiteral("return")), BasicEditorCompletionKeyResult::ignored());

    // The next trigger asks again as ever.
    coordinator->setText(QStringLiteral("gp.s\n"), EditorSelection(4, 0));
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return coordinator->completionState().isActive(); }));
    // Exactly one: the request stopped by Escape was not sent later along with the new one.
    EXPECT_EQ(provider->requests.size(), 1);
}

// Every range a server gives for the open document lands through one check against its text: a
// place between the two halves of an emoji is refused on every road, a place around the whole emoji
// is taken.
TEST(EditorCoordinatorAnswerGateTest, WhatLeadsIntoTheTextLandsOnlyBetweenItsCharacters)
{
    // "a", an emoji (two UTF-16 units at offsets 1 and 2), "b": column 3 splits the emoji.
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b\nsecond\n");
    // Hides the enum of the same name above for the length of this test; these roads are the ways
    // a range can enter the text.
    enum class Road { completionEdit, completionAdditionalEdit, definition, referencesRow, diagnostic };
    const struct {
        const char* name;
        Road road;
    } roads[] = {
        {"a completion item's edit", Road::completionEdit},
        {"a completion item's additional edit", Road::completionAdditionalEdit},
        {"a definition", Road::definition},
        {"a references row", Road::referencesRow},
        {"a diagnostic", Road::diagnostic},
    };
    for (const auto& road : roads) {
        for (const bool splits : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (splits ? ", inside the emoji" : ", around the emoji"));
            // Column 2 is offset 1, column 3 offset 2 and column 4 offset 3. The splitting range
            // therefore covers only the second half of the emoji, while the other covers offsets 1
            // to 3, the whole of it.
            const EditorRange range = splits ? EditorRange(1, 3, 1, 4) : EditorRange(1, 2, 1, 4);
            Recorded recorded;
            Navigation navigation;
            auto coordinator = makeNavigatingCoordinator(text, recorded, navigation);
            coordinator->setAutomaticCompletionDelay(1h);
            // "second" takes offsets 5 to 10, so 9 is a known place within it where the caret must
            // still be after a refused jump.
            coordinator->updateSelection(9, 0);
            switch (road.road) {
            case Road::completionEdit:
            case Road::completionAdditionalEdit: {
                auto provider = std::make_shared<FakeCompletionProvider>();
                // Asked at the end of "second".
                CompletionItem smile = item(QStringLiteral("secondSmile"));
                if (road.road == Road::completionEdit) {
                    smile.textEdit = TextEdit(range, QStringLiteral("smile"));
                } else {
                    smile.additionalTextEdits = {TextEdit(range, QStringLiteral("#"))};
                }
                provider->answer = {smile};
                coordinator->setCompletionProvider(provider, std::nullopt);
                coordinator->updateSelection(11, 0);
                kestrova::testing::runTask(
                    coordinator->requestCompletion(11, CompletionTriggerKind::invoked, std::nullopt));
                ASSERT_TRUE(coordinator->completionState().isActive());
                ASSERT_TRUE(coordinator->handleCompletionKey(u"return"_qs).isConsumed());
                // Return is consumed in both cases, since a list was open. A refused range leaves
                // the whole text as it was, so with a bad additional edit the item's own text is
                // not inserted either.
                EXPECT_EQ(coordinator->text() != text, !splits);
                break;
            }
            case Road::definition: {
                auto provider = std::make_shared<ScriptedDefinitionProvider>();
                coordinator->setDefinitionProvider(provider);
                auto request = coordinator->requestDefinition(9);
                provider->script.answer(0, {EditorDefinitionLocation{descriptor(), range, std::nullopt}});
                kestrova::testing::runTask(std::move(request));
                break;
            }
            case Road::referencesRow:
                // Opening a row needs no provider and no request: the location is handed over
                // directly and has to pass the same check.
                coordinator->openReferenceLocation(EditorReferenceLocation{descriptor(), range, std::nullopt});
                break;
            case Road::diagnostic:
                coordinator->setDiagnostics({{range, EditorDecorationSeverity::error, QStringLiteral("unused")}});
                EXPECT_EQ(coordinator->diagnosticDecorations().size(), splits ? 0 : 1);
                break;
            }
            // Nothing left half a character selected or written.
            const EditorSelection selection = coordinator->documentSession().selection();
            EXPECT_TRUE(isCharacterBoundary(coordinator->buffer(), selection.location));
            EXPECT_TRUE(isCharacterBoundary(coordinator->buffer(), selection.location + selection.length));
            // Every half of a surrogate pair still has its other half.
            const QString now = coordinator->text();
            for (qsizetype index = 0; index < now.size(); ++index) {
                if (now.at(index).isHighSurrogate()) {
                    EXPECT_TRUE(index + 1 < now.size() && now.at(index + 1).isLowSurrogate()) << index;
                } else if (now.at(index).isLowSurrogate()) {
                    EXPECT_TRUE(index > 0 && now.at(index - 1).isHighSurrogate()) << index;
                }
            }
            if (road.road == Road::definition || road.road == Road::referencesRow) {
                // The accepted range becomes location 1 with length 2, the two units of the emoji.
                // The refused one leaves the caret at 9.
                EXPECT_EQ(selection, splits ? EditorSelection(9, 0) : EditorSelection(1, 2));
            }
        }
    }
}

// A references search whose answer will not be used (Escape, on its way or parked for a starting
// server; the server replaced; the text replaced; the text changed before the answer) leaves the
// panel saying why at once, never loading on; an answer that still comes later changes nothing.
TEST(EditorCoordinatorAnswerGateTest, AReferencesSearchLeftNeverLoadsOn)
{
    enum class Leave { escape, serverReplaced, textReplaced, typed };
    const struct {
        const char* name;
        bool parked;
        Leave leave;
        const char* said;
    } cases[] = {
        {"Escape while the answer is on its way", false, Leave::escape, "Escape"},
        {"Escape while parked for a starting server", true, Leave::escape, "Escape"},
        {"the server replaced while the answer is on its way", false, Leave::serverReplaced, "server changed"},
        {"the text replaced while the answer is on its way", false, Leave::textReplaced, "text was replaced"},
        {"the text replaced while parked", true, Leave::textReplaced, "text was replaced"},
        {"a letter typed, then the answer", false, Leave::typed, "text changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.coordinator = makeNavigatingCoordinator(kText, f.recorded, f.navigation);
        f.coordinator->setAutomaticCompletionDelay(1h);
        if (c.parked) {
            f.coordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServer("server", false));
        } else {
            f.installProviders();
        }
        f.ask(Road::references);
        if (!c.parked) {
            ASSERT_TRUE(kestrova::testing::waitUntil([&] { return f.references->script.calls() == 1; }));
        }
        // A parked search already shows as loading, so it too needs an end when it is left.
        ASSERT_TRUE(f.coordinator->referencesState().isLoading);
        switch (c.leave) {
        case Leave::escape:
            f.doMeanwhile(Meanwhile::escape);
            break;
        case Leave::serverReplaced:
            // The fixture still holds the first provider, so the later answer() speaks for the
            // server that was replaced.
            f.coordinator->setReferenceProvider(std::make_shared<ScriptedReferenceProvider>());
            break;
        case Leave::textReplaced:
            // The new text equals the old one: the replacement itself ends the search, not a
            // difference in the text.
            f.coordinator->replaceDocument(kText, descriptor(), std::nullopt);
            break;
        case Leave::typed:
            f.doMeanwhile(Meanwhile::typedAtCaret);
            // Here the answer comes before the message is checked, so the late answer further down
            // leaves this case out.
            f.answer(Road::references);
            break;
        }
        kestrova::testing::processEvents(20ms);
        EXPECT_FALSE(f.coordinator->referencesState().isLoading);
        EXPECT_TRUE(f.coordinator->referencesState().failureMessage.contains(QLatin1String(c.said)))
            << f.coordinator->referencesState().failureMessage.toStdString();
        // The server that comes, or an answer that comes late, brings nothing back.
        if (c.parked) {
            f.installProviders();
            kestrova::testing::processEvents(50ms);
            // The search was given up while parked, so the arriving provider must not be asked for
            // it at all.
            EXPECT_EQ(f.references->script.calls(), 0);
        } else if (c.leave != Leave::typed) {
            f.answer(Road::references);
        }
        if (f.task) {
            kestrova::testing::runTask(std::move(*f.task));
        }
        EXPECT_FALSE(f.coordinator->referencesState().isLoading);
        EXPECT_TRUE(f.coordinator->referencesState().locations.isEmpty());
    }
}
