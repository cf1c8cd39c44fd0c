/*
 * Shows the diff of the selected file as a scrolling list of limited height under a painted
 * header, or a hint when there is nothing to list. A new state is the way in: each diff file
 * becomes a flat list of rows, the files view receives them, and the scroll area is sized by the
 * height that view asks for. The files view turns the rows into rectangles for its width and keeps
 * them, and painting only walks these, so they must be rebuilt whenever the files or the width
 * change. Measuring and painting rely on the same fonts and paddings, which have to change
 * together.
 */
#include "WorkspacePanel/GitDiffSummaryView.h"

#include "Shell/ShellSlimScrollBar.h"
#include "WorkspacePanel/GitPanelRows.h"
#include "WorkspacePanel/WorkspacePanelListView.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova {

namespace {

constexpr int horizontalPadding = 10;
constexpr int fileSpacing = 10;
constexpr int fileRowSpacing = 4;

QFont hunkHeaderFont()
{
    return WorkspacePanelPaint::monospaced(10, QFont::Medium);
}

QFont lineFont()
{
    return WorkspacePanelPaint::monospaced(10);
}

int fileHeaderHeight()
{
    // The row mixes two fonts, so it is as high as the taller one.
    return std::max(QFontMetrics(WorkspacePanelPaint::font(11, QFont::DemiBold)).height(),
                    QFontMetrics(WorkspacePanelPaint::monospaced(10, QFont::Bold)).height());
}

int hunkHeaderHeight(const QString& text, int width)
{
    // The height of 100000 is only room for the wrapped text to grow into; the bounding rectangle
    // returned is as high as the text needs. The width is kept at 1 or more for very narrow views.
    const QRect bounds = QFontMetrics(hunkHeaderFont())
                             .boundingRect(QRect(0, 0, std::max(width, 1), 100000),
                                           Qt::TextWrapAnywhere | Qt::AlignLeft, text);
    // Two above and two below, the same inset that paintEvent takes off again before drawing the
    // text.
    return bounds.height() + 4;
}

} // namespace

// Flattens the file into one header row, then a header row and line rows for each hunk. Hunks
// beyond maxHunks and lines beyond maxLinesPerHunk get no row, but the counts in the header are
// the file's own and are not reduced by these cuts.
GitDiffFilePreview::GitDiffFilePreview(GitDiffFile file) : m_file(std::move(file))
{
    Row header;
    header.kind = Row::Kind::fileHeader;
    header.prefix = badge(m_file.status);
    header.text = m_file.path;
    header.counts = countsText(m_file);
    header.status = m_file.status;
    m_rows.append(header);
    const qsizetype hunks = std::min<qsizetype>(m_file.hunks.size(), maxHunks);
    for (qsizetype h = 0; h < hunks; ++h) {
        const GitDiffHunk& hunk = m_file.hunks.at(h);
        Row range;
        range.kind = Row::Kind::hunkHeader;
        range.text = hunk.header;
        m_rows.append(range);
        const qsizetype lines = std::min<qsizetype>(hunk.parsedLines.size(), maxLinesPerHunk);
        for (qsizetype l = 0; l < lines; ++l) {
            const GitDiffLine& line = hunk.parsedLines.at(l);
            Row row;
            row.kind = Row::Kind::line;
            row.lineKind = line.kind;
            row.prefix = WorkspacePanelPaint::diffLinePrefix(line.kind);
            // An empty line still takes a row of normal height.
            row.text = line.content.isEmpty() ? QStringLiteral(" ") : line.content;
            m_rows.append(row);
        }
    }
}

QString GitDiffFilePreview::countsText(const GitDiffFile& file)
{
    return QStringLiteral("+%1 -%2").arg(file.additions).arg(file.deletions);
}

const QString GitDiffSummaryView::noSelectionHint = QStringLiteral("Select a changed file to preview its diff.");
const QString GitDiffSummaryView::noDiffHint = QStringLiteral("No textual diff available.");

