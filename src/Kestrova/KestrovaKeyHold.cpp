#include "Kestrova/KestrovaKeyHold.h"

#include "Kestrova/KestrovaKeyTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace kestrova {

namespace {

constexpr int kPollMilliseconds = 5;

bool isHeldInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// A press or release of one of the window's own key combinations: the window acts on it at once,
// whatever is being held.
bool isWindowKey(const QEvent& event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease
        && event.type() != QEvent::ShortcutOverride) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(event);
    const QKeyCombination combination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key()));
    static const QList<QKeyCombination> windowKeys = KestrovaKeyTable::windowKeyCombinations();
    return windowKeys.contains(combination);
}

} // namespace

KestrovaKeyHold::KestrovaKeyHold(QWidget* window, QObject* parent) : QObject(parent), m_window(window)
{
    m_poll.setInterval(kPollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &KestrovaKeyHold::poll);
}

KestrovaKeyHold::~KestrovaKeyHold()
{
    if (m_receiver) {
        qApp->removeEventFilter(this);
    }
}

void KestrovaKeyHold::hold(Receiver receiver, int limitMilliseconds, Asking asking, Passing passing)
{
    // What an earlier hold kept goes where the keyboard is now, before anything typed later.
    if (m_receiver) {
        release(nullptr);
    }
    if (!receiver) {
        return;
    }
    m_receiver = std::move(receiver);
    m_passing = std::move(passing);
    m_windowKeyPassed = false;
    m_tabKeyPassed = false;
    m_focusPlaced = nullptr;
    m_limitMilliseconds = limitMilliseconds;
    m_since.start();
    qApp->installEventFilter(this);
    // Asked on focus changes only, the receiver is asked once more when the limit is reached.
    m_inOtherWindow = asking == Asking::inOtherWindow;
    m_poll.start(asking == Asking::onFocus ? limitMilliseconds + 1 : kPollMilliseconds);
    // The view may have the keyboard already.
    recheck();
}

void KestrovaKeyHold::holdOnFor(Receiver receiver, int limitMilliseconds, Asking asking)
{
    if (!m_receiver || !receiver) {
        hold(std::move(receiver), limitMilliseconds, asking);
        return;
    }
    m_receiver = std::move(receiver);
    m_passing = nullptr;
    m_limitMilliseconds = limitMilliseconds;
    m_since.start();
    m_inOtherWindow = asking == Asking::inOtherWindow;
    m_poll.start(asking == Asking::onFocus ? limitMilliseconds + 1 : kPollMilliseconds);
    recheck();
}

bool KestrovaKeyHold::belongsToWindow(QObject* object) const
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && m_window && widget->window() == m_window->window();
}

bool KestrovaKeyHold::eventFilter(QObject* watched, QEvent* event)
{
    const bool held = filter(watched, event);
    if (!held && m_receiver && event->type() == QEvent::KeyPress && belongsToWindow(watched)) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        m_tabKeyPassed = m_tabKeyPassed || key == Qt::Key_Tab || key == Qt::Key_Backtab;
    }
    return held;
}

bool KestrovaKeyHold::filter(QObject* watched, QEvent* event)
{
    if (!m_receiver || m_replaying) {
        return false;
    }
    if (event->type() == QEvent::WindowActivate && m_window && watched == m_window->window()) {
        m_focusAtActivation = m_window->window()->focusWidget();
        return false;
    }
    if (event->type() == QEvent::FocusIn && belongsToWindow(watched)) {
        noteFocusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
        // Once the focus has moved in, the widget taking it may be the view the keys wait for.
        recheck();
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && belongsToWindow(watched)) {
        // The user points somewhere else: what was typed before goes where the keys are now.
        release(nullptr);
        return false;
    }
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && belongsToWindow(watched)
        && isWindowKey(*event)) {
        // (A window key its menu item takes is offered to the focused view as an override only.)
        m_windowKeyPassed = true;
    }
    if (isHeldInput(*event) && !belongsToWindow(watched)) {
        // Typed into another window: when that is the view the keys wait for, what was held goes
        // first.
        if (m_inOtherWindow) {
            if (QWidget* target = m_receiver()) {
                release(target);
            }
        }
        return false;
    }
    if (!isHeldInput(*event) || isWindowKey(*event)) {
        return false;
    }
    if (QWidget* target = m_receiver()) {
        release(target);
        return false;
    }
    if (isFieldGivenTheKeys(watched)) {
        return false;
    }
    if (m_passing && m_passing(static_cast<QWidget*>(watched))) {
        return false;
    }
    m_held.push_back(std::unique_ptr<QEvent>(event->clone()));
    event->accept();
    return true;
}

void KestrovaKeyHold::noteFocusIn(QWidget* widget, Qt::FocusReason reason)
{
    if (widget == m_window->window()) {
        return;
    }
    switch (reason) {
    case Qt::ActiveWindowFocusReason:
        // The window becoming active gives the keyboard back to the widget it had, or, with none,
        // to one the toolkit picks: only the first was put there.
        if (widget != m_focusAtActivation || widget == m_toolkitPick) {
            if (m_focusAtActivation == nullptr) {
                m_toolkitPick = widget;
            }
            return;
        }
        break;
    case Qt::PopupFocusReason:
        // Back from a menu or popup: where the keyboard was before it.
        return;
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        // Along the window's chain: the user's Tab, or the toolkit itself, which moves the keyboard
        // to the next widget of the chain (any line field) when the widget holding it is hidden (the
        // pane's views rebuilt as the editor area appears, a panel closed). Put there only after a
        // Tab went by.
        if (!m_tabKeyPassed) {
            return;
        }
        break;
    default:
        break;
    }
    m_focusPlaced = widget;
}

bool KestrovaKeyHold::isFieldGivenTheKeys(const QObject* watched) const
{
    // A line field (the palette's, an area's rename field, a name field of the tree) the user or
    // the program gave the keys during this hold is what the user now types into: its keys are its
    // own. Keys held before it took them stay held for the view they wait for.
    return watched != nullptr && watched == m_focusPlaced.data() && qobject_cast<const QLineEdit*>(watched) != nullptr
        && QApplication::focusWidget() == watched;
}

QWidget* KestrovaKeyHold::focusPlacedInWindow() const
{
    QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && focused == m_focusPlaced ? focused : nullptr;
}

void KestrovaKeyHold::recheck()
{
    if (!m_receiver || m_recheckPosted) {
        return;
    }
    m_recheckPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_recheckPosted = false;
            poll();
        },
        Qt::QueuedConnection);
}

void KestrovaKeyHold::poll()
{
    if (!m_receiver) {
        m_poll.stop();
        return;
    }
    if (QWidget* target = m_receiver()) {
        release(target);
    } else if (m_since.elapsed() > m_limitMilliseconds) {
        release(nullptr);
    }
}

void KestrovaKeyHold::release(QWidget* target)
{
    m_receiver = nullptr;
    m_passing = nullptr;
    m_poll.stop();
    qApp->removeEventFilter(this);
    std::vector<std::unique_ptr<QEvent>> held = std::move(m_held);
    m_held.clear();
    QPointer<QWidget> receiver(target);
    m_replaying = true;
    for (const std::unique_ptr<QEvent>& event : held) {
        // The view named may lie in another window (one this window opened); else what has the
        // keyboard, in this window only.
        QWidget* to = receiver ? receiver.data() : QApplication::focusWidget();
        if (to == nullptr || (to != receiver.data() && !belongsToWindow(to))) {
            continue;
        }
        QCoreApplication::sendEvent(to, event.get());
    }
    m_replaying = false;
}

} // namespace kestrova
