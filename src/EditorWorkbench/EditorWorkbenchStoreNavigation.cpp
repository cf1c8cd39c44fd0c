// The locations the workbench reports to the area's back/forward history, and comparisons, which open
// as tabs of their own.

#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchComparisonTextRenderer.h"
#include "EditorEngine/TextBuffer.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QTimer>

namespace kestrova {

// MARK: navigation

namespace {

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return QStringLiteral("/");
    }
    return path.left(slash);
}

} // namespace

NavigationLocation EditorWorkbenchStore::navigationLocation(const EditorTab& tab,
                                                            const EditorCoordinator* documentCoordinator) const
{
    const QUrl key = documentKey(tab.bufferID);
    NavigationLocation location;
    if (key.isLocalFile()) {
        const QString path = localfilepath::toLocalText(key);
        location.id = NavigationLocationID(QStringLiteral("file:") + path);
        location.kind = NavigationLocationKind::document;
        location.title = fileNameOfKey(key);
        location.subtitle = parentPath(path);
        location.target = NavigationTarget::file(path);
        if (documentCoordinator) {
            // What was on screen, so that a click about the same screen makes no step of its own.
            if (const auto& lines = documentCoordinator->visibleLines()) {
                location.metadata.values.insert(QString::fromLatin1(NavigationMetadata::firstVisibleLineKey),
                                                QString::number(lines->first));
                location.metadata.values.insert(QString::fromLatin1(NavigationMetadata::lastVisibleLineKey),
                                                QString::number(lines->second));
            }
            const EditorRange range = documentCoordinator->selectionRange();
            if (range.start == range.end) {
                location.selection = NavigationSelection::text(range.start.line, range.start.column);
            } else {
                location.selection = NavigationSelection::range(range.start.line, range.start.column,
                                                                range.end.line, range.end.column);
                // The text selected, so that a later step selects it only while it is still there.
                const TextBuffer& buffer = documentCoordinator->buffer();
                const qint64 start = buffer.offset(range.start);
                const qint64 end = buffer.offset(range.end);
                if (end > start && end - start <= kRecordedSelectionTextLimit) {
                    location.metadata.values.insert(QString::fromLatin1(NavigationMetadata::selectedTextKey),
                                                    buffer.mid(start, end - start));
                }
            }
        }
        return location;
    }
    if (const OpenDocumentState* document = findOpenDocument(key); document && document->comparison) {
        return comparisonLocation(*document->comparison, key);
    }
    const QString absolute = key.toString(QUrl::FullyEncoded);
    location.id = NavigationLocationID(QStringLiteral("virtual:") + absolute);
    location.kind = NavigationLocationKind::virtualDocument;
    location.title = tab.title;
    location.target = NavigationTarget::virtualDocument(absolute);
    return location;
}

std::optional<EditorRange> EditorWorkbenchStore::restorableSelection(const QUrl& url,
                                                                     const std::optional<EditorRange>& selection,
                                                                     const std::optional<QString>& recordedText) const
{
    if (!selection || selection->start == selection->end) {
        return selection;
    }
    const std::shared_ptr<EditorCoordinator> documentCoordinator = coordinatorOf(documentKey(url));
    if (!documentCoordinator || !isDocumentLoaded(url)) {
        return selection;
    }
    const TextBuffer& buffer = documentCoordinator->buffer();
    const qint64 start = buffer.offset(selection->start);
    const qint64 end = buffer.offset(selection->end);
    if (recordedText && end > start && buffer.mid(start, end - start) == *recordedText) {
        return selection;
    }
    const EditorPosition lineStart = buffer.position(buffer.offset(EditorPosition(selection->start.line, 1)));
    return EditorRange(lineStart, lineStart);
}

void EditorWorkbenchStore::recordNavigationLocation(const EditorTab& tab, EditorCoordinator& documentCoordinator,
                                                    bool emitNow)
{
    NavigationLocation location = navigationLocation(tab, &documentCoordinator);
    // A file still loading opens at the range it was asked for, not at its empty start: that is the
    // place the user will see (a start never shown would be a step back to nowhere visible).
    const OpenDocumentState* document = findOpenDocument(documentKey(tab.bufferID));
    if (document && document->pendingInitialState
        && std::holds_alternative<NavigationTarget::File>(location.target.value)) {
        if (const auto* range = std::get_if<EditorRange>(&*document->pendingInitialState)) {
            location.selection = range->start == range->end
                ? NavigationSelection::text(range->start.line, range->start.column)
                : NavigationSelection::range(range->start.line, range->start.column, range->end.line, range->end.column);
            location.metadata = {};
        }
    }
    if (emitNow) {
        emitNavigationLocation(location, tab.bufferID);
    } else {
        cacheNavigationLocation(location, tab.bufferID);
    }
}