GitDiffSummaryView::GitDiffSummaryView(QWidget* parent)
    : QWidget(parent)
    , m_hint(new QLabel(this))
    , m_scroll(new QScrollArea(this))
    , m_filesView(new GitDiffFilesView)
{
    m_hint->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    // The header is painted into the top margin.
    layout->setContentsMargins(0, 8 + 16 + 6, 0, 0);
    layout->setSpacing(0);
    m_hint->setFont(WorkspacePanelPaint::font(11));
    m_hint->setContentsMargins(horizontalPadding, 0, horizontalPadding, 8);
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_hint);
    // The files view was made without a parent; from here on the scroll area owns it.
    m_scroll->setWidget(m_filesView);
    // The files view follows the viewport's width, and its rows wrap or are cut to fit, so no
    // sideways scrolling is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setMaximumHeight(maxListHeight);
    applySlimScrollBar(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_filesView->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    m_scroll->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The first look goes through the same path as later updates, so the hint and the list start
    // out in step.
    setState(GitPanelState{});
}

QString GitDiffSummaryView::selectedFileName(const GitPanelState& state)
{
    // The name is empty without a selection or a snapshot, and also when the selected id is not
    // among the snapshot's resources.
    if (!state.selectedResourceID || !state.snapshot) {
        return {};
    }
    for (const GitChangedResource& resource : state.snapshot->resources) {
        if (resource.id() == *state.selectedResourceID) {
            return GitPanelRows::fileName(resource.path);
        }
    }
    return {};
}

void GitDiffSummaryView::setState(const GitPanelState& state)
{
    const QString name = selectedFileName(state);
    if (name != m_fileName) {
        m_fileName = name;
        // Only the painted header shows the name; the hint and the list are child widgets that
        // redraw themselves.
        update();
    }
    if (state.selectedDiff && !state.selectedDiff->files.isEmpty()) {
        QList<GitDiffFilePreview> previews;
        previews.reserve(state.selectedDiff->files.size());
        for (const GitDiffFile& file : state.selectedDiff->files) {
            previews.append(GitDiffFilePreview(file));
        }
        m_filesView->setFiles(std::move(previews));
        m_hint->hide();
        m_scroll->show();
        // As high as the files need, up to the cap; beyond it the list scrolls.
        const int needed = m_filesView->heightForWidth(std::max(m_scroll->viewport()->width(), 200));
        // Fixing the height replaces the maximum set in the constructor, so the cap has to be
        // applied again here.
        m_scroll->setFixedHeight(std::min(needed, maxListHeight));
    } else {
        // Emptying the view also makes files() answer with an empty list while a hint is shown.
        m_filesView->setFiles({});
        m_scroll->hide();
        // A missing diff and a diff without files end up here alike; the selection alone decides
        // which hint is shown.
        m_hint->setText(state.selectedResourceID ? noDiffHint : noSelectionHint);
        m_hint->show();
    }
}

QString GitDiffSummaryView::hint() const
{
    // This asks for the label's own hidden flag, so the answer also holds before the view is on
    // screen.
    return m_hint->isHidden() ? QString() : m_hint->text();
}

const QList<GitDiffFilePreview>& GitDiffSummaryView::files() const
{
    return m_filesView->files();
}

