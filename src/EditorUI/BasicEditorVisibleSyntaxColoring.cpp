/*
 * Works out which lines are on screen, tokenizes them and turns the tokens into format ranges,
 * while a scheduler decides when that work runs. Line estimates become character ranges; a
 * colouring request carries both, and its tokens come from the cache or the tokenizer, lose their
 * overlaps and are laid over a base format. The scheduler divides the scroll origin into buckets
 * and calls its render handler when the bucket changes. Its state is the last origin, the last
 * bucket and a flag for a pending job, so callers may report every scroll step cheaply.
 */
#include "EditorUI/BasicEditorVisibleSyntaxColoring.h"

#include "EditorUI/EditorTheme.h"

#include <QFontDatabase>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// Rows are assumed to be this tall when pixels are turned into line numbers; the estimate measures
// no real layout.
constexpr double kRowHeight = 18;

// The size must be above zero, as QFont::setPointSizeF requires.
QFont monospacedFont(double pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

// NaN and infinities become 0, so they can't spread through the row and bucket arithmetic into an
// integer conversion, where they would be undefined behaviour.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

// The switch has no default, so a compiler can warn when a new token kind is left out. Plain
// tokens fall through to the text colour.
QColor basicEditorSyntaxColor(EditorSyntaxTokenKind kind, const EditorTheme& theme)
{
    switch (kind) {
    case EditorSyntaxTokenKind::keyword:
    case EditorSyntaxTokenKind::heading:
        return theme.keywordColor();
    case EditorSyntaxTokenKind::string:
        return theme.stringColor();
    case EditorSyntaxTokenKind::number:
        return theme.numberColor();
    case EditorSyntaxTokenKind::type:
        return theme.typeColor();
    case EditorSyntaxTokenKind::property:
    case EditorSyntaxTokenKind::function:
    case EditorSyntaxTokenKind::link:
        return theme.functionColor();
    case EditorSyntaxTokenKind::comment:
        return theme.commentColor();
    case EditorSyntaxTokenKind::plain:
        break;
    }
    return theme.textForeground();
}

// Carries both font and colour, whereas the token formats laid over it set only a foreground and
// so leave the font to this one.
QTextCharFormat basicEditorBaseCharFormat(const EditorTheme& theme)
{
    QTextCharFormat format;
    format.setFont(monospacedFont(11));
    format.setForeground(theme.textForeground());
    return format;
}

// Folded text is shrunk and made transparent instead of being taken out, so character offsets stay
// the same whether or not a fold is closed. The size is tiny but not zero because a font's point
// size must be positive.
QTextCharFormat basicEditorHiddenLineCharFormat()
{
    QTextCharFormat format;
    format.setFont(monospacedFont(0.01));
    format.setForeground(QColor(Qt::transparent));
    return format;
}

BasicEditorVisibleLineRange basicEditorEstimatedVisibleLineRange(const QRectF& visibleRect, const QRectF& clipBounds,
                                                                 double textContainerOriginY, qint64 lineCount,
                                                                 qint64 contextLines)
{
    if (lineCount < 1) {
        return {1, 1};
    }
    const qint64 context = std::max<qint64>(contextLines, 0);
    // A visible rectangle without height gives no usable position, so the clip bounds stand in for
    // it.
    const QRectF rect = visibleRect.height() > 0 ? visibleRect : clipBounds;
    const double top = std::floor(std::max(0.0, finiteOrZero(rect.top() - textContainerOriginY)) / kRowHeight);
    const double rows = std::ceil(std::max(finiteOrZero(rect.height()), finiteOrZero(clipBounds.height())) / kRowHeight);
    // Offsets beyond any real document must not overflow the conversion or the sums below.
    constexpr double kLargestRow = 1.0e15;
    const qint64 topLine = static_cast<qint64>(std::min(top, kLargestRow));
    const qint64 rowCount = static_cast<qint64>(std::min(rows, kLargestRow));
    const qint64 first = std::max<qint64>(1, topLine + 1 - context);
    // At least one row is counted even when both heights are zero, and the outer max keeps last
    // from falling below first when the top is past the final line.
    const qint64 last = std::max(first, std::min(topLine + 1 + std::max<qint64>(1, rowCount) + context, lineCount));
    return {first, last};
}

// Covers whole lines including their line breaks, because the end is taken from the start of the
// next line. The buffer must report at least one line, or the clamp's bounds would be reversed. If
// last comes before first, the range still covers the first line.
BasicEditorCharacterRange basicEditorCharacterRange(qint64 first, qint64 last, const TextBuffer& buffer,
                                                    qint64 storageLength)
{
    const qint64 lineCount = buffer.lineCount();
    const qint64 a = std::clamp<qint64>(first, 1, lineCount);
    const qint64 b = std::min(last, lineCount);
    // From the lines' offsets alone: their text (a minified file's one line of megabytes) is not copied.
    const qint64 start = std::min(buffer.lineStartOffset(a), storageLength);
    const qint64 lastLine = std::max(a, b);
    // The final line has no following line start to read, so the end of the text closes it.
    const qint64 lineEnd = lastLine < lineCount ? buffer.lineStartOffset(lastLine + 1) : buffer.utf16Length();
    const qint64 end = std::min(lineEnd, storageLength);
    return {start, std::max<qint64>(0, end - start)};
}

QList<BasicEditorCharacterRange> basicEditorHiddenFoldedLineRanges(const QList<FoldingRange>& foldedRanges,
                                                                  const TextBuffer& buffer, qint64 storageLength)
{
    QList<BasicEditorCharacterRange> hidden;
    const qint64 lineCount = buffer.lineCount();
    for (const FoldingRange& range : foldedRanges) {
        const qint64 firstHidden = range.startLine + 1;
        const qint64 lastHidden = std::min(range.endLine, lineCount);
        // A fold that starts and ends on one line, or starts at or after the last line, hides
        // nothing.
        if (firstHidden > lastHidden) {
            continue;
        }
        // The hidden lines are contiguous: one range from the first one's start to the last one's end.
        const LineInfo firstLine = buffer.lineInfo(firstHidden);
        const LineInfo lastLine = buffer.lineInfo(lastHidden);
        const qint64 location = std::min(std::max<qint64>(0, firstLine.range.location), storageLength);
        const qint64 end = lastLine.range.location + lastLine.range.length;
        // Cut to what the storage holds, which may be shorter than the buffer; a range left empty
        // is dropped below.
        const qint64 length = std::min(std::max<qint64>(0, storageLength - location), end - location);
        if (length > 0) {
            hidden.append({location, length});
        }
    }
    return hidden;
}

namespace {

// A token of line 1 moved to `line` (tokens never span lines).
EditorSyntaxToken onLine(const EditorSyntaxToken& token, qint64 line)
{
    return EditorSyntaxToken(EditorRange(line, token.range.start.column, line, token.range.end.column), token.kind,
                             token.text);
}

// The range's tokens, line by line: a line the cache knows by its text is not tokenized again.
QList<EditorSyntaxToken> tokensByLine(BasicEditorSyntaxTokenCache& cache, const EditorSyntaxTokenizer& tokenizer,
                                      const TextBuffer& buffer, const QString& languageID,
                                      const SyntaxTokenLineRange& lineRange)
{
    QList<EditorSyntaxToken> tokens;
    const qint64 first = std::max<qint64>(lineRange.lowerBound, 1);
    const qint64 last = std::min(lineRange.upperBound, buffer.lineCount());
    QString scratch;
    for (qint64 line = first; line <= last; ++line) {
        const QStringView text = buffer.view(buffer.lineStartOffset(line), buffer.lineContentLength(line), scratch);
        // The pointer into the cache is read to the end before this loop stores anything, so it
        // need not stay valid across a store.
        if (const QList<EditorSyntaxToken>* known = cache.lineTokens(languageID, text)) {
            for (const EditorSyntaxToken& token : *known) {
                tokens.append(onLine(token, line));
            }
            continue;
        }
        const QList<EditorSyntaxToken> found =
            tokenizer.tokens(buffer, SyntaxTokenRequest(languageID, SyntaxTokenLineRange(line, line)));
        // Longer lines are tokenized again whenever this loop reaches them, which keeps huge keys
        // out of the per-line cache.
        if (text.size() <= BasicEditorSyntaxTokenCache::kMaximumLineLength) {
            QList<EditorSyntaxToken> placed;
            placed.reserve(found.size());
            for (const EditorSyntaxToken& token : found) {
                placed.append(onLine(token, 1));
            }
            cache.storeLineTokens(languageID, text, std::move(placed));
        }
        tokens.append(found);
    }
    return tokens;
}

} // namespace

namespace {

// The marks a comment opens with ("//", "#", "/*", "<!--"): the run of characters at its start
// that are neither letters, digits nor spaces.
QStringView commentOpening(QStringView comment)
{
    qsizetype length = 0;
    while (length < comment.size() && length < 4 && !comment[length].isLetterOrNumber() && !comment[length].isSpace()) {
        ++length;
    }
    return comment.first(length);
}

} // namespace

// Returns tokens ordered by start. Only comments and strings shut out what starts inside them;
// other kinds may still overlap, and then the later start comes later in the list.
QList<BasicEditorDrawnSyntaxToken> basicEditorDrawnSyntaxTokens(const QList<EditorSyntaxToken>& tokens,
                                                                const TextBuffer& buffer, qint64 storageLength)
{
    // The grammars' rules all run over the whole line and every match is kept, so tokens overlap: a
    // keyword inside a comment, a quote inside a comment, "//" inside a string. A comment or string
    // covers every token that starts inside it, whatever its kind; the first to start wins, the
    // longer of two at one start. A comment rule's match that starts inside a string and runs on
    // past it ("http://x"; // note) is drawn from where its opening marks appear after the string.
    QList<BasicEditorDrawnSyntaxToken> candidates;
    candidates.reserve(tokens.size());
    for (const EditorSyntaxToken& token : tokens) {
        const qint64 start = buffer.offset(token.range.start);
        const qint64 end = buffer.offset(token.range.end);
        // A token reaching past the storage is dropped whole, not shortened.
        if (end > start && end <= storageLength) {
            candidates.append({start, end, token.kind});
        }
    }
    const auto byStart = [](const BasicEditorDrawnSyntaxToken& a, const BasicEditorDrawnSyntaxToken& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    };
    QList<BasicEditorDrawnSyntaxToken> drawn;
    // Each round may find comments continuing past a cover; they join the candidates for the next.
    for (qsizetype round = 0; round <= candidates.size(); ++round) {
        std::stable_sort(candidates.begin(), candidates.end(), byStart);
        drawn.clear();
        QList<BasicEditorDrawnSyntaxToken> continued;
        qint64 coveredUntil = -1;
        std::optional<BasicEditorDrawnSyntaxToken> last;
        for (const BasicEditorDrawnSyntaxToken& token : std::as_const(candidates)) {
            if (token.start < coveredUntil) {
                if (token.kind == EditorSyntaxTokenKind::comment && token.end > coveredUntil) {
                    // Read piecemeal: the whole text is never asked for while drawing.
                    const QString start = buffer.mid(token.start, std::min<qint64>(4, token.end - token.start));
                    const QStringView opening = commentOpening(start);
                    // In the example above, the string covers 0 to 10 and the comment match 6 to
                    // 19. Its opening "//" is found 2 characters after the string, so a comment
                    // from 12 to 19 joins the next round.
                    const qsizetype again =
                        opening.isEmpty() ? -1 : buffer.mid(coveredUntil, token.end - coveredUntil).indexOf(opening);
                    if (again >= 0) {
                        const BasicEditorDrawnSyntaxToken rest{coveredUntil + again, token.end, token.kind};
                        // The covered match is met again in the next round and yields the same
                        // rest; without this check the rounds would not settle.
                        if (!candidates.contains(rest)) {
                            continued.append(rest);
                        }
                    }
                }
                continue;
            }
            // Of tokens with one start, the sort puts the longest first, so the shorter ones and
            // exact duplicates are skipped here.
            if (last && token.start == last->start && token.end <= last->end) {
                continue;
            }
            if (token.kind == EditorSyntaxTokenKind::comment || token.kind == EditorSyntaxTokenKind::string) {
                coveredUntil = token.end;
            }
            drawn.append(token);
            last = token;
        }
        if (continued.isEmpty()) {
            break;
        }
        candidates += continued;
    }
    return drawn;
}

// The cache may be null. The key holds the revision, line range, text length and line count, so a
// change in any of them misses the stored result.
QList<QTextLayout::FormatRange> basicEditorSyntaxFormatRanges(BasicEditorSyntaxTokenCache* cache,
                                                              const EditorSyntaxTokenizer& tokenizer,
                                                              const TextBuffer& buffer,
                                                              const BasicEditorSyntaxColoringRequest& request,
                                                              const EditorTheme& theme)
{
    const SyntaxTokenLineRange lineRange(request.lines.first, request.lines.last);
    const BasicEditorSyntaxTokenCacheKey key{request.languageID, request.contentRevision, lineRange,
                                             buffer.utf16Length(), buffer.lineCount()};
    QList<EditorSyntaxToken> tokens;
    std::optional<QList<EditorSyntaxToken>> cached;
    if (cache != nullptr && !cache->isEmpty()) {
        cached = cache->lookUp(key);
    }
    if (cached) {
        tokens = std::move(*cached);
    } else if (cache == nullptr || !tokenizer.linesAreIndependent()) {
        tokens = tokenizer.tokens(buffer, SyntaxTokenRequest(request.languageID, lineRange));
    } else {
        tokens = tokensByLine(*cache, tokenizer, buffer, request.languageID, lineRange);
    }
    // Moving the tokens out leaves the optional engaged, so a hit is still recognised here and not
    // stored again.
    if (!cached && cache != nullptr) {
        cache->store(key, tokens);
    }

    QList<QTextLayout::FormatRange> ranges;
    const BasicEditorCharacterRange visible = request.characterRange;
    // The base range must come first: formats are painted in order, and placed later it would
    // cover the token colours.
    ranges.append({static_cast<int>(visible.location), static_cast<int>(visible.length),
                   basicEditorBaseCharFormat(theme)});
    for (const BasicEditorDrawnSyntaxToken& drawn : basicEditorDrawnSyntaxTokens(tokens, buffer, request.storageLength)) {
        // Tokens merely touching the range's edges are skipped; those crossing an edge are kept at
        // full length and so can reach outside it.
        if (drawn.start >= visible.end() || drawn.end <= visible.location) {
            continue;
        }
        QTextCharFormat format;
        format.setForeground(basicEditorSyntaxColor(drawn.kind, theme));
        ranges.append({static_cast<int>(drawn.start), static_cast<int>(drawn.end - drawn.start), format});
    }
    return ranges;
}

BasicEditorVisibleRenderScheduler::BasicEditorVisibleRenderScheduler(QObject* parent)
    : QObject(parent)
{
}

// Truncation goes towards zero, so small negative origins from overscrolling share bucket 0 with
// the top. The bucket is recorded when the render is scheduled, not when it runs, so further steps
// within it ask for nothing.
void BasicEditorVisibleRenderScheduler::checkVisibleLineBucket(double originY)
{
    m_lastOriginY = originY;
    const double blocks = std::trunc(finiteOrZero(originY) / kBasicEditorVisibleLineBucketHeight);
    const qint64 bucket = static_cast<qint64>(std::clamp(blocks, -9.0e15, 9.0e15));
    if (m_lastRenderedVisibleLineBucket == bucket) {
        return;
    }
    m_lastRenderedVisibleLineBucket = bucket;
    scheduleVisibleRender(Job::render);
}

// Calls made before the timer fires collapse into one run on a later turn of the event loop, and
// the first call's job is the one that runs.
void BasicEditorVisibleRenderScheduler::scheduleVisibleRender(Job job)
{
    if (m_isVisibleRenderScheduled) {
        return;
    }
    m_isVisibleRenderScheduled = true;
    QTimer::singleShot(0, this, [self = QPointer(this), job] {
        if (!self) {
            return;
        }
        // Cleared before running because a reset schedules a render from inside run; with the flag
        // still set, that render would be dropped.
        self->m_isVisibleRenderScheduled = false;
        self->run(job);
    });
}

// Renders before returning. Recording the bucket first keeps a following scroll report from the
// same bucket from scheduling a second render.
void BasicEditorVisibleRenderScheduler::renderVisibleNow()
{
    m_lastOriginY = m_scrollOriginSource ? m_scrollOriginSource() : m_lastOriginY;
    const double blocks = std::trunc(finiteOrZero(m_lastOriginY) / kBasicEditorVisibleLineBucketHeight);
    m_lastRenderedVisibleLineBucket = static_cast<qint64>(std::clamp(blocks, -9.0e15, 9.0e15));
    run(Job::render);
}

void BasicEditorVisibleRenderScheduler::run(Job job)
{
    switch (job) {
    case Job::render:
        if (m_visibleRenderHandler) {
            // A copy is called so that the handler may replace the stored one while it is running.
            const Handler handler = m_visibleRenderHandler;
            handler();
        }
        return;
    case Job::reset:
        // An empty bucket equals no number, so the check below is certain to schedule a render
        // even if the view has not moved.
        m_lastRenderedVisibleLineBucket.reset();
        checkVisibleLineBucket(m_scrollOriginSource ? m_scrollOriginSource() : m_lastOriginY);
        return;
    }
}

} // namespace kestrova
