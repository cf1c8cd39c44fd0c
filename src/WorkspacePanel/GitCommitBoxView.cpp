/*
 * Builds two commit boxes from a shared message editor, a wrapping status line and a styled
 * button. Typing goes from the editor to the store, the store's change signal makes the box
 * render, and rendering writes the state back into the widgets; the editor keeps that write to
 * itself, so the loop ends there. The boxes hold the store through a QPointer, and once it is gone
 * they send and render nothing. The status line's height depends on the width, so it is worked out
 * again at each render and each resize.
 */
#include "WorkspacePanel/GitCommitBoxView.h"

#include "Shell/ShellPlainText.h"

#include "WorkspacePanel/WorkspacePanelListView.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova {

namespace {

// The filled "Commit" button: accent colour, white label, faded while disabled.
QPushButton* makeCommitButton(bool small, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("Commit"), parent);
    // A click leaves the keyboard focus where it was, for instance in the editor, while Tab still
    // reaches the button.
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::ArrowCursor);
    const QColor accent = WorkspacePanelPaint::accent();
    const QColor faded = WorkspacePanelPaint::accent(0.4);
    // The places stand for the accent, the faded accent, the padding and the font size, in that
    // order. HexArgb keeps whatever alpha the faded colour has, which HexRgb would drop.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                         " padding: %3; font-size: %4px; font-weight: 600; }"
                                         " QPushButton:pressed { background: %1; color: rgba(255,255,255,0.8); }"
                                         " QPushButton:disabled { background: %2; color: rgba(255,255,255,0.75); }")
                              .arg(accent.name(QColor::HexRgb), faded.name(QColor::HexArgb),
                                   small ? QStringLiteral("3px 10px") : QStringLiteral("5px 14px"),
                                   QString::number(small ? 11 : 12)));
    return button;
}

QHBoxLayout* leadingRow(QWidget* widget)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(widget);
    // The stretch takes the spare width, so the widget keeps its own size at the left edge.
    row->addStretch(1);
    return row;
}

} // namespace

bool hasCommitMessageText(const QString& message)
{
    return !message.trimmed().isEmpty();
}

WorkspacePanelStatusLine::WorkspacePanelStatusLine(QWidget* parent) : QWidget(parent)
{
    setFont(WorkspacePanelPaint::font(10));
    // Ignored across the width, so a long text never asks the box to grow wider; it wraps instead.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

namespace {

// The status text laid out at a width: up to kMaximumLines lines, wrapped at word boundaries (and at
// its own line breaks); when more would follow, the last line shown ends with an ellipsis.
struct StatusLayout {
    QStringList lines;
};

// Measuring and painting both go through this function, so with the same font and width the height
// reserved and the lines drawn agree. An empty text or a width of zero or less gives no lines.
StatusLayout layOutStatus(const QString& text, const QFont& font, int width)
{
    StatusLayout result;
    if (text.isEmpty() || width <= 0) {
        return result;
    }
    const QFontMetrics metrics(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs.at(p);
        // Blank lines between git's paragraphs take no room here (the tooltip keeps them).
        if (paragraph.trimmed().isEmpty()) {
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // A word is broken inside only when it is too wide for a line of its own, as a long path
        // can be.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // With a limit of 6 this holds once five lines are stored, so the line at hand is the
            // sixth and takes all that is left of its paragraph.
            if (result.lines.size() == WorkspacePanelStatusLine::kMaximumLines - 1) {
                // The last line there is room for: the rest of the text, cut with an ellipsis when
                // it does not fit or more lines follow.
                QString rest = paragraph.mid(line.textStart());
                // Eliding adds an ellipsis only to text that is too wide, so a short last line
                // with more paragraphs behind it gets one here.
                if (p + 1 < paragraphs.size()) {
                    rest += QStringLiteral(" \u2026");
                }
                result.lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                layout.endLayout();
                return result;
            }
            result.lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return result;
}

} // namespace

int WorkspacePanelStatusLine::heightForWidth(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    // An empty text still counts as one line, so the height is never zero.
    const qsizetype lines = std::max<qsizetype>(1, layOutStatus(m_text, font(), width).lines.size());
    // Only the steps between lines use the full line spacing; the last line adds just its own
    // height. Six lines take five spacings and one height.
    return metrics.lineSpacing() * int(lines - 1) + metrics.height();
}

void WorkspacePanelStatusLine::setText(const QString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    // Shown as it is, however it looks (git's output may hold markup): escaped, line breaks kept.
    setToolTip(text.isEmpty() ? QString() : shellplaintext::paragraph(text));
    // The new text may wrap to another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

QSize WorkspacePanelStatusLine::sizeHint() const
{
    // The width asked for is that of the first line unwrapped, while the height is the one needed
    // at the present width.
    return QSize(fontMetrics().horizontalAdvance(m_text.section(QLatin1Char('\n'), 0, 0)), heightForWidth(width()));
}

QSize WorkspacePanelStatusLine::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void WorkspacePanelStatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(WorkspacePanelPaint::secondary(this));
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    int top = 0;
    for (const QString& line : layOutStatus(m_text, font(), width()).lines) {
        painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         line);
        // The same step that heightForWidth counts with, so the last line ends at the bottom of
        // the reserved height.
        top += metrics.lineSpacing();
    }
}

GitCommitMessageEditor::GitCommitMessageEditor(QWidget* parent) : QWidget(parent), m_edit(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->addWidget(m_edit);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setFont(WorkspacePanelPaint::monospaced(12));
    // Tab moves on to the next control instead of typing a tab character.
    m_edit->setTabChangesFocus(true);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The editor and its viewport are both see-through, so the outline or fill that the
    // surrounding box paints behind them stays visible.
    m_edit->viewport()->setAutoFillBackground(false);
    m_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        // Replacing the text in code also fires textChanged; the flag keeps such a write from
        // going out as a user's edit.
        if (!m_writingBack) {
            emit edited(m_edit->toPlainText());
        }
    });
}

