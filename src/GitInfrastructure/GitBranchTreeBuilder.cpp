/*
 * Turns flat lists of ref names into a tree of head, folder and leaf nodes. Both public entry
 * points strip the namespace prefix from each ref, file it as local, remote or tag, and hand the
 * three lists to one function that puts a head node before three group folders. Each group is
 * sorted first and inserted name by name, so siblings appear in the order in which their first
 * name sorted. No state is kept between calls.
 */
#include "GitInfrastructure/GitBranchTreeBuilder.h"

#include "GitInfrastructure/GitOutputText.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

GitBranchNode groupRoot(const char* id, const char* name, QList<GitBranchNode> children)
{
    GitBranchNode node;
    node.id = QString::fromLatin1(id);
    node.name = QString::fromLatin1(name);
    node.fullName = node.name;
    node.kind = GitBranchKind::folder;
    node.children = std::move(children);
    return node;
}

} // namespace

QList<GitBranchNode> GitBranchTreeBuilder::build(const QStringList& refs, const std::optional<QString>& currentBranch)
{
    QStringList local;
    QStringList remote;
    QStringList tags;
    for (const QString& ref : refs) {
        if (ref.startsWith(u"remotes/")) {
            remote.append(ref.mid(8));
        } else if (ref.startsWith(u"tags/")) {
            tags.append(ref.mid(5));
        } else {
            // Anything without a known prefix counts as local, so nothing is dropped here:
            // "remotes/origin/main" files "origin/main" under remote, while "feature/x" stays
            // whole.
            local.append(ref);
        }
    }
    return roots(local, remote, tags, currentBranch);
}

QList<GitBranchNode> GitBranchTreeBuilder::buildFromFullRefNames(const QStringList& fullRefNames,
                                                                 const std::optional<QString>& currentBranch)
{
    QStringList local;
    QStringList remote;
    QStringList tags;
    for (const QString& ref : fullRefNames) {
        if (ref.startsWith(u"refs/heads/")) {
            local.append(ref.mid(11));
        } else if (ref.startsWith(u"refs/remotes/")) {
            remote.append(ref.mid(13));
        } else if (ref.startsWith(u"refs/tags/")) {
            tags.append(ref.mid(10));
        }
    }
    return roots(local, remote, tags, currentBranch);
}

QList<GitBranchNode> GitBranchTreeBuilder::roots(const QStringList& local, const QStringList& remote,
                                                 const QStringList& tags, const std::optional<QString>& currentBranch)
{
    GitBranchNode head;
    head.id = QStringLiteral("head");
    head.name = QStringLiteral("HEAD");
    // Without a current branch the node falls back to the literal "HEAD", so its full name is
    // never left unset.
    head.fullName = currentBranch.value_or(QStringLiteral("HEAD"));
    head.kind = GitBranchKind::head;
    head.isCurrent = true;
    return {
        head,
        groupRoot("local", "Local", makeNodes(local, GitBranchKind::local, currentBranch)),
        groupRoot("remote", "Remote", makeNodes(remote, GitBranchKind::remote, currentBranch)),
        groupRoot("tags", "Tags", makeNodes(tags, GitBranchKind::tag, currentBranch)),
    };
}

QList<GitBranchNode> GitBranchTreeBuilder::makeNodes(QStringList names, GitBranchKind kind,
                                                     const std::optional<QString>& currentBranch)
{
    // Plain string order: Unicode scalar values of the canonically composed names, case-sensitive.
    std::vector<std::pair<std::u32string, qsizetype>> keys;
    keys.reserve(static_cast<size_t>(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Comparing UTF-16 units instead would put U+1F600, stored as surrogates from 0xD83D,
        // before U+FF01; as scalar values it comes after.
        const QList<uint> scalars = names[i].normalized(QString::NormalizationForm_C).toUcs4();
        keys.emplace_back(std::u32string(scalars.begin(), scalars.end()), i);
    }
    // Stable, so names that become equal once composed keep their input order.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<GitBranchNode> nodes;
    for (const auto& [key, index] : keys) {
        insert(names[index], names[index], kind, currentBranch, nodes);
    }
    return nodes;
}

void GitBranchTreeBuilder::insert(QStringView path, const QString& fullName, GitBranchKind kind,
                                  const std::optional<QString>& currentBranch, QList<GitBranchNode>& nodes)
{
    // Walk down one component at a time; a name has as many levels as it has slashes.
    QList<GitBranchNode>* level = &nodes;
    const QList<QStringView> pieces = gitoutput::splitNonEmpty(path, QLatin1Char('/'));
    if (pieces.isEmpty()) {
        return;
    }
    // Stops before the last piece, which becomes the leaf: "a/b/c" walks through folders "a" and
    // "b" and adds leaf "c".
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QStringView component = pieces[i];
        auto folder = std::find_if(level->begin(), level->end(), [&](const GitBranchNode& node) {
            // The kind is checked too, so a leaf of the same name is never taken for a folder.
            return node.kind == GitBranchKind::folder && node.name == component;
        });
        if (folder == level->end()) {
            GitBranchNode node;
            node.id = QStringLiteral("folder-") + component.toString();
            node.name = component.toString();
            node.fullName = node.name;
            node.kind = GitBranchKind::folder;
            level->append(std::move(node));
            // Appending may reallocate the list and invalidate the iterator, so it is taken again
            // from the end.
            folder = level->end() - 1;
        }
        // The pointer stays valid because the lists above this level are not changed again during
        // the walk.
        level = &folder->children;
    }
    GitBranchNode leaf;
    leaf.id = fullName;
    leaf.name = pieces.back().toString();
    leaf.fullName = fullName;
    leaf.kind = kind;
    // Compared by full name, not by the last component: current branch "feature/login" marks the
    // leaf shown as "login".
    leaf.isCurrent = currentBranch && *currentBranch == fullName;
    level->append(std::move(leaf));
}

} // namespace kestrova
