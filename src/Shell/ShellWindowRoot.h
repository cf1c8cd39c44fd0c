#pragma once

#include "Shell/ShellWindowChrome.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

namespace kestrova {

// The outermost widget of a window's content. It gives its content exactly its own area, from the
// window's top-left corner (there is no title bar above it), and carries the configurator that
// sets the window up once the root is in it (ShellWindowChrome). The root is never a window of its
// own: placed in a window before that is shown (as its central widget, say), it configures that
// window once, before it is first mapped; outside a window it configures nothing.
// Around the content it draws a one-pixel outline, so that the frameless window's edge shows against
// a window of the same colour behind it; a maximised or full-screen window has none.
class ShellWindowRoot : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`. The window the root sits in (now or once it is given a parent)
    // is configured.
    ShellWindowRoot(QSize minSize, QWidget* content, QWidget* parent = nullptr);

    QSize minSize() const { return m_configurator->minSize(); }
    // Passes the size on to the window at once.
    void setMinSize(QSize minSize);

    QWidget* content() const { return m_content; }
    ShellWindowConfigurator* configurator() const { return m_configurator; }

    // The outline drawn over the content's edge.
    QWidget* outline() const { return m_outline; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointer<QWidget> m_content;
    QWidget* m_outline = nullptr;
    ShellWindowConfigurator* m_configurator;
};

} // namespace kestrova
