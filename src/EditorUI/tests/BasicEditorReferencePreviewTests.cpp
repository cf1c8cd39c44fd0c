/*
 * Tests the state that decides which editor shows a chosen reference and what is selected there. A
 * reference into the owning document is shown in the owning coordinator; one into another document
 * goes to an external coordinator the state holds, filled with the server's excerpt until the
 * file's text has been read on another thread. When that text is in place fileTextShown runs, and
 * most tests call prepareSelection again from it, so that the range is worked out against the new
 * text. The view's part is played by selectionApplied, which marks a requested selection as used
 * up.
 */
#include "EditorUI/BasicEditorReferenceEditorPreviewState.h"

#include "TestSupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

// Lines and columns count from 1 and the end column is exclusive: columns 5 to 9 cover four
// characters. Without a URI the location is known by its document alone.
EditorReferenceLocation locationIn(const EditorDocumentDescriptor& document, std::optional<QString> uri,
                                   qint64 startLine, qint64 startColumn, qint64 endLine, qint64 endColumn)
{
    EditorReferenceLocation location;
    location.document = document;
    location.range = EditorRange(startLine, startColumn, endLine, endColumn);
    location.uri = std::move(uri);
    return location;
}

// The scratch id names no file on disk, so text for such a document has to come from the owning
// coordinator, an excerpt, or a URI given with the location.
EditorDocumentDescriptor virtualDocument(const QString& name)
{
    return {EditorDocumentID(QStringLiteral("scratch://") + name), name, EditorLanguageIdentifier::typescript};
}

EditorReferencePreview excerpt(const EditorReferenceLocation& location, qint64 firstLine, const QStringList& texts)
{
    QList<EditorReferencePreviewLine> lines;
    for (qsizetype index = 0; index < texts.size(); ++index) {
        lines.append({firstLine + index, texts[index], firstLine + index == location.range.start.line});
    }
    return {location.id(), location.document, lines};
}

class ReferencePreviewTest : public ::testing::Test {
protected:
    int hostCalls = 0;
    // Members are initialised in the order they are declared, so this has to stay above the
    // coordinator that is built from it.
    const EditorDocumentDescriptor owningDocument = virtualDocument(QStringLiteral("main.ts"));
    std::unique_ptr<EditorCoordinator> owning = std::make_unique<EditorCoordinator>(
        QStringLiteral("a\nabcdefgh\n"), owningDocument, EditorThemeMode::tokyoNight, false,
        [this](const EditorHostCommand&) { ++hostCalls; });
    // Declared after the owning coordinator, so it is destroyed before it.
    BasicEditorReferenceEditorPreviewState state;
};

} // namespace

// Without a location no editor is shown, although an owning coordinator is passed in, and no
// location is remembered as prepared.
TEST_F(ReferencePreviewTest, NothingSelectedShowsThePlaceholder)
{
    state.prepareSelection(*owning, std::nullopt, std::nullopt);
    EXPECT_EQ(state.shownCoordinator(*owning, std::nullopt), nullptr);
    EXPECT_FALSE(state.requestedSelection().has_value());
    EXPECT_FALSE(state.lastPreparedLocationID().has_value());
    EXPECT_EQ(BasicEditorReferenceEditorPreviewState::placeholderText(), QStringLiteral("Select a reference to preview"));
}

TEST_F(ReferencePreviewTest, ReferenceInTheOwningDocumentIsSelectedThereOncePerLocation)
{
    const auto location = locationIn(owningDocument, std::nullopt, 2, 5, 2, 9);
    state.prepareSelection(*owning, location, std::nullopt);

    EXPECT_EQ(state.shownCoordinator(*owning, location), owning.get());
    EXPECT_EQ(state.externalCoordinator(), nullptr);
    ASSERT_TRUE(state.requestedSelection().has_value());
    EXPECT_EQ(*state.requestedSelection(), EditorSelection(6, 4));

    // Appearing again with the same location asks for nothing more.
    state.selectionApplied();
    // The request is already used up here, so a value after this call could only come from
    // preparing the same location a second time.
    state.prepareSelection(*owning, location, std::nullopt);
    EXPECT_FALSE(state.requestedSelection().has_value());

    // A range stored end before start, and one past the text, are clamped.
    auto reversed = location;
    reversed.range.start = EditorPosition(2, 9);
    reversed.range.end = EditorPosition(2, 5);
    // The start, column 9, is offset 10 and the end, column 5, is offset 6. The length does not go
    // negative: it becomes 0 and the caret stays at the start.
    EXPECT_EQ(BasicEditorReferenceEditorPreviewState::selection(owning->buffer(), reversed), EditorSelection(10, 0));
    EXPECT_EQ(BasicEditorReferenceEditorPreviewState::selection(
                  owning->buffer(), locationIn(owningDocument, std::nullopt, 9, 1, 12, 40)),
              EditorSelection(2, 8)); // lines and columns clamped by the buffer: all of "abcdefgh"
}

