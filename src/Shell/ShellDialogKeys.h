#pragma once

#include <QWindow>

#include <optional>

class QWidget;

// Keys typed while a dialog closes. A key pressed just after the one that closes a dialog (Escape,
// Return, a click on a button) reaches the display server before the application has taken the
// dialog's window down, so the server hands it to that window: to a hidden dialog, or to a window
// that no longer exists by the time the key is read. Installed once for the application, every such
// key goes to the window that holds the keys now, and within it to its focus widget, whatever the
// dialog was (questions, file dialogs, the settings window).
namespace kestrova::ShellDialogKeys {

// Installs the hand-off for the whole application (once; later calls do nothing). With it, a modal
// question (every one the application puts up: it needs no part of its own) answers only keys typed
// into it: keys typed at a window it blocks change nothing, and a key reaches the question only when
// the display addressed it there and the run of typing it belongs to began there (not at the window
// behind, before the question took the focus, nor at a click behind it).
void install();

// The longest pause, by the display's clock, between two presses (keys or a click and a key) of one
// run of typing.
inline constexpr quint32 kTypingRunGapMilliseconds = 600;

// The modal question that keeps keys from `widget`'s window while it is up, else none.
QWidget* questionBlocking(QWidget* widget);

// The window that takes a key the display server addressed to `addressed` (a native window id): none
// while that window is one the application shows, else the window with the keys now (the focus
// window, or the active window, or the last shown top-level window that takes keys).
std::optional<WId> keyWindowFor(WId addressed);

// The widget that takes a key delivered to `receiver`: none while `receiver`'s window is shown, else
// the focus widget of the window with the keys now.
QWidget* keyTargetFor(QWidget* receiver);

} // namespace kestrova::ShellDialogKeys
