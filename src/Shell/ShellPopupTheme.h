#pragma once

class QMenu;
class QWidget;

namespace kestrova {

// Pop-up menus (context menus, the toolbar's menus) in the colours of the window they open over, so
// that a dark window never shows a light menu.
namespace ShellPopupTheme {

// Colours the menu for the scheme of `over` (the menu's parent, else the widget with the keyboard
// focus, else the active window).
void apply(QMenu* menu, const QWidget* over = nullptr);

// Colours every menu of the application as it is shown; once per process, later calls do nothing.
void install();

} // namespace ShellPopupTheme

} // namespace kestrova
