#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "FileSystemInfrastructure/PrivateFolder.h"
#include "LSPInfrastructure/NodeManifestReading.h"
#include "LSPInfrastructure/NpmServerPins.h"
#include "ProcessInfrastructure/ChildProcessSpawn.h"
#include "ProcessInfrastructure/ChildSearchPath.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <functional>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// The folder's path without a trailing separator ("/" stays "/").
QString folderPath(const QUrl& url)
{
    // Text with escaped bytes: a folder whose name is not UTF-8 stays that folder.
    QString path = localfilepath::toLocalText(url);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QString parentPath(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return QStringLiteral("/");
    }
    return folder.left(slash);
}

QString joined(const QString& folder, const QString& component)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + component : folder + QLatin1Char('/') + component;
}

struct WalkResult {
    QString candidate;
    QString folder;
};

// Tries the candidate in the root and then in each ancestor, nearest first, at most eight folders.
std::optional<WalkResult> walkUpwards(const QUrl& root, const std::function<QString(const QString&)>& candidateIn,
                                      const std::function<bool(const QString&)>& accepts)
{
    QString folder = folderPath(root);
    for (int budget = languageservercommand::kUpwardWalkFolders; budget > 0; --budget) {
        const QString candidate = candidateIn(folder);
        if (accepts(candidate)) {
            return WalkResult{candidate, folder};
        }
        const QString parent = parentPath(folder);
        if (parent == folder) {
            return std::nullopt;
        }
        folder = parent;
    }
    return std::nullopt;
}

bool fileExists(const QString& path)
{
    struct stat status {};
    return ::stat(fileNameEncoding::encode(path).constData(), &status) == 0;
}

} // namespace

LanguageServerSearchEnvironment LanguageServerSearchEnvironment::current()
{
    LanguageServerSearchEnvironment environment;
    if (qEnvironmentVariableIsSet("PATH")) {
        environment.path = qEnvironmentVariable("PATH");
    }
    if (const QByteArray cache = qgetenv("XDG_CACHE_HOME"); cache.startsWith('/')) {
        environment.cacheFolder = cache;
    } else if (const QByteArray home = qgetenv("HOME"); home.startsWith('/')) {
        environment.cacheFolder = home + (home.endsWith('/') ? "" : "/") + ".cache";
    }
    return environment;
}

