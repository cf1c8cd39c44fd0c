#pragma once

#include "Shell/ShellColorScheme.h"

#include <QPalette>

class QDialog;
class QMenu;
class QWidget;

namespace kestrova {

// Pop-up menus (context menus, the toolbar's menus), dialogs and tooltips in the colours of the window
// they open over, so that a dark window never shows a light menu, question or tip. A window that chose
// no scheme itself is drawn in the scheme its content chose.
namespace ShellPopupTheme {

// Colours the menu for the scheme of `over` (the menu's parent, else the widget with the keyboard
// focus, else the active window).
void apply(QMenu* menu, const QWidget* over = nullptr);

// Colours a dialog (a question, a message) for the scheme of `over` (its parent window, else the
// active window) and gives a warning its symbol in place of the platform style's picture.
void applyToDialog(QDialog* dialog, const QWidget* over = nullptr);

// The colours of tooltips in a scheme, and setting them for the scheme of `over` (else the active
// window): tooltips are windows of their own that no window's colours reach.
QPalette toolTipPalette(ShellColorScheme scheme);
void applyToToolTips(const QWidget* over = nullptr);

// Colours every menu, dialog and tooltip of the application as it is shown; once per process, later
// calls do nothing.
void install();

} // namespace ShellPopupTheme

} // namespace kestrova
