#pragma once

class QWidget;

// A window the user has just started takes the keyboard the moment the display maps it, so that
// nothing typed once it is on screen goes to the window that had the keys before. Window managers
// that guard against windows taking the focus while the user types elsewhere decline the toolkit's
// own request then (the user typing on as the window appears is exactly that case): the window sets
// the input focus to itself as it is mapped, once, for its first showing only. A window the user
// has already left keeps whatever the window manager decides from then on. Only then, mapped and
// focused, is the window manager asked to make it the active window: nothing is asked of it in the
// turn the window is shown. A request to be mapped that a window manager lost while starting is made
// again every half second until the window is mapped or the manager has taken it in, so the window
// never waits for some other event to show.
namespace kestrova::ShellWindowActivation {

// Arranges for `window` (a top-level widget just shown, its map not yet carried out) to take the
// keyboard when first mapped. Does nothing off X11.
void takeKeysWhenFirstMapped(QWidget& window);

} // namespace kestrova::ShellWindowActivation
