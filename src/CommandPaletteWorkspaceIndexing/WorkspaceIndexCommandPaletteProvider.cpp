/*
 * Answers command palette requests with entries built from a workspace index. The constructors
 * reduce what they are given, a function or a fixed snapshot, one workspace or a collection, to a
 * single function that yields a collection. A request calls that function first and hands the
 * resulting value to a pool job running makeItems, which maps files or symbols through the small
 * helpers near the top. The file limit notice takes its own reading of the same function and does
 * its work on the caller's thread.
 */
#include "CommandPaletteWorkspaceIndexing/WorkspaceIndexCommandPaletteProvider.h"

#include "CommandPalette/CommandPaletteBackground.h"
#include "EditorDomain/EditorLanguageIdentifier.h"

#include <QFuture>
#include <QLocale>
#include <QStringList>
#include <QStringView>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>

namespace kestrova {

namespace {

// The last non-empty piece of the path between slashes; the whole path when there is none.
QString fileTitle(const QString& relativePath)
{
    // `end` is one past the last character that is not a slash. For "a//b.json/" it drops from 10
    // to 9, the slash before it is found at index 2, and the piece is the 6 units from index 3,
    // "b.json".
    qsizetype end = relativePath.size();
    while (end > 0 && relativePath.at(end - 1) == u'/') {
        --end;
    }
    // Empty or slashes only, so there is no piece to cut out. Returning here also keeps the search
    // below from starting at -1, which Qt reads as the last character.
    if (end == 0) {
        return relativePath;
    }
    // Without a slash lastIndexOf gives -1, and the same arithmetic then yields the text from 0 to
    // `end`.
    const qsizetype slash = relativePath.lastIndexOf(u'/', end - 1);
    return relativePath.mid(slash + 1, end - slash - 1);
}

QString fileImage(EditorLanguageIdentifier language)
{
    const QString raw = rawValue(language);
    if (raw == u"swift") {
        return QStringLiteral("swift");
    }
    if (raw == u"typescript" || raw == u"javascript" || raw == u"typescriptReact" || raw == u"javascriptReact") {
        return QStringLiteral("curlybraces");
    }
    if (raw == u"python") {
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    }
    if (raw == u"markdown") {
        return QStringLiteral("doc.richtext");
    }
    // Languages not named above, such as cpp, json or plaintext, share the plain document image.
    return QStringLiteral("doc.text");
}

QString symbolImage(WorkspaceSymbolKind kind)
{
    // No default label, so a compiler that checks enum switches can point out a kind added later.
    // The last three kinds break out to the fallback below the switch.
    switch (kind) {
    case WorkspaceSymbolKind::class_:
    case WorkspaceSymbolKind::struct_:
    case WorkspaceSymbolKind::interface:
    case WorkspaceSymbolKind::type:
        return QStringLiteral("shippingbox");
    case WorkspaceSymbolKind::enum_:
        return QStringLiteral("list.bullet.rectangle");
    case WorkspaceSymbolKind::protocol:
        return QStringLiteral("puzzlepiece.extension");
    case WorkspaceSymbolKind::function:
    case WorkspaceSymbolKind::method:
        return QStringLiteral("function");
    case WorkspaceSymbolKind::namespace_:
        return QStringLiteral("folder");
    case WorkspaceSymbolKind::variable:
    case WorkspaceSymbolKind::constant:
    case WorkspaceSymbolKind::unknown:
        break;
    }
    return QStringLiteral("number");
}

// The id is built from the relative path alone, so two workspaces that each hold README.md give
// two entries with the same id; the absolute path in the action tells them apart.
CommandPaletteItem fileItem(const WorkspaceIndexedFile& file)
{
    const QString language = rawValue(file.language);
    return CommandPaletteItem(CommandPaletteItemID(QStringLiteral("file:") + file.relativePath),
                              fileTitle(file.relativePath), file.relativePath, language, fileImage(file.language),
                              CommandPaletteItemKind::file, CommandPaletteAction::openFile(file.absolutePath),
                              {file.relativePath, language});
}

// The location text stops at the line, as in "lib/p.py:42"; the column is passed on in the open
// action.
CommandPaletteItem symbolItem(const WorkspaceIndexedSymbol& symbol)
{
    const QString kind = rawValue(symbol.kind);
    const WorkspaceSymbolLocation& location = symbol.location;
    return CommandPaletteItem(
        CommandPaletteItemID(QStringLiteral("symbol:") + symbol.id), symbol.name,
        location.relativePath + u':' + QString::number(location.line), kind, symbolImage(symbol.kind),
        CommandPaletteItemKind::symbol,
        CommandPaletteAction::openLocation(location.absolutePath, location.line, location.column),
        {symbol.name, kind, location.relativePath, rawValue(symbol.language)});
}

// Takes its arguments by value because a coroutine keeps its own copy of such parameters across a
// suspension, where a reference could dangle.
QCoro::Task<QList<CommandPaletteItem>> buildInBackground(WorkspaceIndexCollectionSnapshot snapshot,
                                                         CommandPaletteMode mode)
{
    // The snapshot moves on into the job's closure, which keeps it alive while makeItems reads it
    // by reference on the pool thread.
    QFuture<QList<CommandPaletteItem>> building =
        QtConcurrent::run(&commandPaletteWorkPool(), [snapshot = std::move(snapshot), mode] {
            return WorkspaceIndexCommandPaletteProvider::makeItems(snapshot, mode);
        });
    co_return co_await building;
}

} // namespace

WorkspaceIndexCommandPaletteProvider::WorkspaceIndexCommandPaletteProvider(SnapshotProvider snapshotProvider)
    : m_snapshotProvider(std::move(snapshotProvider))
{
}

// Each call hands out a copy of the captured snapshot, so repeated requests keep seeing the same
// index.
WorkspaceIndexCommandPaletteProvider::WorkspaceIndexCommandPaletteProvider(WorkspaceIndexCollectionSnapshot snapshot)
    : m_snapshotProvider([snapshot = std::move(snapshot)]() -> std::optional<WorkspaceIndexCollectionSnapshot> {
        return snapshot;
    })
{
}

// The wrapper stored here is callable even when the given function is empty; that case is caught
// inside the wrapper, not by the checks on m_snapshotProvider.
WorkspaceIndexCommandPaletteProvider::WorkspaceIndexCommandPaletteProvider(SingleSnapshotProvider snapshotProvider)
    : m_snapshotProvider(collectionSnapshot(std::move(snapshotProvider)))
{
}

// Naming SingleSnapshotProvider selects the constructor above, so a fixed snapshot takes the same
// route through collectionSnapshot.
WorkspaceIndexCommandPaletteProvider::WorkspaceIndexCommandPaletteProvider(WorkspaceIndexSnapshot snapshot)
    : WorkspaceIndexCommandPaletteProvider(SingleSnapshotProvider(
          [snapshot = std::move(snapshot)]() -> std::optional<WorkspaceIndexSnapshot> { return snapshot; }))
{
}

WorkspaceIndexCommandPaletteProvider::SnapshotProvider
WorkspaceIndexCommandPaletteProvider::collectionSnapshot(SingleSnapshotProvider snapshotProvider)
{
    return [snapshotProvider = std::move(snapshotProvider)]() -> std::optional<WorkspaceIndexCollectionSnapshot> {
        // Calling an empty std::function throws std::bad_function_call, so an empty one is
        // answered as no index.
        if (!snapshotProvider) {
            return std::nullopt;
        }
        std::optional<WorkspaceIndexSnapshot> snapshot = snapshotProvider();
        if (!snapshot) {
            return std::nullopt;
        }
        QHash<WorkspaceID, WorkspaceIndexSnapshot> snapshots;
        // The key is copied out before the snapshot is passed on as an rvalue, so it does not
        // refer into an object that may be moved from.
        const WorkspaceID id = snapshot->workspace.id;
        snapshots.insert(id, std::move(*snapshot));
        return WorkspaceIndexCollectionSnapshot(std::move(snapshots));
    };
}

QCoro::Task<QList<CommandPaletteItem>> WorkspaceIndexCommandPaletteProvider::items(CommandPaletteQuery query)
{
    // The snapshot is taken here, on the caller's thread, before anything suspends; the building task
    // holds only that value, so the provider may go away while it runs.
    std::optional<WorkspaceIndexCollectionSnapshot> snapshot =
        m_snapshotProvider ? m_snapshotProvider() : std::nullopt;
    // A task must be returned even with nothing to build. The lambda coroutine captures nothing,
    // which matters because its closure is gone once this statement ends.
    if (!snapshot) {
        return []() -> QCoro::Task<QList<CommandPaletteItem>> { co_return QList<CommandPaletteItem>{}; }();
    }
    // In mode commands the job still runs and comes back with an empty list.
    return buildInBackground(std::move(*snapshot), query.mode);
}

std::optional<QString> WorkspaceIndexCommandPaletteProvider::notice(const CommandPaletteQuery& query) const
{
    // Tested first, so mode commands does not call the snapshot function here.
    if (query.mode == CommandPaletteMode::commands || !m_snapshotProvider) {
        return std::nullopt;
    }
    // A fresh reading, separate from the one in items, so the two can describe different states of
    // an index that changes between the calls.
    const std::optional<WorkspaceIndexCollectionSnapshot> snapshot = m_snapshotProvider();
    return snapshot ? fileLimitNotice(*snapshot, query.mode) : std::nullopt;
}

std::optional<QString> WorkspaceIndexCommandPaletteProvider::fileLimitNotice(
    const WorkspaceIndexCollectionSnapshot& snapshot, CommandPaletteMode mode)
{
    // Repeated here because this static function can be called without going through notice.
    if (mode == CommandPaletteMode::commands) {
        return std::nullopt;
    }
    // A fixed locale keeps the digit grouping the same on every system: 4000 gives "4,000".
    const QLocale numbers(QLocale::English, QLocale::UnitedStates);
    QStringList cuts;
    for (const WorkspaceIndexSnapshot& workspace : snapshot.orderedSnapshots()) {
        if (workspace.reachedFileLimit) {
            // Both values go into one arg call, which replaces them in a single pass, so a display
            // name that itself holds "%1" is left as it is.
            cuts.append(QStringLiteral("index holds the first %1 files of %2")
                            .arg(numbers.toString(workspace.fileCount()), workspace.workspace.displayName));
        }
    }
    if (cuts.isEmpty()) {
        return std::nullopt;
    }
    return cuts.join(QStringLiteral(" · "));
}

QList<CommandPaletteItem> WorkspaceIndexCommandPaletteProvider::makeItems(
    const WorkspaceIndexCollectionSnapshot& snapshot, CommandPaletteMode mode)
{
    QList<CommandPaletteItem> items;
    switch (mode) {
    case CommandPaletteMode::files: {
        const QList<WorkspaceIndexedFile> files = snapshot.files();
        items.reserve(files.size());
        for (const WorkspaceIndexedFile& file : files) {
            items.append(fileItem(file));
        }
        break;
    }
    case CommandPaletteMode::symbols: {
        const QList<WorkspaceIndexedSymbol> symbols = snapshot.symbols();
        items.reserve(symbols.size());
        for (const WorkspaceIndexedSymbol& symbol : symbols) {
            items.append(symbolItem(symbol));
        }
        break;
    }
    // The index offers nothing in this mode, so the list stays empty.
    case CommandPaletteMode::commands:
        break;
    }
    return items;
}

} // namespace kestrova
