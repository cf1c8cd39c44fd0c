#pragma once

#include "LSPDomain/LanguageServerRegistry.h"
#include "LSPInfrastructure/LSPProcessConfiguration.h"
#include "LSPInfrastructure/NodeLoadTrust.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrova {

namespace languageservercommand {

inline const QString kFallbackLauncher = QStringLiteral("/usr/bin/env");
inline constexpr int kUpwardWalkFolders = 8;
// How long the tool finder may run before it is killed and counts as having found nothing.
inline constexpr int kToolFinderTimeoutMilliseconds = 10'000;

} // namespace languageservercommand

// What command resolution consults besides the file system: the search path, the Xcode tool finder
// and where the application keeps the folder npm fetches servers from. `current()` reads this
// process's PATH, XDG_CACHE_HOME and HOME; tests substitute them.
struct LanguageServerSearchEnvironment {
    // The PATH value; absent means "no PATH": only the standard folders are searched.
    std::optional<QString> path;
    QString toolFinder = QStringLiteral("/usr/bin/xcrun");
    // The user's cache folder ($XDG_CACHE_HOME, else ~/.cache); empty when there is none.
    QByteArray cacheFolder;
    // The folders the server's search path starts with (serverprocess::kStandardFolders): searched
    // too, after `path`, and put before it on the PATH the server gets.
    QString standardFolders = QString::fromLatin1(serverprocess::kStandardFolders);

    static LanguageServerSearchEnvironment current();
};

// Turns a server descriptor and a workspace root into how the server is started: this is where the
// program, its working folder and the trust decision for a project's process are made. The order: a
// project-local "node_modules/.bin" executable (serverBinDirectory only; passed over, saying why in
// `passedOverLocalServer`, unless `untrustedLocalExecutable` finds nothing against it), then the
// search path (a program there that another user could have put there is passed over the same way,
// and when it is the only one, the server is refused), then (for "sourcekit-lsp") the Xcode tool finder, then "npx --yes
// --package=<package> -- <command> <arguments>" for npm servers, and finally "/usr/bin/env
// <command>". npx runs in the application's own fetch folder (`serverFetchFolder`), never in the
// project: npm takes the folder it runs in for the project whose node_modules, ".bin" folders and
// ".npmrc" it uses. The environment every server gets is StdioLSPTransport::serverEnvironment, over
// the search path judged here (`searchPath`, StdioLSPTransport::serverSearchPath): the programs are
// looked for in the same folders, so "/usr/bin/env" only ever meets one this search found nothing
// of, or passed over (and a server passed over is refused, or fetched with an npx that was not).
// Never fails: whether the server exists shows only when it is started, and a server that must not
// run carries `refusal`, which its start reports. The root is used as given. Runs on the shared
// thread pool: its file tests and the judgment of every folder of the search path block.
QCoro::Task<LSPProcessConfiguration> resolveProcessConfiguration(LanguageServerDescriptor descriptor,
                                                                 QUrl workspaceRoot);
// What "npx" is given to run an npm server's command.
QStringList npxArguments(const LanguageServerDescriptor& descriptor);
// The package as npx is asked to fetch it: "<package>@<version>" at the version the application was
// tested with (resources/language-servers/package.json), or the bare name for a package not pinned.
QString pinnedNpmPackage(const QString& package);
// The same work done on the calling thread, against the given environment.
LSPProcessConfiguration resolveProcessConfigurationNow(const LanguageServerDescriptor& descriptor,
                                                       const QUrl& workspaceRoot,
                                                       const LanguageServerSearchEnvironment& environment);

// The descriptor's options as JSON strings, plus {"tsserver": {"path": …}} for the "typescript"
// server when a "node_modules/typescript/lib/tsserver.js" lies in the root or one of its ancestors
// that no one else could have written and the server takes (refusedByTypeScriptServer), and its path
// is UTF-8 (JSON text names no other bytes). An empty map is absent.
std::optional<LSPJSONObject> makeInitializationOptions(const LanguageServerDescriptor& descriptor,
                                                       const QUrl& workspaceRoot);
std::optional<QUrl> findTypeScriptServer(const QUrl& workspaceRoot);
// Why the TypeScript server would not take `script` as the TypeScript it is told (and would search the
// project's folders and those above for one of its own instead), or nothing when it takes it: judged
// as the server judges it, a regular file named "tsserver.js" (a link in its place followed) with a
// package.json two folders up that is JSON and gives a version.
std::optional<QString> refusedByTypeScriptServer(const QString& script);
// The first executable regular file named `command` in the absolute folders of the search path and
// then of the standard folders (every folder of the PATH a server gets: what "/usr/bin/env" could
// start, this finds and judges first); for "sourcekit-lsp" then what the tool finder reports.
// A program in a folder another user could have put it in (or could change it in) is passed over, as
// untrustedPathBecause says, and so is a program node runs when what node would load for it from its
// real place could be another user's (untrustedNodeProgram); why the first one was goes to
// `passedOver` when given.
std::optional<QString> findExecutable(const QString& command, const LanguageServerSearchEnvironment& environment,
                                      QString* passedOver);
std::optional<QString> findExecutable(const QString& command, const LanguageServerSearchEnvironment& environment);
std::optional<QString> findExecutable(const QString& command);
// The tool finder runs like a server: in its own process group, with the servers' environment and
// `searchPath` for PATH (serverSearchPath's answer; absent: judged from this process's PATH), ended
// with everything it started at its limit (kToolFinderTimeoutMilliseconds) and at its exit.
std::optional<QString> findSourceKitWithXcrun(const QString& toolFinder = QStringLiteral("/usr/bin/xcrun"),
                                              const std::optional<QString>& searchPath = std::nullopt);

// The folder npx runs in: "kestrova/language-servers" in the cache folder, private to this user
// (mode 0700, made when missing) and holding a package.json of its own, so that npm takes it for the
// project and looks no further up. Refused, saying why, when it cannot be had safely or when a
// node_modules folder above it (which npm puts on the server's search path, and node searches)
// holds anything another user could have written.
struct ServerFetchFolder {
    QString path;
    QString problem; // empty when `path` may be used
};
ServerFetchFolder serverFetchFolder(const QByteArray& cacheFolder);

// An executable regular file (directories, even searchable ones, are not).
bool isExecutableFile(const QString& path);

} // namespace kestrova
