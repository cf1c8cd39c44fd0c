#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrova {

// Whether node code found in a project may run as this user: nothing it could load may be a file
// another local user could have put there. A file or folder passes when it belongs to this user or
// root and no one else may write to it (a link is judged by what it names). The walks below follow
// links, visit each folder once, and give up (not trusted) past two million entries.

// Why the program found in a project's node_modules (through its ".bin" entry) may not be run, or
// nothing when it may. Checked: the node_modules folder and the folders below it down to the program
// (followed through links), the program, everything under node_modules, the program's own package
// where it lies outside, every file a package.json there names as "main", "exports" or "imports"
// (and, for one that names nothing yet, whether someone else could make it), and every node_modules
// folder node would search from the program's package upwards to the root of the file system. A
// tree found trusted is walked again only when one of its entries changed.
std::optional<QString> untrustedLocalExecutable(const QString& nodeModules, const QString& executable);

// Why code node would find from `folder` upwards may not be trusted: the tree of every
// "node_modules" in `folder` and each folder above it. Nothing when all of them pass (or none exists).
std::optional<QString> untrustedNodeModulesFrom(const QByteArray& folder);

// Whether node runs `program` (a file found along the search path, followed through links): the first
// line of the file names node ("#!/usr/bin/env node", "#!/usr/bin/nodejs"), or the file is a script
// that lies in a node_modules tree (a shim that starts node on what lies beside it). A native program
// (clangd) is not run by node, wherever it lies.
bool runByNode(const QString& program);

// Why what node would load for `program`, a program found along the search path, may not be trusted;
// nothing when node does not run it (runByNode), or when all of it passes. Judged from the program's
// real place as untrustedLocalExecutable judges a project's server: the node_modules tree it lies in
// (or, for a script outside any, its own package) and every node_modules folder node would search
// from there upwards to the root of the file system, where one not made yet passes only when no one
// else could make it (the file itself and the folders above it are the search's own test).
std::optional<QString> untrustedNodeProgram(const QString& program);

// Writes the reason to the log once per process (resolution runs again at every start of a server).
void logPassedOverServer(const QString& reason);

} // namespace kestrova
