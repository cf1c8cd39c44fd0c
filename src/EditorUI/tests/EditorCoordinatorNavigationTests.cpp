/*
 * Checks how the editor coordinator answers go-to-definition and find-references requests and
 * opens the places they name. Where a provider is needed, a scripted one takes the request, the
 * test supplies the answer by request index, and the task is then run to its end. After that the
 * feedback text, host commands, selection and panel state are compared. A place in the open
 * document is selected there, while a place elsewhere leaves as an open command to the host.
 * Previews come from a static function that some tests call directly. Offsets count from 0, lines
 * and columns from 1.
 */
#include "EditorCoordinatorTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace kestrova;
using namespace kestrova::coordinator_testing;
using namespace std::chrono_literals;

namespace {

EditorDocumentDescriptor otherDocument(const QString& path)
{
    return EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file://") + path), QStringLiteral("other.ts"),
                                    EditorLanguageIdentifier::typescript);
}

// Builds a location whose range runs from column 1 of the first line to column 2 of the last, so
// both lines count as reference lines. The URI is made by QUrl, separately from the document
// identifier.
EditorReferenceLocation referenceIn(const QString& path, qint64 startLine, qint64 endLine)
{
    return EditorReferenceLocation{otherDocument(path), EditorRange(startLine, 1, endLine, 2),
                                   QUrl::fromLocalFile(path).toString()};
}

// Each line's text carries its own 1-based number, so a preview line can be checked against the
// number it claims. The last line ends with a newline too.
QString numberedLines(int count)
{
    QStringList lines;
    for (int line = 1; line <= count; ++line) {
        lines.append(QStringLiteral("line %1").arg(line));
    }
    return lines.join(u'\n') + u'\n';
}

// Returns void because ASSERT_TRUE requires it. A failed assertion leaves only this helper, and
// the calling test goes on. The QFile closes when it goes out of scope, so the bytes are on disk
// before the caller reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Reduces a preview to its line numbers in order. With referenceLinesOnly the context lines are
// left out, so one preview can be checked for both its window and its marked lines.
QList<qint64> lineNumbers(const EditorReferencePreview& preview, bool referenceLinesOnly = false)
{
    QList<qint64> numbers;
    for (const auto& line : preview.lines) {
        if (!referenceLinesOnly || line.isReferenceLine) {
            numbers.append(line.lineNumber);
        }
    }
    return numbers;
}

} // namespace

// Each case builds a fresh coordinator and asks for the word touching an offset. An offset outside
// the text is clamped first: -4 becomes 0 and 99 becomes 3 in "abc", which is just after the word
// and still finds it. Offset 2 in "a  b" has a space on both sides, so the fallback "symbol" is
// returned.
TEST(EditorCoordinatorNavigationTest, WordAtOffset)
{
    struct Case {
        QString text;
        qint64 offset;
        QString word;
    };
    const Case cases[] = {
        {QStringLiteral("let $my_var2 = 1"), 6, QStringLiteral("$my_var2")},
        {QStringLiteral("let $my_var2 = 1"), 12, QStringLiteral("$my_var2")}, // just after the run
        {QStringLiteral("a  b"), 2, QStringLiteral("symbol")},
        {QString(), 0, QStringLiteral("symbol")},
        {QStringLiteral("größe"), -4, QStringLiteral("größe")},
        {QStringLiteral("abc"), 99, QStringLiteral("abc")},
        {QStringLiteral("x\U0001D400y"), 1, QStringLiteral("x")}, // surrogates end a word
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text.toStdString());
        Recorded recorded;
        auto coordinator = makeCoordinator(testCase.text, recorded);
        EXPECT_EQ(coordinator->wordAtOffset(testCase.offset), testCase.word);
    }
}

