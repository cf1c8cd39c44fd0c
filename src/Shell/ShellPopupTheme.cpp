#include "Shell/ShellPopupTheme.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellTheme.h"

#include "Shell/ShellIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QToolTip>

namespace kestrova::ShellPopupTheme {

namespace {

// The scheme a pop-up over `over` is drawn in. A widget in a window that chose no scheme of its own
// (the main window, whose content carries the user's choice) is drawn in that content's: the first
// widget inside the window, nearest the top and not a window of its own, that chose one.
ShellColorScheme schemeOver(const QWidget* over)
{
    if (over == nullptr || ShellEnvironment::preferredColorScheme(over)) {
        return ShellEnvironment::colorScheme(over);
    }
    QList<const QWidget*> level{over->window()};
    while (!level.isEmpty()) {
        QList<const QWidget*> next;
        for (const QWidget* widget : level) {
            for (const QObject* child : widget->children()) {
                const auto* inner = qobject_cast<const QWidget*>(child);
                if (inner == nullptr || inner->isWindow()) {
                    continue;
                }
                if (const std::optional<ShellColorScheme> chosen = ShellEnvironment::preferredColorScheme(inner)) {
                    return *chosen;
                }
                next.append(inner);
            }
        }
        level = std::move(next);
    }
    return ShellEnvironment::colorScheme(over);
}

class MenuWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                apply(menu);
            } else if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
                applyToDialog(dialog);
            } else if (auto* widget = qobject_cast<QWidget*>(watched);
                       widget && widget->windowType() == Qt::ToolTip) {
                // A tip label made earlier is shown again for the next tip: it takes the current colours.
                widget->setPalette(QToolTip::palette());
            }
            break;
        case QEvent::ToolTip:
            // Asked for before the tip is made: the tip takes the scheme of the widget it explains.
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                applyToToolTips(widget);
            }
            break;
        default:
            break;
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
    const bool dark = schemeOver(over) == ShellColorScheme::dark;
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

QPalette toolTipPalette(ShellColorScheme scheme)
{
    QPalette palette = QToolTip::palette();
    const bool dark = scheme == ShellColorScheme::dark;
    const auto pick = [dark](const ShellThemeColor& color) { return dark ? color.dark() : color.light(); };
    const QColor surface = dark ? QColor(0x2A, 0x2B, 0x30) : QColor(0xFA, 0xFA, 0xFB);
    const QColor text = dark ? QColor(0xE6, 0xE7, 0xEA) : QColor(0x1F, 0x20, 0x23);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::ToolTipBase, surface);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Window, surface);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Link, pick(ShellTheme::accent()));
        for (const QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark,
                                               QPalette::Shadow}) {
            palette.setColor(group, role, pick(ShellTheme::divider()));
        }
    }
    return palette;
}

void applyToToolTips(const QWidget* over)
{
    if (over == nullptr) {
        over = QApplication::activeWindow();
    }
    const QPalette palette = toolTipPalette(schemeOver(over));
    if (!(palette == QToolTip::palette())) {
        QToolTip::setPalette(palette);
    }
}

void applyToDialog(QDialog* dialog, const QWidget* over)
{
    if (dialog == nullptr) {
        return;
    }
    if (over == nullptr) {
        over = dialog->parentWidget();
        if (over == nullptr || over == dialog) {
            over = QApplication::activeWindow();
        }
    }
    // A dialog that chose its scheme keeps it; any other takes the scheme of the window it opens over.
    if (!ShellEnvironment::preferredColorScheme(dialog) || dialog->parentWidget() != nullptr) {
        const ShellColorScheme scheme = over && over != dialog ? schemeOver(over) : ShellEnvironment::colorScheme(dialog);
        ShellEnvironment::setPreferredColorScheme(dialog, scheme);
    }
    ShellEnvironment::applySchemePalette(dialog);
    // A question's mark is the window's own warning symbol, not the platform style's picture, and its
    // buttons are words alone, without the platform style's pictures beside them.
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        for (QAbstractButton* button : box->buttons()) {
            button->setIcon(QIcon());
        }
        const QMessageBox::Icon icon = box->icon();
        if (icon == QMessageBox::Warning || icon == QMessageBox::Critical) {
            if (const std::optional<ShellTemplateImage> symbol =
                    ShellIconSet::systemSymbols().image(QStringLiteral("exclamationmark.triangle.fill"))) {
                const qreal ratio = box->devicePixelRatioF();
                const QColor color = icon == QMessageBox::Critical ? QColor(0xE5, 0x48, 0x4D) : QColor(0xF5, 0xA5, 0x24);
                QImage image = symbol->render(QSize(40, 40) * ratio, color);
                image.setDevicePixelRatio(ratio);
                box->setIconPixmap(QPixmap::fromImage(image));
                box->setProperty("kestrovaSymbolIcon", int(icon));
            }
        }
    }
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
