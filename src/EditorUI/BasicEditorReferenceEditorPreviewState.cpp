/*
 * Chooses the coordinator and the range that show a reference. A reference in the owning document
 * uses that document's coordinator; another document gets an external one, filled at once with the
 * preview's excerpt and later with the whole file, read on a worker thread. Because an excerpt may
 * begin in the middle of its document, the first line number is kept beside the external
 * coordinator and used to shift ranges. When the file's text arrives, that number, the prepared
 * location and the requested range are all reset, and the owner is told to prepare again.
 */
#include "EditorUI/BasicEditorReferenceEditorPreviewState.h"

#include "EditorDomain/EditorDocumentURI.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "EditorEngine/GutterContributor.h"
#include "EditorEngine/TextBufferWholeCharacters.h"

#include <QFile>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

namespace {

// The reads of the previews' files: a few threads of their own, so that a file that is slow to read
// (a network or user-space file system) holds up no other work. Never destroyed: a read that does not
// return must not hold up the process's exit.
QThreadPool* previewFileReads()
{
    static QThreadPool* const pool = [] {
        auto* reads = new QThreadPool;
        // At most two reads run at once; further ones wait in the pool's queue.
        reads->setMaxThreadCount(2);
        return reads;
    }();
    return pool;
}

} // namespace

// Answers none for anything but a readable local file of valid UTF-8 within the size limit. An
// empty file still answers an empty text, which callers can tell from a failure.
std::optional<QString> BasicEditorReferenceEditorPreviewState::readFileText(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) {
        return std::nullopt;
    }
    // By the URL's exact bytes: QUrl::toLocalFile would name another file when they are not UTF-8.
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url);
    if (!path) {
        return std::nullopt;
    }
    const localpathaccess::WholeFile read =
        localpathaccess::readRegularFile(path->bytes(), BasicEditorReferenceEditorPreviewState::kMostFileBytes);
    if (!read.ok()) {
        return std::nullopt;
    }
    const QByteArray& bytes = read.bytes;
    // Stateless makes a character cut off at the end of the bytes count as an error instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Builds nothing: for another document, or without a location, it answers the external coordinator
// as it stands, which is null until coordinatorForLocation has made one.
EditorCoordinator* BasicEditorReferenceEditorPreviewState::shownCoordinator(
    EditorCoordinator& owning, const std::optional<EditorReferenceLocation>& location) const
{
    if (location && editor::isSameDocument(location->document.id, location->uri, owning.document().id)) {
        return &owning;
    }
    return m_externalCoordinator.get();
}

void BasicEditorReferenceEditorPreviewState::prepareSelection(EditorCoordinator& owning,
                                                              const std::optional<EditorReferenceLocation>& location,
                                                              const std::optional<EditorReferencePreview>& preview)
{
    if (!location) {
        return;
    }
    // Comes before the check for a repeated location, so the right coordinator exists even when no
    // new range is requested.
    EditorCoordinator& coordinator = coordinatorForLocation(owning, *location, preview);
    const QString locationID = location->id();
    // Renders repeat with the same reference; requesting its range each time would select it again
    // over whatever the user has selected since.
    if (m_lastPreparedLocationID && *m_lastPreparedLocationID == locationID) {
        return;
    }
    m_lastPreparedLocationID = locationID;
    const qint64 firstLine = &coordinator == m_externalCoordinator.get() ? m_externalFirstLine : 1;
    m_requestedSelection = selection(coordinator.buffer(), *location, firstLine);
}

// The external coordinator is kept as long as references stay in one document, so moving between
// them reads no file again. A reference to a further document replaces it, which destroys the old
// one and ends any reference returned earlier.
EditorCoordinator& BasicEditorReferenceEditorPreviewState::coordinatorForLocation(
    EditorCoordinator& owning, const EditorReferenceLocation& location,
    const std::optional<EditorReferencePreview>& preview)
{
    if (editor::isSameDocument(location.document.id, location.uri, owning.document().id)) {
        return owning;
    }
    if (m_externalCoordinator && m_externalDocumentID && *m_externalDocumentID == location.document.id) {
        return *m_externalCoordinator;
    }
    // The excerpt at once; the file's text once it is read.
    qint64 firstLine = 1;
    QString text = excerptText(preview, &firstLine);
    auto coordinator = std::make_unique<EditorCoordinator>(std::move(text), location.document,
                                                           owning.themeMode(), false, owning.hostCommandHandler());
    coordinator->setGutterContributors({std::make_shared<BreakpointContributor>(QStringLiteral("breakpoints"), 100),
                                        std::make_shared<DiagnosticContributor>(QStringLiteral("diagnostics"), 80),
                                        std::make_shared<FoldingContributor>(QStringLiteral("folding"), 50)});
    m_externalCoordinator = std::move(coordinator);
    m_externalDocumentID = location.document.id;
    m_externalFirstLine = firstLine;
    // Started after the new coordinator and its first line are stored, since the answer replaces
    // the text of whatever external coordinator is held when it arrives.
    readExternalFile(location);
    return *m_externalCoordinator;
}

