/*
 * Checks the order, equality and JSON form of index snapshots and of the collections that join
 * several of them. Small builders fix the language, file size and symbol kind, so a test spells
 * out only the paths, names and positions it is about. Where order is the point, results are
 * reduced to relative paths or ids and compared as string lists. The constructor sorts and clamps
 * while decoding does neither, and the tests hold both sides of that. The last test measures the
 * snapshot's sorting of large lists against a plain stable sort.
 */
#include "TestSupport/JsonFuzz.h"
#include "TestSupport/QtPrinters.h"

#include "WorkspaceIndexingDomain/WorkspaceIndexCollection.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace {

const auto ts = EditorLanguageIdentifier::typescript;

// The root is joined with one slash, so it must not end in one: "/w" and "src/b.ts" give
// "/w/src/b.ts". The size is fixed at 10, so files built here differ only by their paths.
WorkspaceIndexedFile file(const QString& relativePath, const QString& root = QStringLiteral("/w"))
{
    return WorkspaceIndexedFile(root + u'/' + relativePath, relativePath, ts, 10);
}

WorkspaceIndexedSymbol symbol(const QString& name, const QString& relativePath, qint64 line, qint64 column = 1)
{
    return WorkspaceIndexedSymbol(std::nullopt, name, WorkspaceSymbolKind::function, ts,
                                  WorkspaceSymbolLocation(QStringLiteral("/w/") + relativePath, relativePath, line, column));
}

WorkspaceDescriptor descriptor(const QString& root)
{
    // The display name is the text after the last slash, so "/w/b" gives "b". The root doubles as
    // the id, which keeps workspaces with different roots apart as map keys.
    return WorkspaceDescriptor(WorkspaceID(root), root.section(u'/', -1), root);
}

QStringList relativePaths(const QList<WorkspaceIndexedFile>& files)
{
    QStringList paths;
    for (const auto& f : files) {
        paths << f.relativePath;
    }
    return paths;
}

// Ids carry path, line, column and name, so one string list shows both which symbols are present
// and in what order.
QStringList ids(const QList<WorkspaceIndexedSymbol>& symbols)
{
    QStringList result;
    for (const auto& s : symbols) {
        result << s.id;
    }
    return result;
}

} // namespace

TEST(WorkspaceIndexSnapshotTest, ConstructorSortsFilesByNumericAwarePathOrderAndClampsCounts)
{
    // Digit runs compare as numbers, so a2 comes before a10. Comparing code units would give A2,
    // a10, a2, b instead. The last argument, -3, is the excluded directory count.
    const WorkspaceIndexSnapshot snapshot(descriptor(QStringLiteral("/w")),
                                          {file(QStringLiteral("src/b.ts")), file(QStringLiteral("src/a10.ts")),
                                           file(QStringLiteral("src/A2.ts")), file(QStringLiteral("src/a2.ts"))},
                                          {}, -3);
    EXPECT_EQ(relativePaths(snapshot.files),
              (QStringList{QStringLiteral("src/A2.ts"), QStringLiteral("src/a2.ts"), QStringLiteral("src/a10.ts"),
                           QStringLiteral("src/b.ts")}));
    // The constructor raises the negative count to 0.
    EXPECT_EQ(snapshot.excludedDirectoryCount, 0);
    EXPECT_EQ(snapshot.fileCount(), 4);
    // The file's own constructor clamps its size the same way, independently of any snapshot.
    EXPECT_EQ(WorkspaceIndexedFile(QStringLiteral("/a"), QStringLiteral("a"), ts, -1).byteCount, 0);
}

TEST(WorkspaceIndexSnapshotTest, SymbolsOrderByNameThenPathThenLineAndKeepInputOrderOtherwise)
{
    const WorkspaceIndexSnapshot snapshot(
        descriptor(QStringLiteral("/w")), {},
        {symbol(QStringLiteral("beta"), QStringLiteral("a.ts"), 9), symbol(QStringLiteral("alpha"), QStringLiteral("z.ts"), 1),
         symbol(QStringLiteral("alpha"), QStringLiteral("b10.ts"), 1), symbol(QStringLiteral("alpha"), QStringLiteral("b2.ts"), 7),
         symbol(QStringLiteral("alpha"), QStringLiteral("b2.ts"), 3, 9), symbol(QStringLiteral("alpha"), QStringLiteral("b2.ts"), 3, 2)},
        0);
    EXPECT_EQ(ids(snapshot.symbols),
              (QStringList{QStringLiteral("b2.ts:3:9:alpha"), QStringLiteral("b2.ts:3:2:alpha"),
                           QStringLiteral("b2.ts:7:1:alpha"), QStringLiteral("b10.ts:1:1:alpha"),
                           QStringLiteral("z.ts:1:1:alpha"), QStringLiteral("a.ts:9:1:beta")}));
}

