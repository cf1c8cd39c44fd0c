#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "ProcessInfrastructure/ChildProcessSpawn.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <functional>

#include <fts.h>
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

// Why the file or folder may not be trusted to run code as this user, or nothing when it may: it
// must belong to this user or root, and no one else may write to it (a symbolic link's own mode
// means nothing; what it points to is checked).
std::optional<QString> untrustedBecause(const QByteArray& path, bool followLink)
{
    struct stat status {};
    if ((followLink ? ::stat(path.constData(), &status) : ::lstat(path.constData(), &status)) != 0) {
        return QStringLiteral("cannot be examined");
    }
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return QStringLiteral("belongs to another user (uid %1)").arg(status.st_uid);
    }
    if (!S_ISLNK(status.st_mode) && (status.st_mode & S_IWOTH) != 0) {
        return QStringLiteral("is writable by everyone");
    }
    if (!S_ISLNK(status.st_mode) && (status.st_mode & S_IWGRP) != 0) {
        return QStringLiteral("is writable by its group");
    }
    return std::nullopt;
}

QByteArray realPath(const QByteArray& path)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    QByteArray result(resolved);
    ::free(resolved);
    return result;
}

// Each folder from `top` down to `path`'s own folder, and `path` itself, when `path` lies in `top`;
// otherwise every folder from the root of the file system down.
QList<QByteArray> chainDownTo(const QByteArray& top, const QByteArray& path)
{
    QList<QByteArray> chain{path};
    QByteArray folder = path;
    const bool inside = path.startsWith(top + '/');
    for (;;) {
        const qsizetype slash = folder.lastIndexOf('/');
        folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
        chain.prepend(folder);
        if ((inside && folder == top) || folder == "/") {
            break;
        }
    }
    return chain;
}

Q_LOGGING_CATEGORY(lcLanguageServerResolution, "org.kestrova.lsp.resolution", QtInfoMsg)

// Each reason once: resolution runs again at every start of the server.
void logPassedOver(const QString& reason)
{
    static QMutex mutex;
    static QSet<QString> logged;
    const QMutexLocker lock(&mutex);
    if (logged.size() < 256 && !logged.contains(reason)) {
        logged.insert(reason);
        qCWarning(lcLanguageServerResolution).noquote() << reason;
    }
}

// What a tree's top folder looks like now: a remembered verdict holds while this stays the same.
struct TreeSignature {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const TreeSignature&) const = default;
};

