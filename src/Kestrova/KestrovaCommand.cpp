/*
 * Turns a command into one line of text: the type held in the command's variant selects a handler,
 * which fills a fixed pattern from the payload. The names in the text follow the header's factory
 * functions, so RunCommandPaletteAction reads as commandPaletteAction. Nothing is stored or
 * changed, so it can be called at any time.
 */
#include "Kestrova/KestrovaCommand.h"

#include "AppMessagingDomain/Json.h"
#include "AppMessagingDomain/Overloaded.h"

namespace kestrova {

// Not usable as a key: two comparisons that differ only in `askedAt` are unequal commands, yet
// give the same text, since only the document's id is written.
QString KestrovaCommand::description() const
{
    // There is no catch-all handler, so a new alternative in `Value` does not compile until it
    // gets one here. Handlers are matched by type; their order is free.
    return std::visit(
        Overloaded{
            [](const Shell& c) { return QStringLiteral("shell(#%1)").arg(c.command.value.index()); },
            [](const FocusWorkspaceArea& c) { return QStringLiteral("focusWorkspaceArea(%1)").arg(json::uuidText(c.id)); },
            [](const RenameWorkspaceArea& c) {
                // Both values go into one arg() call, which substitutes in a single pass, so a
                // title containing "%1" stays as typed. Quotes inside the title are not escaped.
                return QStringLiteral("renameWorkspaceArea(%1, \"%2\")").arg(json::uuidText(c.id), c.title);
            },
            [](const CloseWorkspaceArea& c) { return QStringLiteral("closeWorkspaceArea(%1)").arg(json::uuidText(c.id)); },
            [](const OpenWorkspacePath& c) { return QStringLiteral("openWorkspacePath(%1)").arg(c.url.toString()); },
            [](const OpenTerminalAt& c) { return QStringLiteral("openTerminalAt(%1)").arg(c.url.toString()); },
            [](const OpenComparison& c) { return QStringLiteral("openComparison(%1)").arg(c.document.id); },
            [](const SplitTerminal& c) { return QStringLiteral("splitTerminal(%1)").arg(rawValue(c.axis)); },
            [](const TerminalWorkingDirectoryChanged& c) {
                // One arg() call again, so percent sequences in the URL are not taken for place
                // markers.
                return QStringLiteral("terminalWorkingDirectoryChanged(%1, %2)").arg(c.paneID.rawValue, c.url.toString());
            },
            [](const WorkspacePanel& c) { return QStringLiteral("workspacePanel(#%1)").arg(c.command.value.index()); },
            [](const Focus& c) { return QStringLiteral("focus(%1)").arg(rawValue(c.direction)); },
            [](const OpenCommandPalette& c) { return QStringLiteral("openCommandPalette(%1)").arg(rawValue(c.mode)); },
            [](const RunCommandPaletteAction& c) {
                return QStringLiteral("commandPaletteAction(%1)").arg(QString::fromUtf8(c.action.toJson().toJsonText()));
            },
            [](const FocusTarget& c) { return QStringLiteral("focusTarget(%1)").arg(c.target.description()); },
            [](const OpenTerminal&) { return QStringLiteral("openTerminal"); },
            [](const CreateWorkspaceArea&) { return QStringLiteral("createWorkspaceArea"); },
            [](const SplitEditorRight&) { return QStringLiteral("splitEditorRight"); },
            [](const SplitEditorDown&) { return QStringLiteral("splitEditorDown"); },
            [](const NavigateBack&) { return QStringLiteral("navigateBack"); },
            [](const NavigateForward&) { return QStringLiteral("navigateForward"); },
            [](const CloseActiveSurface&) { return QStringLiteral("closeActiveSurface"); },
            [](const OpenWorkspaceLocation& c) {
                return QStringLiteral("openWorkspaceLocation(%1, %2:%3-%4:%5)")
                    .arg(c.url.toString())
                    .arg(c.range.start.line)
                    .arg(c.range.start.column)
                    .arg(c.range.end.line)
                    .arg(c.range.end.column);
            },
        },
        value);
}

} // namespace kestrova