TEST(WorkspaceIndexSnapshotTest, FilesOfLanguageKeepSnapshotOrder)
{
    WorkspaceIndexedFile swiftFile(QStringLiteral("/w/m.swift"), QStringLiteral("m.swift"), EditorLanguageIdentifier::swift, 1);
    // z.ts is handed in before a.ts, so the a, z result below shows that the filter walks the
    // sorted list rather than the input.
    const WorkspaceIndexSnapshot snapshot(descriptor(QStringLiteral("/w")),
                                          {file(QStringLiteral("z.ts")), swiftFile, file(QStringLiteral("a.ts"))}, {}, 0);
    EXPECT_EQ(relativePaths(snapshot.filesOfLanguage(ts)), (QStringList{QStringLiteral("a.ts"), QStringLiteral("z.ts")}));
    EXPECT_EQ(snapshot.filesOfLanguage(EditorLanguageIdentifier::swift), QList<WorkspaceIndexedFile>{swiftFile});
}

TEST(WorkspaceIndexCollectionTest, FlattensInWorkspaceOrderWithoutResorting)
{
    // The relative paths and names are chosen so that one sort over everything would put a.ts and
    // "aaa" from "/w/b" first. Joining snapshot by snapshot puts the content of "/w/a" first
    // instead.
    const WorkspaceIndexSnapshot b(descriptor(QStringLiteral("/w/b")), {file(QStringLiteral("a.ts"), QStringLiteral("/w/b"))},
                                   {symbol(QStringLiteral("aaa"), QStringLiteral("a.ts"), 1)}, 0);
    const WorkspaceIndexSnapshot a(descriptor(QStringLiteral("/w/a")),
                                   {file(QStringLiteral("z.ts"), QStringLiteral("/w/a")), file(QStringLiteral("y.ts"), QStringLiteral("/w/a"))},
                                   {symbol(QStringLiteral("zzz"), QStringLiteral("z.ts"), 1)}, 0);
    const WorkspaceIndexCollectionSnapshot collection({{b.workspace.id, b}, {a.workspace.id, a}});

    // This has to be an ASSERT: indexing the list with at(0) below is only valid when it has
    // elements.
    ASSERT_EQ(collection.orderedSnapshots().size(), 2);
    EXPECT_EQ(collection.orderedSnapshots().at(0).workspace.rootPath, QStringLiteral("/w/a"));
    QStringList absolute;
    for (const auto& f : collection.files()) {
        absolute << f.absolutePath;
    }
    // Within "/w/a", y.ts precedes z.ts because that snapshot sorted its own files when it was
    // built. The collection only appends one snapshot's list after another.
    EXPECT_EQ(absolute, (QStringList{QStringLiteral("/w/a/y.ts"), QStringLiteral("/w/a/z.ts"), QStringLiteral("/w/b/a.ts")}));
    EXPECT_EQ(ids(collection.symbols()), (QStringList{QStringLiteral("z.ts:1:1:zzz"), QStringLiteral("a.ts:1:1:aaa")}));
    EXPECT_EQ(collection.totalFileCount(), 3);

    // A default-built collection must answer all of these queries with empty lists and zero.
    const WorkspaceIndexCollectionSnapshot empty;
    EXPECT_TRUE(empty.orderedSnapshots().isEmpty());
    EXPECT_TRUE(empty.files().isEmpty());
    EXPECT_TRUE(empty.symbols().isEmpty());
    EXPECT_EQ(empty.totalFileCount(), 0);
}

