#pragma once

#include "LSPDomain/LanguageServerRegistry.h"
#include "LSPInfrastructure/LSPProcessConfiguration.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrova {

// What command resolution consults besides the file system: the search path and the Xcode tool
// finder. `current()` reads this process's PATH; tests substitute both.
struct LanguageServerSearchEnvironment {
    // The PATH value; absent means "no PATH", which searches kDefaultSearchPath.
    std::optional<QString> path;
    QString toolFinder = QStringLiteral("/usr/bin/xcrun");

    static LanguageServerSearchEnvironment current();
};

namespace languageservercommand {

inline const QString kDefaultSearchPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin");
inline const QString kFallbackLauncher = QStringLiteral("/usr/bin/env");
inline constexpr int kUpwardWalkFolders = 8;
// How long the tool finder may run before it is killed and counts as having found nothing.
inline constexpr int kToolFinderTimeoutMilliseconds = 10'000;

} // namespace languageservercommand

// Turns a server descriptor and a workspace root into how the server is started: a project-local
// "node_modules/.bin" executable (serverBinDirectory only; passed over, saying why in
// `passedOverLocalServer`, unless `untrustedLocalExecutable` finds nothing against it), then the search path, then (for
// "sourcekit-lsp") the Xcode tool finder, then "npx --yes --package=<package> -- <command> <arguments>" for npm servers, and finally
// "/usr/bin/env <command>". Never fails: whether the server exists shows only when it is started.
// The root is used as given. Runs its blocking file tests on the shared thread pool, except for a
// server found along the search path alone (no project walk, no tool finder), resolved at once.
QCoro::Task<LSPProcessConfiguration> resolveProcessConfiguration(LanguageServerDescriptor descriptor,
                                                                 QUrl workspaceRoot);
// What "npx" is given to run an npm server's command.
QStringList npxArguments(const LanguageServerDescriptor& descriptor);
// The same work done on the calling thread, against the given environment.
LSPProcessConfiguration resolveProcessConfigurationNow(const LanguageServerDescriptor& descriptor,
                                                       const QUrl& workspaceRoot,
                                                       const LanguageServerSearchEnvironment& environment);

// The descriptor's options as JSON strings, plus {"tsserver": {"path": …}} for the "typescript"
// server when a "node_modules/typescript/lib/tsserver.js" lies in the root or one of its ancestors
// and its path is UTF-8 (JSON text names no other bytes). An empty map is absent.
std::optional<LSPJSONObject> makeInitializationOptions(const LanguageServerDescriptor& descriptor,
                                                       const QUrl& workspaceRoot);
std::optional<QUrl> findTypeScriptServer(const QUrl& workspaceRoot);
// The first executable regular file named `command` in the search path's non-empty segments; for
// "sourcekit-lsp" then what the tool finder reports.
std::optional<QString> findExecutable(const QString& command, const LanguageServerSearchEnvironment& environment);
std::optional<QString> findExecutable(const QString& command);
std::optional<QString> findSourceKitWithXcrun(const QString& toolFinder = QStringLiteral("/usr/bin/xcrun"));

// Why a program found in a project's node_modules (through its ".bin" entry) may not be run, or
// nothing when it may: the node_modules folder, the folders below it down to the program (followed
// through links), the program, and everything it could load (every file and folder under
// node_modules, links followed, and the program's own package where it lies outside) must belong to
// this user or root and be writable by no one else. A tree's walk is remembered until its top
// folder changes.
std::optional<QString> untrustedLocalExecutable(const QString& nodeModules, const QString& executable);

// An executable regular file (directories, even searchable ones, are not).
bool isExecutableFile(const QString& path);

} // namespace kestrova