void GitCommitMessageEditor::setMessage(const QString& text)
{
    // Replacing the text would also clear the undo history, so an equal text is left alone. This
    // is the usual case while the user types, when the store hands back what it was just given.
    if (m_edit->toPlainText() == text) {
        return;
    }
    m_writingBack = true;
    m_edit->setPlainText(text);
    m_writingBack = false;
}

QString GitCommitMessageEditor::message() const
{
    return m_edit->toPlainText();
}

GitCommitBoxView::GitCommitBoxView(GitPanelStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_amend(new QCheckBox(QStringLiteral("Amend"), this))
    , m_editor(new GitCommitMessageEditor(this))
    , m_status(new WorkspacePanelStatusLine(this))
    , m_commit(makeCommitButton(false, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    m_amend->setFont(WorkspacePanelPaint::font(12));
    m_amend->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(m_amend);
    m_editor->setFixedHeight(92);
    layout->addWidget(m_editor);
    layout->addWidget(m_status);
    layout->addLayout(leadingRow(m_commit));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The clicked signal, unlike toggled, is not fired by setChecked, so the write in render does
    // not come back to the store as a choice of the user.
    connect(m_amend, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_store) {
            m_store->setAmending(checked);
        }
    });
    connect(m_editor, &GitCommitMessageEditor::edited, this, [this](const QString& text) {
        if (m_store) {
            m_store->updateCommitMessage(text);
        }
    });
    connect(m_commit, &QPushButton::clicked, this, [this] {
        if (m_store) {
            m_store->commit();
        }
    });
    if (m_store) {
        connect(m_store, &GitPanelStore::changed, this, &GitCommitBoxView::render);
    }
    // The signal tells only of later changes, so the present state is drawn once here.
    render();
}

QPlainTextEdit* GitCommitBoxView::messageEdit() const
{
    return m_editor->textEdit();
}

void GitCommitBoxView::render()
{
    if (!m_store) {
        return;
    }
    const GitPanelState& state = m_store->state();
    m_amend->setChecked(state.isAmending);
    m_editor->setMessage(state.commitMessage);
    m_status->setText(state.statusMessage.value_or(QString()));
    // Visibility follows whether a message is present, not whether it has text; a hidden line
    // takes no room in the layout.
    m_status->setVisible(state.statusMessage.has_value());
    fitStatusLine();
    // The button follows the store's message rather than the editor's, so typing enables it only
    // once the store has reported the change.
    m_commit->setEnabled(hasCommitMessageText(state.commitMessage) && !state.isBusy);
}

void GitCommitBoxView::fitStatusLine()
{
    // The status line's height follows its text at the box's width, so the box grows to hold it
    // rather than drawing it over the editor and the button.
    const QMargins margins = layout()->contentsMargins();
    // A box 300 wide with margins of 10 on each side leaves 280 to wrap in. The floor of 1 covers
    // a box narrower than its margins.
    const int height = m_status->heightForWidth(std::max(1, width() - margins.left() - margins.right()));
    // The test keeps a layout loop from running on: a new fixed height causes another layout,
    // whose resize comes back here and then finds nothing to change. The minimum is compared too,
    // because a height that the layout merely happened to give is not yet a fixed one.
    if (m_status->height() != height || m_status->minimumHeight() != height) {
        m_status->setFixedHeight(height);
        updateGeometry();
    }
}

void GitCommitBoxView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitStatusLine();
}

