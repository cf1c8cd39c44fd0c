#include "LSPInfrastructure/NodeLoadTrust.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

Q_LOGGING_CATEGORY(lcLanguageServerResolution, "org.kestrova.lsp.resolution", QtInfoMsg)

QString shown(const QByteArray& path)
{
    return fileNameEncoding::displayText(path);
}

// Why the file or folder may not be trusted to run code as this user, or nothing when it may: judged
// as every path the application trusts (untrustedEntryBecause), what a link points to when
// `followLink`. With `stickyPasses`, a folder others may add names to but not take ours from (the
// sticky bit, as on the system's temporary folder) passes: it is allowed only on the way to
// something, never where loadable files could be added.
std::optional<QString> untrustedBecause(const QByteArray& path, bool followLink, bool stickyPasses = false)
{
    struct stat status {};
    if ((followLink ? ::stat(path.constData(), &status) : ::lstat(path.constData(), &status)) != 0) {
        return QStringLiteral("cannot be examined");
    }
    if (const std::optional<std::string> why = untrustedEntryBecause(path.constData(), status, stickyPasses, followLink)) {
        return QString::fromStdString(*why);
    }
    return std::nullopt;
}

// Why what the link at `path` leads to could be changed by another user, or nothing: the whole way
// to it, each link of a chain and where it leads, and every folder above each step, passes the test
// the application makes of any path it trusts (untrustedPathBecause). Another user who may rename an
// entry on the way, or who owns a folder on it, could put their own package or file in place of ours
// after it was judged. A link to nothing passes when no one else could make what it names.
std::optional<QString> untrustedLinkBecause(PathJudgment& judgment, const QByteArray& path)
{
    if (const std::optional<std::string> why = judgment.path(path.toStdString())) {
        return shown(path) + QStringLiteral(" leads where another user could change what it loads: ")
            + shown(QByteArray::fromStdString(*why));
    }
    return std::nullopt;
}