// A server names the owning file by its percent-encoded URI: still the owning document, shown from its
// coordinator (with the unsaved text), not from a second copy read off the disk.
TEST(ReferencePreviewDocumentTest, TheOwningFileIsRecognisedByItsURI)
{
    // The space and the "#" are percent-encoded in the URI, so comparing the URI with the path as
    // plain strings would not match them. The test creates no such file, so the text can only be
    // the coordinator's.
    const QString path = QStringLiteral("/demo/my project/a#1.ts");
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    EditorCoordinator owning(QStringLiteral("a\nunsaved\n"), EditorDocumentDescriptor::forFile(path),
                             EditorThemeMode::dark, true, [](const EditorHostCommand&) { });
    // The location's document id is the encoded URI, not the id that forFile() gives the owning
    // document; the two have to be recognised as one file.
    const auto location = locationIn(
        EditorDocumentDescriptor(EditorDocumentID(uri), QStringLiteral("a#1.ts"), EditorLanguageIdentifier::typescript),
        uri, 2, 1, 2, 8);
    BasicEditorReferenceEditorPreviewState state;
    state.prepareSelection(owning, location, std::nullopt);
    EXPECT_EQ(state.shownCoordinator(owning, location), &owning);
    EXPECT_EQ(state.externalCoordinator(), nullptr);
    EXPECT_EQ(state.requestedSelection(), EditorSelection(2, 7));
}

TEST_F(ReferencePreviewTest, ExternalCoordinatorIsKeptPerDocumentAndReplacedForAThird)
{
    const EditorDocumentDescriptor other = virtualDocument(QStringLiteral("other.ts"));
    const auto first = locationIn(other, QStringLiteral("scratch://other.ts"), 11, 3, 11, 6);
    const auto second = locationIn(other, QStringLiteral("scratch://other.ts"), 12, 1, 12, 4);
    const QStringList lines = {QStringLiteral("l8"),    QStringLiteral("l9"),    QStringLiteral("l10"),
                               QStringLiteral("x.foo"), QStringLiteral("bar()"), QStringLiteral("l13")};

    state.prepareSelection(*owning, first, excerpt(first, 8, lines));
    EditorCoordinator* external = state.externalCoordinator();
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(state.shownCoordinator(*owning, first), external);
    EXPECT_EQ(external->text(), QStringLiteral("l8\nl9\nl10\nx.foo\nbar()\nl13"));
    EXPECT_EQ(external->document(), other);
    EXPECT_EQ(external->themeMode(), EditorThemeMode::tokyoNight);
    // Its text is never saved anywhere, so it takes no typing.
    EXPECT_FALSE(external->isEditable());
    ASSERT_TRUE(external->hostCommandHandler());
    // Joining each id with its priority lets one comparison check which contributors there are and
    // their order, from the highest priority down.
    QStringList gutterIDs;
    for (const auto& contributor : external->gutterContributors()) {
        gutterIDs.append(contributor->id() + QLatin1Char('/') + QString::number(contributor->priority()));
    }
    EXPECT_EQ(gutterIDs, (QStringList{QStringLiteral("breakpoints/100"), QStringLiteral("diagnostics/80"),
                                      QStringLiteral("folding/50")}));
    // The excerpt starts at line 8, so line 11 is its fourth line: "foo" in "x.foo".
    ASSERT_TRUE(state.requestedSelection().has_value());
    EXPECT_EQ(external->text().mid(state.requestedSelection()->location, state.requestedSelection()->length),
              QStringLiteral("foo"));

    state.selectionApplied();
    state.prepareSelection(*owning, second, excerpt(second, 9, lines.mid(1)));
    EXPECT_EQ(state.externalCoordinator(), external);
    ASSERT_TRUE(state.requestedSelection().has_value());
    EXPECT_EQ(external->text().mid(state.requestedSelection()->location, state.requestedSelection()->length),
              QStringLiteral("bar"));

    // Back to the owning document: the external editor is kept but not shown.
    const auto own = locationIn(owningDocument, std::nullopt, 1, 1, 1, 2);
    state.prepareSelection(*owning, own, std::nullopt);
    EXPECT_EQ(state.externalCoordinator(), external);
    EXPECT_EQ(state.shownCoordinator(*owning, own), owning.get());

    const EditorDocumentDescriptor third = virtualDocument(QStringLiteral("third.ts"));
    // With neither a URI nor an excerpt there is nothing to fill the editor with, so it starts
    // empty. The pointer taken earlier is not used after this, because the external coordinator is
    // replaced.
    const auto elsewhere = locationIn(third, std::nullopt, 1, 1, 1, 1);
    state.prepareSelection(*owning, elsewhere, std::nullopt);
    ASSERT_NE(state.externalCoordinator(), nullptr);
    EXPECT_EQ(state.externalCoordinator()->document(), third);
    EXPECT_EQ(state.externalCoordinator()->text(), QString());
    EXPECT_EQ(state.externalDocumentID(), third.id);
}

