// The command palette's providers and what each of its actions and commands does.

#include "Kestrova/KestrovaStore.h"

#include "CommandPaletteWorkspaceIndexing/WorkspaceIndexCommandPaletteProvider.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Kestrova/KestrovaStoreSupport.h"
#include "TerminalDomain/FileURL.h"

namespace kestrova {


namespace {

// The parameters are taken by value because a coroutine keeps its own copies across suspension,
// whereas references could dangle once the caller returns. With the bus already gone, the action
// is dropped quietly.
QCoro::Task<void> dispatchPaletteAction(std::weak_ptr<KestrovaCommandBus> weakBus, CommandPaletteAction action)
{
    const std::shared_ptr<KestrovaCommandBus> bus = weakBus.lock();
    if (!bus) {
        co_return;
    }
    // `bus` and `command` are locals of the coroutine, so both stay alive until the awaited
    // dispatch has finished. Its result is not used.
    const KestrovaCommand command = KestrovaCommand::commandPaletteAction(std::move(action));
    QCoro::Task<AppCommandDispatchResult> dispatching = bus->dispatch(command);
    co_await std::move(dispatching);
}

CommandPaletteItem paletteCommandItem(const QString& id, const QString& title, const QString& subtitle,
                                      const QString& detail, const QString& systemImage, const QStringList& keywords,
                                      std::optional<QString> payload = std::nullopt)
{
    // The item id carries a "command:" prefix but the command id inside the action does not:
    // "command:kestrova.theme.dark" runs "kestrova.theme.dark". runPaletteCommand compares the
    // bare form.
    return CommandPaletteItem(
        CommandPaletteItemID(QStringLiteral("command:") + id), title, subtitle, detail, systemImage,
        CommandPaletteItemKind::command,
        CommandPaletteAction::runCommand(CommandPaletteCommandInvocation(CommandPaletteCommandID(id), title, payload)),
        keywords);
}

// Shared by editorThemePaletteItem, which builds ids with it, and runPaletteCommand, which strips
// it again. Both must use the same text for a mode to survive the round trip.
const QString kEditorThemeCommandPrefix = QStringLiteral("kestrova.editorTheme.");

} // namespace

void KestrovaStore::installCommandPaletteProviders(const std::shared_ptr<KestrovaCommandBus>& commandBus)
{
    CommandPaletteItemProviders providers;
    // The provider gets a function instead of a snapshot, so each call reads the indexing state as
    // it is then. The guarded pointer turns a destroyed store into "no snapshot" instead of a
    // dangling access.
    providers.append(std::make_shared<WorkspaceIndexCommandPaletteProvider>(
        WorkspaceIndexCommandPaletteProvider::SnapshotProvider(
            [store = QPointer<KestrovaStore>(this)]() -> std::optional<WorkspaceIndexCollectionSnapshot> {
                if (!store) {
                    return std::nullopt;
                }
                return store->indexingState().snapshot;
            })));
    providers.append(std::make_shared<StaticCommandPaletteItemProvider>(
        StaticCommandPaletteItemProvider::ItemsFunction([] { return staticPaletteItems(); })));
    m_commandPaletteStore->configure(std::move(providers), paletteActionSink(commandBus));
}

CommandPaletteActionSink KestrovaStore::paletteActionSink(const std::shared_ptr<KestrovaCommandBus>& commandBus)
{
    // Held weakly: the palette belongs to the window, and so does the bus.
    return CommandPaletteActionSink{[bus = std::weak_ptr<KestrovaCommandBus>(commandBus)](CommandPaletteAction action) {
        return dispatchPaletteAction(bus, std::move(action));
    }};
}

// Each id here needs a matching branch in runPaletteCommand, because an id without one is ignored
// there and the entry would do nothing when chosen.
QList<CommandPaletteItem> KestrovaStore::staticPaletteItems()
{
    const QString subtitle = QStringLiteral("Kestrova");
    const QString detail = QStringLiteral("Command");
    const auto item = [&](const char* id, const char* title, const char* image, QStringList keywords) {
        return paletteCommandItem(QString::fromUtf8(id), QString::fromUtf8(title), subtitle, detail,
                                  QString::fromUtf8(image), keywords);
    };
    QList<CommandPaletteItem> items{
        item("kestrova.theme.system", "Theme: System", "circle.lefthalf.filled", {"theme", "system"}),
        item("kestrova.theme.dark", "Theme: Dark", "moon", {"theme", "dark"}),
        item("kestrova.theme.light", "Theme: Light", "sun.max", {"theme", "light"}),
        item("kestrova.editor.splitRight", "Split Editor Right", "rectangle.split.2x1", {"editor", "split"}),
        item("kestrova.editor.splitDown", "Split Editor Down", "rectangle.split.1x2", {"editor", "split"}),
        item("kestrova.navigation.back", "Navigate Back", "chevron.left", {"back", "history"}),
        item("kestrova.navigation.forward", "Navigate Forward", "chevron.right", {"forward", "history"}),
    };
    items.append(editorThemePaletteItems());
    return items;
}

QList<CommandPaletteItem> KestrovaStore::editorThemePaletteItems()
{
    QList<CommandPaletteItem> items;
    for (const EditorThemeMode mode : allEditorThemeModes()) {
        items.append(editorThemePaletteItem(mode));
    }
    return items;
}

// The mode's raw value ends the command id and is also the payload. A raw value of "x" gives the
// id "kestrova.editorTheme.x", from which runPaletteCommand recovers the mode without reading the
// payload.
CommandPaletteItem KestrovaStore::editorThemePaletteItem(EditorThemeMode mode)
{
    const QString raw = rawValue(mode);
    QString subtitle;
    switch (paletteKind(mode)) {
    case EditorThemePaletteKind::adaptive:
        subtitle = QStringLiteral("Editor Appearance");
        break;
    case EditorThemePaletteKind::dark:
        subtitle = QStringLiteral("Editor Dark");
        break;
    case EditorThemePaletteKind::light:
        subtitle = QStringLiteral("Editor Light");
        break;
    }
    return paletteCommandItem(kEditorThemeCommandPrefix + raw, QStringLiteral("Editor Theme: ") + displayName(mode),
                              subtitle, QStringLiteral("Editor"), symbolName(mode), searchKeywords(mode), raw);
}

void KestrovaStore::handleCommandPaletteAction(const CommandPaletteAction& action)
{
    // The file takes the keys unless they moved after the choice was made.
    const std::optional<KestrovaKeysMoment> chosenAt = std::exchange(m_paletteChoiceMadeAt, std::nullopt);
    std::visit(Overloaded{
                   [&](const CommandPaletteAction::OpenFile& open) {
                       openWorkspacePath(localfilepath::fileURL(open.path), chosenAt);
                   },
                   [&](const CommandPaletteAction::OpenLocation& location) {
                       const qint64 line = std::max<qint64>(location.line, 1);
                       const qint64 column = std::max<qint64>(location.column, 1);
                       const QUrl url = localfilepath::fileURL(location.path);
                       const QString detail = QStringLiteral("path=%1 line=%2 column=%3")
                                                  .arg(fileurl::standardized(url).path())
                                                  .arg(line)
                                                  .arg(column);
                       measureOperation(QStringLiteral("workspace.openLocation"), detail, [&] {
                           showInEditorArea(
                               [&](EditorWorkbenchStore& workbench) {
                                   // Start and end are the same point, so the range marks a
                                   // position and spans no text.
                                   workbench.openDocument(url, EditorRange(line, column, line, column), true);
                               },
                               chosenAt);
                       });
                   },
                   [&](const CommandPaletteAction::RunCommand& run) { runPaletteCommand(run.invocation.id.rawValue); },
               },
               action.value);
}

void KestrovaStore::paletteEntryChosen(const CommandPaletteAction& action)
{
    // Made now, unless it waited for its entries since its Return.
    if (!m_paletteChoiceMadeAt || !m_commandPaletteStore->lastChoiceWaited()) {
        m_paletteChoiceMadeAt = KestrovaKeysMoment::now();
    }
    std::optional<QUrl> url;
    if (const auto* open = std::get_if<CommandPaletteAction::OpenFile>(&action.value)) {
        url = localfilepath::fileURL(open->path);
    } else if (const auto* location = std::get_if<CommandPaletteAction::OpenLocation>(&action.value)) {
        url = localfilepath::fileURL(location->path);
    }
    // Commands leave `url` unset, and directories open no document, so neither announces awaited
    // editor keys nor starts a language server. The moment stored above stays in place for them.
    if (!url || isDirectoryURL(*url)) {
        return;
    }
    // Emitted whether or not a workbench exists yet, while the early server start below needs an
    // active one.
    emit editorKeysAwaited(*url);
    // The server's start-up overlaps the palette's closing, the editor's building and the file's
    // read, none of which it needs.
    if (EditorWorkbenchStore* workbench = activeEditorWorkbench()) {
        workbench->prestartLanguageServer(*url);
    }
}

// Maps a bare command id to its action. Ids are matched exactly except for editor themes, which
// share a prefix, and an unknown id changes nothing.
void KestrovaStore::runPaletteCommand(const QString& id)
{
    if (id == QLatin1String("kestrova.theme.system")) {
        setThemeMode(ShellThemeMode::system);
    } else if (id == QLatin1String("kestrova.theme.light")) {
        setThemeMode(ShellThemeMode::light);
    } else if (id == QLatin1String("kestrova.theme.dark")) {
        setThemeMode(ShellThemeMode::dark);
    } else if (id == QLatin1String("kestrova.editor.splitRight")) {
        splitEditorRight();
    } else if (id == QLatin1String("kestrova.editor.splitDown")) {
        splitEditorDown();
    } else if (id == QLatin1String("kestrova.navigation.back")) {
        navigate(NavigationHistoryCommand::goBack());
    } else if (id == QLatin1String("kestrova.navigation.forward")) {
        navigate(NavigationHistoryCommand::goForward());
    } else if (id.startsWith(kEditorThemeCommandPrefix)) {
        // The text after the prefix is the raw value written by editorThemePaletteItem. If it does
        // not decode to a mode, the current editor theme stays.
        if (const std::optional<EditorThemeMode> mode = decodeEditorThemeMode(id.mid(kEditorThemeCommandPrefix.size()))) {
            setEditorThemeMode(*mode);
        }
    }
}

} // namespace kestrova