// Walks through three answers in turn: several places in other documents, one place in the open
// document, and none. The script index rises with each request, so the steps depend on their
// order.
TEST(EditorCoordinatorNavigationTest, DefinitionOpensTheFirstAndPublishesAll)
{
    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("call(target)\nx"), recorded, navigation);
    auto provider = std::make_shared<ScriptedDefinitionProvider>();
    coordinator->setDefinitionProvider(provider);

    // The first location's URI holds "%20" while its document identifier holds a plain space. The
    // source checked below must therefore come from decoding the URI into a local path.
    const QList<EditorDefinitionLocation> answer = {
        {otherDocument(QStringLiteral("/src/a b.ts")), EditorRange(3, 1, 3, 7),
         QStringLiteral("file:///src/a%20b.ts")},
        {otherDocument(QStringLiteral("/src/c.ts")), EditorRange(1, 1, 1, 2), std::nullopt},
    };
    auto request = coordinator->requestDefinition(7);
    ASSERT_EQ(provider->requests.size(), 1);
    EXPECT_EQ(provider->requests[0].position, EditorPosition(1, 8));
    EXPECT_EQ(provider->requests[0].document, coordinator->document());
    provider->script.answer(0, answer);
    kestrova::testing::runTask(std::move(request));
    // Both locations are published although only the first is opened, and the feedback names the
    // word at the requested offset, not anything taken from the answer.
    EXPECT_EQ(coordinator->definitionLocations(), answer);
    EXPECT_EQ(navigation.feedback, QList<QString>{QStringLiteral("Opened definition for target")});
    ASSERT_EQ(navigation.hostCommands.size(), 1);
    const EditorOpenDocumentRequest* opened = navigation.hostCommands[0].openDocumentRequest();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->document, answer[0].document);
    EXPECT_EQ(opened->source, EditorDocumentSource::file(QStringLiteral("/src/a b.ts")));
    // The caret at the definition's start, not a selection the next keys would replace.
    EXPECT_EQ(opened->initialSelection, EditorRange(3, 1, 3, 1));

    // In the same document the range is selected in place.
    auto local = coordinator->requestDefinition(0);
    provider->script.answer(1, {{coordinator->document(), EditorRange(2, 1, 2, 2), std::nullopt}});
    kestrova::testing::runTask(std::move(local));
    EXPECT_EQ(navigation.hostCommands.size(), 1);
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(13, 1));
    EXPECT_EQ(coordinator->documentSession().selection(), EditorSelection(13, 1));
    EXPECT_EQ(navigation.feedback.last(), QStringLiteral("Opened definition for call"));

    // Offset 12 is the newline, preceded by a closing bracket, so no word touches it and the
    // message uses the fallback. The empty answer also clears the locations published by the
    // previous request.
    auto empty = coordinator->requestDefinition(12);
    provider->script.answer(2, {});
    kestrova::testing::runTask(std::move(empty));
    EXPECT_TRUE(coordinator->definitionLocations().isEmpty());
    EXPECT_EQ(navigation.feedback.last(), QStringLiteral("No definition found for symbol"));
}

TEST(EditorCoordinatorNavigationTest, OtherDocumentsOpenWithTheirSource)
{
    struct Case {
        std::optional<QString> uri;
        EditorDocumentSource source;
    };
    const EditorDocumentDescriptor other = otherDocument(QStringLiteral("/src/b.ts"));
    const Case cases[] = {
        {QStringLiteral("file:///src/b.ts"), EditorDocumentSource::file(QStringLiteral("/src/b.ts"))},
        {std::nullopt, EditorDocumentSource::virtualDocument(QStringLiteral("file:///src/b.ts"))},
        {QStringLiteral("jdt://contents/B.class"), EditorDocumentSource::virtualDocument("jdt://contents/B.class")},
        {QStringLiteral("not a url %%"), EditorDocumentSource::virtualDocument(QStringLiteral("not a url %%"))},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.uri.value_or(QStringLiteral("<none>")).toStdString());
        Recorded recorded;
        Navigation navigation;
        auto coordinator = makeNavigatingCoordinator(QStringLiteral("x"), recorded, navigation);
        coordinator->openReferenceLocation({other, EditorRange(2, 1, 2, 3), testCase.uri});
        ASSERT_EQ(navigation.hostCommands.size(), 1);
        EXPECT_EQ(navigation.hostCommands[0].openDocumentRequest()->source, testCase.source);
        // Focus is requested only when a reference is opened in this editor. Here the host opens
        // another document, so no request may be left behind.
        EXPECT_FALSE(coordinator->requestedFocus().has_value());
    }
}

