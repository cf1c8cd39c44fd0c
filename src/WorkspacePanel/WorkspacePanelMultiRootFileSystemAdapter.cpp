/*
 * Presents several workspace folders as one file system. The constructor keeps one entry per
 * distinct folder, and entry() finds the root that owns an item id, to whose adapter the call is
 * passed on. Searching instead asks every root and marks each result with its root, a mark that
 * searchResultURL later takes apart. An id that no root owns gives an empty answer when reading,
 * but an error when creating, renaming or naming a move's destination.
 */
#include "WorkspacePanel/WorkspacePanelMultiRootFileSystemAdapter.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/FileSystemError.h"

#include <QDir>
#include <QSet>

namespace kestrova {

namespace {

// The path a root is known by: hashed into its id, and compared to find repeated folders.
QString standardizedPath(const QUrl& url)
{
    // Decoding gives differently escaped spellings of a folder one text, so "/a%20b" in a URL
    // compares as "/a b".
    return WorkspacePanelRootDescriptor::standardizedURL(url).path(QUrl::FullyDecoded);
}

} // namespace

// The first source for a path wins and the order is kept: folders A, B, A give entries A, B. The
// later source's descriptor and service are both dropped.
WorkspacePanelMultiRootFileSystemAdapter::WorkspacePanelMultiRootFileSystemAdapter(
    const QList<WorkspacePanelRootFileSystemSource>& sources)
{
    QSet<QString> seen;
    for (const WorkspacePanelRootFileSystemSource& source : sources) {
        const QString path = standardizedPath(source.descriptor.url());
        if (seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        m_entries.append(Entry{source.descriptor, WorkspacePanelFileSystemAdapter(source.fileSystem)});
    }
}

QList<WorkspacePanelRootDescriptor> WorkspacePanelMultiRootFileSystemAdapter::makeRootDescriptors(
    const QList<QUrl>& folderURLs)
{
    QList<WorkspacePanelRootDescriptor> descriptors;
    QSet<QString> seen;
    for (const QUrl& folderURL : folderURLs) {
        const QUrl url = WorkspacePanelRootDescriptor::standardizedURL(folderURL);
        const QString path = url.path(QUrl::FullyDecoded);
        if (seen.contains(path)) {
            continue;
        }
        seen.insert(path);
        // The id is made from the standardized path, so the same text that detects repeats also
        // identifies the root.
        descriptors.append(WorkspacePanelRootDescriptor(WorkspacePanelItemID::forRootFolder(path), url));
    }
    return descriptors;
}

QList<WorkspacePanelRootDescriptor> WorkspacePanelMultiRootFileSystemAdapter::rootDescriptors() const
{
    QList<WorkspacePanelRootDescriptor> result;
    for (const Entry& entry : m_entries) {
        result.append(entry.descriptor);
    }
    return result;
}

QList<WorkspacePanelItemID> WorkspacePanelMultiRootFileSystemAdapter::rootIDs() const
{
    QList<WorkspacePanelItemID> result;
    for (const Entry& entry : m_entries) {
        result.append(entry.descriptor.id());
    }
    return result;
}

QList<WorkspacePanelItem> WorkspacePanelMultiRootFileSystemAdapter::rootItems() const
{
    QList<WorkspacePanelItem> result;
    for (const Entry& entry : m_entries) {
        // No service is asked here: each root starts as an unloaded folder without children, and
        // its id can then be passed to loadChildListing.
        result.append(WorkspacePanelItem(entry.descriptor.id(), entry.descriptor.displayName(),
                                         WorkspacePanelItemKind::folder, {}, std::nullopt,
                                         WorkspacePanelFolderLoadState::notLoaded));
    }
    return result;
}

// Returns a pointer into m_entries, or null when no root owns the id. The first match in root
// order wins.
const WorkspacePanelMultiRootFileSystemAdapter::Entry*
WorkspacePanelMultiRootFileSystemAdapter::entry(const WorkspacePanelItemID& id) const
{
    for (const Entry& candidate : m_entries) {
        const QString& rootID = candidate.descriptor.id().rawValue;
        // The slash test stops one root id from claiming another that merely begins with it: for
        // "root-1", the id "root-1/src" matches but "root-10/src" does not. The size test comes
        // first so that at() stays in range.
        if (id.rawValue == rootID
            || (id.rawValue.size() > rootID.size() && id.rawValue.startsWith(rootID, Qt::CaseSensitive)
                && id.rawValue.at(rootID.size()) == QLatin1Char('/'))) {
            return &candidate;
        }
    }
    return nullptr;
}

// Splits a selection by owning root, with groups in the order their first id is met. Ids without
// an owner are left out, so the result can be empty even for a non-empty set.
QList<WorkspacePanelMultiRootFileSystemAdapter::Group>
WorkspacePanelMultiRootFileSystemAdapter::groupByRoot(const WorkspacePanelItemIDSet& ids) const
{
    QList<Group> groups;
    for (const WorkspacePanelItemID& id : ids) {
        const Entry* owner = entry(id);
        if (!owner) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.entry == owner; });
        if (group == groups.end()) {
            groups.append(Group{owner, {id}});
        } else {
            group->ids.insert(id);
        }
    }
    return groups;
}

