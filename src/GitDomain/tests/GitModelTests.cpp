/*
 * Pins down the value types of the git model: raw strings and their JSON forms, path hashes,
 * filtering by group, equality, and the keys and URLs of diff tabs. The tests build their values
 * in memory, run no git and share no state, so their order does not matter. Many expected strings
 * are ids or serialised forms, so a failure here can mean that such a value changed for its
 * consumers, not just a label.
 */
#include "TestSupport/QtPrinters.h"

#include "GitDomain/Fnv1aHash.h"
#include "GitDomain/GitBranchNode.h"
#include "GitDomain/GitCommit.h"
#include "GitDomain/GitDiffScope.h"
#include "GitDomain/GitDiffSnapshot.h"
#include "GitDomain/GitDiffTabReference.h"
#include "GitDomain/GitWorkspaceSnapshot.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Sets only the path, group and status, which is enough for the filters and for id(); the other
// fields keep their defaults.
GitChangedResource resource(const char* path, GitResourceGroup group, GitChangeStatus status = GitChangeStatus::modified)
{
    GitChangedResource r;
    r.path = QString::fromUtf8(path);
    r.group = group;
    r.status = status;
    return r;
}

} // namespace

TEST(GitChangeStatusTest, RawStringsAreGitLettersAndBadgesDifferForIgnoredAndConflict)
{
    struct Case {
        GitChangeStatus status;
        const char* raw;
        const char* badge;
    };
    // Ignored and conflict are the two rows whose badge departs from the raw string. "!" is the
    // raw string of ignored but the badge of conflict, whose raw string is "U", so a badge must
    // not be read back as a raw string: a conflict would come back as ignored.
    const Case cases[] = {
        {GitChangeStatus::modified, "M", "M"},   {GitChangeStatus::added, "A", "A"},
        {GitChangeStatus::deleted, "D", "D"},    {GitChangeStatus::renamed, "R", "R"},
        {GitChangeStatus::copied, "C", "C"},     {GitChangeStatus::typeChanged, "T", "T"},
        {GitChangeStatus::untracked, "?", "?"},  {GitChangeStatus::ignored, "!", "I"},
        {GitChangeStatus::conflict, "U", "!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.status), QLatin1String(c.raw));
        EXPECT_EQ(badge(c.status), QLatin1String(c.badge));
        EXPECT_EQ(gitChangeStatusFromRawValue(QLatin1String(c.raw)), c.status);
        EXPECT_EQ(gitChangeStatusFromJson(QJsonValue(QLatin1String(c.raw))), c.status);
        // The quotes belong to the expected text because a status is written as a bare JSON
        // string, for example "M" with its quotes, and not as an object.
        EXPECT_EQ(toJson(c.status).toJsonText(), QByteArray("\"") + c.raw + '"');
    }
    // Raw strings are case-sensitive and are not the case names.
    EXPECT_EQ(gitChangeStatusFromRawValue(QStringLiteral("m")), std::nullopt);
    EXPECT_EQ(gitChangeStatusFromRawValue(QStringLiteral("modified")), std::nullopt);
    // "conflict" is the case name, while the raw string is "U". Where the plain lookup answers
    // nullopt, the JSON reader throws, both for an unknown string and for a value that is no
    // string at all.
    EXPECT_THROW(gitChangeStatusFromJson(QJsonValue(QStringLiteral("conflict"))), JsonDecodingError);
    EXPECT_THROW(gitChangeStatusFromJson(QJsonValue(3)), JsonDecodingError);
}

TEST(GitResourceGroupTest, CasesInDisplayOrderWithRawStrings)
{
    QStringList raws;
    // Collecting the strings in array order ties kAllGitResourceGroups to the display order:
    // swapping two entries would still pass each round trip but fail the list comparison below.
    for (const GitResourceGroup group : kAllGitResourceGroups) {
        raws.append(rawValue(group));
        EXPECT_EQ(gitResourceGroupFromJson(toJson(group).toQJsonValue()), group);
    }
    EXPECT_EQ(raws, (QStringList{"conflicts", "staged", "changes", "untracked"}));
    EXPECT_EQ(gitResourceGroupFromRawValue(QStringLiteral("conflict")), std::nullopt);
    // The match is case-sensitive, so a capital letter is enough to make decoding throw.
    EXPECT_THROW(gitResourceGroupFromJson(QJsonValue(QStringLiteral("Staged"))), JsonDecodingError);

    EXPECT_EQ(rawValue(GitConflictKind::deletedByThem), QStringLiteral("deletedByThem"));
    // Here "unknown" is a real conflict kind with its own raw string, so the result is a found
    // value and not the sign of a failed lookup.
    EXPECT_EQ(gitConflictKindFromRawValue(QStringLiteral("unknown")), GitConflictKind::unknown);
    EXPECT_EQ(rawValue(GitBranchKind::folder), QStringLiteral("folder"));
    EXPECT_EQ(gitBranchKindFromRawValue(QStringLiteral("Tag")), std::nullopt);
    EXPECT_EQ(gitDiffLineKindFromRawValue(QStringLiteral("metadata")), GitDiffLineKind::metadata);
}

TEST(GitRepositoryIDTest, PathHashIsLowerCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(pathIdentifierHash(u"/"), QStringLiteral("af63a24c860189fe"));
    // With no bytes to mix in, the hash stays at the starting value of 64-bit FNV-1a.
    EXPECT_EQ(pathIdentifierHash(u""), QStringLiteral("cbf29ce484222325"));
    // The dropped leading zero means that ids vary in length, so code must not expect 16 digits or
    // pad them before comparing.
    EXPECT_EQ(pathIdentifierHash(u"/a"), QStringLiteral("7d66707b49cd92d")); // 15 digits
    // The hash is over UTF-8 bytes: é is two bytes, not one UTF-16 unit.
    EXPECT_EQ(fnv1a64(QByteArrayView("/\xc3\xa9")), pathIdentifierHash(u"/\u00e9").toULongLong(nullptr, 16));

    const GitRepositoryID id = GitRepositoryID::forStandardizedPath(u"/");
    EXPECT_EQ(id.toJson().toJsonText(), QByteArray("\"af63a24c860189fe\""));
    EXPECT_EQ(GitRepositoryID::fromJson(QJsonValue(QStringLiteral("af63a24c860189fe"))), id);
    EXPECT_THROW(GitRepositoryID::fromJson(QJsonValue(QJsonObject())), JsonDecodingError);
    // One id is computed from the path and the other built from the text. They collapse to one set
    // entry only if qHash and operator== both go by rawValue.
    EXPECT_EQ(QSet<GitRepositoryID>({id, GitRepositoryID{QStringLiteral("af63a24c860189fe")}}).size(), 1);
}

TEST(GitStatusSnapshotTest, GroupFiltersKeepSnapshotOrderAndIdsCarryTheGroup)
{
    GitStatusSnapshot snapshot;
    // "both.c" is listed as staged and again as changed, as a partly staged file is, and only the
    // group in the id tells the two rows apart. The staged rows are not adjacent, and "a.c" comes
    // after "both.c", so a filter that sorted by path would fail the checks below.
    snapshot.resources = {
        resource("both.c", GitResourceGroup::staged),
        resource("x.c", GitResourceGroup::conflicts, GitChangeStatus::conflict),
        resource("both.c", GitResourceGroup::changes),
        resource("new.c", GitResourceGroup::untracked, GitChangeStatus::untracked),
        resource("a.c", GitResourceGroup::staged, GitChangeStatus::added),
    };
    ASSERT_EQ(snapshot.staged().size(), 2);
    EXPECT_EQ(snapshot.staged()[0].id(), QStringLiteral("staged:both.c"));
    EXPECT_EQ(snapshot.staged()[1].id(), QStringLiteral("staged:a.c"));
    ASSERT_EQ(snapshot.changes().size(), 1);
    EXPECT_EQ(snapshot.changes()[0].id(), QStringLiteral("changes:both.c"));
    EXPECT_EQ(snapshot.untracked().size(), 1);
    EXPECT_TRUE(snapshot.hasConflicts());
    EXPECT_TRUE(snapshot.hasChanges());

    GitStatusSnapshot onlyUntracked;
    onlyUntracked.resources = {resource("n", GitResourceGroup::untracked, GitChangeStatus::untracked)};
    // hasChanges() asks whether there are any resources, not whether the changes group has some,
    // so a lone untracked file counts.
    EXPECT_TRUE(onlyUntracked.hasChanges());
    EXPECT_FALSE(onlyUntracked.hasConflicts());
    EXPECT_TRUE(onlyUntracked.staged().isEmpty());
    EXPECT_TRUE(onlyUntracked.changes().isEmpty());

    const GitStatusSnapshot empty;
    EXPECT_FALSE(empty.hasChanges());
    EXPECT_FALSE(empty.hasConflicts());
    for (const GitResourceGroup group : kAllGitResourceGroups) {
        EXPECT_TRUE(empty.resourcesIn(group).isEmpty());
    }
}

TEST(GitWorkspaceSnapshotTest, AllResourcesSectionBySection)
{
    GitWorkspaceSnapshot workspace;
    EXPECT_TRUE(workspace.isEmpty());
    EXPECT_TRUE(workspace.allResources().isEmpty());

    GitRepositorySection first;
    first.id = {QStringLiteral("1")};
    // "b" stands before "a" so that sorting the result would show up in the expected list.
    first.snapshot.resources = {resource("b", GitResourceGroup::staged), resource("a", GitResourceGroup::changes)};
    GitRepositorySection second;
    second.id = {QStringLiteral("2")};
    // The same path and group as in the first repository: the second "staged:b" must survive, as
    // allResources() does not remove duplicates. A caller that needs unique keys has to add the
    // section's id.
    second.snapshot.resources = {resource("b", GitResourceGroup::staged)};
    workspace.sections = {first, second};

    QStringList ids;
    for (const GitChangedResource& r : workspace.allResources()) {
        ids.append(r.id());
    }
    // Equal relative paths of two repositories keep equal ids.
    EXPECT_EQ(ids, (QStringList{"staged:b", "changes:a", "staged:b"}));
    EXPECT_FALSE(workspace.isEmpty());
}

TEST(GitModelEqualityTest, ValuesCompareByEveryField)
{
    EXPECT_NE(GitRepositoryState::unavailable(QStringLiteral("a")), GitRepositoryState::unavailable(QStringLiteral("b")));
    EXPECT_EQ(GitRepositoryState::unavailable(QStringLiteral("a")), GitRepositoryState::unavailable(QStringLiteral("a")));
    EXPECT_NE(GitRepositoryState::active(), GitRepositoryState::notRepository());

    GitCommit commit;
    commit.hash = QStringLiteral("abc");
    commit.date = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);
    // Shares the hash but not the refs. The ids stay equal while the values differ, so a moved tag
    // is noticed by comparing values but not by comparing ids.
    GitCommit tagged = commit;
    tagged.refs = {QStringLiteral("tag: v1")};
    EXPECT_NE(commit, tagged);
    EXPECT_EQ(commit.id(), tagged.id());
    GitCommit sameInstant = commit;
    // The same instant written at an offset of one hour: 100 seconds after the epoch reads
    // 00:01:40 in UTC and 01:01:40 here.
    sameInstant.date = QDateTime::fromSecsSinceEpoch(100, Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(commit, sameInstant); // dates compare as points in time

    GitBranchNode grandchild{QStringLiteral("f/a"), QStringLiteral("a"), QStringLiteral("f/a"), GitBranchKind::local, false, {}};
    GitBranchNode child{QStringLiteral("folder-f"), QStringLiteral("f"), QStringLiteral("f"), GitBranchKind::folder, false, {grandchild}};
    GitBranchNode root{QStringLiteral("local"), QStringLiteral("Local"), QStringLiteral("Local"), GitBranchKind::folder, false, {child}};
    GitBranchNode changed = root;
    // The change sits two levels below the root, so the roots differ only if equality descends
    // through the children of children.
    changed.children[0].children[0].isCurrent = true;
    EXPECT_NE(root, changed);
    EXPECT_EQ(root, GitBranchNode(root));

    // A scope without a path and a scope limited to one path are different values, and the same
    // path under another scope differs too.
    EXPECT_NE(GitDiffScope::unstaged(), GitDiffScope::unstaged(QStringLiteral("a")));
    EXPECT_NE(GitDiffScope::unstaged(QStringLiteral("a")), GitDiffScope::staged(QStringLiteral("a")));
    EXPECT_EQ(GitDiffScope::commit(QStringLiteral("p"), QStringLiteral("c")),
              GitDiffScope::commit(QStringLiteral("p"), QStringLiteral("c")));
}

TEST(GitDiffTabReferenceTest, KeyTitleAndUrl)
{
    struct Case {
        GitDiffTabReference reference;
        const char* key;
        const char* title;
        const char* url;
    };
    // The scope name shows up twice in each URL, once as the host and once at the start of the
    // path, because the path is the whole key. An absent parent commit leaves no empty slot in the
    // key: with parent p1 it is "commit:p1:c2:a/b.c", without one "commit:c2:a/b.c".
    const Case cases[] = {
        {{QStringLiteral("src/app.c"), GitDiffTabScope::unstaged, std::nullopt, std::nullopt},
         "unstaged:src/app.c", "app.c diff", "tavik-git-diff://unstaged/unstaged:src/app.c"},
        {{QStringLiteral("app.c"), GitDiffTabScope::staged, std::nullopt, std::nullopt},
         "staged:app.c", "app.c diff", "tavik-git-diff://staged/staged:app.c"},
        {{QStringLiteral("a/b.c"), GitDiffTabScope::commit, QStringLiteral("p1"), QStringLiteral("c2")},
         "commit:p1:c2:a/b.c", "b.c diff", "tavik-git-diff://commit/commit:p1:c2:a/b.c"},
        {{QStringLiteral("a/b.c"), GitDiffTabScope::commit, std::nullopt, QStringLiteral("c2")},
         "commit:c2:a/b.c", "b.c diff", "tavik-git-diff://commit/commit:c2:a/b.c"},
        // Spaces, a percent sign and non-ASCII letters are encoded exactly once.
        {{QStringLiteral("my dir/h\u00e9 %.txt"), GitDiffTabScope::unstaged, std::nullopt, std::nullopt},
         "unstaged:my dir/h\u00e9 %.txt", "h\u00e9 %.txt diff",
         "tavik-git-diff://unstaged/unstaged:my%20dir/h%C3%A9%20%25.txt"},
        {{QStringLiteral("a#b?c"), GitDiffTabScope::staged, std::nullopt, std::nullopt},
         "staged:a#b?c", "a#b?c diff", "tavik-git-diff://staged/staged:a%23b%3Fc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reference.key(), QString::fromUtf8(c.key));
        EXPECT_EQ(c.reference.title(), QString::fromUtf8(c.title));
        const QUrl url = c.reference.url();
        // A percent sign in the path must appear as %25; encoding twice would give %2525. "#" and
        // "?" must be encoded as well, or they would start a fragment or a query and cut the path
        // short.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url));
        EXPECT_EQ(url.host(), rawValue(c.reference.scope));
        // Decoding the path and dropping its leading slash gives back the exact key, so a tab can
        // be found from its URL.
        EXPECT_EQ(url.path(QUrl::FullyDecoded), QLatin1Char('/') + c.reference.key());
    }
    // These are the titles of the scopes themselves, from the free function, not the "app.c diff"
    // titles of a reference.
    EXPECT_EQ(title(GitDiffTabScope::unstaged), QStringLiteral("Working Tree"));
    EXPECT_EQ(title(GitDiffTabScope::staged), QStringLiteral("Staged"));
    EXPECT_EQ(title(GitDiffTabScope::commit), QStringLiteral("Commit"));

    // Hashing covers all four fields: an absent commit differs from an empty one.
    const GitDiffTabReference absent{QStringLiteral("a"), GitDiffTabScope::commit, std::nullopt, std::nullopt};
    // The optional holds a value here, though that value is a null QString, so it is not equal to
    // nullopt.
    const GitDiffTabReference emptyCommit{QStringLiteral("a"), GitDiffTabScope::commit, std::nullopt, QString()};
    const GitDiffTabReference staged{QStringLiteral("a"), GitDiffTabScope::staged, std::nullopt, std::nullopt};
    // Four values go in and the repeated one is dropped, which leaves three.
    EXPECT_EQ(QSet<GitDiffTabReference>({absent, emptyCommit, staged, absent}).size(), 3);
}
