/*
 * Shows the workspace's active terminal tab, or a painted placeholder when there is none. Both
 * workspace signals lead to refresh, which compares the active tab's id with the one last shown,
 * drops the container if they differ, and then builds or updates one through TerminalPTYView.
 * There is no layout: placeChildren sets the geometry by hand after a refresh and after a resize.
 */
#include "Terminal/TerminalPanelContent.h"

#include "Terminal/ChromeIconButtonStyle.h"
#include "Terminal/TerminalContainerView.h"
#include "Terminal/TerminalPTYView.h"
#include "Terminal/TerminalWorkspace.h"

#include "Shell/ShellTheme.h"
#include "TerminalDomain/TerminalColorProfile.h"

#include <QFontMetrics>
#include <QPainter>

namespace kestrova {

TerminalEmptyStateView::TerminalEmptyStateView(QWidget* parent)
    : QWidget(parent)
    , m_symbol(ShellIconSet::systemSymbols().image(symbolName()))
{
    // The texts are painted and not held in child labels, so assistive tools get them through
    // these properties.
    setAccessibleName(title());
    setAccessibleDescription(description());
}

QString TerminalEmptyStateView::title()
{
    return QStringLiteral("Terminal");
}

QString TerminalEmptyStateView::symbolName()
{
    return QStringLiteral("terminal");
}

QString TerminalEmptyStateView::description()
{
    return QStringLiteral("Abre una pestaña para iniciar una sesión.");
}

void TerminalEmptyStateView::paintEvent(QPaintEvent*)
{
    constexpr double symbolSize = 34;
    constexpr double gap = 10;
    QFont titleFont = font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::Bold);
    QFont descriptionFont = font();
    descriptionFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics descriptionMetrics(descriptionFont);
    // The block is centred as if the description took one line. With a title 20 high and a
    // description 15 high, total is 83; in a widget 283 high the symbol starts at 100, the title
    // at 144 and the description at 168. A widget lower than the block starts at 0, so the bottom
    // is cut off and not the symbol.
    const double total = symbolSize + gap + titleMetrics.height() + 4 + descriptionMetrics.height();
    double y = std::max(0.0, (height() - total) / 2);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = ShellTheme::secondaryText().resolve(this);
    if (m_symbol) {
        paintTerminalPanelSymbol(painter, *m_symbol, QRectF(0, y, width(), symbolSize), symbolSize, secondary);
    }
    y += symbolSize + gap;
    painter.setFont(titleFont);
    painter.setPen(ShellTheme::primaryText().resolve(this));
    painter.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, title());
    y += titleMetrics.height() + 4;
    painter.setFont(descriptionFont);
    painter.setPen(secondary);
    // Room for three lines lets a narrow panel wrap the text below the centred block. The width
    // stops at 0 once the widget is narrower than the two 8-wide margins.
    painter.drawText(QRectF(8, y, std::max(0, width() - 16), descriptionMetrics.height() * 3),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, description());
}

TerminalPanelContent::TerminalPanelContent(TerminalWorkspace* workspace, int leadingPadding, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_leadingPadding(leadingPadding)
    , m_emptyState(new TerminalEmptyStateView(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (m_workspace) {
        connect(m_workspace, &TerminalWorkspace::terminalTabsChanged, this, &TerminalPanelContent::refresh);
        connect(m_workspace, &TerminalWorkspace::activeTerminalTabIDChanged, this, &TerminalPanelContent::refresh);
    }
    refresh();
}

// A signal that leaves the active id unchanged, such as one for a new title, updates the existing
// container in place. A null workspace is treated like one without an active tab.
void TerminalPanelContent::refresh()
{
    const std::optional<TerminalTab> active = m_workspace ? m_workspace->activeTerminalTab() : std::nullopt;
    const std::optional<QString> activeID = active ? std::optional(active->id) : std::nullopt;
    if (activeID != m_shownTabID && m_terminal) {
        // Taken down, not updated: the new tab gets a terminal view of its own. Deleted later,
        // since the change may come from an event the old view is still handling.
        m_terminal->hide();
        m_terminal->deleteLater();
        // The pointer would clear itself only once the deferred deletion runs, so without this the
        // code below would update the old container for the new tab.
        m_terminal = nullptr;
    }
    m_shownTabID = activeID;
    if (active) {
        const TerminalPTYView description =
            TerminalPTYView::forPane(active->id, active->title, active->cwdURL, {}, {}, true, TerminalColorProfile::dark());
        if (m_terminal) {
            description.update(m_terminal);
        } else {
            m_terminal = description.make(this);
        }
        // A child created under a parent that is already visible stays hidden until it is shown.
        m_terminal->show();
        m_emptyState->hide();
    } else {
        m_emptyState->show();
    }
    // A container made just now has no geometry yet, and no resize event of the panel need follow.
    placeChildren();
}

void TerminalPanelContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void TerminalPanelContent::placeChildren()
{
    m_emptyState->setGeometry(rect());
    if (m_terminal) {
        // The padding comes off the left edge alone: with 12 in an 800-wide panel the terminal
        // starts at 12 and is 788 wide.
        m_terminal->setGeometry(rect().adjusted(m_leadingPadding, 0, 0, 0));
    }
}

} // namespace kestrova
