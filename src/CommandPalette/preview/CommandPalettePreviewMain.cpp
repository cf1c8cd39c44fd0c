// Shows the command palette open over a plain window, on sample commands, files and symbols (for
// looking at the palette views, and for screenshots).
//
//   command_palette_preview [--mode files|symbols|commands] [--query TEXT] [--dark|--light]
//                           [--screenshot FILE]
//
// With --screenshot the window is drawn once the entries are ranked, saved as a PNG and the program
// ends. Choosing an entry prints its action; Escape or a click beside the palette closes it, and
// Ctrl+P opens it again.

#include "CommandPalette/CommandPaletteOverlay.h"
#include "CommandPalette/CommandPaletteStore.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellTheme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QVBoxLayout>

#include <cstdio>

using namespace kestrova;

namespace {

// Builds a command entry. The entry's id carries a "command:" prefix, which keeps it apart from
// the file and symbol entries in the same list, while the action carries the bare id:
// "terminal.new" becomes the entry "command:terminal.new" that runs "terminal.new". The title goes
// into the action too. Without a detail the entry has none, as for the commands that show no key.
CommandPaletteItem command(const QString& id, const QString& title, const QString& symbol,
                           std::optional<QString> detail = std::nullopt)
{
    return CommandPaletteItem(CommandPaletteItemID(QStringLiteral("command:") + id), title, std::nullopt,
                              std::move(detail), symbol, CommandPaletteItemKind::command,
                              CommandPaletteAction::runCommand({CommandPaletteCommandID(id), title}));
}

// Builds a file entry from a path relative to the sample root. The path is shown and identifies
// the entry, but the action needs an absolute one, so a made-up root is put in front; no such file
// has to exist, because the sink here only prints.
CommandPaletteItem file(const QString& path, const QString& symbol, const QString& language)
{
    // Section -1 is what follows the last slash: "docs/ARCHITECTURE.md" gives "ARCHITECTURE.md". A
    // path without a slash is its own name.
    const QString name = path.section(u'/', -1);
    return CommandPaletteItem(CommandPaletteItemID(QStringLiteral("file:") + path), name, path, language, symbol,
                              CommandPaletteItemKind::file,
                              CommandPaletteAction::openFile(QStringLiteral("/home/me/kestrova/") + path));
}

// Builds a symbol entry. Path, line and name together make the id, so a name that occurs in two
// places gives two distinct entries:
// "symbol:src/CommandPalette/CommandPaletteStore.h:41:CommandPaletteStore". The shown location
// leaves out the made-up root that the action's path has.
CommandPaletteItem symbol(const QString& name, const QString& path, qint64 line, const QString& kind,
                          const QString& image)
{
    return CommandPaletteItem(CommandPaletteItemID(QStringLiteral("symbol:%1:%2:%3").arg(path).arg(line).arg(name)),
                              name, QStringLiteral("%1:%2").arg(path).arg(line), kind, image,
                              CommandPaletteItemKind::symbol,
                              CommandPaletteAction::openLocation(QStringLiteral("/home/me/kestrova/") + path, line, 1));
}

// Commands, files and symbols come in one list whatever the mode is, since the store picks the
// kind that fits the mode when it ranks. A new sample therefore needs only a line here, with the
// right helper for its kind.
QList<CommandPaletteItem> sampleItems()
{
    return {
        command(QStringLiteral("workspace.toggleSidebar"), QStringLiteral("Toggle Sidebar"), QStringLiteral("sidebar.left"),
                QStringLiteral("Ctrl+B")),
        command(QStringLiteral("terminal.new"), QStringLiteral("New Terminal"), QStringLiteral("terminal")),
        command(QStringLiteral("terminal.splitRight"), QStringLiteral("Split Terminal Right"),
                QStringLiteral("rectangle.split.2x1"), QStringLiteral("Ctrl+D")),
        command(QStringLiteral("terminal.splitDown"), QStringLiteral("Split Terminal Down"),
                QStringLiteral("rectangle.split.1x2"), QStringLiteral("Ctrl+Shift+D")),
        command(QStringLiteral("workspace.search"), QStringLiteral("Search in Workspace"), QStringLiteral("magnifyingglass"),
                QStringLiteral("Ctrl+Shift+F")),
        command(QStringLiteral("panel.bottom"), QStringLiteral("Toggle Bottom Panel"), QStringLiteral("dock.rectangle")),
        command(QStringLiteral("app.settings"), QStringLiteral("Open Settings"), QStringLiteral("gearshape"),
                QStringLiteral("Ctrl+,")),
        command(QStringLiteral("workspace.newTab"), QStringLiteral("New Workspace Tab"), QStringLiteral("plus")),
        command(QStringLiteral("workspace.closeTab"), QStringLiteral("Close Workspace Tab"), QStringLiteral("xmark")),
        file(QStringLiteral("src/CommandPalette/CommandPaletteStore.cpp"), QStringLiteral("doc.text"), QStringLiteral("C++")),
        file(QStringLiteral("src/CommandPalette/CommandPaletteView.cpp"), QStringLiteral("doc.text"), QStringLiteral("C++")),
        file(QStringLiteral("docs/ARCHITECTURE.md"), QStringLiteral("doc.richtext"), QStringLiteral("Markdown")),
        file(QStringLiteral("scripts/bench_report.py"), QStringLiteral("chevron.left.forwardslash.chevron.right"),
             QStringLiteral("Python")),
        file(QStringLiteral("web/app/index.ts"), QStringLiteral("curlybraces"), QStringLiteral("TypeScript")),
        symbol(QStringLiteral("CommandPaletteStore"), QStringLiteral("src/CommandPalette/CommandPaletteStore.h"), 41,
               QStringLiteral("class"), QStringLiteral("shippingbox")),
        symbol(QStringLiteral("activateSelected"), QStringLiteral("src/CommandPalette/CommandPaletteStore.cpp"), 212,
               QStringLiteral("function"), QStringLiteral("function")),
        symbol(QStringLiteral("CommandPaletteMode"), QStringLiteral("src/CommandPaletteDomain/CommandPaletteMode.h"), 10,
               QStringLiteral("enum"), QStringLiteral("list.bullet.rectangle")),
        symbol(QStringLiteral("kTypingPause"), QStringLiteral("src/CommandPalette/CommandPaletteStore.h"), 44,
               QStringLiteral("constant"), QStringLiteral("number")),
    };
}

// What the palette opens over: a plain window with some text on it.
class PreviewContent : public QWidget {
public:
    // The layout and both labels get this widget as their parent, which deletes them. The stretch
    // at the end takes the spare height, so the text stays at the top and leaves the lower part to
    // the painted shapes.
    PreviewContent()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(32, 32, 32, 32);
        auto* title = new QLabel(QStringLiteral("Kestrova"), this);
        QFont font = title->font();
        font.setPixelSize(28);
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        layout->addWidget(title);
        auto* text = new QLabel(QStringLiteral("The window's content. Press Ctrl+P for the palette."), this);
        layout->addWidget(text);
        layout->addStretch(1);
    }

protected:
    // Resolves the colours on each paint rather than once in the constructor, so a change of
    // colour scheme shows at the next repaint. The labels draw themselves and know nothing of the
    // theme, so their text colour is handed to them from here.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ShellTheme::canvas().resolve(this));
        const QColor text = ShellTheme::primaryText().resolve(this);
        for (QLabel* label : findChildren<QLabel*>()) {
            QPalette palette = label->palette();
            // Setting a palette makes the label ask for a repaint. Doing so only when the colour
            // differs ends that after one round; without the test, each paint could bring on the
            // next.
            if (palette.color(QPalette::WindowText) != text) {
                palette.setColor(QPalette::WindowText, text);
                label->setPalette(palette);
            }
        }
        // A few shapes, so the dimming behind the palette shows.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor colors[] = {QColor(0x0A84FF), QColor(0xFF9F0A), QColor(0x30D158), QColor(0xBF5AF2)};
        // The squares start at x = 32, 232, 432 and 632, and each is 180 wide, so the last one
        // ends at 812, inside the 860 that main gives the window. They hang from the bottom edge:
        // at a height of 560 they cover 420 to 520.
        for (int i = 0; i < 4; ++i) {
            painter.setBrush(colors[i]);
            painter.drawRoundedRect(QRectF(32 + i * 200, height() - 140, 180, 100), 10, 10);
        }
    }
};

} // namespace

