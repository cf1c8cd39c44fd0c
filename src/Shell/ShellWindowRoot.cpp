#include "Shell/ShellWindowRoot.h"

#include <QResizeEvent>

namespace kestrova {

ShellWindowRoot::ShellWindowRoot(QSize minSize, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_configurator(new ShellWindowConfigurator(minSize, this))
{
    if (m_content != nullptr) {
        m_content->setParent(this);
        m_content->setGeometry(rect());
        m_content->lower();
    }
    // When the root is the window itself, this configures it before it is first shown.
    m_configurator->configureWindow();
}

void ShellWindowRoot::setMinSize(QSize minSize)
{
    m_configurator->setMinSize(minSize);
}

void ShellWindowRoot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_content != nullptr) {
        m_content->setGeometry(rect());
    }
}

} // namespace kestrova