void GitCommitBoxView::paintEvent(QPaintEvent*)
{
    // The colours are fetched at each paint, so none is kept from an earlier look of the widget.
    WorkspacePanelPaint::applyTextColor(m_amend, WorkspacePanelPaint::primary(this));
    WorkspacePanelPaint::applyTextColor(messageEdit(), WorkspacePanelPaint::primary(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WorkspacePanelPaint::paintHairline(painter, QRectF(rect()), WorkspacePanelPaint::primary(this, 0.1), true);
    QPainterPath outline;
    // The half-pixel inset centres the 1-wide pen on the pixels, so the straight edges stay sharp
    // and the outline stays within the editor's rectangle.
    outline.addRoundedRect(QRectF(m_editor->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setPen(QPen(WorkspacePanelPaint::primary(this, 0.18), 1));
    painter.drawPath(outline);
}

GitRepositoryCommitBoxView::GitRepositoryCommitBoxView(GitPanelStore* store, GitRepositoryID repositoryID,
                                                       QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_repositoryID(std::move(repositoryID))
    , m_editor(new GitCommitMessageEditor(this))
    , m_status(new WorkspacePanelStatusLine(this))
    , m_commit(makeCommitButton(true, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    m_editor->setFixedHeight(editorHeight);
    layout->addWidget(m_editor);
    layout->addWidget(m_status);
    layout->addLayout(leadingRow(m_commit));
    // Without a store, render returns before it touches the status line, so it has to start out
    // hidden.
    m_status->hide();

    connect(m_editor, &GitCommitMessageEditor::edited, this, [this](const QString& text) {
        if (m_store) {
            // The text is stored under this box's repository id, so typing here does not need the
            // repository to be selected.
            m_store->setCommitMessage(text, m_repositoryID);
        }
    });
    connect(m_commit, &QPushButton::clicked, this, [this] {
        if (!m_store) {
            return;
        }
        // The box commits its own repository's text; with no amend toggle in sight it never amends.
        m_store->selectRepository(m_repositoryID);
        // The call names no repository, so the selection above has to come first.
        m_store->commit(false);
    });
    if (m_store) {
        connect(m_store, &GitPanelStore::changed, this, &GitRepositoryCommitBoxView::render);
    }
    render();
}

QPlainTextEdit* GitRepositoryCommitBoxView::messageEdit() const
{
    return m_editor->textEdit();
}

QSize GitRepositoryCommitBoxView::sizeHint() const
{
    return QSize(240, heightFor(width()));
}

int GitRepositoryCommitBoxView::heightFor(int width) const
{
    // Top margin 8, editor 64, gap 8 and bottom margin 8 make 88, plus the button's height. These
    // numbers repeat the layout set up in the constructor and have to change with it.
    int height = 8 + editorHeight + 8 + m_commit->sizeHint().height() + 8;
    // isHidden tells the line's own state. isVisible would also be false while a parent is hidden,
    // and the height would then come out too small.
    if (!m_status->isHidden()) {
        // The 20 is both side margins of 10; the extra 8 is the layout's gap, which comes and goes
        // with the line.
        height += m_status->heightForWidth(std::max(1, width - 20)) + 8;
    }
    return height;
}

void GitRepositoryCommitBoxView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int height = m_status->heightForWidth(std::max(1, width() - 20));
    // A narrower box may need more lines. Only a real change of the line's height is announced, so
    // a resize made in answer, at the same width, ends the exchange.
    if (!m_status->isHidden() && m_status->height() != height) {
        m_status->setFixedHeight(height);
        emit heightChanged();
    }
}

void GitRepositoryCommitBoxView::render()
{
    if (!m_store) {
        return;
    }
    const GitPanelState& state = m_store->state();
    const QString message = m_store->commitMessage(m_repositoryID);
    m_editor->setMessage(message);
    // The state holds a single status message, so a box whose repository is not selected shows
    // none rather than another one's result.
    const bool showsStatus = state.statusMessage && state.selectedRepositoryID == m_repositoryID;
    // Taken before the status line is touched, so that the comparison below notices it coming,
    // going or wrapping differently.
    const int heightBefore = heightFor(width());
    m_status->setText(showsStatus ? *state.statusMessage : QString());
    m_status->setVisible(showsStatus);
    m_status->setFixedHeight(m_status->heightForWidth(std::max(1, width() - 20)));
    if (heightFor(width()) != heightBefore) {
        emit heightChanged();
    }
    m_commit->setEnabled(!state.isBusy && hasCommitMessageText(message));
}

void GitRepositoryCommitBoxView::keyPressEvent(QKeyEvent* event)
{
    // Keys the editor passed on stay in the box: they are not meant for the list around it.
    if (isUnmodifiedKey(event)) {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void GitRepositoryCommitBoxView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void GitRepositoryCommitBoxView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void GitRepositoryCommitBoxView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void GitRepositoryCommitBoxView::paintEvent(QPaintEvent*)
{
    WorkspacePanelPaint::applyTextColor(messageEdit(), WorkspacePanelPaint::primary(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(m_editor->geometry()), 5, 5);
    painter.fillPath(background, WorkspacePanelPaint::primary(this, 0.035));
}

} // namespace kestrova