TEST(EditorCoordinatorNavigationTest, StaleAnswersAreDropped)
{
    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("alpha beta"), recorded, navigation);
    auto definitions = std::make_shared<ScriptedDefinitionProvider>();
    auto references = std::make_shared<ScriptedReferenceProvider>();
    coordinator->setDefinitionProvider(definitions);
    coordinator->setReferenceProvider(references);

    // Two requests are in flight at once and the second supersedes the first. The older one is
    // answered first, with a real location, so any leak would show up as a published location, a
    // message or an open command.
    auto oldDefinition = coordinator->requestDefinition(0);
    auto newDefinition = coordinator->requestDefinition(7);
    const EditorDefinitionLocation stale{otherDocument("/stale.ts"), EditorRange(), std::nullopt};
    definitions->script.answer(0, {stale});
    kestrova::testing::runTask(std::move(oldDefinition));
    EXPECT_TRUE(coordinator->definitionLocations().isEmpty());
    EXPECT_TRUE(navigation.feedback.isEmpty());
    EXPECT_TRUE(navigation.hostCommands.isEmpty());
    // The newer request must survive the dropping of the older answer. Its message names "beta",
    // the word at offset 7, which proves that it belongs to the second request.
    definitions->script.answer(1, {});
    kestrova::testing::runTask(std::move(newDefinition));
    EXPECT_EQ(navigation.feedback, QList<QString>{QStringLiteral("No definition found for beta")});

    // Closing while the provider works: the panel closes at once and the late answer is dropped.
    auto running = coordinator->requestReferences(0, true);
    EXPECT_TRUE(coordinator->referencesState().isOpen);
    EXPECT_TRUE(coordinator->referencesState().isLoading);
    EXPECT_EQ(coordinator->referencesState().title, QStringLiteral("References to alpha"));
    EXPECT_TRUE(references->requests[0].includeDeclaration);
    coordinator->closeReferences();
    EXPECT_EQ(coordinator->referencesState(), EditorReferencesState::initial());
    references->script.answer(0, {referenceIn(QStringLiteral("/nowhere.ts"), 1, 1)});
    kestrova::testing::runTask(std::move(running));
    // Nothing observable marks a dropped answer, so the event loop runs for a moment to let any
    // late work reach the panel before the state is compared again.
    kestrova::testing::processEvents(20ms);
    EXPECT_EQ(coordinator->referencesState(), EditorReferencesState::initial());

    // Replacing the document drops a definition answer in flight.
    auto beforeReplacement = coordinator->requestDefinition(0);
    coordinator->replaceDocument(QStringLiteral("other"), descriptor(), std::nullopt);
    definitions->script.answer(2, {stale});
    kestrova::testing::runTask(std::move(beforeReplacement));
    EXPECT_TRUE(coordinator->definitionLocations().isEmpty());
}

// An answer is about the text it was asked of. A key typed while the server works moves what the
// answer's places in this document point at, so the answer is dropped and the user told, on each
// road that waits for one.
TEST(EditorCoordinatorNavigationTest, AnswersForATextThatChangedMeanwhileAreDropped)
{
    const QString text = QStringLiteral("alpha beta\nalpha\n");
    const EditorDefinitionLocation here{descriptor(), EditorRange(2, 1, 2, 6), std::nullopt};
    const EditorReferenceLocation reference{descriptor(), EditorRange(2, 1, 2, 6), std::nullopt};
    const QString told = QStringLiteral("The text changed before the answer came: ask again");
    // The unedited pass is the control: it shows that the same answer is accepted when the text
    // stays put, so the edited pass can fail only because of the edit. Each pass has new
    // providers, hence script index 0 in both.
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited while waiting" : "left alone");
        Recorded recorded;
        Navigation navigation;
        auto coordinator = makeNavigatingCoordinator(text, recorded, navigation);
        auto definitions = std::make_shared<ScriptedDefinitionProvider>();
        auto references = std::make_shared<ScriptedReferenceProvider>();
        coordinator->setDefinitionProvider(definitions);
        coordinator->setReferenceProvider(references);
        // The long delay keeps automatic completion from starting while the test changes the text.
        coordinator->setAutomaticCompletionDelay(10s);
        const QString changed = QStringLiteral("xalpha beta\nalpha\n");

        auto definition = coordinator->requestDefinition(7);
        if (edited) {
            coordinator->setText(changed, EditorSelection(1, 0));
        }
        // Taken after the edit, so the later comparison shows that the dropped answer did not move
        // the caret from where typing left it.
        const EditorSelection before = coordinator->documentSession().selection();
        definitions->script.answer(0, {here});
        kestrova::testing::runTask(std::move(definition));
        // Fatal on purpose: calling last() on an empty list is undefined behaviour.
        ASSERT_FALSE(navigation.feedback.isEmpty());
        if (edited) {
            EXPECT_EQ(navigation.feedback.last(), told);
            EXPECT_TRUE(coordinator->definitionLocations().isEmpty());
            EXPECT_EQ(coordinator->documentSession().selection(), before);
        } else {
            EXPECT_EQ(navigation.feedback.last(), QStringLiteral("Opened definition for beta"));
            EXPECT_EQ(coordinator->documentSession().selection(), EditorSelection(11, 5));
        }

        // Puts back the starting text, so the references half begins from the same state in both
        // passes whatever the definition half did.
        coordinator->setText(text, EditorSelection(0, 0));
        auto found = coordinator->requestReferences(0, true);
        if (edited) {
            coordinator->setText(changed, EditorSelection(1, 0));
        }
        references->script.answer(0, {reference});
        kestrova::testing::runTask(std::move(found));
        // A dropped answer must also end the loading state, otherwise the panel would go on
        // waiting for an answer that has already come. The reason is then shown in the panel's
        // failure message instead of the feedback.
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !coordinator->referencesState().isLoading; }));
        if (edited) {
            EXPECT_TRUE(coordinator->referencesState().locations.isEmpty());
            EXPECT_EQ(coordinator->referencesState().failureMessage, told);
        } else {
            EXPECT_EQ(coordinator->referencesState().locations.size(), 1);
        }
    }
}

