#pragma once

#include "EditorUI/EditorLineLayoutMode.h"

#include "EditorDomain/EditorDocumentID.h"
#include "EditorDomain/EditorLineRange.h"
#include "EditorDomain/GutterItem.h"
#include "EditorEngine/FileEditorState.h"
#include "EditorEngine/FoldingRange.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

namespace kestrova {

class EditorCoordinator;

// The lines the views lay out, top to bottom, in ascending order: every line from 1 to a count, kept
// as the count alone (what a document without folds shows, whatever its size), or the listed lines
// that folds leave shown.
class BasicEditorShownLines {
public:
    BasicEditorShownLines() = default;
    explicit BasicEditorShownLines(QList<qint64> lines)
        : m_listed(std::move(lines))
    {
    }
    static BasicEditorShownLines all(qint64 count)
    {
        BasicEditorShownLines lines;
        lines.m_all = std::max<qint64>(count, 0);
        return lines;
    }

    bool isAll() const { return m_listed.isEmpty(); }
    qint64 size() const { return isAll() ? m_all : m_listed.size(); }
    bool isEmpty() const { return size() == 0; }
    // The line at this index (0-based, within 0..<size).
    qint64 at(qint64 index) const { return isAll() ? index + 1 : m_listed.at(index); }
    // The index of the first shown line at or after `line` (size when none is).
    qint64 indexAtOrAfter(qint64 line) const
    {
        if (isAll()) {
            return std::clamp<qint64>(line - 1, 0, m_all);
        }
        return std::lower_bound(m_listed.begin(), m_listed.end(), line) - m_listed.begin();
    }
    bool contains(qint64 line) const
    {
        const qint64 index = indexAtOrAfter(line);
        return index < size() && at(index) == line;
    }
    // Every shown line written out: for checks over small documents.
    QList<qint64> toList() const
    {
        if (!isAll()) {
            return m_listed;
        }
        QList<qint64> lines(m_all);
        std::iota(lines.begin(), lines.end(), qint64(1));
        return lines;
    }

    friend bool operator==(const BasicEditorShownLines& left, const BasicEditorShownLines& right)
    {
        if (left.isAll() && right.isAll()) {
            return left.m_all == right.m_all;
        }
        return left.size() == right.size() && left.toList() == right.toList();
    }

private:
    // Listed lines, or none when every line up to `m_all` is shown.
    QList<qint64> m_listed;
    qint64 m_all = 0;
};

// Everything the gutter and the text layout need that depends on the whole document, computed in one
// pass: the lines folds leave visible, widths, row heights and the gutter marks by line. It keeps no
// copy of the buffer's line index: a copy alive would make the next keystroke's edit copy the whole
// index before changing it.
struct BasicEditorRenderSnapshot {
    qint64 lineCount = 0;
    // The lines the views lay out: at least 1.
    qint64 renderedLineCount = 1;
    // Always 1...renderedLineCount.
    EditorLineRange lineRange{1, 1};
    double gutterWidth = 0;
    // Empty for a large document.
    QList<FoldingRange> foldingRanges;
    // Kept as a count while no line is hidden, so that a document of millions of lines costs the
    // snapshot nothing per line. Every row is `kBasicEditorRowHeight` high when lines do not wrap.
    BasicEditorShownLines visibleLineNumbers;
    // Each line's marks in drawing order, highest priority first.
    QHash<qint64, QList<GutterItem>> itemsByLine;
};

// What a snapshot depends on. Every applied edit raises the render revision, so every edit changes it.
struct BasicEditorRenderSnapshotKey {
    EditorDocumentID documentID;
    qint64 bufferLength = 0;
    qint64 bufferLineCount = 0;
    qint64 renderRevision = 0;
    FileEditorState state;

    static BasicEditorRenderSnapshotKey of(const EditorCoordinator& coordinator);

    bool operator==(const BasicEditorRenderSnapshotKey& other) const
    {
        return documentID == other.documentID && bufferLength == other.bufferLength
            && bufferLineCount == other.bufferLineCount && renderRevision == other.renderRevision
            && state == other.state;
    }
};

// The documents at or above these sizes get no folding and no fold marks.
inline constexpr qint64 kBasicEditorLargeFileByteThreshold = 1'048'576;
inline constexpr qint64 kBasicEditorLargeFileLineThreshold = 20'000;
inline constexpr qint64 kBasicEditorLargeFileVisibleContextLines = 80;
// Editor metrics: every row 18 points, 6.7 points per UTF-16 unit, 10 + 24 points of padding.
inline constexpr double kBasicEditorRowHeight = 18;
inline constexpr double kBasicEditorCharacterWidth = 6.7;
inline constexpr double kBasicEditorContentPadding = 10 + 24;

// How the content view computes its snapshot from a coordinator (main thread).
struct BasicEditorRenderSnapshotBuilder {
    static BasicEditorRenderSnapshot makeRenderSnapshot(const EditorCoordinator& coordinator);
    // The coordinator's marks for the lines (without its "folding" contributor) and, when asked, one
    // fold mark per folding range starting among them. With fold marks the whole list is sorted by
    // priority (highest first), then line, then id; without, it stays as the coordinator gave it.
    static QList<GutterItem> gutterItems(const EditorCoordinator& coordinator, const EditorLineRange& lines,
                                         const QList<FoldingRange>& foldingRanges, bool includeFoldIndicators);
    // Each line's items in the order of `sortedItems`.
    static QHash<qint64, QList<GutterItem>> groupItemsByLine(const QList<GutterItem>& sortedItems);
};

// max(digits of the line count, 2) × 7.5 + 60.
double basicEditorGutterWidth(qint64 lineCount);

// A one-entry cache of the snapshot, owned by one content view. Storing into it causes no redraw.
class BasicEditorRenderSnapshotCache {
public:
    std::optional<BasicEditorRenderSnapshotKey> cachedKey;
    std::optional<BasicEditorRenderSnapshot> cachedSnapshot;

    // The cached snapshot when the coordinator's key equals the cached key; otherwise a new one,
    // which replaces the entry.
    const BasicEditorRenderSnapshot& snapshot(const EditorCoordinator& coordinator);
    // The same with the builder given (for measuring how often it runs).
    const BasicEditorRenderSnapshot& snapshot(
        const EditorCoordinator& coordinator,
        const std::function<BasicEditorRenderSnapshot(const EditorCoordinator&)>& make);
};

// The source the gutter reads the text's vertical scroll offset from, without a new render.
class BasicEditorGutterViewportOffsetSource {
public:
    using Observer = std::function<void(double)>;
    virtual ~BasicEditorGutterViewportOffsetSource() = default;

    virtual double verticalOffset() const = 0;
    // Stores the observer and calls it at once with the current offset.
    virtual void observe(Observer observer) = 0;
    virtual void stopObserving() = 0;
};

// Carries the text surface's vertical offset to the gutter: one per content view.
class BasicEditorScrollBridge final : public BasicEditorGutterViewportOffsetSource {
public:
    double verticalOffset() const override { return m_verticalOffset; }
    void observe(Observer observer) override;
    void stopObserving() override { m_offsetObserver = nullptr; }
    bool isObserved() const { return static_cast<bool>(m_offsetObserver); }

    // The offset becomes max(y, 0) (NaN counts as 0); the observer hears of it only when it changed.
    void setVerticalOffset(double y);

private:
    double m_verticalOffset = 0;
    Observer m_offsetObserver;
};

} // namespace kestrova