QList<WorkspacePanelItem> WorkspacePanelMultiRootFileSystemAdapter::loadChildren(const WorkspacePanelItemID& id) const
{
    const Entry* owner = entry(id);
    return owner ? owner->adapter.loadChildren(id) : QList<WorkspacePanelItem>{};
}

WorkspacePanelFileSystemAdapter::ChildListing WorkspacePanelMultiRootFileSystemAdapter::loadChildListing(
    const WorkspacePanelItemID& id) const
{
    const Entry* owner = entry(id);
    // An unowned id looks like an empty folder: no items and no held count.
    return owner ? owner->adapter.loadChildListing(id) : WorkspacePanelFileSystemAdapter::ChildListing{};
}

QList<WorkspacePanelSearchResult> WorkspacePanelMultiRootFileSystemAdapter::search(
    const WorkspacePanelSearchQuery& query) const
{
    return searchOutcome(query).results;
}

WorkspacePanelSearchOutcome WorkspacePanelMultiRootFileSystemAdapter::searchOutcome(
    const WorkspacePanelSearchQuery& query) const
{
    WorkspacePanelSearchOutcome outcome;
    for (const Entry& root : m_entries) {
        // Held by non-const value so that its results and cuts can be edited and then moved out.
        WorkspacePanelSearchOutcome found = root.adapter.searchOutcome(query);
        for (WorkspacePanelSearchResult& result : found.results) {
            // The prefix keeps the same relative file in two roots apart: root id "r1" and result
            // "src/a.cpp:12" become "r1::src/a.cpp:12". searchResultURL relies on this exact form.
            result.id = root.descriptor.id().rawValue + QStringLiteral("::") + result.id;
            result.path = root.descriptor.displayName() + QLatin1Char('/') + result.path;
            outcome.results.append(std::move(result));
        }
        for (WorkspacePanelSearchCut& cut : found.cuts) {
            // The root's adapter leaves the name blank; filling it in tells several cuts in one
            // outcome apart.
            cut.rootName = root.descriptor.displayName();
            outcome.cuts.append(std::move(cut));
        }
    }
    return outcome;
}

std::optional<QUrl> WorkspacePanelMultiRootFileSystemAdapter::url(const WorkspacePanelItemID& id) const
{
    const Entry* owner = entry(id);
    return owner ? owner->adapter.url(id) : std::nullopt;
}