bool isLink(const QByteArray& path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool within(const QByteArray& path, const QByteArray& folder)
{
    return path == folder || path.startsWith(folder == "/" ? folder : folder + '/');
}

// Each folder from `top` down to `path`'s own folder, and `path` itself, when `path` lies in `top`;
// otherwise every folder from the root of the file system down.
QList<QByteArray> chainDownTo(const QByteArray& top, const QByteArray& path)
{
    QList<QByteArray> chain{path};
    QByteArray folder = path;
    const bool inside = path.startsWith(top + '/');
    for (;;) {
        folder = parentOf(folder);
        chain.prepend(folder);
        if ((inside && folder == top) || folder == "/") {
            break;
        }
    }
    return chain;
}

// The folder of the package that holds `file`: the nearest folder above it with a "package.json",
// at most eight up; else nothing.
std::optional<QByteArray> packageFolderOf(const QByteArray& file)
{
    QByteArray candidate = parentOf(file);
    for (int budget = 8; budget > 0; --budget) {
        struct stat status {};
        if (::stat((candidate + "/package.json").constData(), &status) == 0) {
            return candidate;
        }
        if (candidate == "/") {
            break;
        }
        candidate = parentOf(candidate);
    }
    return std::nullopt;
}

// What one file or folder of a walked tree was when it was judged (followed through links), or that
// nothing was there. A trusted verdict on a tree stands only while every entry still is what it was:
// an entry made writable by others or given to another user, a package.json rewritten, a name added
// to or taken from a folder inside, each changes that entry's owner, mode or status-change time, and
// none of them the tree's top folder.
struct EntryStamp {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    qint64 changed = -1; // -1: nothing there
    std::optional<std::string> accessList; // on the way, of an entry its group may write (see wayStampOf)
    bool operator==(const EntryStamp&) const = default;
};

EntryStamp stampOf(const struct stat& status)
{
    return EntryStamp{status.st_dev, status.st_ino, status.st_mode, status.st_uid, status.st_gid,
                      qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

// The entry at `path` now, or nothing when it cannot be examined (nothing there is a stamp of its own).
std::optional<EntryStamp> stampAt(const char* path)
{
    struct stat status {};
    if (::stat(path, &status) != 0) {
        return errno == ENOENT ? std::optional<EntryStamp>(EntryStamp{}) : std::nullopt;
    }
    return stampOf(status);
}

// What an entry on the way of a link was (not followed): the same entry, owner and mode, or nothing
// there. Its times are left out: a folder on the way (the system's temporary folder, a home folder)
// changes them whenever a name in it comes or goes, and what matters of it is who may change it. For
// the same reason its access list is kept when its group may write it: a user added to the list of a
// folder whose mode already lets its group write leaves the mode as it was.
EntryStamp wayStampOf(const char* path, const struct stat* status)
{
    if (status == nullptr) {
        return EntryStamp{};
    }
    EntryStamp stamp = stampOf(*status);
    stamp.changed = 0;
    if (!S_ISLNK(status->st_mode) && (status->st_mode & S_IWGRP) != 0) {
        stamp.accessList = accessListOf(path, false);
    }
    return stamp;
}

std::optional<EntryStamp> wayStampAt(const char* path)
{
    struct stat status {};
    if (::lstat(path, &status) != 0) {
        return errno == ENOENT ? std::optional<EntryStamp>(EntryStamp{}) : std::nullopt;
    }
    return wayStampOf(path, &status);
}

// Every entry a walk judged, in order: the paths one after another, each ended by a NUL; and apart,
// every entry the links of the tree lead through.
struct TreeWitnesses {
    QByteArray paths;
    std::vector<EntryStamp> stamps;
    QByteArray wayPaths;
    std::vector<EntryStamp> wayStamps;

    void add(const char* path, const EntryStamp& stamp)
    {
        paths.append(path, qsizetype(std::strlen(path) + 1));
        stamps.push_back(stamp);
    }

    void addWay(const PathJudgment& judgment)
    {
        judgment.forEachLook([this](const std::string& path, const struct stat* status) {
            wayPaths.append(path.c_str(), qsizetype(path.size() + 1));
            wayStamps.push_back(wayStampOf(path.c_str(), status));
        });
    }

    size_t size() const { return stamps.size() + wayStamps.size(); }

    bool unchanged() const
    {
        const char* path = paths.constData();
        for (const EntryStamp& stamp : stamps) {
            if (stampAt(path) != stamp) {
                return false;
            }
            path += std::strlen(path) + 1;
        }
        path = wayPaths.constData();
        for (const EntryStamp& stamp : wayStamps) {
            if (wayStampAt(path) != stamp) {
                return false;
            }
            path += std::strlen(path) + 1;
        }
        return true;
    }
};

// A tree no one could examine in reasonable time is not trusted.
constexpr qint64 kMostTreeEntries = 2'000'000;
// A package.json larger than this is not read (and so not trusted).
constexpr qint64 kLargestManifest = 4 * 1024 * 1024;

// A file a package.json names, to be loaded by node in place of the package or one of its paths.
struct NamedFile {
    QByteArray manifest; // the package.json
    QByteArray path; // as named, made absolute (not resolved)
};

struct TreeVerdict {
    std::optional<QString> why;
    // Files the tree's package.json files name that do not lie in the tree (or do not exist).
    QList<NamedFile> namedOutside;
};

void collectStrings(const QJsonValue& value, QList<QString>& into, int depth = 0)
{
    if (depth > 32) {
        return;
    }
    if (value.isString()) {
        into.append(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            collectStrings(item, into, depth + 1);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            collectStrings(it.value(), into, depth + 1);
        }
    }
}

// The paths a package.json gives node to load in place of the package ("main") or of its subpaths
// ("exports", "imports"), absolute; bare package names are left out (node finds those in
// node_modules, which is examined on its own). A pattern stands for its folder. Nothing when the
// file cannot be read as it should: the answer then says why.
std::optional<QString> namedFiles(const QByteArray& manifest, QList<QByteArray>& paths)
{
    // A FIFO or a device put in place of the file must not hold the walk up.
    const localpathaccess::WholeFile read = localpathaccess::readRegularFile(manifest, kLargestManifest);
    if (read.error == ENODEV || read.overLimit) {
        return QStringLiteral("is not a readable file of reasonable size");
    }
    if (read.error != 0) {
        return QStringLiteral("cannot be read");
    }
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes);
    if (!document.isObject()) {
        return std::nullopt; // node cannot use it either
    }
    const QJsonObject object = document.object();
    QList<QString> named;
    collectStrings(object.value(QStringLiteral("main")), named);
    collectStrings(object.value(QStringLiteral("exports")), named);
    collectStrings(object.value(QStringLiteral("imports")), named);
    const QByteArray folder = parentOf(manifest);
    for (const QString& name : std::as_const(named)) {
        QByteArray path = fileNameEncoding::encode(name);
        if (path.isEmpty() || (!path.startsWith('.') && !path.startsWith('/'))) {
            continue;
        }
        if (const qsizetype star = path.indexOf('*'); star >= 0) {
            path = path.left(star);
            path = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0));
            if (path.isEmpty()) {
                path = ".";
            }
        }
        paths.append(path.startsWith('/') ? path : folder + '/' + path);
    }
    return std::nullopt;
}

