// Shows the bottom terminal panel harness in a window of its own, for looking at the panel (and
// for screenshots under Xvfb).
//
//   kestrova-terminal-preview [--dark]

#include "Terminal/TerminalPreview.h"

#include "Shell/ShellColorScheme.h"

#include <QApplication>

using namespace kestrova;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TerminalPreview preview;
    preview.setWindowTitle(QStringLiteral("Kestrova terminal preview"));
    if (app.arguments().contains(QStringLiteral("--dark"))) {
        ShellEnvironment::setPreferredColorScheme(&preview, ShellColorScheme::dark);
    } else if (app.arguments().contains(QStringLiteral("--light"))) {
        ShellEnvironment::setPreferredColorScheme(&preview, ShellColorScheme::light);
    }
    preview.show();
    return app.exec();
}
