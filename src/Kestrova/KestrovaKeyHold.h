#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kestrova {

// Keys typed while the window moves them to a view that cannot take them yet (an editor being built
// for a file chosen a moment ago, its text still being read): held in the order typed, and handed to
// that view once it says it is ready, so that none reaches the view the user is leaving or falls on
// an editor that would drop it. Nothing typed is lost: when the view is not ready in time, or the
// user clicks somewhere, or another hold begins, the held keys go to whatever has the keyboard then.
// Key combinations the window acts on itself (its menu keys) are not held, nor keys typed into a line
// field given the keyboard during the hold (the palette's field opened meanwhile, an area's rename
// field): the user types there, and those keys are the field's. Main thread only; one per
// window, watching the application's events for that window's widgets.
class KestrovaKeyHold final : public QObject {
    Q_OBJECT

public:
    // The view that is to take the held keys once it can (it has the keyboard and its text), else
    // null: asked as keys come and every few milliseconds.
    using Receiver = std::function<QWidget*()>;
    static constexpr int kDefaultLimitMilliseconds = 5000;

    explicit KestrovaKeyHold(QWidget* window, QObject* parent = nullptr);
    ~KestrovaKeyHold() override;

    // How the receiver is asked besides as keys come: every few milliseconds (`polled`), for a view
    // whose readiness nothing announces; or only when the keyboard focus moves in the window
    // (`onFocus`), for a view that is ready once it has the keys; or, for a view in another window
    // (`inOtherWindow`), every few milliseconds and as keys reach other windows.
    enum class Asking { polled, onFocus, inOtherWindow };

    // Which widgets keys sent to go on to meanwhile (held ones stay held); none when empty.
    using Passing = std::function<bool(const QWidget*)>;

    // Holds the keys from now on until `receiver` gives a view (or the limit passes).
    void hold(Receiver receiver, int limitMilliseconds = kDefaultLimitMilliseconds, Asking asking = Asking::polled,
              Passing passing = {});
    // Like `hold`, but what the hold on now keeps stays held, ahead of what comes next, for the new
    // receiver: the place the keys waited for turned out to be another (a choice made before its
    // entries came is a file to open). Whether a window key went by stays as it was.
    void holdOnFor(Receiver receiver, int limitMilliseconds = kDefaultLimitMilliseconds,
                   Asking asking = Asking::polled);
    bool isHolding() const { return static_cast<bool>(m_receiver); }
    qsizetype heldCount() const { return static_cast<qsizetype>(m_held.size()); }
    // Whether one of the window's own keys went by during this hold (the user may have moved the
    // keys with it).
    bool windowKeyPassed() const { return m_windowKeyPassed; }
    // The widget of the window that has the keyboard because the application or the user put it
    // there during this hold, else null. The widget the toolkit gives the keyboard by itself is no
    // such widget: as the window becomes active with none placed (the first in its Tab order), or as
    // the widget that had it is hidden (the next in the chain), unless the user's Tab went by.
    QWidget* focusPlacedInWindow() const;
    // Asks the receiver again as soon as the current main-thread work is done, rather than at the
    // next poll: for a moment after which the view may have become ready (it took the keyboard, or
    // its document changed). Nothing when no hold is on; several calls before then ask once.
    void recheck();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the event is held (else it goes on).
    bool filter(QObject* watched, QEvent* event);
    void poll();
    // Ends the hold and sends the held keys, in order, to `target` (else the focused widget).
    void release(QWidget* target);
    bool belongsToWindow(QObject* object) const;
    // Whether `watched` is a line field given the keyboard during this hold, and has it still.
    bool isFieldGivenTheKeys(const QObject* watched) const;
    // Follows the keyboard's moves in the window: which widget was put there, and which the toolkit
    // picked.
    void noteFocusIn(QWidget* widget, Qt::FocusReason reason);

    QPointer<QWidget> m_window;
    Receiver m_receiver;
    Passing m_passing;
    std::vector<std::unique_ptr<QEvent>> m_held;
    QTimer m_poll;
    QElapsedTimer m_since;
    int m_limitMilliseconds = kDefaultLimitMilliseconds;
    bool m_replaying = false;
    bool m_windowKeyPassed = false;
    bool m_recheckPosted = false;
    bool m_inOtherWindow = false;
    // Whether a Tab or Backtab went on to a widget of the window during this hold: only then is a
    // move along the window's chain the user's.
    bool m_tabKeyPassed = false;
    QPointer<QWidget> m_focusPlaced;
    // The window's focus widget as its activation began, and the widget the toolkit picked at an
    // activation that found none.
    QPointer<QWidget> m_focusAtActivation;
    QPointer<QWidget> m_toolkitPick;
};

} // namespace kestrova