// Every file and folder below `top` (links followed to what they name, each folder once), checked as
// untrustedBecause checks one: the first that fails, or nothing; and what its package.json files name
// outside it. A link passes only when the way to what it leads to does (untrustedLinkBecause).
// With `witnesses`, each entry is recorded as it was judged, and each entry a link's way rested on.
TreeVerdict untrustedInTree(const QByteArray& top, TreeWitnesses* witnesses = nullptr)
{
    TreeVerdict verdict;
    PathJudgment ways;
    QByteArray path = top;
    char* roots[] = {path.data(), nullptr};
    FTS* walk = ::fts_open(roots, FTS_LOGICAL | FTS_NOCHDIR, nullptr);
    if (walk == nullptr) {
        verdict.why = shown(top) + QStringLiteral(" cannot be examined");
        return verdict;
    }
    QSet<std::pair<dev_t, ino_t>> seenFolders;
    qint64 entries = 0;
    while (FTSENT* entry = ::fts_read(walk)) {
        if (entry->fts_info == FTS_DP) {
            continue;
        }
        if (++entries > kMostTreeEntries) {
            verdict.why = shown(top) + QStringLiteral(" holds too many files to examine");
            break;
        }
        // A link naming nothing loads nothing until something is put where it leads, which only this
        // user may do when its way passes; a folder met again through another link was checked.
        if (entry->fts_info == FTS_SLNONE) {
            if (witnesses != nullptr) {
                witnesses->add(entry->fts_path, EntryStamp{});
            }
            if (const std::optional<QString> why = untrustedLinkBecause(ways, QByteArray(entry->fts_path))) {
                verdict.why = why;
                break;
            }
            continue;
        }
        if (entry->fts_info == FTS_DC) {
            continue;
        }
        if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR || entry->fts_info == FTS_NS) {
            verdict.why = shown(entry->fts_path) + QStringLiteral(" cannot be examined");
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
        const QByteArray entryPath(entry->fts_path);
        struct stat status {};
        if (::lstat(entryPath.constData(), &status) != 0) {
            verdict.why = shown(entryPath) + QStringLiteral(" cannot be examined");
            break;
        }
        const bool link = S_ISLNK(status.st_mode);
        if (link && ::stat(entryPath.constData(), &status) != 0) {
            verdict.why = shown(entryPath) + QStringLiteral(" cannot be examined");
            break;
        }
        if (witnesses != nullptr) {
            witnesses->add(entryPath.constData(), stampOf(status));
        }
        if (const std::optional<std::string> bad = untrustedEntryBecause(entryPath.constData(), status, false, link)) {
            verdict.why = shown(entryPath) + QLatin1Char(' ') + QString::fromStdString(*bad);
            break;
        }
        if (link) {
            if (const std::optional<QString> why = untrustedLinkBecause(ways, entryPath)) {
                verdict.why = why;
                break;
            }
        }
        if (qstrcmp(entry->fts_name, "package.json") == 0) {
            QList<QByteArray> named;
            if (const std::optional<QString> bad = namedFiles(entryPath, named)) {
                verdict.why = shown(entryPath) + QLatin1Char(' ') + *bad;
                break;
            }
            for (const QByteArray& file : std::as_const(named)) {
                const QByteArray real = localpathaccess::realPath(file);
                if (real.isEmpty() || !within(real, top)) {
                    verdict.namedOutside.append(NamedFile{entryPath, file});
                }
            }
        }
    }
    ::fts_close(walk);
    if (witnesses != nullptr) {
        witnesses->addWay(ways);
    }
    return verdict;
}

