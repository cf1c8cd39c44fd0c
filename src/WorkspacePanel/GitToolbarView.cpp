// Above the source-control list: the git buttons, and the single-repository layout's summary with
// its spinner while git work is pending.

#include "WorkspacePanel/GitPanelView.h"

#include "WorkspacePanel/WorkspacePanelIconButton.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QHBoxLayout>
#include <QPainter>

namespace kestrova {

// Each tick moves the arc one of 12 steps, so a full turn takes 12 x 80 = 960 ms.
WorkspacePanelBusyIndicator::WorkspacePanelBusyIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

// The timer runs only while the indicator is shown, so a hidden one causes no wake-ups. m_step is
// kept, and the arc resumes where it stopped.
void WorkspacePanelBusyIndicator::showEvent(QShowEvent*)
{
    m_timer.start();
}

void WorkspacePanelBusyIndicator::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void WorkspacePanelBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(WorkspacePanelPaint::secondary(this), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // drawArc() counts sixteenths of a degree, anticlockwise from three o'clock, so the negative
    // start turns the arc clockwise: step 3 gives -90 degrees, which is six o'clock. The span of
    // 270 degrees leaves a quarter open, and the inset of 2 keeps the pen's width inside the
    // square.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_step * 30 * 16, 270 * 16);
}

GitToolbarView::GitToolbarView(GitPanelStore* store, QWidget* parent) : QWidget(parent), m_store(store)
{
    struct Entry {
        const char* symbol;
        const char* help;
        void (GitPanelStore::*operation)();
    };
    // The order here is the order on screen and in buttons(). Each operation must be a
    // GitPanelStore method without arguments.
    static const Entry entries[] = {
        {"arrow.clockwise", "Refresh", &GitPanelStore::refresh},
        {"arrow.down.circle", "Fetch", &GitPanelStore::fetch},
        {"arrow.down.to.line.compact", "Pull", &GitPanelStore::pull},
        {"arrow.up.to.line.compact", "Push", &GitPanelStore::push},
        {"tray.and.arrow.down", "Stash changes", &GitPanelStore::stashChanges},
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(GitPanelRowDelegate::horizontalPadding, 0, GitPanelRowDelegate::horizontalPadding, 0);
    layout->setSpacing(6);
    for (const Entry& entry : entries) {
        auto* button = new WorkspacePanelIconButton(QString::fromLatin1(entry.symbol), 11, 24,
                                                    QString::fromLatin1(entry.help), this);
        const auto operation = entry.operation;
        connect(button, &QAbstractButton::clicked, this, [this, operation] {
            // The store may be gone by the time of the click; the QPointer is then null and the
            // click does nothing.
            if (m_store) {
                (m_store.data()->*operation)();
            }
        });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    layout->addStretch(1);
    setFixedHeight(34);
    render();
}

// Called by the panel's render(), since the toolbar doesn't listen to the store itself. Without a
// store the buttons count as not busy and stay enabled.
void GitToolbarView::render()
{
    const bool busy = m_store && m_store->state().isBusy;
    for (WorkspacePanelIconButton* button : std::as_const(m_buttons)) {
        button->setEnabled(!busy);
    }
}

void GitToolbarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    WorkspacePanelPaint::paintHairline(painter, QRectF(rect()), WorkspacePanelPaint::primary(this, 0.08));
}

GitRepositorySummaryView::GitRepositorySummaryView(QWidget* parent)
    : QWidget(parent)
    , m_spinner(new WorkspacePanelBusyIndicator(this))
{
    // Margin, title, gap, count, margin: paintEvent() places the text with the same 10 and 3, so
    // the two must change together. With line heights of 15 and 14 this gives 52, and the count
    // starts at 28 and ends 10 above the bottom.
    const int height = 10 + QFontMetrics(WorkspacePanelPaint::font(12, QFont::DemiBold)).height() + 3
        + QFontMetrics(WorkspacePanelPaint::font(11)).height() + 10;
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(GitPanelRowDelegate::horizontalPadding, 10, GitPanelRowDelegate::horizontalPadding, 10);
    // The text is painted rather than laid out, so the stretch alone pushes the spinner to the
    // right edge.
    layout->addStretch(1);
    layout->addWidget(m_spinner);
    m_spinner->hide();
}

void GitRepositorySummaryView::setState(const GitPanelState& state)
{
    const QString title = GitPanelRows::summaryTitle(state);
    const QString count = GitPanelRows::summaryCount(state);
    if (title != m_title || count != m_count) {
        m_title = title;
        m_count = count;
        // The whole line where the header cuts it short.
        setToolTip(GitPanelRows::notOpenedNote(state.refusedRepositories));
        update();
    }
    // Outside the comparison because work can start or end with both texts unchanged. Showing and
    // hiding also starts and stops the spinner's timer.
    m_spinner->setVisible(state.isBusy);
}

void GitRepositorySummaryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont titleFont = WorkspacePanelPaint::font(12, QFont::DemiBold);
    const QFont countFont = WorkspacePanelPaint::font(11);
    const int titleHeight = QFontMetrics(titleFont).height();
    // The text ends 8 before a visible spinner, or at the right padding. In a width of 300 the
    // spinner sits at 300 - 10 - 16 = 274, leaving 274 - 8 - 10 = 256; without it 280 remain. A
    // very narrow panel gives 0 rather than a negative width.
    const int width = std::max(0, (m_spinner->isVisible() ? m_spinner->x() - 8 : this->width() - GitPanelRowDelegate::horizontalPadding)
                                      - GitPanelRowDelegate::horizontalPadding);
    painter.setFont(titleFont);
    painter.setPen(WorkspacePanelPaint::primary(this));
    painter.drawText(QRect(GitPanelRowDelegate::horizontalPadding, 10, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, width));
    painter.setFont(countFont);
    painter.setPen(WorkspacePanelPaint::secondary(this));
    painter.drawText(QRect(GitPanelRowDelegate::horizontalPadding, 10 + titleHeight + 3, width, QFontMetrics(countFont).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_count);
}

} // namespace kestrova