TEST(WorkspaceIndexCollectionTest, IsIndexingLooksOnlyAtPhases)
{
    const WorkspaceIndexSnapshot snapshot(descriptor(QStringLiteral("/w")), {}, {}, 0);
    const WorkspaceIndexCollectionSnapshot collection({{snapshot.workspace.id, snapshot}});
    // A snapshot without any recorded state does not count as indexing.
    EXPECT_FALSE(WorkspaceIndexCollectionState(collection, {}).isIndexing());

    const WorkspaceID a(QStringLiteral("/a"));
    const WorkspaceID b(QStringLiteral("/b"));
    struct Case {
        WorkspaceIndexingState state;
        bool indexing;
    };
    // One row per state under test. The three phases in which work is under way count as indexing;
    // idle, ready, degraded and failed do not, whether or not they carry a snapshot.
    const Case cases[] = {
        {WorkspaceIndexingState::idle(), false},
        {WorkspaceIndexingState::scanningFiles(), true},
        {WorkspaceIndexingState::startingLanguageServices(snapshot), true},
        {WorkspaceIndexingState::indexing(snapshot), true},
        {WorkspaceIndexingState::ready(snapshot), false},
        {WorkspaceIndexingState::degraded(std::nullopt, QStringLiteral("m")), false},
        {WorkspaceIndexingState::failed(QStringLiteral("m")), false},
    };
    for (const Case& c : cases) {
        // Workspace a is ready in every row, so the answer turns on b alone: a single busy
        // workspace is enough to make the whole collection busy. The collection itself is empty,
        // which shows that the states need no matching snapshots.
        const WorkspaceIndexCollectionState state({}, {{a, WorkspaceIndexingState::ready(snapshot)}, {b, c.state}});
        EXPECT_EQ(state.isIndexing(), c.indexing) << rawValue(c.state.phase).toStdString();
    }
}

TEST(WorkspaceIndexCollectionTest, EqualityIgnoresMapFillOrder)
{
    const WorkspaceIndexSnapshot s1(descriptor(QStringLiteral("/a")), {file(QStringLiteral("x.ts"))}, {}, 0);
    const WorkspaceIndexSnapshot s2(descriptor(QStringLiteral("/b")), {}, {}, 1);
    // The same two entries go in by opposite orders, since a hash map's iteration order may depend
    // on how it was filled and equality must not.
    QHash<WorkspaceID, WorkspaceIndexSnapshot> forward;
    forward.insert(s1.workspace.id, s1);
    forward.insert(s2.workspace.id, s2);
    QHash<WorkspaceID, WorkspaceIndexSnapshot> backward;
    backward.insert(s2.workspace.id, s2);
    backward.insert(s1.workspace.id, s1);
    QHash<WorkspaceID, WorkspaceIndexingState> states{{s1.workspace.id, WorkspaceIndexingState::ready(s1)}};
    EXPECT_EQ(WorkspaceIndexCollectionState(WorkspaceIndexCollectionSnapshot(forward), states),
              WorkspaceIndexCollectionState(WorkspaceIndexCollectionSnapshot(backward), states));
    // The snapshots still match here; only the missing states make the two values differ.
    EXPECT_NE(WorkspaceIndexCollectionState(WorkspaceIndexCollectionSnapshot(forward), states),
              WorkspaceIndexCollectionState(WorkspaceIndexCollectionSnapshot(backward), {}));
}

TEST(WorkspaceIndexSnapshotJsonTest, RoundTripsAndDecodingKeepsWhatItReads)
{
    const WorkspaceIndexSnapshot snapshot(descriptor(QStringLiteral("/w")), {file(QStringLiteral("b.ts")), file(QStringLiteral("a.ts"))},
                                          {symbol(QStringLiteral("x"), QStringLiteral("a.ts"), 3)}, 2);
    EXPECT_EQ(WorkspaceIndexSnapshot::fromJson(kestrova::testing::reparse(snapshot.toJson())), snapshot);
    // An empty folder list is left out of the JSON altogether instead of being written as an empty
    // array.
    EXPECT_FALSE(snapshot.toJson().toJsonText().contains("folders"));
    WorkspaceIndexSnapshot walked = snapshot;
    // Folders are set on the finished value, and one that holds no indexed file must survive the
    // round trip too.
    walked.folders = {QStringLiteral("/w"), QStringLiteral("/w/empty")};
    EXPECT_EQ(WorkspaceIndexSnapshot::fromJson(kestrova::testing::reparse(walked.toJson())), walked);
    // The flag is likewise not written while it is false, so its absence has to decode as false
    // for the round trip above to hold.
    EXPECT_FALSE(walked.toJson().toJsonText().contains("reachedFileLimit"));
    WorkspaceIndexSnapshot cut = walked;
    cut.reachedFileLimit = true;
    // The flag must take part in equality; otherwise the round trip on the next line would pass
    // even if the flag were lost.
    EXPECT_NE(cut, walked);
    EXPECT_EQ(WorkspaceIndexSnapshot::fromJson(kestrova::testing::reparse(cut.toJson())), cut);
    // One number among the folder strings fails the whole decoding; the bad element is not
    // skipped.
    EXPECT_THROW(WorkspaceIndexSnapshot::fromJson(json::parse(
                     R"({"workspace":{"id":"/w","displayName":"w","rootPath":"/w"},"files":[],"symbols":[],
                         "excludedDirectoryCount":0,"folders":["/w",3]})")),
                 JsonDecodingError);
    // A workspace id is written as a bare JSON string, not as an object with a field.
    EXPECT_EQ(WorkspaceID(QStringLiteral("/w")).toJson().toJsonText(), QByteArray("\"/w\""));

    // The files are out of order, both counts are negative, "folders" is absent and "extra" is an
    // unknown key. Decoding must accept all of it.
    const QJsonValue unsorted = json::parse(R"({"workspace":{"id":"/w","displayName":"w","rootPath":"/w"},
        "files":[{"absolutePath":"/w/b","relativePath":"b","language":"swift","byteCount":-5},
                 {"absolutePath":"/w/a","relativePath":"a","language":"swift","byteCount":1}],
        "symbols":[],"excludedDirectoryCount":-2,"extra":true})");
    const WorkspaceIndexSnapshot decoded = WorkspaceIndexSnapshot::fromJson(unsorted);
    // Order b, a and the values -5 and -2 come back as read, because decoding neither sorts nor
    // clamps the way the constructors do.
    EXPECT_EQ(relativePaths(decoded.files), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(decoded.files.at(0).byteCount, -5);
    EXPECT_EQ(decoded.excludedDirectoryCount, -2);

    // Language names are case-sensitive: "swift" decodes above, "Swift" throws.
    EXPECT_THROW(WorkspaceIndexedFile::fromJson(json::parse(
                     R"({"absolutePath":"/a","relativePath":"a","language":"Swift","byteCount":1})")),
                 JsonDecodingError);
    // The display name is required and is not derived from the root path.
    EXPECT_THROW(WorkspaceDescriptor::fromJson(json::parse(R"({"id":"/a","rootPath":"/a"})")), JsonDecodingError);
}

