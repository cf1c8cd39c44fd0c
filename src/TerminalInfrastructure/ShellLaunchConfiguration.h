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
    // Why the shell started is not the one the user named (empty when it is), for the pane to show.
    QByteArray notice;

    friend bool operator==(const ShellLaunchConfiguration&, const ShellLaunchConfiguration&) = default;
};

} // namespace kestrova
