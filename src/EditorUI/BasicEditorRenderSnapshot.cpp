/*
 * Builds the per-document data the gutter and text layout draw from, and reuses it until something
 * it depends on changes. A request first goes to the cache, which compares a fresh key with the
 * stored one and runs the builder only when they differ. The builder computes the folding ranges
 * once and uses them both to drop hidden lines and to place fold marks, so the two agree.
 * Scrolling takes a separate path: the bridge holds the current offset and pushes changes to a
 * single observer without touching the snapshot.
 */
#include "EditorUI/BasicEditorRenderSnapshot.h"

#include "EditorUI/EditorCoordinator.h"

#include "EditorEngine/FoldingService.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

// The key holds its own copy of the state, so a later change in the coordinator shows up as a
// difference instead of altering the cached key.
BasicEditorRenderSnapshotKey BasicEditorRenderSnapshotKey::of(const EditorCoordinator& coordinator)
{
    const TextBuffer& buffer = coordinator.buffer();
    return BasicEditorRenderSnapshotKey{coordinator.document().id, buffer.utf16Length(), buffer.lineCount(),
                                        coordinator.renderRevision(), coordinator.state()};
}

double basicEditorGutterWidth(qint64 lineCount)
{
    int digits = 1;
    // Each division by ten adds a digit: 12345 lines give 5 digits and a width of 97.5, while
    // anything below 100 lines gets 75.
    for (qint64 rest = std::max<qint64>(lineCount, 0); rest >= 10; rest /= 10) {
        ++digits;
    }
    return std::max(digits, 2) * 7.5 + 10 + 50;
}

BasicEditorRenderSnapshot BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(const EditorCoordinator& coordinator)
{
    const TextBuffer& buffer = coordinator.buffer();
    // An empty count still lays out one row; `lineCount` below keeps the raw 0.
    qint64 n = buffer.lineCount();
    if (n == 0) {
        n = 1;
    }

    const bool isLarge = coordinator.isLargeFile(kBasicEditorLargeFileByteThreshold,
                                                 kBasicEditorLargeFileLineThreshold,
                                                 kBasicEditorLargeFileVisibleContextLines);
    const FoldingService foldingService;
    // With no ranges for a large document, folded starts kept in the state have nothing to act on.
    QList<FoldingRange> foldingRanges = isLarge ? QList<FoldingRange>() : foldingService.ranges(buffer);
    const QSet<qint64> hidden = foldingService.hiddenLines(foldingRanges, coordinator.state().foldedLineStarts);

    BasicEditorRenderSnapshot snapshot;
    snapshot.lineCount = buffer.lineCount();
    snapshot.renderedLineCount = n;
    snapshot.lineRange = EditorLineRange(1, n);
    snapshot.gutterWidth = basicEditorGutterWidth(n);

    if (hidden.isEmpty()) {
        snapshot.visibleLineNumbers = BasicEditorShownLines::all(n);
    } else {
        QList<qint64> shown;
        shown.reserve(n - hidden.size());
        for (qint64 line = 1; line <= n; ++line) {
            if (!hidden.contains(line)) {
                shown.append(line);
            }
        }
        snapshot.visibleLineNumbers = BasicEditorShownLines(std::move(shown));
    }
    snapshot.itemsByLine = groupItemsByLine(gutterItems(coordinator, snapshot.lineRange, foldingRanges, !isLarge));
    // Moved only now, because the gutter marks above still read the ranges.
    snapshot.foldingRanges = std::move(foldingRanges);
    return snapshot;
}

QList<GutterItem> BasicEditorRenderSnapshotBuilder::gutterItems(const EditorCoordinator& coordinator,
                                                               const EditorLineRange& lines,
                                                               const QList<FoldingRange>& foldingRanges,
                                                               bool includeFoldIndicators)
{
    QList<GutterItem> items = coordinator.gutterItems(lines, false);
    if (!includeFoldIndicators) {
        return items;
    }
    const FileEditorState& state = coordinator.state();
    for (const FoldingRange& range : foldingRanges) {
        const qint64 start = range.startLine;
        // Only the start line counts: a range that begins above `lines` and reaches into them gets
        // no mark.
        if (start < lines.start || start > lines.end) {
            continue;
        }
        const bool folded = state.isFolded(start);
        items.append(GutterItem(QStringLiteral("fold-") + QString::number(start), std::max<qint64>(start, 1),
                                EditorGutterLane::folding, GutterItem::Kind::foldIndicator(folded), 0,
                                folded ? QStringLiteral("Unfold") : QStringLiteral("Fold")));
    }
    std::stable_sort(items.begin(), items.end(), [](const GutterItem& left, const GutterItem& right) {
        if (left.priority != right.priority) {
            return left.priority > right.priority;
        }
        if (left.line != right.line) {
            return left.line < right.line;
        }
        return left.id < right.id;
    });
    return items;
}

QHash<qint64, QList<GutterItem>> BasicEditorRenderSnapshotBuilder::groupItemsByLine(
    const QList<GutterItem>& sortedItems)
{
    // Appending keeps the incoming order within each line. A line without marks has no entry.
    QHash<qint64, QList<GutterItem>> byLine;
    for (const GutterItem& item : sortedItems) {
        byLine[item.line].append(item);
    }
    return byLine;
}

const BasicEditorRenderSnapshot& BasicEditorRenderSnapshotCache::snapshot(const EditorCoordinator& coordinator)
{
    return snapshot(coordinator, [](const EditorCoordinator& changed) {
        return BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(changed);
    });
}

const BasicEditorRenderSnapshot& BasicEditorRenderSnapshotCache::snapshot(
    const EditorCoordinator& coordinator,
    const std::function<BasicEditorRenderSnapshot(const EditorCoordinator&)>& make)
{
    // Taken before the build, so a change made while `make` runs leads to a rebuild on the next
    // call.
    BasicEditorRenderSnapshotKey key = BasicEditorRenderSnapshotKey::of(coordinator);
    if (cachedSnapshot && cachedKey && *cachedKey == key) {
        return *cachedSnapshot;
    }
    // The key is stored after the snapshot, so if `make` throws, the old pair stays matched. The
    // returned reference points into the cache, and a later rebuild replaces its contents.
    cachedSnapshot = make(coordinator);
    cachedKey = std::move(key);
    return *cachedSnapshot;
}

void BasicEditorScrollBridge::observe(Observer observer)
{
    // Replaces any earlier observer; an empty one just ends the notifications.
    m_offsetObserver = std::move(observer);
    if (m_offsetObserver) {
        m_offsetObserver(m_verticalOffset);
    }
}

void BasicEditorScrollBridge::setVerticalOffset(double y)
{
    // NaN needs its own test: `std::max` would return it here, and as it never equals itself,
    // every call would notify.
    const double offset = std::isnan(y) ? 0.0 : std::max(y, 0.0);
    if (offset == m_verticalOffset) {
        return;
    }
    // Stored before the call, so an observer that reads the offset sees the new value, and one
    // that sets the same offset again returns early.
    m_verticalOffset = offset;
    if (m_offsetObserver) {
        // Copy: the observer may stop observing while it runs.
        const Observer observer = m_offsetObserver;
        observer(m_verticalOffset);
    }
}

} // namespace kestrova
