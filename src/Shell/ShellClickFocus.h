#pragma once

class QWidget;

// Where a click sends the keys. A click gives the keyboard only to a widget made to take text (a
// field, a text view, a terminal) or to act on a selection it shows (a list of rows, selectable
// text); a click on anything else (icons, tab buttons, headers, bars, empty areas, scroll areas,
// check boxes and push buttons) leaves the keys where they were. Buttons keep their place in the
// Tab order: only the click stops moving the keys.
//
// A press on a control that acts on the press itself (a scroll bar, a button, a tab bar, a header)
// gives the keys to nothing around it either: the editor or terminal a scroll bar belongs to keeps
// its own policy, but the keys stay where they were while the bar scrolls.
//
// Installed once for the application, the rule reaches every widget of every window: each widget
// is brought under it when it is first polished (before it is shown), and again, with the widgets
// above it, when a press reaches its window, so a focus policy given later is brought under it too.
namespace kestrova::ShellClickFocus {

enum class Kind {
    // Takes typed text: line and text fields, the editor's text view, a terminal.
    text,
    // Acts on a selection it shows: item views, rows drawn by hand, selectable text.
    selection,
    // Everything else: it takes no keys from a click.
    chrome,
};

Kind kindOf(const QWidget* widget);

// Whether a click may give `widget` the keys.
bool takesKeysOnClick(const QWidget* widget);

// Whether a press on `widget` ends the search for a widget to take the keys: a control that acts on
// the press itself, inside a view that would otherwise take them.
bool endsClickFocus(const QWidget* widget);

// Whether a press on `widget` lands on such a control (or a part marked outside the text) between
// it and `view`, rather than on `view`'s own text: that press gives `view` no keys.
bool pressStaysOutOf(const QWidget* widget, const QWidget* view);

// For a part of a view that takes keys which is none of its text or rows (a control of our own, the
// corner between two scroll bars): a press on it gives the keys to nothing around it.
void markOutsideText(QWidget* widget);

// For a widget that draws its own selectable rows and is none of the toolkit's item views.
void markSelectionView(QWidget* widget);

// Brings `widget`'s focus policy under the rule: chrome loses the click from its policy.
void apply(QWidget* widget);

// Installs the rule for the whole application (once; later calls do nothing).
void install();

} // namespace kestrova::ShellClickFocus