void GitDiffSummaryView::paintEvent(QPaintEvent*)
{
    WorkspacePanelPaint::applyTextColor(m_hint, WorkspacePanelPaint::secondary(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WorkspacePanelPaint::paintHairline(painter, QRectF(rect()), WorkspacePanelPaint::primary(this, 0.1), true);
    const QColor color = WorkspacePanelPaint::secondary(this);
    const QRect header(horizontalPadding, 8, width() - 2 * horizontalPadding, 16);
    WorkspacePanelPaint::paintSymbol(painter, QStringLiteral("doc.text.magnifyingglass"),
                                     QRectF(header.left(), header.top(), 12, header.height()), 10, color);
    painter.setPen(color);
    const QFont titleFont = WorkspacePanelPaint::font(11, QFont::DemiBold);
    painter.setFont(titleFont);
    const QString title = QStringLiteral("Diff");
    // The symbol's width of 12 and a gap of 6.
    const int titleLeft = header.left() + 12 + 6;
    painter.drawText(QRect(titleLeft, header.top(), header.width(), header.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title);
    if (!m_fileName.isEmpty()) {
        const QFont nameFont = WorkspacePanelPaint::font(10);
        painter.setFont(nameFont);
        const int nameLeft = titleLeft + QFontMetrics(titleFont).horizontalAdvance(title) + 12;
        // The name gets what the title leaves over: it is drawn against the right edge, cut at its
        // end when too long, and given no room at all when the header is too narrow.
        const int available = std::max(0, header.right() - nameLeft);
        const QString shown = QFontMetrics(nameFont).elidedText(m_fileName, Qt::ElideRight, available);
        painter.drawText(QRect(nameLeft, header.top(), available, header.height()), Qt::AlignRight | Qt::AlignVCenter,
                         shown);
    }
}

GitDiffFilesView::GitDiffFilesView(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void GitDiffFilesView::setFiles(QList<GitDiffFilePreview> files)
{
    m_files = std::move(files);
    // Placements are indexes into m_files, so they are rebuilt at once; old ones could point past
    // the end of a shorter list at the next paint.
    m_placed = layoutFor(width());
    updateGeometry();
    update();
}

int GitDiffFilesView::lineRowHeight()
{
    return QFontMetrics(lineFont()).height() + 2;
}

// Returns the placements without storing them, because heightForWidth also asks about widths other
// than the present one. For a file header 14 high at y 0, the first hunk header starts at 18; if
// that is 16 high, its first line starts at 34 and the other lines follow without gaps.
QList<GitDiffFilesView::Placed> GitDiffFilesView::layoutFor(int width) const
{
    QList<Placed> placed;
    const int inner = std::max(1, width - 2 * horizontalPadding);
    int y = 0;
    for (int f = 0; f < m_files.size(); ++f) {
        // The gap stands only between files, not above the first.
        if (f > 0) {
            y += fileSpacing;
        }
        const QList<GitDiffFilePreview::Row>& rows = m_files.at(f).rows();
        for (int r = 0; r < rows.size(); ++r) {
            const GitDiffFilePreview::Row& row = rows.at(r);
            int height = 0;
            switch (row.kind) {
            case GitDiffFilePreview::Row::Kind::fileHeader:
                height = fileHeaderHeight();
                break;
            case GitDiffFilePreview::Row::Kind::hunkHeader:
                // Hunk blocks stand 4 apart from the header and from each other.
                y += fileRowSpacing;
                height = hunkHeaderHeight(row.text, inner);
                break;
            case GitDiffFilePreview::Row::Kind::line:
                height = lineRowHeight();
                break;
            }
            placed.append({f, r, QRect(horizontalPadding, y, inner, height)});
            y += height;
        }
    }
    return placed;
}

QList<QRect> GitDiffFilesView::rowRects() const
{
    QList<QRect> rects;
    for (const Placed& place : m_placed) {
        rects.append(place.rect);
    }
    return rects;
}

int GitDiffFilesView::heightForWidth(int width) const
{
    const QList<Placed> placed = layoutFor(width);
    // bottom() is the last pixel row inside the rectangle, hence the + 1; the 8 is space below the
    // last row. A last row at y 40 that is 15 high has its bottom at 54 and gives a height of 63.
    return placed.isEmpty() ? 0 : placed.last().rect.bottom() + 1 + 8;
}

QSize GitDiffFilesView::sizeHint() const
{
    return QSize(240, heightForWidth(std::max(width(), 240)));
}

void GitDiffFilesView::resizeEvent(QResizeEvent*)
{
    // Hunk headers wrap at the new width, so rows below them may move up or down.
    m_placed = layoutFor(width());
}

void GitDiffFilesView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    const QColor secondary = WorkspacePanelPaint::secondary(this);
    const QColor primary = WorkspacePanelPaint::primary(this);
    for (const Placed& place : std::as_const(m_placed)) {
        // Rows outside the exposed area are skipped, so scrolling a long diff draws just the part
        // that came into view.
        if (!place.rect.intersects(exposed)) {
            continue;
        }
        const GitDiffFilePreview::Row& row = m_files.at(place.file).rows().at(place.row);
        const QRect& rect = place.rect;
        switch (row.kind) {
        case GitDiffFilePreview::Row::Kind::fileHeader: {
            const QFont letterFont = WorkspacePanelPaint::monospaced(10, QFont::Bold);
            painter.setFont(letterFont);
            painter.setPen(WorkspacePanelPaint::statusColor(row.status, this));
            painter.drawText(QRect(rect.left(), rect.top(), 16, rect.height()), Qt::AlignCenter, row.prefix);
            const QFont countsFont = WorkspacePanelPaint::monospaced(10);
            const int countsWidth = QFontMetrics(countsFont).horizontalAdvance(row.counts);
            painter.setFont(countsFont);
            painter.setPen(secondary);
            // The rectangle is one pixel wider than the text and ends exactly on right(): with
            // right() at 200 and counts 40 wide, it covers 160 to 200.
            painter.drawText(QRect(rect.right() - countsWidth, rect.top(), countsWidth + 1, rect.height()),
                             Qt::AlignRight | Qt::AlignVCenter, row.counts);
            const QFont pathFont = WorkspacePanelPaint::font(11, QFont::DemiBold);
            painter.setFont(pathFont);
            painter.setPen(primary);
            const int pathLeft = rect.left() + 16 + 6;
            // The path gets the room between the letter's column and the counts, with a gap of 6
            // on each side. In a view 240 wide the row runs from 10 to 229; with counts 40 wide
            // the path starts at 32 and may take 151.
            const int pathWidth = std::max(0, rect.right() - countsWidth - 6 - pathLeft);
            painter.drawText(QRect(pathLeft, rect.top(), pathWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(pathFont).elidedText(row.text, Qt::ElideRight, pathWidth));
            break;
        }
        case GitDiffFilePreview::Row::Kind::hunkHeader:
            painter.setFont(hunkHeaderFont());
            painter.setPen(secondary);
            // The font and the wrapping are those hunkHeaderHeight measured with; a difference
            // would cut the text off or leave a gap.
            painter.drawText(rect.adjusted(0, 2, 0, -2), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, row.text);
            break;
        case GitDiffFilePreview::Row::Kind::line: {
            const QColor background = WorkspacePanelPaint::diffLineBackground(row.lineKind);
            // A fully transparent colour means that this kind of line has no background to fill.
            if (background.alpha() > 0) {
                painter.fillRect(rect, background);
            }
            // The inset takes back the 2 that lineRowHeight adds, while the background fills the
            // whole row, so neighbouring coloured lines join without a seam.
            const QRect inner = rect.adjusted(0, 1, 0, -1);
            painter.setFont(WorkspacePanelPaint::monospaced(10, QFont::Bold));
            painter.setPen(WorkspacePanelPaint::diffLinePrefixColor(row.lineKind, this));
            painter.drawText(QRect(inner.left(), inner.top(), 12, inner.height()), Qt::AlignCenter, row.prefix);
            const QFont contentFont = lineFont();
            painter.setFont(contentFont);
            painter.setPen(primary);
            // The content starts after a 12-wide prefix column and a gap of 6. Long lines are cut
            // with an ellipsis and never wrapped, which is why all line rows can share one height.
            const int contentLeft = inner.left() + 12 + 6;
            const int contentWidth = std::max(0, inner.right() - contentLeft);
            painter.drawText(QRect(contentLeft, inner.top(), contentWidth, inner.height()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(contentFont).elidedText(row.text, Qt::ElideRight, contentWidth));
            break;
        }
        }
    }
}

} // namespace kestrova