TEST_F(ReferencePreviewTest, FileTextIsReadWhenItIsUtf8AndThePreviewIsTheFallback)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // Returns the file's URI. The QFile is closed when the lambda ends, so the bytes are written
    // out before anything reads them.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(directory.filePath(name));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns a string.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName()).toString();
    };
    // The accented letter is two bytes in the file but one unit in the text, so "two" stands at
    // columns 2 to 5 of its line.
    const QString good = write(QStringLiteral("good.ts"), "one\n\xc3\xa9two\nthree\n");
    // The bytes FF and FE occur nowhere in valid UTF-8, so decoding has to fail.
    const QString bad = write(QStringLiteral("bad.ts"), "one\n\xff\xfe\n");
    const EditorDocumentDescriptor document = virtualDocument(QStringLiteral("x.ts"));

    const auto fromFile = locationIn(document, good, 2, 2, 2, 5);
    // Receives the document line on which the returned text begins: 1 for a whole file, the
    // excerpt's first line otherwise. Ranges are placed in the text relative to it.
    qint64 firstLine = 0;
    EXPECT_EQ(BasicEditorReferenceEditorPreviewState::externalText(fromFile, excerpt(fromFile, 1, {QStringLiteral("p")}),
                                                                    &firstLine),
              QStringLiteral("one\n\u00e9two\nthree\n"));
    EXPECT_EQ(firstLine, 1);

    const auto invalid = locationIn(document, bad, 2, 1, 2, 1);
    EXPECT_EQ(BasicEditorReferenceEditorPreviewState::externalText(
                  invalid, excerpt(invalid, 2, {QStringLiteral("p2"), QStringLiteral("p3")}), &firstLine),
              QStringLiteral("p2\np3"));
    EXPECT_EQ(firstLine, 2);
    const auto missing = locationIn(document, good + QStringLiteral(".gone"), 1, 1, 1, 1);
    EXPECT_EQ(BasicEditorReferenceEditorPreviewState::externalText(missing, std::nullopt), QString());
    // A file past the bound is not read: the excerpt stands for it.
    const QString large = write(QStringLiteral("large.ts"), "one\n");
    // Growing the file by one byte past the limit tests the bound itself, without writing that
    // much content.
    ASSERT_TRUE(QFile(QUrl(large).toLocalFile()).resize(BasicEditorReferenceEditorPreviewState::kMostFileBytes + 1));
    const auto past = locationIn(document, large, 1, 1, 1, 1);
    EXPECT_EQ(BasicEditorReferenceEditorPreviewState::externalText(past, excerpt(past, 1, {QStringLiteral("p1")})),
              QStringLiteral("p1"));

    // The preview's own editor takes the file's text once it is read, and the range is chosen there.
    int shown = 0;
    // The location is the same as before, yet preparing it again must give a new request, since
    // the text under it has changed.
    state.fileTextShown = [&] {
        ++shown;
        state.prepareSelection(*owning, fromFile, std::nullopt);
    };
    state.prepareSelection(*owning, fromFile, std::nullopt);
    ASSERT_NE(state.externalCoordinator(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown == 1; }, 10s));
    ASSERT_TRUE(state.requestedSelection().has_value());
    EXPECT_EQ(state.externalCoordinator()->text().mid(state.requestedSelection()->location,
                                                      state.requestedSelection()->length),
              QStringLiteral("two"));
}