// untrustedInTree, walked once per tree while the tree changes nothing (npm and its kin rewrite files
// directly in node_modules on every install). A trusted verdict is kept with every entry as judged, every
// entry the way of a link in it leads through (a folder above a linked package given away or opened to
// others after the look), and the account and group files the group-writable entries were judged by,
// and stands while all of them stay the same: a check of each entry's status, several times cheaper than a walk that reads
// every folder and package.json.
TreeVerdict untrustedInTreeRemembered(const QByteArray& top)
{
    struct Remembered {
        TreeWitnesses witnesses;
        TreeVerdict verdict;
    };
    static constexpr size_t kMostRememberedEntries = 1'000'000;
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<const Remembered>> remembered;
    static size_t rememberedEntries = 0;
    std::shared_ptr<const Remembered> known;
    {
        const QMutexLocker lock(&mutex);
        known = remembered.value(top);
    }
    if (known && known->witnesses.unchanged()) {
        return known->verdict;
    }
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto fresh = std::make_shared<Remembered>();
    for (const char* database : {"/etc/passwd", "/etc/group"}) {
        if (const std::optional<EntryStamp> stamp = stampAt(database)) {
            fresh->witnesses.add(database, *stamp);
        }
    }
    fresh->verdict = untrustedInTree(top, &fresh->witnesses);
    // A change made within the same tick of the file system's clock as the look would leave an entry's
    // time as it was: a tree changed in the last moments is walked again next time.
    const qint64 stillSince = (qint64(now.tv_sec) - 2) * 1000000000;
    const bool still = std::all_of(fresh->witnesses.stamps.begin(), fresh->witnesses.stamps.end(),
                                   [&](const EntryStamp& stamp) { return stamp.changed < stillSince; });
    const size_t size = fresh->witnesses.size();
    const QMutexLocker lock(&mutex);
    if (const auto stale = remembered.constFind(top); stale != remembered.constEnd()) {
        rememberedEntries -= (*stale)->witnesses.size();
        remembered.erase(stale);
    }
    if (!fresh->verdict.why && still && size <= kMostRememberedEntries) {
        if (remembered.size() >= 64 || rememberedEntries + size > kMostRememberedEntries) {
            remembered.clear();
            rememberedEntries = 0;
        }
        rememberedEntries += size;
        const TreeVerdict verdict = fresh->verdict;
        remembered.insert(top, std::move(fresh));
        return verdict;
    }
    return fresh->verdict;
}

// The trees to examine for one program, each once: a package reached through what another names
// brings its own named files and the node_modules folders above it.
class Examination {
public:
    std::optional<QString> tree(const QByteArray& top, bool remember)
    {
        if (m_trees.contains(top)) {
            return std::nullopt;
        }
        m_trees.insert(top);
        TreeVerdict verdict = remember ? untrustedInTreeRemembered(top) : untrustedInTree(top);
        if (verdict.why) {
            return verdict.why;
        }
        for (const NamedFile& named : std::as_const(verdict.namedOutside)) {
            if (const std::optional<QString> why = namedFile(named)) {
                return why;
            }
        }
        return std::nullopt;
    }

    std::optional<QString> nodeModulesFrom(QByteArray folder)
    {
        for (;;) {
            if (m_trees.size() > kMostTrees) {
                return shown(folder) + QStringLiteral(": too many packages to examine");
            }
            if (!folder.endsWith("/node_modules")) {
                const QByteArray modules = (folder == "/" ? QByteArray() : folder) + "/node_modules";
                struct stat status {};
                if (::lstat(modules.constData(), &status) != 0) {
                    // Node looks here again at every later load (a plugin the server is told to load
                    // for a project opened later, a restart): one who may add names to the folder could
                    // put a node_modules here meanwhile.
                    if (const std::optional<std::string> why = untrustedPathBecause(modules.toStdString())) {
                        return shown(QByteArray::fromStdString(*why));
                    }
                } else {
                    const QByteArray real = localpathaccess::realPath(modules);
                    if (real.isEmpty()) {
                        return shown(modules) + QStringLiteral(" cannot be examined");
                    }
                    if (const std::optional<QString> why = untrustedBecause(modules, false)) {
                        return shown(modules) + QLatin1Char(' ') + *why;
                    }
                    if (S_ISLNK(status.st_mode)) {
                        if (const std::optional<QString> why = untrustedLinkBecause(m_ways, modules)) {
                            return why;
                        }
                    }
                    if (const std::optional<QString> why = tree(real, true)) {
                        return why;
                    }
                }
            }
            if (folder == "/") {
                return std::nullopt;
            }
            folder = parentOf(folder);
        }
    }

private:
    static constexpr qsizetype kMostTrees = 256;