void EditorWorkbenchStore::updateNavigationLocation(const NavigationLocation& location, const QUrl& url)
{
    const QUrl key = documentKey(url);
    const OpenDocumentState* document = findOpenDocument(key);
    if (const std::optional<NavigationLocation> cached = document ? document->navigationLocation : std::nullopt) {
        if (*cached == location) {
            return;
        }
        // The lines on screen change with every scroll, the selected text with every selection: the
        // place is the same without them.
        const auto placeMetadata = [](NavigationMetadata metadata) {
            metadata.values.remove(QString::fromLatin1(NavigationMetadata::firstVisibleLineKey));
            metadata.values.remove(QString::fromLatin1(NavigationMetadata::lastVisibleLineKey));
            metadata.values.remove(QString::fromLatin1(NavigationMetadata::selectedTextKey));
            return metadata;
        };
        const bool samePlace = cached->id == location.id && cached->kind == location.kind
            && cached->title == location.title && cached->subtitle == location.subtitle
            && cached->target == location.target && placeMetadata(cached->metadata) == placeMetadata(location.metadata);
        if (samePlace) {
            scheduleNavigationEmission(location, key);
            return;
        }
    }
    emitNavigationLocation(location, key, NavigationReport::settled);
}

void EditorWorkbenchStore::scheduleNavigationEmission(const NavigationLocation& location, const QUrl& url)
{
    const QUrl key = documentKey(url);
    OpenDocumentState& document = openDocumentState(key);
    document.pendingNavigationLocation = location;
    if (document.navigationEmissionTask) {
        document.navigationEmissionTask->cancel();
    }
    QPointer<EditorWorkbenchStore> weakStore(this);
    document.navigationEmissionTask =
        startDebounce(navigationSelectionDebounceNanoseconds, [weakStore, key](const TaskHandle&) {
            if (!weakStore) {
                return;
            }
            OpenDocumentState* settled = weakStore->findOpenDocument(key);
            if (!settled || !settled->pendingNavigationLocation) {
                return;
            }
            const NavigationLocation location = *std::exchange(settled->pendingNavigationLocation, std::nullopt);
            settled->navigationEmissionTask.reset();
            weakStore->emitNavigationLocation(location, key, NavigationReport::settled);
        });
}

void EditorWorkbenchStore::emitNavigationLocation(const NavigationLocation& location, const QUrl& url,
                                                  NavigationReport report)
{
    const QUrl key = documentKey(url);
    // The place left keeps where its caret settled: its waiting report goes first, while that place
    // is still the current one, not after the new place as a step of its own.
    if (report == NavigationReport::visited) {
        flushSettlingNavigationLocations(key);
    }
    if (OpenDocumentState* document = findOpenDocument(key)) {
        cancelTask(document->navigationEmissionTask);
        document->pendingNavigationLocation.reset();
    }
    // A settling that moved nothing says nothing; a visit says nothing only when it is the place last
    // said (another place said since, of this document or another, makes it a step again).
    if (report == NavigationReport::visited) {
        if (m_lastReportedNavigationLocation == location) {
            openDocumentState(key).navigationLocation = location;
            return;
        }
    } else if (const OpenDocumentState* document = findOpenDocument(key);
               document && document->navigationLocation == location) {
        return;
    }
    // A document no longer in front (another tab, another group's, one reached by Back) is not
    // where the user is, and no step is taken. What was not reported is not remembered as reported,
    // so going to that place later is a step of its own.
    if (report == NavigationReport::settled && !isActiveDocument(key)) {
        if (OpenDocumentState* document = findOpenDocument(key)) {
            document->navigationLocation.reset();
        }
        return;
    }
    openDocumentState(key).navigationLocation = location;
    if (report != NavigationReport::visited && navigationSettledHandler) {
        if (!navigationSettledHandler(location)) {
            if (OpenDocumentState* document = findOpenDocument(key)) {
                document->navigationLocation.reset();
            }
            return;
        }
    } else if (navigationHandler) {
        navigationHandler(location);
    }
    m_lastReportedNavigationLocation = location;
}

