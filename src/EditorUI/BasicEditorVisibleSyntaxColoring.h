#pragma once

#include "EditorUI/BasicEditorSyntaxTokenCache.h"

#include "EditorDomain/EditorSyntaxTokenKind.h"
#include "EditorEngine/FoldingRange.h"
#include "EditorEngine/SyntaxTokenPipeline.h"
#include "EditorEngine/TextBuffer.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QTextCharFormat>
#include <QTextLayout>

#include <functional>
#include <optional>

namespace kestrova {

class EditorTheme;

// Lines of context coloured above and below the visible ones.
inline constexpr qint64 kBasicEditorSyntaxContextLines = 12;
// Scrolling refreshes the colours only when it crosses a block of 16 rows.
inline constexpr double kBasicEditorVisibleLineBucketHeight = 16 * 18;

// 1-based, first <= last.
struct BasicEditorVisibleLineRange {
    qint64 first = 1;
    qint64 last = 1;
    bool operator==(const BasicEditorVisibleLineRange&) const = default;
};

// UTF-16 offsets into the text.
struct BasicEditorCharacterRange {
    qint64 location = 0;
    qint64 length = 0;
    qint64 end() const { return location + length; }
    bool isEmpty() const { return length <= 0; }
    bool operator==(const BasicEditorCharacterRange&) const = default;
};

// The colour of a token kind in the theme.
QColor basicEditorSyntaxColor(EditorSyntaxTokenKind kind, const EditorTheme& theme);
// Monospaced 11-point text in the theme's text colour.
QTextCharFormat basicEditorBaseCharFormat(const EditorTheme& theme);
// What lines inside a collapsed fold are drawn with: a vanishing font in a clear colour.
QTextCharFormat basicEditorHiddenLineCharFormat();

// The lines near the visible area, estimated from the scroll position alone (18-point rows, no
// layout): `visibleRect` is the text view's visible rectangle (the clip view's bounds are used when it
// has no height), `textContainerOriginY` the offset of the text inside the view.
BasicEditorVisibleLineRange basicEditorEstimatedVisibleLineRange(const QRectF& visibleRect,
                                                                 const QRectF& clipBounds,
                                                                 double textContainerOriginY, qint64 lineCount,
                                                                 qint64 contextLines = kBasicEditorSyntaxContextLines);
// The characters of lines first...last (clamped to the buffer; the last line's break included),
// capped at the storage length.
BasicEditorCharacterRange basicEditorCharacterRange(qint64 first, qint64 last, const TextBuffer& buffer,
                                                    qint64 storageLength);
// The characters (line breaks included) of the lines the folds hide: start + 1 ... end of each range,
// lines past the buffer's end skipped, each range capped at the storage length.
QList<BasicEditorCharacterRange> basicEditorHiddenFoldedLineRanges(const QList<FoldingRange>& foldedRanges,
                                                                  const TextBuffer& buffer, qint64 storageLength);

// One token as drawn: storage offsets and its kind.
struct BasicEditorDrawnSyntaxToken {
    qint64 start = 0;
    qint64 end = 0;
    EditorSyntaxTokenKind kind = EditorSyntaxTokenKind::plain;
    bool operator==(const BasicEditorDrawnSyntaxToken&) const = default;
};

// Which of the tokens are drawn, in the order of their starts. The tokenizer's list stays as it is
// (tokens overlap); a token that starts inside a drawn comment or string is covered by it and not
// drawn, so a quote in a comment stays comment and "//" in a string stays string; of two tokens at
// one start the longer is drawn. A comment match covered at its start that runs on past the cover
// is drawn from where its opening marks appear again after it. Empty tokens and tokens past
// `storageLength` are left out.
QList<BasicEditorDrawnSyntaxToken> basicEditorDrawnSyntaxTokens(const QList<EditorSyntaxToken>& tokens,
                                                                const TextBuffer& buffer, qint64 storageLength);

// The colouring of the visible lines: the base format over `characterRange`, then each drawn token's
// colour over the whole token for the tokens that overlap it (empty tokens and tokens past the storage
// end are skipped). Tokens are read from `cache` when it has them, else computed for lines
// first...last and stored; without a cache they are computed and kept nowhere.
struct BasicEditorSyntaxColoringRequest {
    QString languageID;
    qint64 contentRevision = 0;
    BasicEditorVisibleLineRange lines;
    qint64 storageLength = 0;
    BasicEditorCharacterRange characterRange;
};

QList<QTextLayout::FormatRange> basicEditorSyntaxFormatRanges(BasicEditorSyntaxTokenCache* cache,
                                                              const EditorSyntaxTokenizer& tokenizer,
                                                              const TextBuffer& buffer,
                                                              const BasicEditorSyntaxColoringRequest& request,
                                                              const EditorTheme& theme);

// When the visible lines are coloured again: at most one refresh queued at a time (it runs on the next
// turn of the event loop), and scrolling queues one only when the offset enters a new 288-point block.
class BasicEditorVisibleRenderScheduler final : public QObject {
    Q_OBJECT
public:
    enum class Job { render, reset };
    using Handler = std::function<void()>;

    explicit BasicEditorVisibleRenderScheduler(QObject* parent = nullptr);

    // Called by the render job; none installed means the job does nothing.
    void setVisibleRenderHandler(Handler handler) { m_visibleRenderHandler = std::move(handler); }
    // Where the reset job reads the current vertical scroll origin; without one it uses the origin of
    // the last scroll check.
    void setScrollOriginSource(std::function<double()> source) { m_scrollOriginSource = std::move(source); }
    // On every scroll, with the clip view's vertical origin.
    void checkVisibleLineBucket(double originY);
    // Render colours the visible lines; reset (after an edit) forgets the block and checks it again,
    // which queues a render.
    void scheduleVisibleRender(Job job);
    // After an edit: colours the visible lines at once, so the edit's paint shows them coloured and
    // no second paint follows; a queued job finds its block rendered.
    void renderVisibleNow();
    // A text push: the next scroll check refreshes whatever the block.
    void forgetVisibleLineBucket() { m_lastRenderedVisibleLineBucket.reset(); }

    bool isVisibleRenderScheduled() const { return m_isVisibleRenderScheduled; }
    const std::optional<qint64>& lastRenderedVisibleLineBucket() const { return m_lastRenderedVisibleLineBucket; }

private:
    void run(Job job);

    Handler m_visibleRenderHandler;
    std::function<double()> m_scrollOriginSource;
    std::optional<qint64> m_lastRenderedVisibleLineBucket;
    double m_lastOriginY = 0;
    bool m_isVisibleRenderScheduled = false;
};

} // namespace kestrova
