#include "Shell/ShellClickFocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace kestrova::ShellClickFocus {

namespace {

constexpr const char* kSelectionViewProperty = "kestrovaSelectionView";
constexpr const char* kOutsideTextProperty = "kestrovaOutsideText";

// The widget that finally takes a click's focus: a focus proxy's own proxy, and so on.
QWidget* deepestProxy(QWidget* widget)
{
    while (widget->focusProxy() != nullptr) {
        widget = widget->focusProxy();
    }
    return widget;
}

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
            } else if (watched->isWidgetType()) {
                // The toolkit has given the press's focus by now: what was held back takes clicks again.
                release();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The widget the press lands on and every widget above it: the toolkit gives the keys to the
    // first of them whose policy takes a click. Past a control that acts on the press itself (a
    // scroll bar, a button) the search goes no further: the view around a scroll bar keeps its
    // policy, and is only held back from taking this one press.
    void applyUnder(QWindow& window, QPoint position)
    {
        release();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() != &window) {
                continue;
            }
            QWidget* widget = top->childAt(position);
            bool stopped = false;
            for (QWidget* w = widget ? widget : top; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
                apply(w);
                if (stopped) {
                    holdBack(w);
                } else if (endsClickFocus(w)) {
                    stopped = true;
                }
            }
            if (!m_held.isEmpty()) {
                // Whatever becomes of the press (a window that refuses it, a popup taking it).
                QTimer::singleShot(0, this, [this] { release(); });
            }
            return;
        }
    }

    // `widget` takes no focus from the press under way; the proxy that would take it for `widget`
    // is the one held back, so that no proxy's policy is written through another widget.
    void holdBack(QWidget* widget)
    {
        QWidget* taker = deepestProxy(widget);
        if (!(taker->focusPolicy() & Qt::ClickFocus)) {
            return;
        }
        m_held.append({taker, taker->focusPolicy()});
        taker->setFocusPolicy(Qt::FocusPolicy(taker->focusPolicy() & ~Qt::ClickFocus));
    }

    void release()
    {
        for (const auto& [widget, policy] : std::exchange(m_held, {})) {
            if (widget) {
                widget->setFocusPolicy(policy);
            }
        }
    }

    QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> m_held;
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
    // A header sorts or sizes its columns: it selects nothing the keys could act on.
    if (qobject_cast<const QAbstractItemView*>(widget) && !qobject_cast<const QHeaderView*>(widget)) {
        return Kind::selection;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget);
        label && (label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) {
        return Kind::selection;
    }
    return Kind::chrome;
}

bool endsClickFocus(const QWidget* widget)
{
    if (widget == nullptr || takesKeysOnClick(widget)) {
        return false;
    }
    // A field's own buttons (clearing it, say) are part of typing there.
    if (qobject_cast<const QLineEdit*>(widget->parentWidget())) {
        return false;
    }
    return widget->property(kOutsideTextProperty).toBool() || qobject_cast<const QAbstractSlider*>(widget)
        || qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QTabBar*>(widget)
        || qobject_cast<const QHeaderView*>(widget);
}

bool pressStaysOutOf(const QWidget* widget, const QWidget* view)
{
    for (const QWidget* w = widget; w != nullptr && w != view; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (endsClickFocus(w)) {
            return true;
        }
    }
    return false;
}

void markOutsideText(QWidget* widget)
{
    if (widget != nullptr) {
        widget->setProperty(kOutsideTextProperty, true);
    }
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