void BasicEditorReferenceEditorPreviewState::readExternalFile(const EditorReferenceLocation& location)
{
    // Counted up even when no read follows, so that an earlier document's answer is dropped. If
    // document A's read is number 1 and B is chosen before it ends, the count is 2 and A's text
    // never lands in B's coordinator.
    const quint64 read = ++m_fileRead;
    if (!location.uri || !m_readFile) {
        return;
    }
    // The watcher belongs to m_answers, which is also the connection's context: once that is
    // destroyed, a read still running has nobody to call, and the captured `this` is not touched.
    auto* answer = new QFutureWatcher<std::optional<TextBuffer>>(&m_answers);
    QObject::connect(answer, &QFutureWatcherBase::finished, &m_answers, [this, answer, read] {
        answer->deleteLater();
        std::optional<TextBuffer> buffer = answer->result();
        // A failed read leaves the excerpt in place, together with its first line and the range
        // chosen in it.
        if (read != m_fileRead || !buffer || !m_externalCoordinator) {
            return;
        }
        m_externalCoordinator->replaceDocument(std::move(*buffer), m_externalCoordinator->document(), std::nullopt);
        m_externalFirstLine = 1;
        m_lastPreparedLocationID.reset();
        m_requestedSelection.reset();
        // Called through a copy, so the function stays alive even if the member is assigned anew
        // during the call. It runs last, once the state is consistent, because it leads back into
        // prepareSelection.
        if (const std::function<void()> shown = fileTextShown) {
            shown();
        }
    });
    // The reader and the URI are copied into the task, which may outlive this object. The buffer
    // is built on the worker too, keeping that work for a large file off the main thread.
    answer->setFuture(QtConcurrent::run(previewFileReads(), [reader = m_readFile, uri = *location.uri]() -> std::optional<TextBuffer> {
        std::optional<QString> text = reader(uri);
        if (!text) {
            return std::nullopt;
        }
        return TextBuffer(std::move(*text));
    }));
}

// Reads the file in the calling thread, unlike readExternalFile, and falls back to the excerpt
// when there is no URI or the read fails.
QString BasicEditorReferenceEditorPreviewState::externalText(const EditorReferenceLocation& location,
                                                             const std::optional<EditorReferencePreview>& preview,
                                                             qint64* firstLine)
{
    if (firstLine) {
        *firstLine = 1;
    }
    if (location.uri) {
        if (std::optional<QString> text = readFileText(*location.uri)) {
            return *text;
        }
    }
    return excerptText(preview, firstLine);
}

QString BasicEditorReferenceEditorPreviewState::excerptText(const std::optional<EditorReferencePreview>& preview,
                                                            qint64* firstLine)
{
    if (firstLine) {
        *firstLine = 1;
    }
    if (!preview) {
        return QString();
    }
    // Lines numbered 40 to 44 give a first line of 40. Only this number is kept, so shifting a
    // range by it relies on the excerpt's lines being consecutive.
    if (firstLine && !preview->lines.isEmpty()) {
        *firstLine = qMax<qint64>(preview->lines.first().lineNumber, 1);
    }
    QStringList lines;
    for (const EditorReferencePreviewLine& line : preview->lines) {
        lines.append(line.text);
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<EditorSelection> BasicEditorReferenceEditorPreviewState::selection(const TextBuffer& buffer,
                                                                  const EditorReferenceLocation& location,
                                                                  qint64 firstLine)
{
    // An excerpt's line 1 is the document's `firstLine`: move the range with it, so that it selects
    // the same text rather than whatever the excerpt holds at the document's line numbers.
    const qint64 shift = qMax<qint64>(firstLine, 1) - 1;
    const auto shifted = [shift](const EditorPosition& position) {
        return EditorPosition(position.line - shift, position.column);
    };
    const qint64 start = buffer.offset(shifted(location.range.start));
    const qint64 end = buffer.offset(shifted(location.range.end));
    // The same between-characters check every other place named for a document passes: a range
    // splitting a character selects nothing rather than half of it.
    if (!isCharacterBoundary(buffer, start) || !isCharacterBoundary(buffer, end)) {
        return std::nullopt;
    }
    // A range whose end lies before its start becomes a caret at the start, never a negative
    // length.
    return EditorSelection(qMax<qint64>(start, 0), qMax<qint64>(end - start, 0));
}

} // namespace kestrova
