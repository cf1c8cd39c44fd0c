#pragma once

#include "Shell/ShellWindowChrome.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

namespace kestrova {

// The outermost widget of a window's content. It gives its content exactly its own area, from the
// window's top-left corner (there is no title bar above it), and carries the configurator that
// sets the window up once the root is in it (ShellWindowChrome).
class ShellWindowRoot : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`. A root without a parent is the window itself and is
    // configured at once; otherwise the window it sits in is configured.
    ShellWindowRoot(QSize minSize, QWidget* content, QWidget* parent = nullptr);

    QSize minSize() const { return m_configurator->minSize(); }
    // Passes the size on to the window at once.
    void setMinSize(QSize minSize);

    QWidget* content() const { return m_content; }
    ShellWindowConfigurator* configurator() const { return m_configurator; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_content;
    ShellWindowConfigurator* m_configurator;
};

} // namespace kestrova
