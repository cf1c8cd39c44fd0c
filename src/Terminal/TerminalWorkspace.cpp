/*
 * Keeps an ordered list of terminal tabs and the id of the active one, and stores new state before
 * it signals. The active id is just a key looked up in the list, so it can be empty or name no
 * tab. Creating and closing write it directly, so list and id change together, while focusing and
 * the fall back to the last tab go through setActiveTerminalTabID(), which stays silent on an
 * equal value.
 */
#include "Terminal/TerminalWorkspace.h"

#include "Terminal/TerminalPTYRegistry.h"

#include <QUuid>

namespace kestrova {

TerminalWorkspace::TerminalWorkspace(QObject* parent)
    : QObject(parent)
{
}

std::optional<TerminalTab> TerminalWorkspace::activeTerminalTab() const
{
    if (!m_activeTerminalTabID) {
        return std::nullopt;
    }
    for (const TerminalTab& tab : m_terminalTabs) {
        if (tab.id == *m_activeTerminalTabID) {
            return tab;
        }
    }
    return std::nullopt;
}

TerminalTab TerminalWorkspace::createTerminalTab(const QUrl& cwdURL)
{
    // Taken before the append: with two tabs open the new one is "Terminal 3".
    const qsizetype count = m_terminalTabs.size();
    const QString title = count == 0 ? QStringLiteral("Terminal") : QStringLiteral("Terminal %1").arg(count + 1);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    TerminalTab tab(id, title, cwdURL);
    m_terminalTabs.append(tab);
    // Both stores are made before anyone is told, so no observer sees the new tab inactive.
    m_activeTerminalTabID = tab.id;
    emit terminalTabsChanged();
    emit activeTerminalTabIDChanged();
    return tab;
}

void TerminalWorkspace::focusTerminalTab(const QString& id)
{
    for (const TerminalTab& tab : m_terminalTabs) {
        if (tab.id == id) {
            setActiveTerminalTabID(id);
            return;
        }
    }
}

void TerminalWorkspace::closeTerminalTab(const QString& id)
{
    TerminalPTYRegistry::shared().terminateSession(id);
    m_terminalTabs.removeIf([&](const TerminalTab& tab) { return tab.id == id; });
    std::optional<QString> activeID = m_activeTerminalTabID;
    // With tabs A, B and C and A active, closing A activates C, the last one, and not its
    // neighbour B. Closing an inactive tab leaves the id alone.
    if (activeID == id) {
        activeID = m_terminalTabs.isEmpty() ? std::nullopt : std::optional(m_terminalTabs.last().id);
    }
    // An active id that named no tab does not match above, so it is dropped here once the list is
    // empty.
    if (m_terminalTabs.isEmpty()) {
        activeID = std::nullopt;
    }
    // Both stores are made before anyone is told, so no observer sees the closed tab still active.
    const bool activeChanged = activeID != m_activeTerminalTabID;
    m_activeTerminalTabID = activeID;
    emit terminalTabsChanged();
    if (activeChanged) {
        emit activeTerminalTabIDChanged();
    }
}

TerminalTab TerminalWorkspace::ensureActiveTerminalTab(const QUrl& cwdURL)
{
    // An id that names no tab falls through here just as a missing id does.
    if (std::optional<TerminalTab> active = activeTerminalTab()) {
        return *active;
    }
    if (!m_terminalTabs.isEmpty()) {
        const TerminalTab last = m_terminalTabs.last();
        setActiveTerminalTabID(last.id);
        return last;
    }
    return createTerminalTab(cwdURL);
}

void TerminalWorkspace::setActiveTerminalTabID(const std::optional<QString>& id)
{
    if (id == m_activeTerminalTabID) {
        return;
    }
    m_activeTerminalTabID = id;
    emit activeTerminalTabIDChanged();
}

} // namespace kestrova
