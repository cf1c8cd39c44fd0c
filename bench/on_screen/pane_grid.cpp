// pane_grid: the terminal panes' data path alone, for bench/on_screen/pane_flood (PANE_FLOOD_GRID):
// one window of 16 terminal views in a 4 x 4 grid, each running $SHELL, the top-left one with the keys.
// The top-left shell gets PANE_FLOOD_ROLE=quiet in its environment, the others PANE_FLOOD_ROLE=flood.
#include "TerminalEmulatorView/TerminalEmulatorView.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QProcessEnvironment>
#include <QTimer>

#include <vector>

using namespace kestrova;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("pane_grid"));
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    std::vector<TerminalEmulatorView*> views;
    for (int index = 0; index < 16; ++index) {
        auto* view = new TerminalEmulatorView;
        grid->addWidget(view, index / 4, index % 4);
        views.push_back(view);
    }
    window.resize(1400, 900);
    window.show();
    QTimer::singleShot(300, &window, [&views] {
        const QByteArray shell = qEnvironmentVariableIsSet("SHELL") ? qgetenv("SHELL") : QByteArrayLiteral("/bin/bash");
        QByteArrayList environment;
        for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
            if (!entry.startsWith(QLatin1String("PANE_FLOOD_ROLE="))) {
                environment << entry.toUtf8();
            }
        }
        environment << QByteArrayLiteral("TERM=xterm-256color");
        for (std::size_t index = 0; index < views.size(); ++index) {
            QByteArrayList own = environment;
            own << (index == 0 ? QByteArrayLiteral("PANE_FLOOD_ROLE=quiet") : QByteArrayLiteral("PANE_FLOOD_ROLE=flood"));
            views[index]->startProcess(shell, {}, own, shell, QDir::homePath().toUtf8());
        }
        views[0]->setFocus();
    });
    return app.exec();
}
