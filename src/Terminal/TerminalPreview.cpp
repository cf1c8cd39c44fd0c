/*
 * Builds a fixed 600 by 360 widget that joins a bottom terminal panel to a workspace of its own
 * through callbacks, paints the canvas colour behind it and opens a home tab when shown without an
 * active one.
 */
#include "Terminal/TerminalPreview.h"

#include "Terminal/BottomTerminalPanelView.h"
#include "Terminal/TerminalPTYRegistry.h"
#include "Terminal/TerminalWorkspace.h"

#include "Shell/ShellTheme.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QPainter>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrova {

TerminalPreview::TerminalPreview(QWidget* parent)
    : QWidget(parent)
    , m_workspace(new TerminalWorkspace(this))
{
    m_panel = new BottomTerminalPanelView(
        m_workspace, false, m_height, {}, {}, [] { TerminalPTYRegistry::shared().redrawAllSessions(); },
        [this] { m_workspace->createTerminalTab(LocalFilePath::home().fileURL()); },
        [this](const QString& id) { m_workspace->focusTerminalTab(id); },
        [this](const QString& id) {
            TerminalPTYRegistry::shared().terminateSession(id);
            m_workspace->closeTerminalTab(id);
        },
        [] {}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    setFixedSize(panelWidth, int(m_height));
}

void TerminalPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ShellTheme::canvas().resolve(this));
}

void TerminalPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Only a show made by the application opens a tab, and an active tab from an earlier
    // show is kept.
    if (!event->spontaneous() && !m_workspace->activeTerminalTab()) {
        m_workspace->createTerminalTab(LocalFilePath::home().fileURL());
    }
}

} // namespace kestrova