TEST(WorkspaceIndexSnapshotJsonTest, MalformedFormsFailOnlyWithDecodingErrors)
{
    // Folders are given so that their optional key is present in the form the fuzzing starts from.
    const WorkspaceIndexSnapshot snapshot(descriptor(QStringLiteral("/w")), {file(QStringLiteral("a.ts"))},
                                          {symbol(QStringLiteral("x"), QStringLiteral("a.ts"), 3)}, 2,
                                          {QStringLiteral("/w"), QStringLiteral("/w/src")});
    const int decoded = kestrova::testing::fuzzDecoding(
        {kestrova::testing::reparse(snapshot.toJson())},
        {QStringLiteral("workspace"), QStringLiteral("files"), QStringLiteral("symbols"), QStringLiteral("excludedDirectoryCount"),
         QStringLiteral("folders"), QStringLiteral("language"), QStringLiteral("kind"), QStringLiteral("location"), QStringLiteral("typescript"),
         QStringLiteral("function"), QStringLiteral("line")},
        [](const QJsonValue& input) {
            const WorkspaceIndexSnapshot value = WorkspaceIndexSnapshot::fromJson(input);
            // Whatever still decodes, odd values included, must come back equal after being
            // written and read again.
            EXPECT_EQ(WorkspaceIndexSnapshot::fromJson(kestrova::testing::reparse(value.toJson())), value);
        });
    // If no input decoded at all, the round trip check would never have been put to use.
    EXPECT_GT(decoded, 0);
}