bool isExecutableFile(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    const QByteArray encoded = fileNameEncoding::encode(path);
    struct stat status {};
    return ::stat(encoded.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(encoded.constData(), X_OK) == 0;
}

namespace {

// The folders a program is looked for in: the absolute folders of the user's PATH in their order,
// then those of the standard folders not met yet. The server's own search path holds the same folders
// (standard ones first): whatever "/usr/bin/env" or the server could start by this name, this search
// meets, and judges, first. The user's order comes first so that a server they put earlier on their
// PATH is the one that runs.
QStringList searchFolders(const LanguageServerSearchEnvironment& environment)
{
    QStringList folders;
    QSet<QString> seen;
    // Relative folders are left out: the server runs in the project, where they would name its folders.
    for (const QString& list : {environment.path.value_or(QString()), environment.standardFolders}) {
        const QString absolute = QString::fromStdString(absoluteSearchPath(list.toStdString()));
        for (const QString& folder : absolute.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            if (!seen.contains(folder)) {
                seen.insert(folder);
                folders.append(folder);
            }
        }
    }
    return folders;
}

std::optional<QString> searchAlongPath(const QString& command, const LanguageServerSearchEnvironment& environment,
                                       QString* passedOver)
{
    for (const QString& piece : searchFolders(environment)) {
        const QString candidate = joined(piece, command);
        if (!isExecutableFile(candidate)) {
            continue;
        }
        // A program another user could have put there (or could change) runs their code as this
        // user: the search goes on as if it were not there.
        std::optional<QString> why;
        if (const std::optional<std::string> path = untrustedPathBecause(fileNameEncoding::encode(candidate).toStdString())) {
            why = fileNameEncoding::displayText(QByteArray::fromStdString(*path));
        } else {
            // A script node runs (a server or npx installed with npm) loads what it requires from the
            // node_modules folders above its real place, which the folder of the search path says
            // nothing about.
            why = untrustedNodeProgram(candidate);
        }
        if (why) {
            if (passedOver != nullptr && passedOver->isEmpty()) {
                *passedOver = QStringLiteral("did not run ") + candidate + QStringLiteral(": ") + *why;
            }
            continue;
        }
        return candidate;
    }
    if (command == QStringLiteral("sourcekit-lsp")) {
        return findSourceKitWithXcrun(environment.toolFinder,
                                      StdioLSPTransport::serverSearchPath(environment.standardFolders, environment.path));
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> findExecutable(const QString& command, const LanguageServerSearchEnvironment& environment,
                                      QString* passedOver)
{
    return searchAlongPath(command, environment, passedOver);
}

std::optional<QString> findExecutable(const QString& command)
{
    return findExecutable(command, LanguageServerSearchEnvironment::current());
}

std::optional<QString> findExecutable(const QString& command, const LanguageServerSearchEnvironment& environment)
{
    return findExecutable(command, environment, nullptr);
}

namespace {

QString tsserverIn(const QString& folder)
{
    return joined(folder, QStringLiteral("node_modules/typescript/lib/tsserver.js"));
}

// Why the tsserver script may not be given to the server, or nothing when it may.
std::optional<QString> untrustedTypeScriptServer(const QString& script)
{
    const QString modules = script.left(script.lastIndexOf(QStringLiteral("/node_modules/")) + 13);
    return untrustedLocalExecutable(modules, script);
}

// A package.json larger than this is not read: the server is not told a TypeScript whose version
// only a file of that size could tell.
constexpr qint64 kLargestTypeScriptManifest = 4 * 1024 * 1024;

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

std::optional<QString> refusedByTypeScriptServer(const QString& script)
{
    // The server follows a link in the script's own place, and takes the file it leads to only when
    // that is a regular file named "tsserver.js". Told anything else, it does not fail: it looks for a
    // TypeScript itself in the project's folders and every folder above them and loads what it finds.
    QByteArray path = fileNameEncoding::encode(script);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        return QStringLiteral("it is not there");
    }
    if (S_ISLNK(status.st_mode)) {
        path = localpathaccess::realPath(path);
        if (path.isEmpty() || ::lstat(path.constData(), &status) != 0) {
            return QStringLiteral("it is a link that leads nowhere");
        }
    }
    if (!S_ISREG(status.st_mode) || !path.endsWith("/tsserver.js")) {
        return QStringLiteral("it is not a file named tsserver.js");
    }
    // The version comes from the package.json two folders above the script (for a script in
    // "built/<folder>" without one there, the folder above "built"): missing, unreadable, not JSON or
    // without a version, and the server takes the script for no TypeScript at all.
    const QByteArray module = parentOf(parentOf(path));
    QByteArray manifest = module + "/package.json";
    if (struct stat there {}; ::stat(manifest.constData(), &there) != 0 && module.endsWith("/built")) {
        manifest = parentOf(module) + "/package.json";
    }
    const QString named = fileNameEncoding::displayText(manifest);
    const localpathaccess::WholeFile read = localpathaccess::readRegularFile(manifest, kLargestTypeScriptManifest);
    if (read.error == ENOENT || read.error == ENOTDIR) {
        return QStringLiteral("it has no package.json (") + named + QStringLiteral(" is missing)");
    }
    if (!read.ok()) {
        return named + QStringLiteral(" is not a readable file of reasonable size");
    }
    // The server reads it with JSON.parse, which refuses much that Qt's reader lets through (a raw tab
    // in a string, "\\x41", ".5", a byte-order mark): it is judged as strictly as that.
    switch (nodemanifest::versionOf(read.bytes)) {
    case nodemanifest::Version::NotJson:
        return named + QStringLiteral(" is not JSON");
    case nodemanifest::Version::Absent:
        return named + QStringLiteral(" gives no version");
    case nodemanifest::Version::Present:
        break;
    }
    return std::nullopt;
}

namespace {

struct TypeScriptSearch {
    std::optional<QString> trusted; // the nearest script no one else could have written, and the server takes
    QString passedOver; // why a nearer one (the first met) was not taken
};

// Why the script found in a folder's node_modules may not be given to the server: another user could
// have written it, or the server would refuse it (and search by itself). `named` gets what the reason
// is about: the script, or the TypeScript folder when the script is missing (TypeScript 7 has none,
// and is no TypeScript to the server). An empty reason when there is no TypeScript there at all.
std::optional<QString> unfitTypeScriptServer(const QString& script, QString* named = nullptr)
{
    if (named != nullptr) {
        *named = script;
    }
    if (!fileExists(script)) {
        const QString module = script.left(script.size() - qsizetype(sizeof("/lib/tsserver.js") - 1));
        if (!fileExists(module + QStringLiteral("/package.json"))) {
            return QString();
        }
        if (named != nullptr) {
            *named = module;
        }
        return QStringLiteral("it has no lib/tsserver.js");
    }
    if (const std::optional<QString> why = untrustedTypeScriptServer(script)) {
        return why;
    }
    return refusedByTypeScriptServer(script);
}

TypeScriptSearch searchTypeScriptServer(const QUrl& workspaceRoot)
{
    TypeScriptSearch search;
    const auto found = walkUpwards(workspaceRoot, tsserverIn, [&search](const QString& candidate) {
        QString named;
        const std::optional<QString> why = unfitTypeScriptServer(candidate, &named);
        if (why && !why->isEmpty() && search.passedOver.isEmpty()) {
            search.passedOver = QStringLiteral("did not use ") + named + QStringLiteral(": ") + *why;
        }
        return !why;
    });
    if (found) {
        search.trusted = found->candidate;
    }
    return search;
}

// The tsserver script that came with the server program: in a node_modules beside it or above it.
std::optional<QString> typeScriptBesideServer(const QString& executable)
{
    const QString program = QFileInfo(executable).canonicalFilePath();
    if (program.isEmpty()) {
        return std::nullopt;
    }
    const auto found = walkUpwards(localfilepath::fileURL(QFileInfo(program).path()), tsserverIn,
                                   [](const QString& candidate) { return !unfitTypeScriptServer(candidate); });
    return found ? std::optional<QString>(found->candidate) : std::nullopt;
}

bool isUtf8Path(const QString& path)
{
    const QByteArray bytes = fileNameEncoding::encode(path);
    return fileNameEncoding::isValidUtf8(bytes.constData(), std::size_t(bytes.size()));
}

void setTypeScriptServer(std::optional<LSPJSONObject>& options, const QString& script)
{
    if (!options) {
        options.emplace();
    }
    options->insert(QStringLiteral("tsserver"),
                    LSPJSONValue::object({{QStringLiteral("path"),
                                           LSPJSONValue::string(QString::fromUtf8(fileNameEncoding::encode(script)))}}));
}

// Why an npm at `path` cannot be named to the TypeScript server, or nothing when it can: the server
// and its TypeScript put the path in double quotes in a command line a shell runs, where these
// characters would end the quotes or be read as the shell's own.
std::optional<QString> unquotablePath(const QString& path)
{
    static const QString kShellSpecial = QStringLiteral("\"$`\\\n");
    for (const QChar c : path) {
        if (kShellSpecial.contains(c)) {
            return path + QStringLiteral(" holds a character a shell would read in double quotes");
        }
    }
    return isUtf8Path(path) ? std::nullopt : std::optional<QString>(path + QStringLiteral(" is not UTF-8"));
}

// The TypeScript fetches type declarations for a project's packages with npm (in its own cache
// folder). Left to itself, it runs the npm beside node, or the first on the search path, and node
// loads what that npm requires from the node_modules folders above its real place, judged by no one.
// So it is told the npm this search finds and judges like any program node runs, or, with none that
// passes, the fetch is turned off and the reason logged.
void chooseTypingsNpm(std::optional<LSPJSONObject>& options, const LanguageServerSearchEnvironment& environment)
{
    if (!options) {
        options.emplace();
    }
    QString passedOver;
    const std::optional<QString> npm = findExecutable(QStringLiteral("npm"), environment, &passedOver);
    std::optional<QString> why = npm ? unquotablePath(*npm) : std::nullopt;
    if (npm && !why) {
        if (!passedOver.isEmpty()) {
            logPassedOverServer(passedOver);
        }
        options->insert(QStringLiteral("npmLocation"), LSPJSONValue::string(QString::fromUtf8(fileNameEncoding::encode(*npm))));
        options->remove(QStringLiteral("disableAutomaticTypingAcquisition"));
        return;
    }
    if (!why) {
        why = passedOver.isEmpty() ? QStringLiteral("there is no npm on the search path") : passedOver;
    }
    options->remove(QStringLiteral("npmLocation"));
    options->insert(QStringLiteral("disableAutomaticTypingAcquisition"), LSPJSONValue::boolean(true));
    logPassedOverServer(QStringLiteral("the TypeScript server fetches no type declarations: ") + *why);
}

} // namespace

std::optional<QUrl> findTypeScriptServer(const QUrl& workspaceRoot)
{
    // The server runs the script it is pointed at: only one no one else could have written.
    const TypeScriptSearch search = searchTypeScriptServer(workspaceRoot);
    return search.trusted ? std::optional<QUrl>(localfilepath::fileURL(*search.trusted)) : std::nullopt;
}

std::optional<LSPJSONObject> makeInitializationOptions(const LanguageServerDescriptor& descriptor,
                                                       const QUrl& workspaceRoot)
{
    std::optional<LSPJSONObject> options;
    if (descriptor.initializationOptions) {
        options.emplace();
        for (auto it = descriptor.initializationOptions->begin(); it != descriptor.initializationOptions->end(); ++it) {
            options->insert(it.key(), LSPJSONValue::string(it.value()));
        }
    }
    if (descriptor.id == QStringLiteral("typescript")) {
        // The server takes the path as JSON text and opens the file by that text's UTF-8 bytes. A path
        // that is not UTF-8 cannot be said so; its text with the bytes replaced could name another
        // file, so none is given and the server looks for its own.
        const std::optional<QUrl> server = findTypeScriptServer(workspaceRoot);
        const std::optional<LocalFilePath> path = server ? LocalFilePath::fromFileURL(*server) : std::nullopt;
        if (path && fileNameEncoding::isValidUtf8(path->bytes().constData(), std::size_t(path->bytes().size()))) {
            if (!options) {
                options.emplace();
            }
            options->insert(QStringLiteral("tsserver"),
                            LSPJSONValue::object({{QStringLiteral("path"),
                                                   LSPJSONValue::string(QString::fromUtf8(path->bytes()))}}));
        }
    }
    if (options && options->isEmpty()) {
        return std::nullopt;
    }
    return options;
}

ServerFetchFolder serverFetchFolder(const QByteArray& cacheFolder)
{
    ServerFetchFolder answer;
    if (!cacheFolder.startsWith('/')) {
        answer.problem = QStringLiteral("there is no cache folder (XDG_CACHE_HOME and HOME are unset)");
        return answer;
    }
    QByteArray base = cacheFolder;
    while (base.size() > 1 && base.endsWith('/')) {
        base.chop(1);
    }
    // A cache folder named but not made yet is made like the folders below it.
    if (::mkdir(base.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        answer.problem = fileNameEncoding::displayText(base) + QStringLiteral(" cannot be made");
        return answer;
    }
    const QByteArray below = "kestrova/language-servers";
    const PrivateFolder folder = PrivateFolder::open(base, below, true, PrivateFolder::Base::ownedByUser);
    if (!folder.isOpen()) {
        answer.problem = folder.problem();
        return answer;
    }
    // npm takes the nearest folder with a package.json (or node_modules) for the project: this one.
    const int fd = ::openat(folder.descriptor(), "package.json", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        static constexpr char kManifest[] = "{\"name\": \"kestrova-language-servers\", \"private\": true}\n";
        const bool written = ::write(fd, kManifest, sizeof kManifest - 1) == ssize_t(sizeof kManifest - 1);
        ::close(fd);
        if (!written) {
            ::unlinkat(folder.descriptor(), "package.json", 0);
            answer.problem = QStringLiteral("its package.json cannot be written");
            return answer;
        }
    } else if (errno != EEXIST) {
        answer.problem = QStringLiteral("its package.json cannot be written");
        return answer;
    }
    const QByteArray path = base + '/' + below;
    if (const std::optional<QString> why = untrustedNodeModulesFrom(path)) {
        answer.problem = *why;
        return answer;
    }
    answer.path = fileNameEncoding::decode(path);
    return answer;
}

QString pinnedNpmPackage(const QString& package)
{
    for (const auto& [name, version] : npmserverpins::kPins) {
        if (package == QLatin1String(name)) {
            return package + QLatin1Char('@') + QLatin1String(version);
        }
    }
    return package;
}

QStringList npxArguments(const LanguageServerDescriptor& descriptor)
{
    // The package is named apart from the command: a package may hold several executables (or one
    // named otherwise), and everything after "--" belongs to the server. A package named without a
    // version is whatever the registry holds at the time: a TypeScript server whose options and
    // TypeScript were never tried with the application (the latest TypeScript has no tsserver).
    QStringList arguments{QStringLiteral("--yes"),
                          QStringLiteral("--package=") + pinnedNpmPackage(descriptor.npmPackage.value_or(QString())),
                          QStringLiteral("--"), descriptor.command};
    arguments.append(descriptor.arguments);
    return arguments;
}

LSPProcessConfiguration resolveProcessConfigurationNow(const LanguageServerDescriptor& descriptor,
                                                       const QUrl& workspaceRoot,
                                                       const LanguageServerSearchEnvironment& environment)
{
    LSPProcessConfiguration configuration;
    configuration.initializationOptions = makeInitializationOptions(descriptor, workspaceRoot);
    configuration.workingDirectory = workspaceRoot;
    configuration.searchPath = StdioLSPTransport::serverSearchPath(environment.standardFolders, environment.path);

    std::optional<QString> executable;
    if (descriptor.cwdPolicy == LanguageServerCWDPolicy::serverBinDirectory) {
        const QString command = descriptor.command;
        const auto local = walkUpwards(
            workspaceRoot,
            [&command](const QString& folder) { return joined(folder, QStringLiteral("node_modules/.bin/") + command); },
            isExecutableFile);
        if (local) {
            if (const std::optional<QString> why =
                    untrustedLocalExecutable(joined(local->folder, QStringLiteral("node_modules")), local->candidate)) {
                // Another user could have put it there: the search goes on as if it were not there.
                configuration.passedOverLocalServer =
                    QStringLiteral("did not run ") + local->candidate + QStringLiteral(": ") + *why;
                logPassedOverServer(configuration.passedOverLocalServer);
            } else {
                executable = local->candidate;
                configuration.workingDirectory = localfilepath::fileURL(local->folder);
            }
        }
    }
    QString passedOverOnPath;
    if (!executable) {
        executable = findExecutable(descriptor.command, environment, &passedOverOnPath);
        if (!passedOverOnPath.isEmpty()) {
            logPassedOverServer(passedOverOnPath);
            if (configuration.passedOverLocalServer.isEmpty()) {
                configuration.passedOverLocalServer = passedOverOnPath;
            }
        }
    }
    // Through npx the server's own TypeScript is fetched with it (below).
    bool fetchTypeScript = false;
    if (descriptor.id == QStringLiteral("typescript")) {
        // Told no script, or one it cannot use, the server looks for one itself, in the project's
        // folders and every folder above them (node_modules, .yarn/sdks, .vscode/pnpify, ...), and
        // loads what it finds there. So it is always told one: the project's when no one else could
        // have written it, else the one that came with the server, else it is not started.
        const TypeScriptSearch search = searchTypeScriptServer(workspaceRoot);
        if (!search.trusted || !isUtf8Path(*search.trusted)) {
            const std::optional<QString> own = executable ? typeScriptBesideServer(*executable) : std::nullopt;
            if (own && isUtf8Path(*own)) {
                setTypeScriptServer(configuration.initializationOptions, *own);
            } else if (!executable && descriptor.npmPackage) {
                fetchTypeScript = true;
            } else {
                configuration.refusal = QStringLiteral("did not start ") + descriptor.command
                    + QStringLiteral(": no TypeScript to give it (")
                    + (search.passedOver.isEmpty() ? QStringLiteral("the project has none of its own")
                                                   : search.passedOver)
                    + QStringLiteral(", and none came with the server)");
            }
            if (!search.passedOver.isEmpty()) {
                logPassedOverServer(search.passedOver);
                if (configuration.passedOverLocalServer.isEmpty()) {
                    configuration.passedOverLocalServer = search.passedOver;
                }
            }
            if (!configuration.refusal.isEmpty()) {
                logPassedOverServer(configuration.refusal);
            }
        }
    }
    if (descriptor.id == QStringLiteral("typescript") && configuration.refusal.isEmpty()) {
        chooseTypingsNpm(configuration.initializationOptions, environment);
    }
    if (executable) {
        configuration.executableURL = localfilepath::fileURL(*executable);
        configuration.arguments = descriptor.arguments;
    } else if (descriptor.npmPackage) {
        QStringList arguments = npxArguments(descriptor);
        if (fetchTypeScript) {
            // Fetched beside the server, its "tsserver" comes first on the search path npx gives the
            // server, which looks a name up there: the server is told that name. The version is the
            // one tested with the server: one without lib/tsserver.js (or without "tsserver") would
            // leave the name unfound, and the server to its own search of the project's folders.
            arguments.insert(arguments.indexOf(QStringLiteral("--")),
                             QStringLiteral("--package=") + pinnedNpmPackage(QStringLiteral("typescript")));
            setTypeScriptServer(configuration.initializationOptions, QStringLiteral("tsserver"));
        }
        // Run from the application's own folder: in the project, npx would take the project's
        // node_modules (its copy of the package included) and ".npmrc" for its own.
        const ServerFetchFolder folder = serverFetchFolder(environment.cacheFolder);
        if (!folder.problem.isEmpty()) {
            configuration.refusal = QStringLiteral("did not fetch ") + *descriptor.npmPackage
                + QStringLiteral(" with npx: ") + folder.problem;
            logPassedOverServer(configuration.refusal);
        }
        configuration.workingDirectory = localfilepath::fileURL(folder.path.isEmpty() ? QStringLiteral("/") : folder.path);
        QString passedOverNpx;
        if (const auto npx = findExecutable(QStringLiteral("npx"), environment, &passedOverNpx)) {
            configuration.executableURL = QUrl::fromLocalFile(*npx);
            configuration.arguments = arguments;
        } else {
            if (!passedOverNpx.isEmpty() && configuration.refusal.isEmpty()) {
                configuration.refusal = passedOverNpx;
                logPassedOverServer(configuration.refusal);
            }
            configuration.executableURL = QUrl::fromLocalFile(languageservercommand::kFallbackLauncher);
            configuration.arguments = QStringList{QStringLiteral("npx")} + arguments;
        }
    } else {
        if (!passedOverOnPath.isEmpty() && configuration.refusal.isEmpty()) {
            // The only one there is: not started, and the bar says why.
            configuration.refusal = passedOverOnPath;
        }
        configuration.executableURL = QUrl::fromLocalFile(languageservercommand::kFallbackLauncher);
        configuration.arguments = QStringList{descriptor.command} + descriptor.arguments;
    }
    return configuration;
}

QCoro::Task<LSPProcessConfiguration> resolveProcessConfiguration(LanguageServerDescriptor descriptor, QUrl workspaceRoot)
{
    const LanguageServerSearchEnvironment environment = LanguageServerSearchEnvironment::current();
    // Every start judges each folder of the server's search path, reading all its entries: a wait
    // for a pool thread costs the window less than that work would.
    QFuture<LSPProcessConfiguration> future =
        QtConcurrent::run(QThreadPool::globalInstance(), [descriptor = std::move(descriptor),
                                                          workspaceRoot = std::move(workspaceRoot), environment] {
            return resolveProcessConfigurationNow(descriptor, workspaceRoot, environment);
        });
    co_return co_await std::move(future);
}

} // namespace kestrova