// The file of a reference in another document is read off the main thread: a read that takes long
// (a slow file system) leaves the preview showing the server's excerpt with its range selected, and
// the file's text takes its place once read. An answer for a document no longer shown is dropped.
TEST_F(ReferencePreviewTest, AFileSlowToReadIsReadOffTheMainThreadWhileTheExcerptShows)
{
    // Shared between the test and the reading threads; the mutex guards the list and the counter,
    // and the condition holds a read back until the test lets it go.
    struct SlowReads {
        QMutex mutex;
        QWaitCondition released;
        QList<QString> uris;
        int onTheMainThread = 0;
    };
    // The reader holds its own copy of this pointer, so a read still running when the test body
    // ends does not lose the mutex it waits on.
    const auto reads = std::make_shared<SlowReads>();
    QThread* const mainThread = QThread::currentThread();
    state.setFileReader([reads, mainThread](const QString& uri) -> std::optional<QString> {
        QMutexLocker lock(&reads->mutex);
        reads->uris.append(uri);
        if (QThread::currentThread() == mainThread) {
            // (Waiting here would hold up the test itself.)
            ++reads->onTheMainThread;
        } else {
            // Waiting gives up the mutex, so the test can look at the list meanwhile. The deadline
            // ends a read that nobody wakes, and it then answers as usual.
            reads->released.wait(&reads->mutex, QDeadlineTimer(30s));
        }
        return QStringLiteral("file %1\nline two holds x.foo\n").arg(uri);
    });
    int shown = 0;
    const EditorDocumentDescriptor other = virtualDocument(QStringLiteral("other.ts"));
    // In "line two holds x.foo" the "f" is column 18, so columns 18 to 21 are "foo".
    const auto location = locationIn(other, QStringLiteral("file:///slow/other.ts"), 2, 18, 2, 21);
    // Passes the excerpt again although the file's text is now there: the file's text has to win.
    // The selection moves from offset 17 in the excerpt to 44 in the file, whose first line takes
    // 27 units with its break.
    state.fileTextShown = [&] {
        ++shown;
        state.prepareSelection(*owning, location, excerpt(location, 2, {QStringLiteral("line two holds x.foo")}));
    };

    state.prepareSelection(*owning, location, excerpt(location, 2, {QStringLiteral("line two holds x.foo")}));
    ASSERT_NE(state.externalCoordinator(), nullptr);
    EXPECT_EQ(state.externalCoordinator()->text(), QStringLiteral("line two holds x.foo"));
    ASSERT_TRUE(state.requestedSelection().has_value());
    EXPECT_EQ(state.externalCoordinator()->text().mid(state.requestedSelection()->location,
                                                      state.requestedSelection()->length),
              QStringLiteral("foo"));
    {
        QMutexLocker lock(&reads->mutex);
        EXPECT_EQ(reads->onTheMainThread, 0);
    }
    // The reader adds its URI and starts waiting under one hold of the mutex. Once the URI is seen
    // here the reader is already waiting, so the wake-up below cannot come too early and be lost.
    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker lock(&reads->mutex);
        return !reads->uris.isEmpty();
    }, 10s));
    EXPECT_EQ(shown, 0);

    {
        QMutexLocker lock(&reads->mutex);
        reads->released.wakeAll();
    }
    ASSERT_TRUE(waitUntil([&] { return shown == 1; }, 10s));
    EXPECT_EQ(state.externalCoordinator()->text(), QStringLiteral("file file:///slow/other.ts\nline two holds x.foo\n"));
    ASSERT_TRUE(state.requestedSelection().has_value());
    EXPECT_EQ(state.externalCoordinator()->text().mid(state.requestedSelection()->location,
                                                      state.requestedSelection()->length),
              QStringLiteral("foo"));

    // Another document chosen while the first one's file is still on its way: the late answer is
    // dropped, and the second document's answer is shown.
    const auto first = locationIn(virtualDocument(QStringLiteral("a.ts")), QStringLiteral("file:///slow/a.ts"), 1, 1, 1, 2);
    const auto second = locationIn(virtualDocument(QStringLiteral("b.ts")), QStringLiteral("file:///slow/b.ts"), 1, 1, 1, 2);
    // This callback counts and prepares nothing, so the text checked below is what the state put
    // there by itself.
    state.fileTextShown = [&] { ++shown; };
    state.prepareSelection(*owning, first, std::nullopt);
    state.prepareSelection(*owning, second, std::nullopt);
    {
        QMutexLocker lock(&reads->mutex);
        reads->released.wakeAll();
    }
    // A wake-up reaches only threads already waiting, and the second read may begin to wait after
    // the first wake-up. Waking again at each poll releases it whenever it gets there. The count
    // stands at 1 from the part above, so one more answer makes 2.
    ASSERT_TRUE(waitUntil([&] {
        {
            QMutexLocker lock(&reads->mutex);
            reads->released.wakeAll();
        }
        return shown == 2;
    }, 10s));
    EXPECT_EQ(state.externalCoordinator()->document().id, second.document.id);
    EXPECT_EQ(state.externalCoordinator()->text(), QStringLiteral("file file:///slow/b.ts\nline two holds x.foo\n"));
    // Leaves time for a late answer for a.ts to arrive; it must neither raise the count nor
    // replace the text of b.ts.
    processEvents(100ms);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(state.externalCoordinator()->text(), QStringLiteral("file file:///slow/b.ts\nline two holds x.foo\n"));
}

