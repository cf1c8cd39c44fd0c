#pragma once

#include "Shell/ShellTheme.h"

#include <QDBusConnection>
#include <QEvent>
#include <QObject>
#include <QPalette>

#include <optional>

class QDBusMessage;
class QWidget;

namespace kestrova {

namespace ShellEnvironment {

// The colour scheme the widget is drawn in: the nearest preference set on it or an ancestor,
// else the desktop's scheme.
ShellColorScheme colorScheme(const QWidget* widget);
std::optional<ShellColorScheme> preferredColorScheme(const QWidget* widget);
// Fixes the scheme of the widget's subtree, or (nullopt) lets it follow its ancestors and the
// desktop. A change repaints the subtree.
void setPreferredColorScheme(QWidget* widget, std::optional<ShellColorScheme> scheme);

// Sent to every widget of a subtree whose appearance or colour scheme changed.
QEvent::Type changeEventType();
// Sends that event to the widget and every descendant, and repaints them.
void notifySubtree(QWidget* root);

// The widget palette of a scheme: windows, fields, buttons, scroll bars and their corners, text,
// selection and hairlines in the window's colours, over `base` for the roles it leaves alone.
QPalette schemePalette(ShellColorScheme scheme, const QPalette& base = QPalette());
// Gives the widget the palette of the scheme it is drawn in. Qt hands a palette down to every child,
// those added later included, so the standard widgets of the subtree (fields, scroll bars, frames)
// follow the scheme without being told; call it again when the scheme changes.
void applySchemePalette(QWidget* widget);

} // namespace ShellEnvironment

// The desktop's colour scheme: the desktop portal's colour-scheme setting when it states a
// preference, else the lightness of the application palette. Follows both as they change.
class ShellColorSchemeMonitor : public QObject {
    Q_OBJECT
public:
    // Listens on the given bus; a disconnected bus leaves only the palette.
    explicit ShellColorSchemeMonitor(const QDBusConnection& bus, QObject* parent = nullptr);

    // The process-wide monitor on the session bus, created on first use. Its changes repaint
    // every window.
    static ShellColorSchemeMonitor& instance();

    ShellColorScheme scheme() const { return m_scheme; }
    // The last value the portal reported: 0 no preference, 1 prefers dark, 2 prefers light.
    std::optional<uint> portalValue() const { return m_portalValue; }

    // Portal value 1 is dark, 2 is light; anything else (or none) defers to the palette, which is
    // dark when its window colour is darker than middle grey.
    static ShellColorScheme decide(std::optional<uint> portalValue, const QPalette& palette);

signals:
    void schemeChanged(kestrova::ShellColorScheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void setPortalValue(std::optional<uint> value);
    void recompute();

    QDBusConnection m_bus;
    std::optional<uint> m_portalValue;
    ShellColorScheme m_scheme = ShellColorScheme::light;
};

} // namespace kestrova