    std::optional<QString> namedFile(const NamedFile& named)
    {
        const QString by = shown(named.manifest) + QStringLiteral(" names ");
        QByteArray real = localpathaccess::realPath(named.path);
        if (real.isEmpty()) {
            // Node tries the name with these endings too.
            for (const char* ending : {".js", ".json", ".node", ".mjs", ".cjs", "/index.js"}) {
                real = localpathaccess::realPath(named.path + ending);
                if (!real.isEmpty()) {
                    break;
                }
            }
        }
        if (real.isEmpty()) {
            // Nothing there yet: whoever may write the nearest folder that exists could put it there.
            QByteArray folder = parentOf(named.path);
            while (folder != "/" && localpathaccess::realPath(folder).isEmpty()) {
                folder = parentOf(folder);
            }
            if (const std::optional<QString> why = untrustedBecause(localpathaccess::realPath(folder), true)) {
                return by + shown(named.path) + QStringLiteral(", which does not exist, in ") + shown(folder)
                    + QStringLiteral(" that ") + *why;
            }
            return std::nullopt;
        }
        if (m_trees.size() > kMostTrees) {
            return by + QStringLiteral("too many packages to examine");
        }
        if (const std::optional<QByteArray> package = packageFolderOf(real)) {
            if (within(real, *package)) {
                if (const std::optional<QString> why = tree(*package, false)) {
                    return by + shown(named.path) + QStringLiteral(": ") + *why;
                }
                if (const std::optional<QString> why = untrustedLinkBecause(m_ways, named.path)) {
                    return by + *why;
                }
                return nodeModulesFrom(*package);
            }
        }
        for (const QByteArray& path : {real, parentOf(real)}) {
            if (const std::optional<QString> why = untrustedBecause(path, true)) {
                return by + shown(path) + QStringLiteral(", which ") + *why;
            }
        }
        if (const std::optional<QString> why = untrustedLinkBecause(m_ways, named.path)) {
            return by + *why;
        }
        return nodeModulesFrom(parentOf(real));
    }

    QSet<QByteArray> m_trees;
    PathJudgment m_ways;
};

} // namespace

std::optional<QString> untrustedLocalExecutable(const QString& nodeModules, const QString& executable)
{
    // As a repository is trusted only when no one else could have written it: the node_modules
    // folder, every folder below it on the way to the program, the program itself and everything it
    // could load must belong to this user (or root) and be writable by no one else. The program is
    // followed through links, to wherever it lies.
    const QByteArray modules = fileNameEncoding::encode(nodeModules);
    const QByteArray entry = fileNameEncoding::encode(executable);
    const QByteArray realModules = localpathaccess::realPath(modules);
    const QByteArray realBin = localpathaccess::realPath(entry.left(entry.lastIndexOf('/')));
    const QByteArray realProgram = localpathaccess::realPath(entry);
    if (realModules.isEmpty() || realBin.isEmpty() || realProgram.isEmpty()) {
        return executable + QStringLiteral(" cannot be examined");
    }
    const bool programInside = realProgram.startsWith(realModules + '/');
    // A program linked from elsewhere (a package of a workspace, say) loads its own package.
    const QByteArray programPackage =
        programInside ? realModules : packageFolderOf(realProgram).value_or(parentOf(realProgram));
    QList<QByteArray> checked = chainDownTo(realModules, realBin);
    checked.append(chainDownTo(realModules, realProgram));
    for (const QByteArray& path : std::as_const(checked)) {
        // On the way from the root of the file system to a package outside node_modules, a folder
        // where others may add names but not replace ours (the temporary folder) changes nothing.
        const bool onTheWay = !within(path, realModules) && !within(path, programPackage);
        if (const std::optional<QString> why = untrustedBecause(path, false, onTheWay)) {
            return shown(path) + QLatin1Char(' ') + *why;
        }
    }
    // The entry in ".bin" itself (a link, usually), where its folder is not the real one.
    if (const std::optional<QString> why = untrustedBecause(entry, false)) {
        return executable + QLatin1Char(' ') + *why;
    }
    // The way to the program through the links of ".bin" and of node_modules itself.
    if (isLink(modules) || isLink(entry) || realBin != realModules + "/.bin") {
        PathJudgment ways;
        if (const std::optional<QString> why = untrustedLinkBecause(ways, entry)) {
            return why;
        }
    }
    // What the program can load: everything under node_modules, the files their package.json files
    // name, its own package where that lies elsewhere, and what node finds in the node_modules
    // folders above.
    Examination examination;
    if (const std::optional<QString> why = examination.tree(realModules, true)) {
        return why;
    }
    if (!programInside) {
        if (const std::optional<QString> why = examination.tree(programPackage, false)) {
            return why;
        }
        if (const std::optional<QString> why = examination.nodeModulesFrom(programPackage)) {
            return why;
        }
    }
    return examination.nodeModulesFrom(parentOf(realModules));
}

