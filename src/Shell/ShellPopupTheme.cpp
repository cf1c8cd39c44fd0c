#include "Shell/ShellPopupTheme.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellTheme.h"

#include <QApplication>
#include <QMenu>

namespace kestrova::ShellPopupTheme {

namespace {

class MenuWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                apply(menu);
            }
        }
        return false;
    }
};

} // namespace

void apply(QMenu* menu, const QWidget* over)
{
    if (menu == nullptr) {
        return;
    }
    if (over == nullptr) {
        // A menu without a parent (a text view's context menu, say) opens over the widget that has
        // the keys: the window itself may carry no scheme of its own, the view inside it does.
        over = menu->parentWidget();
        if (over == nullptr) {
            over = QApplication::focusWidget();
        }
        if (over == nullptr || over == menu) {
            over = QApplication::activeWindow();
        }
    }
    // A submenu takes the colours of the menu it opens from.
    while (auto* parentMenu = qobject_cast<const QMenu*>(over)) {
        if (parentMenu->parentWidget() == nullptr) {
            break;
        }
        over = parentMenu->parentWidget();
    }
    const bool dark = ShellEnvironment::colorScheme(over) == ShellColorScheme::dark;
    const auto pick = [dark](const ShellThemeColor& color) { return dark ? color.dark() : color.light(); };
    QPalette palette = menu->palette();
    const QColor surface = dark ? QColor(0x2A, 0x2B, 0x30) : QColor(0xFA, 0xFA, 0xFB);
    const QColor text = pick(ShellTheme::primaryText());
    const QColor secondary = pick(ShellTheme::secondaryText());
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, surface);
        palette.setColor(group, QPalette::Base, surface);
        palette.setColor(group, QPalette::Button, surface);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, pick(ShellTheme::accent()));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, secondary);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, surface);
    palette.setColor(QPalette::Disabled, QPalette::Base, surface);
    const QColor line = pick(ShellTheme::divider());
    for (const QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow}) {
        palette.setColor(role, line);
    }
    menu->setPalette(palette);
}

void install()
{
    static MenuWatcher* watcher = nullptr;
    if (watcher != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    watcher = new MenuWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

} // namespace kestrova::ShellPopupTheme
