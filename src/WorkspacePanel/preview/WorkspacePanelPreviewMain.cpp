// Shows the workspace panel on sample data in a window of its own, for looking at the panel views
// (and for screenshots under Xvfb).
//
//   workspace_panel_preview [--tab files|search|sourceControl] [--leading] [--dark|--light]
//                           [--screenshot FILE]
//
// With --screenshot the window is drawn once, saved as a PNG and the program ends.

#include "WorkspacePanel/WorkspacePanelPreview.h"

#include "Shell/ShellColorScheme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

using namespace kestrova;

// Returns 2 for an unknown tab name, 1 when the screenshot cannot be written, and otherwise 0
// after a screenshot or the event loop's own result.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The workspace panel on sample data."));
    parser.addHelpOption();
    const QCommandLineOption tab(QStringLiteral("tab"), QStringLiteral("The tab shown first: files, search or sourceControl."),
                                 QStringLiteral("tab"), QStringLiteral("files"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save the window as a PNG and quit."),
                                        QStringLiteral("file"));
    const QCommandLineOption leading(QStringLiteral("leading"), QStringLiteral("The tab bar left of the panel."));
    const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("The dark colour scheme."));
    const QCommandLineOption light(QStringLiteral("light"), QStringLiteral("The light colour scheme."));
    parser.addOptions({tab, screenshot, leading, dark, light});
    // process() ends the program itself for --help and for options it does not know, so the code
    // below sees only options that parsed.
    parser.process(app);

    WorkspacePanelPreview::Panel panel = WorkspacePanelPreview::Panel::files;
    const QString tabName = parser.value(tab);
    if (tabName == QStringLiteral("search")) {
        panel = WorkspacePanelPreview::Panel::search;
    } else if (tabName == QStringLiteral("sourceControl") || tabName == QStringLiteral("git")) {
        // "git" is accepted as a second spelling of sourceControl, though neither the help text
        // nor the error message lists it.
        panel = WorkspacePanelPreview::Panel::git;
    } else if (tabName != QStringLiteral("files")) {
        // This returns before the preview window is built, so a mistyped tab shows no window.
        std::fprintf(stderr, "unknown tab %s: use files, search or sourceControl\n", qPrintable(tabName));
        return 2;
    }

    WorkspacePanelPreview preview(parser.isSet(leading) ? WorkspacePanelTabBarPlacement::leading
                                                        : WorkspacePanelTabBarPlacement::trailing);
    preview.setWindowTitle(QStringLiteral("Kestrova workspace panel preview"));
    // Dark wins when both options are given. With neither, no preferred scheme is set on the
    // preview.
    if (parser.isSet(dark)) {
        ShellEnvironment::setPreferredColorScheme(&preview, ShellColorScheme::dark);
    } else if (parser.isSet(light)) {
        ShellEnvironment::setPreferredColorScheme(&preview, ShellColorScheme::light);
    }
    preview.selectPanel(panel);
    // The window opens as narrow as its own minimum allows, with a fixed height of 640.
    preview.resize(preview.minimumSize().width(), 640);
    preview.show();

    if (!parser.isSet(screenshot)) {
        return app.exec();
    }
    const QString file = parser.value(screenshot);
    // Let the window come up and lay out before it is drawn.
    QElapsedTimer settle;
    // The event loop is turned by hand for 400 milliseconds, since exec() would not come back to
    // take the picture. Each pass handles pending events for at most about 50 milliseconds, so the
    // clock is checked often.
    settle.start();
    while (settle.elapsed() < 400) {
        app.processEvents(QEventLoop::AllEvents, 50);
    }
    // grab() renders the widget into a pixmap rather than copying the screen, so windows lying on
    // top do not matter. The format is named, so the file's extension has no say in it.
    if (!preview.grab().save(file, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