namespace {

// The first bytes of the file, enough for its "#!" line; empty when it is not a regular file that can
// be read.
QByteArray headOf(const QByteArray& path)
{
    // A FIFO or a device where the program was must not hold the search up.
    const int fd = localpathaccess::openRegularFileForReading(path);
    if (fd < 0) {
        return {};
    }
    QByteArray head(256, '\0');
    ssize_t n = -1;
    do {
        n = ::read(fd, head.data(), size_t(head.size()));
    } while (n < 0 && errno == EINTR);
    head.resize(n > 0 ? n : 0);
    ::close(fd);
    return head;
}

// Whether the "#!" line names node as the interpreter, directly or through env ("env -S node ...").
bool namesNode(const QByteArray& head)
{
    if (!head.startsWith("#!")) {
        return false;
    }
    const qsizetype end = head.indexOf('\n');
    const QByteArray line = head.mid(2, end < 0 ? -1 : end - 2);
    for (const QByteArray& word : line.simplified().split(' ')) {
        const QByteArray name = word.mid(word.lastIndexOf('/') + 1);
        if (name == "node" || name == "nodejs") {
            return true;
        }
    }
    return false;
}

// The nearest node_modules folder that holds `path`, or nothing.
std::optional<QByteArray> enclosingNodeModules(const QByteArray& path)
{
    const qsizetype at = path.lastIndexOf("/node_modules/");
    if (at < 0) {
        return std::nullopt;
    }
    return path.left(at + qsizetype(sizeof "/node_modules") - 1);
}

} // namespace

bool runByNode(const QString& program)
{
    const QByteArray real = localpathaccess::realPath(fileNameEncoding::encode(program));
    if (real.isEmpty()) {
        return false;
    }
    const QByteArray head = headOf(real);
    return namesNode(head) || (head.startsWith("#!") && enclosingNodeModules(real));
}

std::optional<QString> untrustedNodeProgram(const QString& program)
{
    const QByteArray entry = fileNameEncoding::encode(program);
    const QByteArray real = localpathaccess::realPath(entry);
    if (real.isEmpty()) {
        return program + QStringLiteral(" cannot be examined");
    }
    const QByteArray head = headOf(real);
    const std::optional<QByteArray> modules = enclosingNodeModules(real);
    if (!namesNode(head) && !(head.startsWith("#!") && modules)) {
        return std::nullopt;
    }
    // Node resolves what the script requires from where the script really lies, not from the folder
    // of the search path it was found in: a prefix below a folder others may add names to (as /tmp)
    // has node look in a node_modules there.
    if (modules) {
        return untrustedLocalExecutable(fileNameEncoding::decode(*modules), fileNameEncoding::decode(real));
    }
    Examination examination;
    if (const std::optional<QByteArray> package = packageFolderOf(real)) {
        if (const std::optional<QString> why = examination.tree(*package, false)) {
            return why;
        }
    }
    return examination.nodeModulesFrom(parentOf(real));
}

std::optional<QString> untrustedNodeModulesFrom(const QByteArray& folder)
{
    Examination examination;
    return examination.nodeModulesFrom(folder);
}

void logPassedOverServer(const QString& reason)
{
    static QMutex mutex;
    static QSet<QString> logged;
    const QMutexLocker lock(&mutex);
    if (logged.size() < 256 && !logged.contains(reason)) {
        logged.insert(reason);
        qCWarning(lcLanguageServerResolution).noquote() << reason;
    }
}

} // namespace kestrova
