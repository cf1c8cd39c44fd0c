// Shows one pane terminal running the user's shell with the pane's settings and integration, in a
// window of its own, for looking at the view (and for screenshots under Xvfb).
//
//   terminal_view_demo [--light] [--size WIDTHxHEIGHT] [--shell PATH] [--cwd PATH]

#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalViewInputMonitor.h"
#include "Terminal/TerminalViewSettings.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "TerminalInfrastructure/ShellEnvironment.h"
#include "TerminalInfrastructure/ShellIntegration.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QVBoxLayout>

using namespace kestrova;

// Builds, configures and shows the view before the shell starts, so the first output already meets
// the right colours and size.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption lightOption(QStringLiteral("light"), QStringLiteral("Use the light profile."));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"),
                                        QStringLiteral("1000x600"));
    const QCommandLineOption shellOption(QStringLiteral("shell"), QStringLiteral("Shell to run."), QStringLiteral("path"));
    const QCommandLineOption cwdOption(QStringLiteral("cwd"), QStringLiteral("Working directory."), QStringLiteral("path"),
                                       QDir::homePath());
    parser.addOptions({lightOption, sizeOption, shellOption, cwdOption});
    // Ends the program itself on --help or an unknown option, so nothing below runs in those
    // cases.
    parser.process(app);

    const bool light = parser.isSet(lightOption);
    TerminalColorProfile colorProfile = light ? TerminalColorProfile::light() : TerminalColorProfile::dark();
    // Empty until a profile has been applied, so the first one is not taken for a repeat and
    // skipped.
    std::optional<TerminalColorProfile> appliedColorProfile;

    // The pane's surface: the profile's translucent background over a window colour.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kestrova terminal view"));
    const TerminalProfileColor& background = colorProfile.backgroundColor;
    const QColor base = light ? QColor(236, 238, 242) : QColor(30, 31, 36);
    const double alpha = background.alpha;
    // Mixes each channel by alpha: a base of 30 under a channel of 200 at alpha 0.5 gives 15 + 100
    // = 115. The view's own background is transparent, so this mix is what shows behind the text.
    const QColor surface(static_cast<int>(base.red() * (1 - alpha) + background.red * alpha),
                         static_cast<int>(base.green() * (1 - alpha) + background.green * alpha),
                         static_cast<int>(base.blue() * (1 - alpha) + background.blue * alpha));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, surface);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(6, 6, 6, 6);
    // Adding it to the layout makes the window its parent, and the window deletes it.
    auto* view = new TavikPaneTerminalView;
    layout->addWidget(view);
    TerminalViewSettings::configureTerminalView(*view, colorProfile, appliedColorProfile);
    TerminalViewInputMonitor::install(*view);

    // "1000x600" gives 1000 and 600. value() answers an empty text for a part that is not there,
    // which reads as 0 instead of running past the list.
    const QStringList size = parser.value(sizeOption).split(QLatin1Char('x'));
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.show();
    view->setFocus();

    const ShellEnvironment::Variables environment = ShellEnvironment::applicationVariables();
    // A path given by the user is turned into the bytes the file system uses; without one the
    // environment decides the shell.
    const QByteArray shell = parser.isSet(shellOption) ? QFile::encodeName(parser.value(shellOption))
                                                       : ShellEnvironment::shellPath(environment);
    const QByteArrayList entries = ShellEnvironment::paneEntries(environment, colorProfile, {});
    // Takes the shell and its environment entries and answers the program, arguments, environment
    // and process name that startProcess() needs.
    const ShellLaunchConfiguration launch = ShellIntegration::launchConfiguration(
        shell, entries, LocalFilePath::home().fileURL(),
        QStringLiteral("demo-pane"));
    view->startProcess(launch.executable, launch.arguments, launch.environment, launch.execName,
                       QFile::encodeName(parser.value(cwdOption)));
    // Leaving the shell ends the event loop, and with it the demo.
    QObject::connect(view, &TerminalEmulatorView::processTerminated, &app, &QApplication::quit);
    return app.exec();
}