// A server's range that ends inside a character (half of an emoji) selects nothing in the preview,
// whichever text it is shown in; a range around the whole emoji is selected as given.
TEST(ReferencePreviewDocumentTest, ARangeSplittingACharacterSelectsNothingOnEveryRoad)
{
    const QString line = QStringLiteral("x\U0001F600yz"); // the emoji takes columns 2 and 3 (counted from 1)
    QTemporaryDir directory;
    // The file, the owning document and the excerpt all hold the same line, so the same columns
    // have to give the same outcome in all three.
    const QString filePath = directory.filePath(QStringLiteral("use.cpp"));
    {
        QFile out(filePath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write((QStringLiteral("a\n") + line + QLatin1Char('\n')).toUtf8());
    }
    const EditorDocumentDescriptor owningDocument = virtualDocument(QStringLiteral("own.ts"));
    EditorCoordinator owning(QStringLiteral("a\n") + line + QLatin1Char('\n'), owningDocument,
                             EditorThemeMode::dark, true, [](const EditorHostCommand&) { });

    enum class Road { owningDocument, otherFile, serversExcerpt };
    struct Range {
        const char* name;
        qint64 startColumn;
        qint64 endColumn;
        std::optional<EditorSelection> selected; // offsets within the line
    };
    // "x" is column 1, the emoji columns 2 and 3, "y" column 4. A boundary at column 3 falls
    // between the emoji's two halves, while 2 to 4 encloses both: offset 1, length 2.
    const Range ranges[] = {
        {"start inside the emoji", 3, 5, std::nullopt},
        {"end inside the emoji", 1, 3, std::nullopt},
        {"the whole emoji", 2, 4, EditorSelection(1, 2)},
    };
    for (const Road road : {Road::owningDocument, Road::otherFile, Road::serversExcerpt}) {
        for (const Range& range : ranges) {
            EditorReferenceLocation location;
            std::optional<EditorReferencePreview> preview;
            // Where the line begins in the shown text: after "a" and its break in the two
            // documents, at 0 in the excerpt, which consists of this line alone.
            qint64 lineStart = 2;
            switch (road) {
            case Road::owningDocument:
                location = locationIn(owningDocument, std::nullopt, 2, range.startColumn, 2, range.endColumn);
                break;
            case Road::otherFile:
                location = locationIn(EditorDocumentDescriptor::forFile(filePath), QUrl::fromLocalFile(filePath).toString(),
                                      2, range.startColumn, 2, range.endColumn);
                break;
            case Road::serversExcerpt:
                location = locationIn(virtualDocument(QStringLiteral("gone.ts")), std::nullopt, 7, range.startColumn, 7,
                                      range.endColumn);
                preview = excerpt(location, 7, {line});
                lineStart = 0;
                break;
            }
            // A new state for each case, so that no prepared location or external editor is left
            // over from the one before.
            BasicEditorReferenceEditorPreviewState state;
            bool fileShown = false;
            // Set before the first preparation, which starts the read, so that the answer finds it
            // in place.
            state.fileTextShown = [&] {
                fileShown = true;
                state.prepareSelection(owning, location, preview);
            };
            state.prepareSelection(owning, location, preview);
            // The other two roads read no file, so waiting for the callback there would run into
            // the timeout.
            if (road == Road::otherFile) {
                ASSERT_TRUE(waitUntil([&] { return fileShown; }, 10s));
            }
            // Moves the expected range from the line to the whole text: the emoji is at offset 3
            // in the documents and at 1 in the excerpt.
            const std::optional<EditorSelection> expected = range.selected
                ? std::optional<EditorSelection>(EditorSelection(lineStart + range.selected->location,
                                                                 range.selected->length))
                : std::nullopt;
            EXPECT_EQ(state.requestedSelection(), expected) << int(road) << " " << range.name;
        }
    }
}