std::optional<TreeSignature> treeSignature(const QByteArray& top)
{
    struct stat status {};
    if (::stat(top.constData(), &status) != 0) {
        return std::nullopt;
    }
    return TreeSignature{status.st_dev, status.st_ino,
                         qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                         qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

// A tree no one could examine in reasonable time is not trusted.
constexpr qint64 kMostTreeEntries = 2'000'000;

// Every file and folder below `top` (links followed to what they name, each folder once), checked as
// untrustedBecause checks one: the first that fails, or nothing.
std::optional<QString> untrustedInTree(const QByteArray& top)
{
    QByteArray path = top;
    char* roots[] = {path.data(), nullptr};
    FTS* walk = ::fts_open(roots, FTS_LOGICAL | FTS_NOCHDIR, nullptr);
    if (walk == nullptr) {
        return fileNameEncoding::displayText(top) + QStringLiteral(" cannot be examined");
    }
    std::optional<QString> why;
    QSet<std::pair<dev_t, ino_t>> seenFolders;
    qint64 entries = 0;
    while (FTSENT* entry = ::fts_read(walk)) {
        if (entry->fts_info == FTS_DP) {
            continue;
        }
        if (++entries > kMostTreeEntries) {
            why = fileNameEncoding::displayText(top) + QStringLiteral(" holds too many files to examine");
            break;
        }
        // A link naming nothing loads nothing; a folder met again through another link was checked.
        if (entry->fts_info == FTS_SLNONE || entry->fts_info == FTS_DC) {
            continue;
        }
        if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR || entry->fts_info == FTS_NS) {
            why = fileNameEncoding::displayText(entry->fts_path) + QStringLiteral(" cannot be examined");
            break;
        }
        if (entry->fts_info == FTS_D) {
            const std::pair<dev_t, ino_t> id{entry->fts_statp->st_dev, entry->fts_statp->st_ino};
            if (seenFolders.contains(id)) {
                ::fts_set(walk, entry, FTS_SKIP);
                continue;
            }
            seenFolders.insert(id);
        }
        if (const std::optional<QString> bad = untrustedBecause(QByteArray(entry->fts_path), true)) {
            why = fileNameEncoding::displayText(entry->fts_path) + QLatin1Char(' ') + *bad;
            break;
        }
    }
    ::fts_close(walk);
    return why;
}

// untrustedInTree, walked once per tree and remembered until the tree's top folder changes (npm and
// its kin rewrite files directly in node_modules on every install).
std::optional<QString> untrustedInTreeRemembered(const QByteArray& top)
{
    struct Remembered {
        TreeSignature signature;
        std::optional<QString> why;
    };
    static QMutex mutex;
    static QHash<QByteArray, Remembered> remembered;
    const std::optional<TreeSignature> before = treeSignature(top);
    if (!before) {
        return fileNameEncoding::displayText(top) + QStringLiteral(" cannot be examined");
    }
    {
        const QMutexLocker lock(&mutex);
        const auto found = remembered.constFind(top);
        if (found != remembered.constEnd() && found->signature == *before) {
            return found->why;
        }
    }
    const std::optional<QString> why = untrustedInTree(top);
    // A tree that changed while it was walked is walked again next time.
    if (treeSignature(top) == before) {
        const QMutexLocker lock(&mutex);
        if (remembered.size() >= 64) {
            remembered.clear();
        }
        remembered.insert(top, Remembered{*before, why});
    }
    return why;
}

// The folder of the package that holds the program: the nearest folder above it with a
// "package.json", at most eight up, else the program's own folder.
QByteArray packageFolderOf(const QByteArray& program)
{
    QByteArray folder = program.left(std::max<qsizetype>(program.lastIndexOf('/'), 1));
    QByteArray candidate = folder;
    for (int budget = languageservercommand::kUpwardWalkFolders; budget > 0 && candidate != "/"; --budget) {
        struct stat status {};
        if (::stat((candidate + "/package.json").constData(), &status) == 0) {
            return candidate;
        }
        candidate = candidate.left(std::max<qsizetype>(candidate.lastIndexOf('/'), 1));
    }
    return folder;
}

} // namespace

std::optional<QString> untrustedLocalExecutable(const QString& nodeModules, const QString& executable)
{
    // As a repository is trusted only when no one else could have written it: the node_modules
    // folder, every folder below it on the way to the program, the program itself and everything it
    // could load (the whole node_modules tree, and its own package) must belong to this user (or
    // root) and be writable by no one else. The program is followed through links, to wherever it
    // lies.
    const QByteArray modules = fileNameEncoding::encode(nodeModules);
    const QByteArray entry = fileNameEncoding::encode(executable);
    const QByteArray realModules = realPath(modules);
    const QByteArray realBin = realPath(entry.left(entry.lastIndexOf('/')));
    const QByteArray realProgram = realPath(entry);
    if (realModules.isEmpty() || realBin.isEmpty() || realProgram.isEmpty()) {
        return executable + QStringLiteral(" cannot be examined");
    }
    QList<QByteArray> checked = chainDownTo(realModules, realBin);
    checked.append(chainDownTo(realModules, realProgram));
    for (const QByteArray& path : std::as_const(checked)) {
        if (const std::optional<QString> why = untrustedBecause(path, false)) {
            return fileNameEncoding::displayText(path) + QLatin1Char(' ') + *why;
        }
    }
    // The entry in ".bin" itself (a link, usually), where its folder is not the real one.
    if (const std::optional<QString> why = untrustedBecause(entry, false)) {
        return executable + QLatin1Char(' ') + *why;
    }
    // What the program can load: everything under node_modules, and its own package where that lies
    // elsewhere (a linked package of a workspace, say; small, and walked each time).
    if (const std::optional<QString> why = untrustedInTreeRemembered(realModules)) {
        return why;
    }
    if (!realProgram.startsWith(realModules + '/')) {
        return untrustedInTree(packageFolderOf(realProgram));
    }
    return std::nullopt;
}

