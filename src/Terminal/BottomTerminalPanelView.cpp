/*
 * Stacks the panel's parts in a fixed-height column and routes user actions outward. Most
 * callbacks are moved straight into the child widgets; the one that creates a tab stays in a
 * member because both the new-tab button and the show handler call it. The constructor ends in the
 * same height setter that later changes use, so the initial height is rounded and clamped alike.
 */
#include "Terminal/BottomTerminalPanelView.h"

#include "Terminal/ChromeIconButtonStyle.h"
#include "Terminal/TerminalPanelContent.h"
#include "Terminal/TerminalPanelHeader.h"
#include "Terminal/TerminalResizeHandle.h"
#include "Terminal/TerminalTabStrip.h"
#include "Terminal/TerminalWorkspace.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace kestrova {

BottomTerminalPanelView::BottomTerminalPanelView(
    TerminalWorkspace* workspace, bool isFullScreen, double height, std::function<void()> onResizeBegan,
    std::function<void(double)> onResizeChanged, std::function<void()> onResizeEnded, std::function<void()> onCreateTab,
    std::function<void(const QString&)> onFocusTab, std::function<void(const QString&)> onCloseTab,
    std::function<void()> onTogglePanel, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_isFullScreen(isFullScreen)
    , m_height(height)
    , m_onCreateTab(std::move(onCreateTab))
{
    m_handle = new TerminalResizeHandle(std::move(onResizeBegan), std::move(onResizeChanged), std::move(onResizeEnded));

    auto* header = new TerminalPanelHeader(isFullScreen, 0, 0);
    header->setFixedHeight(headerHeight);
    m_header = header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(headerPadding, 0, headerPadding, 0);
    row->setSpacing(headerSpacing);
    m_tabStrip = new TerminalTabStrip(workspace, std::move(onFocusTab), std::move(onCloseTab));
    // The strip's stretch takes the spare width, which keeps both buttons at the trailing end.
    row->addWidget(m_tabStrip, 1, Qt::AlignVCenter);
    m_newTabButton = new ChromeIconButton(QStringLiteral("plus"), 12, QStringLiteral("Nueva terminal"),
                                          ChromeIconButtonStyle{false}, [this] {
                                              if (m_onCreateTab) {
                                                  m_onCreateTab();
                                              }
                                          });
    row->addWidget(m_newTabButton, 0, Qt::AlignVCenter);
    m_hideButton = new ChromeIconButton(QStringLiteral("xmark"), 11, QStringLiteral("Ocultar terminal"),
                                        ChromeIconButtonStyle{false}, std::move(onTogglePanel));
    row->addWidget(m_hideButton, 0, Qt::AlignVCenter);

    m_content = new TerminalPanelContent(workspace, contentLeadingPadding);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Adding the widgets to this layout makes the panel their parent, so it deletes them.
    column->addWidget(m_handle);
    column->addWidget(m_header);
    column->addWidget(m_content, 1);
    setPanelHeight(height);
}

void BottomTerminalPanelView::setFullScreen(bool isFullScreen)
{
    m_isFullScreen = isFullScreen;
    // The cast holds because the constructor stores a TerminalPanelHeader here, and nothing else
    // assigns the member.
    static_cast<TerminalPanelHeader*>(m_header)->setFullScreen(isFullScreen);
}

void BottomTerminalPanelView::setPanelHeight(double height)
{
    m_height = height;
    // Only the widget gets the whole number: 219.6 stays in m_height but shows as 220, and a
    // negative height shows as 0.
    setFixedHeight(std::max(0, int(std::lround(height))));
}

void BottomTerminalPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // and must not open a tab. The workspace pointer turns null if the workspace is destroyed
    // first.
    if (!event->spontaneous() && m_workspace && !m_workspace->activeTerminalTab() && m_onCreateTab) {
        m_onCreateTab();
    }
}

} // namespace kestrova
