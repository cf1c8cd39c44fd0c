#pragma once

#include <QByteArrayList>
#include <QByteArray>

namespace kestrova {

// How a pane's shell is started: the program, the arguments after argument zero, argument zero
// itself, and the complete environment ("KEY=value", sorted by key). All of it is the bytes the
// shell gets: a path need not be UTF-8.
struct ShellLaunchConfiguration {
    QByteArray executable;
    QByteArrayList arguments;
    QByteArray execName;
    QByteArrayList environment;

    friend bool operator==(const ShellLaunchConfiguration&, const ShellLaunchConfiguration&) = default;
};

} // namespace kestrova