namespace {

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

std::optional<QString> findSourceKitWithXcrun(const QString& toolFinder)
{
    if (!isExecutableFile(toolFinder)) {
        return std::nullopt; // would not launch
    }
    QProcess process;
    process.setProgram(toolFinder);
    process.setArguments({QStringLiteral("-f"), QStringLiteral("sourcekit-lsp")});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([parent = ::getpid()] { armParentDeathSignal(parent); });
    process.start();
    if (!process.waitForStarted()) {
        return std::nullopt;
    }
    if (!process.waitForFinished(languageservercommand::kToolFinderTimeoutMilliseconds)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    const QByteArray output = process.readAllStandardOutput();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(output);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    const QString trimmed = text.trimmed();
    return isExecutableFile(trimmed) ? std::optional<QString>(trimmed) : std::nullopt;
}

std::optional<QString> findExecutable(const QString& command, const LanguageServerSearchEnvironment& environment)
{
    const QString searchPath = environment.path.value_or(languageservercommand::kDefaultSearchPath);
    const QStringList pieces = searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QString candidate = joined(piece, command);
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    if (command == QStringLiteral("sourcekit-lsp")) {
        return findSourceKitWithXcrun(environment.toolFinder);
    }
    return std::nullopt;
}

std::optional<QString> findExecutable(const QString& command)
{
    return findExecutable(command, LanguageServerSearchEnvironment::current());
}

std::optional<QUrl> findTypeScriptServer(const QUrl& workspaceRoot)
{
    // The server runs the script it is pointed at: only one no one else could have written.
    const auto found = walkUpwards(
        workspaceRoot,
        [](const QString& folder) { return joined(folder, QStringLiteral("node_modules/typescript/lib/tsserver.js")); },
        [](const QString& candidate) {
            const QString modules = candidate.left(candidate.indexOf(QStringLiteral("/node_modules/")) + 13);
            return fileExists(candidate) && !untrustedLocalExecutable(modules, candidate);
        });
    return found ? std::optional<QUrl>(localfilepath::fileURL(found->candidate)) : std::nullopt;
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

QStringList npxArguments(const LanguageServerDescriptor& descriptor)
{
    // The package is named apart from the command: a package may hold several executables (or one
    // named otherwise), and everything after "--" belongs to the server.
    QStringList arguments{QStringLiteral("--yes"), QStringLiteral("--package=") + descriptor.npmPackage.value_or(QString()),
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
                logPassedOver(configuration.passedOverLocalServer);
            } else {
                executable = local->candidate;
                configuration.workingDirectory = localfilepath::fileURL(local->folder);
            }
        }
    }
    if (!executable) {
        executable = findExecutable(descriptor.command, environment);
    }
    if (executable) {
        configuration.executableURL = localfilepath::fileURL(*executable);
        configuration.arguments = descriptor.arguments;
    } else if (descriptor.npmPackage) {
        QStringList arguments = npxArguments(descriptor);
        if (const auto npx = findExecutable(QStringLiteral("npx"), environment)) {
            configuration.executableURL = QUrl::fromLocalFile(*npx);
            configuration.arguments = arguments;
        } else {
            configuration.executableURL = QUrl::fromLocalFile(languageservercommand::kFallbackLauncher);
            configuration.arguments = QStringList{QStringLiteral("npx")} + arguments;
        }
    } else {
        configuration.executableURL = QUrl::fromLocalFile(languageservercommand::kFallbackLauncher);
        configuration.arguments = QStringList{descriptor.command} + descriptor.arguments;
    }
    return configuration;
}

namespace {

// Whether resolving the server is no more than a look along PATH: no project folder walked for a
// local server or a tsserver, no tool finder asked.
bool resolvesAlongPathOnly(const LanguageServerDescriptor& descriptor)
{
    return descriptor.cwdPolicy != LanguageServerCWDPolicy::serverBinDirectory
        && descriptor.id != QStringLiteral("typescript") && descriptor.command != QStringLiteral("sourcekit-lsp");
}

} // namespace

QCoro::Task<LSPProcessConfiguration> resolveProcessConfiguration(LanguageServerDescriptor descriptor, QUrl workspaceRoot)
{
    const LanguageServerSearchEnvironment environment = LanguageServerSearchEnvironment::current();
    if (resolvesAlongPathOnly(descriptor)) {
        // A few file checks, made here: the server then starts at once, without waiting for a pool
        // thread and then for the main thread's next free turn, which a loaded machine and the
        // window's own work (an editor being built, a repaint) both put off.
        co_return resolveProcessConfigurationNow(descriptor, workspaceRoot, environment);
    }
    QFuture<LSPProcessConfiguration> future =
        QtConcurrent::run(QThreadPool::globalInstance(), [descriptor = std::move(descriptor),
                                                          workspaceRoot = std::move(workspaceRoot), environment] {
            return resolveProcessConfigurationNow(descriptor, workspaceRoot, environment);
        });
    co_return co_await std::move(future);
}

} // namespace kestrova