// Parses the options, fills the store, builds the overlay on it and opens the palette; after that
// it either runs the event loop or saves a picture. Returns 2 for an unknown mode and 1 when the
// picture can't be written.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The command palette over a plain window, on sample entries."));
    parser.addHelpOption();
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("The palette mode: files, symbols or commands."),
                                  QStringLiteral("mode"), QStringLiteral("commands"));
    const QCommandLineOption query(QStringLiteral("query"), QStringLiteral("The text typed into the palette."),
                                   QStringLiteral("text"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save the window as a PNG and quit."),
                                        QStringLiteral("file"));
    const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("The dark colour scheme."));
    const QCommandLineOption light(QStringLiteral("light"), QStringLiteral("The light colour scheme."));
    parser.addOptions({mode, query, screenshot, dark, light});
    parser.process(app);

    // The default "commands" goes through the same conversion as a typed value. Past this test the
    // optional holds a mode, which the later dereferences rely on, the one in the shortcut's
    // handler included.
    const std::optional<CommandPaletteMode> paletteMode = commandPaletteModeFromRawValue(parser.value(mode));
    if (!paletteMode) {
        std::fprintf(stderr, "unknown mode %s: use files, symbols or commands\n", qPrintable(parser.value(mode)));
        return 2;
    }

    const CommandPaletteActionSink sink{[](CommandPaletteAction action) -> QCoro::Task<void> {
        std::printf("%s\n", action.toJson().toJsonText().constData());
        // Output to a pipe or a file is buffered in blocks, so without the flush a reader would
        // see the chosen action only much later.
        std::fflush(stdout);
        co_return;
    }};
    // Declared before the overlay, which keeps a pointer to it: locals are destroyed in reverse
    // order, so the overlay goes first.
    CommandPaletteStore store;
    store.configure({std::make_shared<StaticCommandPaletteItemProvider>(sampleItems())}, sink);

    CommandPaletteOverlay overlay(&store, [] { return new PreviewContent; });
    overlay.setWindowTitle(QStringLiteral("Kestrova command palette preview"));
    // Dark wins when both options are given. With neither, no preference is set on the overlay.
    if (parser.isSet(dark)) {
        ShellEnvironment::setPreferredColorScheme(&overlay, ShellColorScheme::dark);
    } else if (parser.isSet(light)) {
        ShellEnvironment::setPreferredColorScheme(&overlay, ShellColorScheme::light);
    }
    // The handler refers to the local store, which is still there for as long as the event loop
    // below runs. It opens the palette in the mode from the command line.
    auto* open = new QShortcut(QKeySequence(QStringLiteral("Ctrl+P")), &overlay);
    QObject::connect(open, &QShortcut::activated, &overlay, [&store, paletteMode] { store.present(*paletteMode); });
    overlay.resize(860, 560);
    overlay.show();
    store.present(*paletteMode);
    // Typed into the open palette, as a user would do it. The load that present began hasn't been
    // answered yet, and typing at that point makes the store load again with the new text.
    if (parser.isSet(query)) {
        store.setQuery(parser.value(query));
    }

    if (!parser.isSet(screenshot)) {
        return app.exec();
    }
    const QString path = parser.value(screenshot);
    // Let the entries load and rank, and the palette finish fading in.
    QElapsedTimer settle;
    settle.start();
    // Waits for two things at once: 800 ms for the fade, and the store having neither a refresh
    // nor a ranking under way. The event loop isn't running here, so the events are processed by
    // hand; each call returns once nothing is pending, or after about 50 ms.
    while (settle.elapsed() < 800 || store.isRefreshing() || store.isRanking()) {
        app.processEvents(QEventLoop::AllEvents, 50);
        // Gives up after 10 seconds so that a scripted run can't hang. This isn't treated as an
        // error: the picture is taken of whatever is shown by then.
        if (settle.elapsed() > 10000) {
            break;
        }
    }
    // The format is named, so the file is a PNG whatever its suffix.
    if (!overlay.grab().save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