// Covers the time before a provider is set. With no server expected a request is settled at once.
// With one announced it is parked, its task ends without feedback, and setting the provider later
// sends it.
TEST(EditorCoordinatorNavigationTest, RequestsWaitForAConnectingServer)
{
    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("alpha beta"), recorded, navigation);

    // No provider and no server on its way.
    kestrova::testing::runTask(coordinator->requestDefinition(0));
    EXPECT_EQ(navigation.feedback, QList<QString>{QStringLiteral("Go to Definition unavailable")});
    kestrova::testing::runTask(coordinator->requestReferences(0, true));
    // The panel opens with its title but is empty and not loading, since nothing is coming that
    // could fill it.
    EXPECT_EQ(coordinator->referencesState(),
              EditorReferencesState(true, false, QStringLiteral("References to alpha"), {}, {}));

    coordinator->setCompletionSourceStatus(EditorCompletionSourceStatus::languageServer("tsserver", false));
    kestrova::testing::runTask(coordinator->requestDefinition(2));
    kestrova::testing::runTask(coordinator->requestDefinition(8)); // replaces the older one
    // Offset 99 is clamped to 10, the end of the text and just after "beta", so the title still
    // names that word.
    kestrova::testing::runTask(coordinator->requestReferences(99, false));
    EXPECT_EQ(navigation.feedback.size(), 1);
    EXPECT_TRUE(coordinator->hasPendingDefinitionRequest());
    EXPECT_TRUE(coordinator->hasPendingReferenceRequest());
    EXPECT_TRUE(coordinator->referencesState().isLoading);
    EXPECT_EQ(coordinator->referencesState().title, QStringLiteral("References to beta"));

    auto definitions = std::make_shared<ScriptedDefinitionProvider>();
    coordinator->setDefinitionProvider(definitions);
    // The parked request is taken as soon as the provider is set, but it reaches the provider
    // through the event loop, so the next line has to wait. Column 9 is offset 8. The replaced
    // request at offset 2 would have shown column 3.
    EXPECT_FALSE(coordinator->hasPendingDefinitionRequest());
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return definitions->requests.size() == 1; }));
    EXPECT_EQ(definitions->requests[0].position, EditorPosition(1, 9));
    definitions->script.answer(0, {});
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return navigation.feedback.size() == 2; }));
    EXPECT_EQ(navigation.feedback.last(), QStringLiteral("No definition found for beta"));

    auto references = std::make_shared<ScriptedReferenceProvider>();
    coordinator->setReferenceProvider(references);
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return references->requests.size() == 1; }));
    EXPECT_EQ(references->requests[0].position, EditorPosition(1, 11)); // the clamped offset
    EXPECT_FALSE(references->requests[0].includeDeclaration);
    // Gives a second sending time to show itself: a parked request must go out exactly once.
    kestrova::testing::processEvents(20ms);
    EXPECT_EQ(references->requests.size(), 1);
    references->script.answer(0, {});
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !coordinator->referencesState().isLoading; }));

    // Removing the provider resets the panel and drops a parked request; closing keeps one.
    coordinator->setReferenceProvider(nullptr);
    EXPECT_EQ(coordinator->referencesState(), EditorReferencesState::initial());
    // The server status is still the connecting one, so with the provider gone this request is
    // parked again.
    kestrova::testing::runTask(coordinator->requestReferences(0, true));
    coordinator->closeReferences();
    EXPECT_TRUE(coordinator->hasPendingReferenceRequest());
    coordinator->setReferenceProvider(nullptr);
    EXPECT_FALSE(coordinator->hasPendingReferenceRequest());
}

