/*
 * Turns git's status text into a snapshot: branch facts from the header lines and a flat list of
 * changed resources from the rest. parse() cuts the text into lines and picks a reader by each
 * line's first character; a reader splits the line into a fixed number of fields, the last one
 * holding the path, and decodes that path. Ordinary and renamed lines share one helper that may
 * add two resources for one line. Sorting comes last, since the groups are mixed until then. The
 * class keeps no state, so single lines can be read on their own.
 */
#include "GitInfrastructure/GitPorcelainV2Parser.h"

#include "GitInfrastructure/GitOutputText.h"
#include "GitInfrastructure/LocalizedPathOrder.h"

namespace kestrova {

using namespace gitoutput;

namespace {

// Both precedes() and sortForDisplay() rest on this rank, so reordering the enumerators of
// GitResourceGroup reorders the displayed list.
int groupRank(GitResourceGroup group)
{
    return static_cast<int>(group); // declaration order is the display order
}

// `xy` must hold two characters, which the callers check. X is the staged side and Y the work tree
// side: "MM" adds two resources with the same path, "M." only the staged one. A rename's old path
// goes to both, so "RM" gives a renamed and a modified resource that each carry it.
void appendStagedAndChanged(QList<GitChangedResource>& out, QStringView xy, const QString& path,
                            const std::optional<QString>& oldPath)
{
    if (path.isEmpty()) {
        return; // git never prints an entry without a path; an empty one would name the whole tree
    }
    const QChar x = xy.at(0);
    const QChar y = xy.at(1);
    if (x != QLatin1Char('.')) {
        GitChangedResource resource;
        resource.path = path;
        resource.oldPath = oldPath;
        resource.status = GitPorcelainV2Parser::changeStatus(x);
        resource.group = GitResourceGroup::staged;
        out.append(std::move(resource));
    }
    if (y != QLatin1Char('.')) {
        GitChangedResource resource;
        resource.path = path;
        resource.oldPath = oldPath;
        resource.status = GitPorcelainV2Parser::changeStatus(y);
        resource.group = GitResourceGroup::changes;
        out.append(std::move(resource));
    }
}

bool appendOrdinaryEntry(QStringView line, QList<GitChangedResource>& out)
{
    // The limit of nine leaves the path as the unsplit last piece, so a name such as "a b.txt"
    // stays whole.
    const Fields pieces = splitFields(line, 9);
    if (pieces.size() < 9 || pieces[1].size() != 2) {
        return false;
    }
    appendStagedAndChanged(out, pieces[1], unquotePath(pieces[8]), std::nullopt);
    return true;
}

bool appendRenamedEntry(QStringView line, QList<GitChangedResource>& out)
{
    // A rename line has one more field before its paths than an ordinary line, hence ten.
    const Fields pieces = splitFields(line, 10);
    if (pieces.size() < 10 || pieces[1].size() != 2) {
        return false;
    }
    const QStringView paths = pieces[9];
    // The new path comes first, then the old one. Git writes a tab inside a name as \t in a quoted
    // path, so the first raw tab is the separator.
    const qsizetype tab = paths.indexOf(QLatin1Char('\t'));
    QString path;
    std::optional<QString> oldPath;
    if (tab < 0) {
        path = unquotePath(paths);
    } else {
        path = unquotePath(paths.first(tab));
        oldPath = unquotePath(paths.sliced(tab + 1));
    }
    appendStagedAndChanged(out, pieces[1], path, oldPath);
    return true;
}

} // namespace

GitStatusSnapshot GitPorcelainV2Parser::parse(QStringView output, const QUrl& workspaceURL,
                                              const std::optional<QUrl>& rootURL)
{
    GitStatusSnapshot snapshot;
    snapshot.repository.workspaceURL = workspaceURL;
    // Without a known root the workspace folder stands in for it.
    snapshot.repository.rootURL = rootURL ? *rootURL : workspaceURL;
    snapshot.repository.state = GitRepositoryState::active();

    const QList<QStringView> lines = splitLines(output);
    // An eighth more than the lines leaves room for those that give two resources: 80 lines
    // reserve 90 places. It is only an estimate; the list still grows when needed.
    snapshot.resources.reserve(lines.size() + lines.size() / 8);
    for (const QStringView line : lines) {
        if (line.size() < 2 || line.at(1) != QLatin1Char(' ')) {
            continue;
        }
        switch (line.at(0).unicode()) {
        case u'#':
            parseHeader(line, snapshot.repository);
            break;
        case u'1':
            // The result is ignored on purpose: a line that does not fit adds nothing, and reading
            // goes on with the next.
            appendOrdinaryEntry(line, snapshot.resources);
            break;
        case u'2':
            appendRenamedEntry(line, snapshot.resources);
            break;
        case u'u':
            if (auto resource = parseUnmergedEntry(line)) {
                snapshot.resources.append(std::move(*resource));
            }
            break;
        case u'?':
            if (auto resource = parseUntrackedEntry(line)) {
                snapshot.resources.append(std::move(*resource));
            }
            break;
        default:
            break; // ignored entries ("! ") and anything unknown
        }
    }
    sortForDisplay(snapshot.resources);
    return snapshot;
}

// Each number passed to sliced() is the length of the prefix just matched, and must change with
// it. A header that matches none of them leaves the repository as it was.
void GitPorcelainV2Parser::parseHeader(QStringView line, GitRepository& repository)
{
    if (line.startsWith(u"# branch.oid ")) {
        repository.headCommit = line.sliced(13).toString();
    } else if (line.startsWith(u"# branch.head ")) {
        const QStringView value = line.sliced(14);
        repository.isDetached = value == u"(detached)";
        repository.currentBranch = repository.isDetached ? std::nullopt : std::optional(value.toString());
    } else if (line.startsWith(u"# branch.upstream ")) {
        repository.upstream = line.sliced(18).toString();
    } else if (line.startsWith(u"# branch.ab ")) {
        // For "+2 -3" the sign picks the counter and is cut off before reading, so `behind`
        // becomes 3 and not -3. Pieces are never empty, which front() and sliced(1) need.
        for (const QStringView piece : splitNonEmpty(line.sliced(12), QLatin1Char(' '))) {
            const qint64 number = parseDecimal(piece.sliced(1)).value_or(0);
            if (piece.front() == QLatin1Char('+')) {
                repository.ahead = number;
            } else if (piece.front() == QLatin1Char('-')) {
                repository.behind = number;
            }
        }
    }
}

// The leading "1" is not checked here; parse() has already chosen by it. An empty list means a
// malformed line, an empty path or "." on both sides.
QList<GitChangedResource> GitPorcelainV2Parser::parseOrdinaryEntry(QStringView line)
{
    QList<GitChangedResource> out;
    appendOrdinaryEntry(line, out);
    return out;
}

QList<GitChangedResource> GitPorcelainV2Parser::parseRenamedEntry(QStringView line)
{
    QList<GitChangedResource> out;
    appendRenamedEntry(line, out);
    return out;
}

// The path is the eleventh field. Unlike an ordinary entry, the two letters describe the two sides
// of one conflict, so they give a single resource.
std::optional<GitChangedResource> GitPorcelainV2Parser::parseUnmergedEntry(QStringView line)
{
    const Fields pieces = splitFields(line, 11);
    if (pieces.size() < 11 || pieces[1].size() != 2) {
        return std::nullopt;
    }
    const QChar x = pieces[1].at(0);
    const QChar y = pieces[1].at(1);
    GitChangedResource resource;
    resource.path = unquotePath(pieces[10]);
    if (resource.path.isEmpty()) {
        return std::nullopt;
    }
    resource.status = GitChangeStatus::conflict;
    resource.group = GitResourceGroup::conflicts;
    // The raw letters are kept beside the kind, so a pair that reads as unknown can still be told
    // apart.
    resource.conflict = GitConflict{resource.path, conflictKind(x, y), QString(x), QString(y)};
    return resource;
}

std::optional<GitChangedResource> GitPorcelainV2Parser::parseUntrackedEntry(QStringView line)
{
    if (!line.startsWith(u"? ")) {
        return std::nullopt;
    }
    GitChangedResource resource;
    // Cut by position and not split at spaces, so spaces within the name, even leading ones,
    // survive.
    resource.path = unquotePath(line.sliced(2));
    if (resource.path.isEmpty()) {
        return std::nullopt;
    }
    resource.status = GitChangeStatus::untracked;
    resource.group = GitResourceGroup::untracked;
    return resource;
}

// "M" has no case of its own and falls to the default along with any unknown letter. "." would
// read as modified too, so callers must leave it out first.
GitChangeStatus GitPorcelainV2Parser::changeStatus(QChar letter)
{
    switch (letter.unicode()) {
    case u'A':
        return GitChangeStatus::added;
    case u'D':
        return GitChangeStatus::deleted;
    case u'R':
        return GitChangeStatus::renamed;
    case u'C':
        return GitChangeStatus::copied;
    case u'T':
        return GitChangeStatus::typeChanged;
    default:
        return GitChangeStatus::modified;
    }
}

// X is our side and Y is theirs, so the order matters: "AU" is added by us, "UA" added by them.
// Other pairs, such as "DA", are unknown.
GitConflictKind GitPorcelainV2Parser::conflictKind(QChar x, QChar y)
{
    const auto pair = [&](char a, char b) { return x == QLatin1Char(a) && y == QLatin1Char(b); };
    if (pair('D', 'D')) return GitConflictKind::bothDeleted;
    if (pair('A', 'U')) return GitConflictKind::addedByUs;
    if (pair('U', 'D')) return GitConflictKind::deletedByThem;
    if (pair('U', 'A')) return GitConflictKind::addedByThem;
    if (pair('D', 'U')) return GitConflictKind::deletedByUs;
    if (pair('A', 'A')) return GitConflictKind::bothAdded;
    if (pair('U', 'U')) return GitConflictKind::bothModified;
    return GitConflictKind::unknown;
}

// Must use the same keys as sortForDisplay(), or a comparison of two resources would disagree with
// the sorted list.
bool GitPorcelainV2Parser::precedes(const GitChangedResource& a, const GitChangedResource& b)
{
    if (a.group != b.group) {
        return groupRank(a.group) < groupRank(b.group);
    }
    return LocalizedPathOrder().lessThan(a.path, b.path);
}

void GitPorcelainV2Parser::sortForDisplay(QList<GitChangedResource>& resources)
{
    // The sort takes the two keys, rank and path, instead of a comparison. The path lambda names
    // its reference return type because it would otherwise return a copy of the string.
    LocalizedPathOrder().stableSort(
        resources, [](const GitChangedResource& r) { return groupRank(r.group); },
        [](const GitChangedResource& r) -> const QString& { return r.path; });
}

} // namespace kestrova