// The stems mix letter case, leading zeros, accents, punctuation, an empty string, non-Latin text
// and a lone surrogate, so that ASCII and non-ASCII strings meet within one sort.
TEST(WorkspaceIndexSnapshotTest, LargeSortsAgreeWithTheLocalizedComparison)
{
    // Large inputs are sorted through ranks of their distinct strings (ASCII ones by the weight table,
    // others by the collator); the result must be the one the plain comparison gives, ties and
    // stability included.
    const QStringList stems{QStringLiteral("a"),    QStringLiteral("A"),     QStringLiteral("a2"),  QStringLiteral("a02"),
                            QStringLiteral("a10"),  QStringLiteral("Ab"),    QStringLiteral("é"),   QStringLiteral("e"),
                            QStringLiteral("E"),    QStringLiteral("_x"),    QStringLiteral("x-y"), QStringLiteral("x_y"),
                            QStringLiteral("x y"),  QStringLiteral(""),      QStringLiteral("ß"),   QStringLiteral("ss"),
                            QStringLiteral("Ω1"),   QStringLiteral("日本"),   QString(QChar(0xDCE9)) + u'z',
                            QStringLiteral("z9/a"), QStringLiteral("z10/a"), QStringLiteral("z/9")};
    // A fixed seed gives the same sequence on every run, so a failing arrangement can be
    // reproduced.
    std::mt19937 random(3);
    // A few hundred entries of few distinct strings, then enough distinct names (numbered stems) for
    // the sorts to be split over threads and merged.
    for (const int count : {400, 40000}) {
        QList<WorkspaceIndexedSymbol> symbols;
        QList<WorkspaceIndexedFile> files;
        for (int i = 0; i < count; ++i) {
            // With 400 entries there is no suffix, so names come from the 22 stems alone and ties
            // are plentiful. With 40000 a number from 0 to 29999 makes most names distinct.
            const QString suffix = count > 400 ? QString::number(random() % 30000) : QString();
            const QString name = stems[random() % stems.size()] + suffix;
            const QString path = stems[random() % stems.size()] + QStringLiteral(".ts");
            symbols.append(WorkspaceIndexedSymbol(QString::number(i), name, WorkspaceSymbolKind::function, ts,
                                                  WorkspaceSymbolLocation(QStringLiteral("/w/") + path, path, random() % 3, 1)));
            files.append(WorkspaceIndexedFile(QString::number(i), path, ts, i));
        }
        // Takes the list by value and leaves the caller's untouched. Once two names differ, their
        // comparison alone decides; path and then line count only when the strings before them are
        // equal.
        const auto inSymbolOrder = [](QList<WorkspaceIndexedSymbol> list) {
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
                if (a.name != b.name) {
                    return localizedStandardCompare(a.name, b.name) < 0;
                }
                if (a.location.relativePath != b.location.relativePath) {
                    return localizedStandardCompare(a.location.relativePath, b.location.relativePath) < 0;
                }
                return a.location.line < b.location.line;
            });
            return list;
        };
        const auto inFileOrder = [](QList<WorkspaceIndexedFile> list) {
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
                return localizedStandardCompare(a.relativePath, b.relativePath) < 0;
            });
            return list;
        };
        // Input in no order, already in order, in reverse order, and in order with every 97th entry
        // moved to the end (a previous result with additions): the sorts that take the runs already
        // there must give the same result as the plain sort.
        const auto arranged = [](auto list, int arrangement) {
            // Reversing also turns round the entries that tie, and a stable sort must then keep
            // them in that new order.
            if (arrangement == 2) {
                std::reverse(list.begin(), list.end());
            } else if (arrangement == 3) {
                decltype(list) kept;
                decltype(list) moved;
                // Positions 0, 97, 194 and so on are moved: 5 of 400 entries, or 413 of 40000.
                // Both parts stay ascending, so the joined list consists of two sorted runs.
                for (qsizetype i = 0; i < list.size(); ++i) {
                    (i % 97 == 0 ? moved : kept).append(list[i]);
                }
                list = kept + moved;
            }
            return list;
        };
        for (int arrangement = 0; arrangement < 4; ++arrangement) {
            const QList<WorkspaceIndexedSymbol> givenSymbols =
                arranged(arrangement == 0 ? symbols : inSymbolOrder(symbols), arrangement);
            const QList<WorkspaceIndexedFile> givenFiles = arranged(arrangement == 0 ? files : inFileOrder(files), arrangement);
            const WorkspaceIndexSnapshot snapshot(descriptor(QStringLiteral("/w")), givenFiles, givenSymbols, 0);
            // The expected order is computed from the arranged input, not from the first list,
            // because the order of ties depends on what the constructor was given.
            EXPECT_EQ(ids(snapshot.symbols), ids(inSymbolOrder(givenSymbols))) << count << " entries, arrangement " << arrangement;
            EXPECT_EQ(snapshot.files, inFileOrder(givenFiles)) << count << " entries, arrangement " << arrangement;
            // Lists handed over with no other holder have their elements moved rather than copied:
            // the same result.
            QList<WorkspaceIndexedSymbol> ownSymbols = givenSymbols;
            QList<WorkspaceIndexedFile> ownFiles = givenFiles;
            // After the plain copy the list still shares its data with givenSymbols. Detaching
            // makes it the sole holder, which the moving path needs; without it this would repeat
            // the shared case.
            ownSymbols.detach();
            ownFiles.detach();
            const WorkspaceIndexSnapshot fromOwnLists(descriptor(QStringLiteral("/w")), std::move(ownFiles),
                                                      std::move(ownSymbols), 0);
            EXPECT_EQ(fromOwnLists.symbols, snapshot.symbols) << count << " entries, arrangement " << arrangement;
            EXPECT_EQ(fromOwnLists.files, snapshot.files) << count << " entries, arrangement " << arrangement;
        }
    }
}