std::optional<QUrl> WorkspacePanelMultiRootFileSystemAdapter::searchResultURL(const QString& resultID) const
{
    // Splits at the first "::", so a later one stays part of the path. This requires that a root
    // id contains no "::" itself.
    const qsizetype separator = resultID.indexOf(QStringLiteral("::"));
    if (separator < 0) {
        return std::nullopt;
    }
    const QString rootID = resultID.left(separator);
    const QString rest = resultID.mid(separator + 2);
    // Compares for equality rather than using entry(), because the text before the separator must
    // be a complete root id.
    const auto root = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                   [&](const Entry& e) { return e.descriptor.id().rawValue == rootID; });
    if (root == m_entries.cend()) {
        return std::nullopt;
    }
    // The rest ends in ":" and the line number; the path before it may hold colons of its own.
    const qsizetype lineSeparator = rest.lastIndexOf(QLatin1Char(':'));
    // Rejects both a missing colon (-1) and an empty path (0). "a:b.txt:7" gives "a:b.txt"; the
    // line number itself is not checked.
    if (lineSeparator <= 0) {
        return std::nullopt;
    }
    const QString relativePath = rest.left(lineSeparator);

    // Joined while percent-encoded, so a root or a result whose name is not UTF-8 keeps its bytes (the
    // result's path holds them escaped).
    const QUrl rootURL = WorkspacePanelRootDescriptor::standardizedURL(root->descriptor.url());
    const QString rootPath = rootURL.path(QUrl::FullyEncoded);
    // "/" is exempt from escaping so that folder separators survive. cleanPath resolves ".." steps
    // here, before the prefix test looks at the result.
    const QString joined = QDir::cleanPath(
        rootPath + QLatin1Char('/') + QString::fromLatin1(fileNameEncoding::encode(relativePath).toPercentEncoding("/")));
    // The closing slash keeps "/w/app2" from counting as inside "/w/app"; a root of "/" already
    // has one.
    const QString prefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
    // The result must lie below the root, judged by text alone. With root "/w/app", "../x" joins
    // to "/w/x" and is refused, and so is the root itself, being shorter than the prefix.
    if (joined.size() <= prefix.size() || !joined.startsWith(prefix)) {
        return std::nullopt;
    }
    QUrl result = rootURL;
    // The path is already escaped. The default mode would take each "%" literally and turn "%20"
    // into "%2520".
    result.setPath(joined, QUrl::TolerantMode);
    return result;
}

WorkspacePanelItem WorkspacePanelMultiRootFileSystemAdapter::createFile(const WorkspacePanelItemID& parent,
                                                                        const QString& name) const
{
    const Entry* owner = entry(parent);
    if (!owner) {
        // An empty answer could not stand for a created item, so a parent without a root is
        // reported as an error carrying its id.
        throw FileSystemError::parentNotFound(FileSystemNodeID{parent.rawValue});
    }
    return owner->adapter.createFile(parent, name);
}

WorkspacePanelItem WorkspacePanelMultiRootFileSystemAdapter::createFolder(const WorkspacePanelItemID& parent,
                                                                          const QString& name) const
{
    const Entry* owner = entry(parent);
    if (!owner) {
        throw FileSystemError::parentNotFound(FileSystemNodeID{parent.rawValue});
    }
    return owner->adapter.createFolder(parent, name);
}

WorkspacePanelItemID WorkspacePanelMultiRootFileSystemAdapter::rename(const WorkspacePanelItemID& id,
                                                                      const QString& name) const
{
    const Entry* owner = entry(id);
    if (!owner) {
        // Here the id names the item itself, hence a different error from the one for a missing
        // parent.
        throw FileSystemError::itemNotFound(FileSystemNodeID{id.rawValue});
    }
    return owner->adapter.rename(id, name);
}

void WorkspacePanelMultiRootFileSystemAdapter::deleteItems(const WorkspacePanelItemIDSet& ids) const
{
    // Roots are handled one after another. If one adapter throws, deletions in earlier roots stand
    // and later roots are not reached. Ids without an owner are passed over silently.
    for (Group& group : groupByRoot(ids)) {
        // A root folder is the workspace itself: never removed from here.
        group.ids.erase(group.entry->descriptor.id());
        // A selection of only the root folder leaves nothing to delete, so the adapter is not
        // called.
        if (!group.ids.empty()) {
            group.entry->adapter.deleteItems(group.ids);
        }
    }
}

QList<WorkspacePanelItemID> WorkspacePanelMultiRootFileSystemAdapter::move(const WorkspacePanelItemIDSet& ids,
                                                                           const WorkspacePanelItemID& destination) const
{
    const Entry* target = entry(destination);
    if (!target) {
        throw FileSystemError::parentNotFound(FileSystemNodeID{destination.rawValue});
    }
    const QList<Group> groups = groupByRoot(ids);
    // Items move only within one root. A selection from two roots, from a root other than the
    // destination's, or with no owned item at all ends in the same error. The size is tested first
    // because front() needs a non-empty list, and comparing pointers works because both come from
    // m_entries.
    if (groups.size() != 1 || groups.front().entry != target) {
        throw FileSystemError::cannotMoveIntoSelf();
    }
    return target->adapter.move(ids, destination);
}

} // namespace kestrova
