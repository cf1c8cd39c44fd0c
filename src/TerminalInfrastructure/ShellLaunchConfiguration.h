#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace kestrova {

// How a pane's shell is started: the program, the arguments after argument zero, argument zero
// itself, and the complete environment ("KEY=value" as the bytes the shell gets, sorted by key).
struct ShellLaunchConfiguration {
    QString executable;
    QStringList arguments;
    QString execName;
    QByteArrayList environment;

    friend bool operator==(const ShellLaunchConfiguration&, const ShellLaunchConfiguration&) = default;
};

} // namespace kestrova
