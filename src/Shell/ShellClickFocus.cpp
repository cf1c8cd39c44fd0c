#include "Shell/ShellClickFocus.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace kestrova::ShellClickFocus {

namespace {

constexpr const char* kSelectionViewProperty = "kestrovaSelectionView";

// Watches the application's events: polishing (every widget, before it is first shown) and presses
// reaching a window (before the toolkit hands the keys to the widget under them).
class Installed final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (watched->isWidgetType()) {
                apply(static_cast<QWidget*>(watched));
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                applyUnder(*window, static_cast<QMouseEvent*>(event)->position().toPoint());
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The widget the press lands on and every widget above it: the toolkit gives the keys to the
    // first of them whose policy takes a click.
    static void applyUnder(QWindow& window, QPoint position)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() != &window) {
                continue;
            }
            QWidget* widget = top->childAt(position);
            for (QWidget* w = widget ? widget : top; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
                apply(w);
            }
            return;
        }
    }
};

} // namespace

Kind kindOf(const QWidget* widget)
{
    if (widget == nullptr) {
        return Kind::chrome;
    }
    if (widget->property(kSelectionViewProperty).toBool()) {
        return Kind::selection;
    }
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) {
        return Kind::text;
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
        return edit->isReadOnly() ? Kind::selection : Kind::text;
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) {
        return edit->isReadOnly() ? Kind::selection : Kind::text;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->isEditable()) {
        return Kind::text;
    }
    // Views of our own that take typing (the editor's text view, a terminal) take input methods.
    if (widget->testAttribute(Qt::WA_InputMethodEnabled)) {
        return Kind::text;
    }
    if (qobject_cast<const QAbstractItemView*>(widget)) {
        return Kind::selection;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget);
        label && (label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) {
        return Kind::selection;
    }
    return Kind::chrome;
}

bool takesKeysOnClick(const QWidget* widget)
{
    return kindOf(widget) != Kind::chrome;
}

void markSelectionView(QWidget* widget)
{
    if (widget != nullptr) {
        widget->setProperty(kSelectionViewProperty, true);
    }
}

void apply(QWidget* widget)
{
    if (widget == nullptr || !(widget->focusPolicy() & Qt::ClickFocus) || takesKeysOnClick(widget)) {
        return;
    }
    widget->setFocusPolicy((widget->focusPolicy() & Qt::TabFocus) ? Qt::TabFocus : Qt::NoFocus);
}

void install()
{
    static QObject* installed = nullptr;
    QCoreApplication* application = QCoreApplication::instance();
    if (installed != nullptr || application == nullptr) {
        return;
    }
    installed = new Installed(application);
    application->installEventFilter(installed);
}

} // namespace kestrova::ShellClickFocus
