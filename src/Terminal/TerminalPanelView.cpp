/*
 * Assembles the terminal panel from a header row, the content below it and a line laid over the
 * leading edge. User actions leave through the owner's callbacks, and their results come back
 * through the workspace, which the content watches by itself. The constructor wires this up once;
 * later events only pass on the full-screen state, ask for a first tab and place the line.
 */
#include "Terminal/TerminalPanelView.h"

#include "Terminal/ChromeIconButtonStyle.h"
#include "Terminal/TerminalPanelContent.h"
#include "Terminal/TerminalPanelHeader.h"
#include "Terminal/TerminalTabStrip.h"
#include "Terminal/TerminalWorkspace.h"

#include "Shell/ShellTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// A line in the label colour at 0.16 that lets the mouse through.
class LeadingEdgeLine : public QWidget {
public:
    explicit LeadingEdgeLine(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor color = ShellTheme::primaryText().resolve(this);
        color.setAlphaF(0.16f);
        painter.fillRect(rect(), color);
    }
};

} // namespace

TerminalPanelView::TerminalPanelView(TerminalWorkspace* workspace, bool isFullScreen, std::function<void()> onCreateTab,
                                     std::function<void(const QString&)> onFocusTab,
                                     std::function<void(const QString&)> onCloseTab,
                                     std::function<void()> onTogglePanel, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_isFullScreen(isFullScreen)
    , m_onCreateTab(std::move(onCreateTab))
    , m_onTogglePanel(std::move(onTogglePanel))
{
    // Created without a parent: adding it to the column layout below makes this panel its parent
    // and owner.
    auto* header = new TerminalPanelHeader(isFullScreen, 0.5, 0.10);
    header->setFixedHeight(headerHeight);
    m_header = header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(headerPadding, 0, headerPadding, 0);
    row->setSpacing(headerSpacing);
    // These two callbacks are moved into the strip and not kept here; the panel stores just the
    // ones for creating and toggling.
    m_tabStrip = new TerminalTabStrip(workspace, std::move(onFocusTab), std::move(onCloseTab));
    row->addWidget(m_tabStrip, 1, Qt::AlignVCenter);
    m_newTabButton = new ChromeIconButton(QStringLiteral("plus"), 12, QStringLiteral("Nueva terminal"),
                                          ChromeIconButtonStyle{false}, [this] {
                                              // Calling an empty std::function throws, so an owner
                                              // that passes no callback gets a button that does
                                              // nothing.
                                              if (m_onCreateTab) {
                                                  m_onCreateTab();
                                              }
                                          });
    row->addWidget(m_newTabButton, 0, Qt::AlignVCenter);

    m_content = new TerminalPanelContent(workspace, 0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_content, 1);

    // Kept out of the column so that it overlaps the header and content instead of taking width
    // from them. That is why resizeEvent has to place it.
    m_leadingLine = new LeadingEdgeLine(this);
    m_leadingLine->raise();
}

void TerminalPanelView::setFullScreen(bool isFullScreen)
{
    m_isFullScreen = isFullScreen;
    // The cast holds because m_header is set once, in the constructor, from a TerminalPanelHeader.
    static_cast<TerminalPanelHeader*>(m_header)->setFullScreen(isFullScreen);
}

void TerminalPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_leadingLine->raise();
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and must not open a tab. A show by the program asks again whenever no tab is
    // active.
    if (!event->spontaneous() && m_workspace && !m_workspace->activeTerminalTab() && m_onCreateTab) {
        m_onCreateTab();
    }
}

void TerminalPanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // In a right-to-left layout the leading edge is on the right: a 300-wide panel puts the line
    // at 299.
    m_leadingLine->setGeometry(isRightToLeft() ? width() - 1 : 0, 0, 1, height());
}

} // namespace kestrova
