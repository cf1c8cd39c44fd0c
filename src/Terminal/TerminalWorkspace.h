#pragma once

#include "TerminalDomain/TerminalTab.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrova {

// The tabs of a tabbed terminal panel and which one is active. Each tab's id is also the key of
// its shell's session in the shared session registry, so closing a tab ends its shell. The panel
// starts the shell when it shows the tab. Main thread only.
//
// Storing a value equal to the current one notifies nobody; adding or removing a tab always
// notifies `terminalTabsChanged`.
class TerminalWorkspace : public QObject {
    Q_OBJECT

public:
    explicit TerminalWorkspace(QObject* parent = nullptr);

    const QList<TerminalTab>& terminalTabs() const { return m_terminalTabs; }
    const std::optional<QString>& activeTerminalTabID() const { return m_activeTerminalTabID; }
    // The first tab carrying the active id; none when there is no id or no tab carries it.
    std::optional<TerminalTab> activeTerminalTab() const;

    // Appends a tab titled "Terminal" (the first) or "Terminal <count + 1>", with a new upper-case
    // UUID as its id, and makes it active. Titles follow the count, so one can repeat after a close.
    TerminalTab createTerminalTab(const QUrl& cwdURL);
    // Makes the tab with `id` active; an id no tab carries changes nothing.
    void focusTerminalTab(const QString& id);
    // Ends the session kept under `id` (if any), removes every tab with that id and, when it was
    // the active one, activates the last remaining tab.
    void closeTerminalTab(const QString& id);
    // The active tab; else the last tab, made active; else a new tab in `cwdURL`.
    TerminalTab ensureActiveTerminalTab(const QUrl& cwdURL);

    // Stores the active id as it is: it may name no tab, which counts as no active tab.
    void setActiveTerminalTabID(const std::optional<QString>& id);

signals:
    void terminalTabsChanged();
    void activeTerminalTabIDChanged();

private:

    QList<TerminalTab> m_terminalTabs;
    std::optional<QString> m_activeTerminalTabID;
};

} // namespace kestrova