TEST(EditorCoordinatorNavigationTest, PreviewsCoverThreeLinesAroundEachReference)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString ten = directory.filePath(QStringLiteral("ten.ts"));
    writeFile(ten, numberedLines(10).toUtf8());
    const QString missing = directory.filePath(QStringLiteral("missing.ts"));
    const QString binary = directory.filePath(QStringLiteral("image.bin"));
    // The length is given because the data holds a zero byte, at which the constructor would
    // otherwise stop. Seven characters of text and three control bytes make 10.
    writeFile(binary, QByteArray("line 1\n\0\x01\x02", 10));
    const QString latin1 = directory.filePath(QStringLiteral("latin1.txt"));
    // The byte 0xE9 announces a multi-byte UTF-8 sequence, but a newline follows, so the file
    // cannot be decoded as UTF-8.
    writeFile(latin1, QByteArray("caf\xe9\n"));
    const QString pipe = directory.filePath(QStringLiteral("pipe.ts"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    const TextBuffer own(QStringLiteral("unsaved 1\nunsaved 2\n"));
    // Has to equal the identifier in descriptor(), since that match is what directs inOwnText,
    // which has no URI, to the text in memory.
    const EditorDocumentID ownID(QStringLiteral("file:///demo/main.ts"));
    const EditorReferenceLocation onLine2 = referenceIn(ten, 2, 2);
    const EditorReferenceLocation spanning = referenceIn(ten, 5, 6);
    const EditorReferenceLocation pastTheEnd = referenceIn(ten, 20, 20);
    const EditorReferenceLocation inOwnText{descriptor(), EditorRange(2, 1, 2, 3), std::nullopt};
    const QList<EditorReferenceLocation> unreadable = {referenceIn(missing, 1, 4), referenceIn(binary, 1, 1),
                                                       referenceIn(latin1, 1, 1), referenceIn(pipe, 1, 1),
                                                       referenceIn(directory.path(), 1, 1)};
    const EditorReferenceLocation noURL{otherDocument(QStringLiteral("/x.ts")), EditorRange(1, 1, 1, 1), std::nullopt};
    const EditorReferenceLocation otherScheme{otherDocument(QStringLiteral("/x.ts")), EditorRange(1, 1, 1, 1),
                                              QStringLiteral("untitled:x")};

    QStringList reads;
    // Records each path and then uses the real reader, so the test can count reads while the real
    // file checks still apply.
    const auto countingReader = [&reads](const QString& path) {
        reads.append(path);
        return EditorCoordinator::readPreviewFile(path);
    };
    const QList<EditorReferenceLocation> locations =
        QList<EditorReferenceLocation>{onLine2, spanning, pastTheEnd, inOwnText, noURL, otherScheme} + unreadable;
    const auto previews = EditorCoordinator::referencePreviews(locations, ownID, own, {}, countingReader);

    // Each file is read once, the edited document not at all.
    EXPECT_EQ(reads.size(), 6);
    EXPECT_EQ(reads.count(QDir::cleanPath(ten)), 1);
    EXPECT_EQ(previews.size(), 3);

    ASSERT_TRUE(previews.contains(onLine2.id()));
    EXPECT_EQ(lineNumbers(previews[onLine2.id()]), (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(lineNumbers(previews[onLine2.id()], true), QList<qint64>{2});
    EXPECT_EQ(previews[onLine2.id()].lines[1].text, QStringLiteral("line 2"));
    EXPECT_EQ(previews[onLine2.id()].document, onLine2.document);
    ASSERT_TRUE(previews.contains(spanning.id()));
    EXPECT_EQ(lineNumbers(previews[spanning.id()]), (QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(lineNumbers(previews[spanning.id()], true), (QList<qint64>{5, 6}));
    EXPECT_FALSE(previews.contains(pastTheEnd.id()));
    // The edited document's own (unsaved) text.
    ASSERT_TRUE(previews.contains(inOwnText.id()));
    EXPECT_EQ(previews[inOwnText.id()].lines[1].text, QStringLiteral("unsaved 2"));
    // Missing, binary and non-UTF-8 files, a named pipe (which would block a reader), a directory and
    // unusable URLs give nothing rather than empty lines.
    for (const auto& location : unreadable + QList<EditorReferenceLocation>{noURL, otherScheme}) {
        EXPECT_FALSE(previews.contains(location.id())) << location.id().toStdString();
    }

    // A cancelled run answers nothing.
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_TRUE(EditorCoordinator::referencePreviews(locations, ownID, own, cancelled.get_token()).isEmpty());
}

TEST(EditorCoordinatorNavigationTest, ReferencesPanelShowsLocationsWithPreviews)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString file = directory.filePath(QStringLiteral("used.ts"));
    writeFile(file, QByteArray("import { helper } from './main'\nhelper()\n"));
    const QString huge = directory.filePath(QStringLiteral("huge.ts"));
    {
        QFile out(huge);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(EditorCoordinator::kMaximumPreviewFileBytes + 1));
    }

    Recorded recorded;
    Navigation navigation;
    auto coordinator = makeNavigatingCoordinator(QStringLiteral("export function helper() {}\n"), recorded, navigation);
    auto provider = std::make_shared<ScriptedReferenceProvider>();
    coordinator->setReferenceProvider(provider);
    // Offset 17 is inside "helper", which starts at offset 16.
    auto request = coordinator->requestReferences(17, true);
    const QList<EditorReferenceLocation> answer = {
        referenceIn(file, 2, 2), referenceIn(huge, 1, 1),
        {coordinator->document(), EditorRange(1, 17, 1, 23), std::nullopt}};
    provider->script.answer(0, answer);
    kestrova::testing::runTask(std::move(request));

    const EditorReferencesState& state = coordinator->referencesState();
    EXPECT_TRUE(state.isOpen);
    EXPECT_FALSE(state.isLoading);
    EXPECT_EQ(state.title, QStringLiteral("References to helper"));
    // Every location is listed, also the one whose file gave no preview.
    EXPECT_EQ(state.locations, answer);
    // The two previews are for used.ts and the open document. The oversized file has none.
    ASSERT_EQ(state.previews.size(), 2);
    EXPECT_EQ(state.previews[answer[0].id()].summaryText(), QStringLiteral("helper()"));
    // The edited document's preview comes from its text in memory.
    EXPECT_EQ(state.previews[answer[2].id()].summaryText(), QStringLiteral("export function helper() {}"));

    // Opening the local reference selects it and asks for focus.
    coordinator->openReferenceLocation(answer[2]);
    // Column 17 is offset 16, and columns 17 to 23 give length 6, the name "helper".
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(16, 6));
    ASSERT_TRUE(coordinator->requestedFocus().has_value());
    EXPECT_EQ(coordinator->requestedFocus()->targetID, coordinator->localFocusTargetID());
    EXPECT_EQ(coordinator->requestedFocus()->reason, FocusReason::openReference());
    EXPECT_TRUE(navigation.hostCommands.isEmpty());
}

// Locations from a language server name files by percent-encoded URI; the open document's own
// identifier holds the plain path. A reference in the open file is selected in place, and its preview
// is read from the editor's text, whatever characters the path holds.
TEST(EditorCoordinatorNavigationTest, LocationsInTheOpenFileAreRecognisedByTheirURI)
{
    // The space, "#", "%" and the accented letter all change under full encoding, so the URI and
    // the plain path differ as strings and a direct comparison would not match them.
    const QString path = u"/demo/my dir/a#b%c\u00e9.ts"_qs;
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(uri.contains(u"%20"_qs));
    // Declared before the coordinator because its callback holds a reference to this object, which
    // therefore has to be destroyed last.
    Navigation navigation;
    auto coordinator = std::make_unique<EditorCoordinator>(
        u"one\ntwo unsaved\nthree"_qs, EditorDocumentDescriptor::forFile(path), EditorThemeMode::dark, true,
        [&navigation](const EditorHostCommand& command) { navigation.hostCommands.append(command); });
    const EditorReferenceLocation location{
        EditorDocumentDescriptor(EditorDocumentID(uri), u"a.ts"_qs, EditorLanguageIdentifier::typescript),
        EditorRange(2, 1, 2, 4), uri};
    coordinator->openReferenceLocation(location);
    EXPECT_TRUE(navigation.hostCommands.isEmpty());
    EXPECT_EQ(coordinator->requestedSelection(), EditorSelection(4, 3));

    const QHash<QString, EditorReferencePreview> previews = EditorCoordinator::referencePreviews(
        {location}, coordinator->document().id, coordinator->buffer(), {},
        [](const QString&) -> std::optional<QString> { return u"stale disk text"_qs; });
    ASSERT_TRUE(previews.contains(location.id()));
    EXPECT_EQ(previews[location.id()].lines[1].text, u"two unsaved"_qs);
}