void EditorWorkbenchStore::flushSettlingNavigationLocations(const QUrl& except)
{
    QList<QUrl> waiting;
    for (auto document = m_openDocuments.cbegin(); document != m_openDocuments.cend(); ++document) {
        if ((*document)->pendingNavigationLocation) {
            waiting.append(document.key());
        }
    }
    for (const QUrl& key : std::as_const(waiting)) {
        const OpenDocumentState* document = findOpenDocument(key);
        if (key == except || !document || !document->pendingNavigationLocation) {
            continue;
        }
        emitNavigationLocation(NavigationLocation(*document->pendingNavigationLocation), key, NavigationReport::left);
    }
}

bool EditorWorkbenchStore::isActiveDocument(const QUrl& key) const
{
    const std::optional<EditorTab> tab = activeTab();
    return tab && documentKey(tab->bufferID) == key;
}

void EditorWorkbenchStore::cacheNavigationLocation(const NavigationLocation& location, const QUrl& url)
{
    const QUrl key = documentKey(url);
    OpenDocumentState& document = openDocumentState(key);
    cancelTask(document.navigationEmissionTask);
    document.pendingNavigationLocation.reset();
    document.navigationLocation = location;
    // The host's history stepped here itself.
    m_lastReportedNavigationLocation = location;
}

// MARK: comparisons

QUrl EditorWorkbenchStore::comparisonURL(const EditorComparisonDocument& document)
{
    QUrl url;
    url.setScheme(QStringLiteral("editor-workbench-diff"));
    url.setHost(QStringLiteral("comparison"));
    url.setPath(QLatin1Char('/') + document.id, QUrl::DecodedMode);
    if (!url.isValid()) {
        return QUrl::fromLocalFile(QStringLiteral("/editor-workbench-diff/") + document.id);
    }
    return url;
}

NavigationLocation EditorWorkbenchStore::comparisonLocation(const EditorComparisonDocument& document, const QUrl& url)
{
    NavigationLocation location;
    location.id = NavigationLocationID(QStringLiteral("diff:") + document.id);
    location.kind = NavigationLocationKind::gitDiff;
    location.title = document.title;
    location.subtitle = document.id;
    location.target = NavigationTarget::virtualDocument(url.toString(QUrl::FullyEncoded));
    return location;
}

void EditorWorkbenchStore::openComparison(const EditorComparisonDocument& document, bool emitNavigationNow)
{
    const QUrl url = comparisonURL(document);
    openDocumentState(url).comparison = document;
    // A comparison shown already is brought up to date, where the caret was.
    if (const std::shared_ptr<EditorCoordinator> shown = coordinatorOf(url)) {
        EditorCoordinator& comparison = *shown;
        const QString text = EditorWorkbenchComparisonTextRenderer::render(document);
        if (text != comparison.text()) {
            EditorDocumentDescriptor descriptor = comparison.document();
            descriptor.displayName = document.title;
            comparison.replaceDocument(text, std::move(descriptor), comparison.selectionRange());
        }
    }
    const std::optional<EditorGroupID> target = targetGroupID();
    if (!target) {
        return;
    }
    const EditorTab newTab(QUuid::createUuid(), url, document.title, false, true, false);
    std::optional<EditorTab> opened;
    changeWindowState([&](EditorWindowState& state) { opened = m_layoutService.openTab(newTab, *target, state); });
    // A target that names no group (a layout leaf without its group) takes no tab.
    if (!opened) {
        return;
    }
    const EditorTab tab = *opened;
    const NavigationLocation location = comparisonLocation(document, tab.bufferID);
    if (emitNavigationNow) {
        emitNavigationLocation(location, tab.bufferID);
    } else {
        cacheNavigationLocation(location, tab.bufferID);
    }
}

void EditorWorkbenchStore::emitComparisonNavigationLocation(const QUrl& key)
{
    const OpenDocumentState* document = findOpenDocument(key);
    if (document && document->comparison) {
        emitNavigationLocation(comparisonLocation(*document->comparison, key), key);
    }
}

} // namespace kestrova
