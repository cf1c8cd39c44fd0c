/*
 * Keeps a scrollable row of tab buttons in step with a workspace's tab list. Either workspace
 * signal, or new callbacks, leads to refresh, which rebuilds the order of the row while reusing
 * the buttons of tabs that still exist. Clicks travel from a button through a lambda holding the
 * tab's id to the strip's callbacks; the strip itself never changes the workspace. The row layout
 * is the only record of the buttons and their order.
 */
#include "Terminal/TerminalTabStrip.h"

#include "Terminal/TerminalTabButton.h"
#include "Terminal/TerminalWorkspace.h"

#include <QHBoxLayout>
#include <QHash>
#include <QScrollBar>
#include <QWheelEvent>

namespace kestrova {

TerminalTabStrip::TerminalTabStrip(TerminalWorkspace* workspace, std::function<void(const QString&)> onFocusTab,
                                   std::function<void(const QString&)> onCloseTab, QWidget* parent)
    : QScrollArea(parent)
    , m_workspace(workspace)
    , m_onFocusTab(std::move(onFocusTab))
    , m_onCloseTab(std::move(onCloseTab))
    , m_row(new QWidget)
    , m_rowLayout(new QHBoxLayout(m_row))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // The hidden scroll bar still holds the range and position that wheelEvent works with.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(spacing);
    // The layout sizes the row to its buttons. Together with setWidgetResizable(false) this lets
    // the row grow wider than the viewport, which is what makes it scroll.
    m_rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);
    setWidgetResizable(false);
    // Setting the widget turned its background on; the strip lies on the header's own.
    m_row->setAutoFillBackground(false);
    if (m_workspace) {
        connect(m_workspace, &TerminalWorkspace::terminalTabsChanged, this, &TerminalTabStrip::refresh);
        connect(m_workspace, &TerminalWorkspace::activeTerminalTabIDChanged, this, &TerminalTabStrip::refresh);
    }
    refresh();
}

void TerminalTabStrip::setCallbacks(std::function<void(const QString&)> onFocusTab,
                                    std::function<void(const QString&)> onCloseTab)
{
    m_onFocusTab = std::move(onFocusTab);
    m_onCloseTab = std::move(onCloseTab);
    refresh();
}

QList<TerminalTabButton*> TerminalTabStrip::tabButtons() const
{
    QList<TerminalTabButton*> buttons;
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        if (auto* button = qobject_cast<TerminalTabButton*>(m_rowLayout->itemAt(i)->widget())) {
            buttons.append(button);
        }
    }
    return buttons;
}

// Takes all buttons out of the layout, adds them back in workspace order and drops the rest. Going
// from tabs A, B to B, C reuses B, creates C and deletes A. With the workspace gone, the strip
// ends up empty.
void TerminalTabStrip::refresh()
{
    QHash<QString, TerminalTabButton*> existing;
    // tabButtons returns a separate list, so removing from the layout inside the loop is fine.
    for (TerminalTabButton* button : tabButtons()) {
        existing.insert(button->terminal().id, button);
        m_rowLayout->removeWidget(button);
    }
    if (m_workspace) {
        const std::optional<QString> activeID = m_workspace->activeTerminalTabID();
        for (const TerminalTab& tab : m_workspace->terminalTabs()) {
            const QString id = tab.id;
            // Holds a copy of the id, since the tab reference ends with this pass, and reads the
            // strip's callback only when clicked.
            auto onFocus = [this, id] {
                if (m_onFocusTab) {
                    m_onFocusTab(id);
                }
            };
            auto onClose = [this, id] {
                if (m_onCloseTab) {
                    m_onCloseTab(id);
                }
            };
            const bool isActive = activeID == id;
            // Taking the entry out leaves only buttons of vanished tabs in the map; an unknown id
            // gives null.
            TerminalTabButton* button = existing.take(id);
            if (button) {
                button->setValues(tab, isActive, onFocus, onClose);
            } else {
                button = new TerminalTabButton(tab, isActive, onFocus, onClose, m_row);
            }
            m_rowLayout->addWidget(button, 0, Qt::AlignVCenter);
            // A child created after its parent is already on screen stays hidden until shown.
            button->show();
        }
    }
    // A removed tab's button may be the one whose click is still being handled.
    for (TerminalTabButton* button : std::as_const(existing)) {
        // Deletion waits for the event loop, so the button is hidden now.
        button->hide();
        button->deleteLater();
    }
    m_row->adjustSize();
}

QSize TerminalTabStrip::sizeHint() const
{
    return QSize(m_row->sizeHint().width(), TerminalTabButton::tabHeight);
}

QSize TerminalTabStrip::minimumSizeHint() const
{
    // Zero width lets the strip shrink below its tabs and scroll them.
    return QSize(0, TerminalTabButton::tabHeight);
}

void TerminalTabStrip::wheelEvent(QWheelEvent* event)
{
    // Tabs scroll sideways only; a vertical wheel moves them too.
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    // One usual wheel notch of 120 moves the row 30 pixels, upward turns toward the first tab. The
    // scroll bar limits the value to its range.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 4);
    event->accept();
}

} // namespace kestrova
