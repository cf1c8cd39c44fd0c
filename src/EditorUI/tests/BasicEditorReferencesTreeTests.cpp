/*
 * Builds reference trees from hand-made editor states and checks their grouping, ids, titles,
 * counts and row order. Each test places locations with fileLocation, gives some of them source
 * text through previewOf, and joins both in stateOf, whose result goes to
 * BasicEditorReferencesTree::build. The tree comes back as root ids plus a map from id to node,
 * with folders holding files, files holding symbol groups and groups holding references. Tests
 * therefore look nodes up by their exact id string, so a change to an id format breaks them even
 * when the shape stays the same. Nothing is shared between tests.
 */
#include "EditorUI/BasicEditorReferencesTree.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace kestrova;

namespace {

using Node = BasicEditorReferencesTree::Node;

EditorReferenceLocation fileLocation(const QString& path, qint64 line, qint64 column,
                                     std::optional<QString> displayName = std::nullopt)
{
    EditorReferenceLocation location;
    location.document = EditorDocumentDescriptor::forFile(path, std::move(displayName));
    location.range = EditorRange(line, column, line, column + 4);
    location.uri = QStringLiteral("file://") + path;
    return location;
}

// Preview lines from `first` on, the reference's start line marked.
EditorReferencePreview previewOf(const EditorReferenceLocation& location, qint64 first, const QStringList& texts)
{
    QList<EditorReferencePreviewLine> lines;
    for (qsizetype index = 0; index < texts.size(); ++index) {
        const qint64 number = first + index;
        lines.append({number, texts[index], number == location.range.start.line});
    }
    return {location.id(), location.document, lines};
}

// Locations keep the order the caller gives, so a test can list them unsorted and check that the
// tree sorts them. A location may go without a preview, which is how the fallback titles and "Line
// N" groups are reached.
EditorReferencesState stateOf(QList<EditorReferenceLocation> locations,
                              QList<EditorReferencePreview> previews = {})
{
    QHash<QString, EditorReferencePreview> byID;
    for (const EditorReferencePreview& preview : previews) {
        // Keyed by the location's id, so a preview is found whatever its place in the list, and a
        // second preview for the same location replaces the first.
        byID.insert(preview.locationID, preview);
    }
    EditorReferencesState state;
    state.finishLoading(QStringLiteral("References"), std::move(locations), std::move(byID));
    return state;
}

QStringList titlesOf(const BasicEditorReferencesTree& tree, const QStringList& ids)
{
    QStringList titles;
    for (const QString& id : ids) {
        // An id missing from the tree yields a default node and so an empty title. The list keeps
        // its length, and the comparison shows which position is wrong.
        titles.append(tree.nodesByID.value(id).title);
    }
    return titles;
}

// Returns a reference into the tree's own map, so the tree must outlive it. The file must be in
// the tree and have a child, because the iterator is dereferenced without a check for the end.
// Only the first child is looked at; a test that cares that there is just one checks
// children.size() itself.
const Node& onlySymbolOf(const BasicEditorReferencesTree& tree, const QString& fileID)
{
    return tree.nodesByID.find(tree.nodesByID.value(fileID).children.value(0)).value();
}

// Every listed id names a node whose parent and depth agree with where it is listed, and every
// count equals the references below the node.
void expectConsistent(const BasicEditorReferencesTree& tree)
{
    // The lambda calls itself, so it needs a named std::function with a written-out type, captured
    // by reference. It returns the number of references at or below the node, which lets each
    // parent compare its count with the sum from its children.
    std::function<qint64(const QString&, const std::optional<QString>&, qint64)> check =
        [&](const QString& id, const std::optional<QString>& parent, qint64 depth) -> qint64 {
        const auto found = tree.nodesByID.constFind(id);
        EXPECT_NE(found, tree.nodesByID.cend()) << id.toStdString();
        // ASSERT_NE would return without a value, which does not compile in a lambda returning
        // qint64. EXPECT_NE records the failure, and this return keeps the end iterator from being
        // dereferenced below.
        if (found == tree.nodesByID.cend()) {
            return 0;
        }
        EXPECT_EQ(found->parentID, parent) << id.toStdString();
        EXPECT_EQ(found->depth, depth) << id.toStdString();
        // A reference is a leaf and counts as one for its parent, while its own count field is 0.
        // Returning here keeps it away from the count comparison below, which would fail with 0
        // against 1.
        if (found->kind == Node::Kind::reference) {
            EXPECT_TRUE(found->location.has_value());
            EXPECT_TRUE(found->children.isEmpty());
            return 1;
        }
        qint64 references = 0;
        for (const QString& child : found->children) {
            // A child id listed twice is visited twice and adds twice, matching a count that
            // covers listed entries rather than distinct nodes.
            references += check(child, id, depth + 1);
        }
        EXPECT_EQ(found->count, references) << id.toStdString();
        return references;
    };
    // Roots have no parent and depth 0, so folders sit at 0, files at 1, symbol groups at 2 and
    // references at 3.
    for (const QString& root : tree.roots) {
        check(root, std::nullopt, 0);
    }
}

} // namespace

TEST(ReferencesTreeTest, EmptyResultHasNoRowsAndNoFirstReference)
{
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(EditorReferencesState::initial());
    EXPECT_TRUE(tree.roots.isEmpty());
    EXPECT_TRUE(tree.nodesByID.isEmpty());
    EXPECT_TRUE(tree.expandableNodeIDs().isEmpty());
    // The absence of a reference is an empty optional, not an empty id, so callers have to test it
    // before using the value.
    EXPECT_FALSE(tree.firstReferenceNodeID().has_value());
}

TEST(ReferencesTreeTest, LocationsWithoutALocalFileURIShareTheVirtualFolder)
{
    QList<EditorReferenceLocation> locations;
    // Four ways to have no local file: no URI, text that is no URL, a foreign scheme and a web
    // address. The document stays the same file "/p/a.ts" each time, so the folder can only be
    // decided by the URI.
    for (const std::optional<QString>& uri : {std::optional<QString>(), std::optional<QString>(QStringLiteral("not a url")),
                                              std::optional<QString>(QStringLiteral("scratch://untitled")),
                                              std::optional<QString>(QStringLiteral("https://example.org/a.ts"))}) {
        EditorReferenceLocation location = fileLocation(QStringLiteral("/p/a.ts"), locations.size() + 1, 1);
        location.uri = uri;
        locations.append(location);
    }
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(stateOf(locations));

    ASSERT_EQ(tree.roots, QStringList{QStringLiteral("folder:virtual")});
    const Node folder = tree.nodesByID.value(QStringLiteral("folder:virtual"));
    EXPECT_EQ(folder.title, QStringLiteral("Workspace"));
    // With no directory behind the virtual folder there is no parent path to show, so the subtitle
    // is absent rather than empty.
    EXPECT_FALSE(folder.subtitle.has_value());
    EXPECT_EQ(folder.count, 4);
    expectConsistent(tree);
}

TEST(ReferencesTreeTest, FoldersComeFromTheURIsDirectoryAndSameNamedFoldersStayApart)
{
    // Listed out of order: the locations are sorted by display name first, so one/src is seen first.
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(stateOf({
        fileLocation(QStringLiteral("/p/two/src/b.ts"), 1, 1),
        fileLocation(QStringLiteral("/p/one/src/a.ts"), 1, 1),
        fileLocation(QStringLiteral("/p/lib/z.ts"), 1, 1),
        fileLocation(QStringLiteral("/top.ts"), 1, 1),
    }));

    // First-seen order would be one/src, two/src, / and lib, following a.ts, b.ts, top.ts and
    // z.ts. The roots are sorted afterwards, and the full directory in each id keeps the two src
    // folders separate.
    EXPECT_EQ(tree.roots, (QStringList{QStringLiteral("folder:/"), QStringLiteral("folder:/p/lib"),
                                       QStringLiteral("folder:/p/one/src"), QStringLiteral("folder:/p/two/src")}));
    EXPECT_EQ(titlesOf(tree, tree.roots),
              (QStringList{QStringLiteral("/"), QStringLiteral("lib"), QStringLiteral("src"), QStringLiteral("src")}));
    // The subtitle is the parent directory, which is what tells two rows both titled "src" apart
    // on screen.
    EXPECT_EQ(tree.nodesByID.value(QStringLiteral("folder:/p/one/src")).subtitle, QStringLiteral("/p/one"));
    EXPECT_EQ(tree.nodesByID.value(QStringLiteral("folder:/p/two/src")).subtitle, QStringLiteral("/p/two"));
    EXPECT_EQ(tree.nodesByID.value(QStringLiteral("folder:/p/lib")).subtitle, QStringLiteral("/p"));

    const Node file = tree.nodesByID.value(QStringLiteral("file:file:///p/one/src/a.ts"));
    EXPECT_EQ(file.kind, Node::Kind::file);
    EXPECT_EQ(file.title, QStringLiteral("a.ts"));
    EXPECT_EQ(file.subtitle, QStringLiteral("/p/one/src/a.ts"));
    EXPECT_EQ(file.toolTip, QStringLiteral("/p/one/src/a.ts"));
    expectConsistent(tree);

    // Within a workspace root, paths are shown from it; the tooltip keeps the full path. Outside it
    // (and for the root's own parent), they stay absolute.
    const BasicEditorReferencesTree rooted = BasicEditorReferencesTree::build(
        stateOf({fileLocation(QStringLiteral("/p/one/src/a.ts"), 1, 1), fileLocation(QStringLiteral("/top.ts"), 1, 1),
                 fileLocation(QStringLiteral("/p/one/b.ts"), 1, 1)}),
        QStringLiteral("/p/one/"));
    // The root "/p/one/" is cut from the front, leaving "src/a.ts". The trailing slash makes no
    // difference: the next test passes "/p/one" and gets the same form.
    EXPECT_EQ(rooted.nodesByID.value(QStringLiteral("file:file:///p/one/src/a.ts")).subtitle, QStringLiteral("src/a.ts"));
    EXPECT_EQ(rooted.nodesByID.value(QStringLiteral("file:file:///p/one/src/a.ts")).toolTip, QStringLiteral("/p/one/src/a.ts"));
    EXPECT_EQ(rooted.nodesByID.value(QStringLiteral("file:file:///top.ts")).subtitle, QStringLiteral("/top.ts"));
    // A folder's subtitle is its parent, here the workspace root itself, and the root relative to
    // itself is ".". The folder "/p/one" is the root, so its parent "/p" lies outside and stays
    // absolute.
    EXPECT_EQ(rooted.nodesByID.value(QStringLiteral("folder:/p/one/src")).subtitle, QStringLiteral("."));
    EXPECT_EQ(rooted.nodesByID.value(QStringLiteral("folder:/p/one/src")).toolTip, QStringLiteral("/p/one/src"));
    EXPECT_EQ(rooted.nodesByID.value(QStringLiteral("folder:/p/one")).subtitle, QStringLiteral("/p"));
}

// A file's id is "file://" and its plain path: a name holding what a URL gives a meaning to (a
// space, "#", "?", "%", a backslash) or a line feed is still shown by its path, from the root, with
// the full path as the tooltip, and lands in its own folder (the server's URI is percent-encoded).
TEST(ReferencesTreeTest, FileNamesWithURLCharactersShowTheirOwnPath)
{
    for (const QString name : {QStringLiteral("my notes.ts"), QStringLiteral("a#b.ts"), QStringLiteral("what?.ts"),
                               QStringLiteral("100%.ts"), QStringLiteral("back\\slash.ts"), QStringLiteral("line\nfeed.ts")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = QStringLiteral("/p/one/src/") + name;
        EditorReferenceLocation location = fileLocation(path, 1, 1);
        // Encoding turns "my notes.ts" into "my%20notes.ts" and "100%.ts" into "100%25.ts". The
        // lookup below still uses the plain path, so the file id must not be taken from this URI
        // as it stands, while the folder must come from its decoded form.
        location.uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(stateOf({location}), QStringLiteral("/p/one"));
        const Node file = tree.nodesByID.value(QStringLiteral("file:file://") + path);
        EXPECT_EQ(file.title, name);
        EXPECT_EQ(file.subtitle, QStringLiteral("src/") + name);
        EXPECT_EQ(file.toolTip, path);
        EXPECT_EQ(tree.roots, QStringList{QStringLiteral("folder:/p/one/src")});
        expectConsistent(tree);
    }
}

TEST(ReferencesTreeTest, NearestDeclarationAboveTheReferenceWins)
{
    const QString path = QStringLiteral("/p/data.ts");
    const EditorReferenceLocation inside = fileLocation(path, 10, 5);
    const EditorReferenceLocation further = fileLocation(path, 12, 3);
    const QStringList source = {
        QStringLiteral("import x"),                                 // 7
        QStringLiteral("\texport async function loadData() {"),     // 8
        QStringLiteral("  const result = fetch()"),                 // 9
        QStringLiteral("  use(result)"),                            // 10
        QStringLiteral("  log(result)"),                            // 11
        QStringLiteral("  return result"),                          // 12
        QStringLiteral("}"),                                        // 13
        QStringLiteral(""),                                         // 14
        QStringLiteral("export const other = 1"),                   // 15
    };
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(stateOf(
        {further, inside}, {previewOf(inside, 7, source.mid(0, 7)), previewOf(further, 9, source.mid(2, 7))}));

    // Walking up from either reference, the variable on line 9 is found before the function on line 8;
    // line 15 is below both references and never counts.
    const Node symbol = onlySymbolOf(tree, QStringLiteral("file:file://") + path);
    EXPECT_EQ(tree.nodesByID.value(QStringLiteral("file:file://") + path).children.size(), 1);
    EXPECT_EQ(symbol.id, QStringLiteral("symbol:file:///p/data.ts:9:result"));
    EXPECT_EQ(symbol.symbolKind, Node::SymbolKind::variable);
    EXPECT_FALSE(symbol.subtitle.has_value());
    EXPECT_EQ(symbol.count, 2);
    // References keep the order of the sorted locations, not the order of the state.
    EXPECT_EQ(symbol.children, (QStringList{QStringLiteral("reference:") + inside.id(),
                                            QStringLiteral("reference:") + further.id()}));
}

TEST(ReferencesTreeTest, DeclarationAboveThePreviewWindowFallsBackToTheLineGroup)
{
    const QString path = QStringLiteral("/p/data.ts");
    const EditorReferenceLocation inside = fileLocation(path, 10, 5);
    const EditorReferenceLocation outside = fileLocation(path, 12, 3);
    const QStringList source = {
        QStringLiteral("import x"),                             // 7
        QStringLiteral("  export async function loadData() {"), // 8
        QStringLiteral("  fetch()"),                            // 9
        QStringLiteral("  use(result)"),                        // 10
        QStringLiteral("  log(result)"),                        // 11
        QStringLiteral("  return result"),                      // 12
        QStringLiteral("}"),                                    // 13
        QStringLiteral(""),                                     // 14
        QStringLiteral("export function after() {"),            // 15
    };
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(stateOf(
        {outside, inside}, {previewOf(inside, 7, source.mid(0, 7)), previewOf(outside, 9, source.mid(2, 7))}));

    const Node file = tree.nodesByID.value(QStringLiteral("file:file://") + path);
    ASSERT_EQ(file.children.size(), 2);
    // Groups are ordered by line, so the function's 8 comes before the fallback's 12 even though
    // the state lists `outside` first.
    const Node function = tree.nodesByID.value(file.children[0]);
    EXPECT_EQ(function.id, QStringLiteral("symbol:file:///p/data.ts:8:loadData"));
    EXPECT_EQ(function.title, QStringLiteral("loadData"));
    EXPECT_EQ(function.symbolKind, Node::SymbolKind::function);
    EXPECT_EQ(function.count, 1);

    const Node fallback = tree.nodesByID.value(file.children[1]);
    // With no declaration to name, the reference's own line fills both the line part and the title
    // part of the id.
    EXPECT_EQ(fallback.id, QStringLiteral("symbol:file:///p/data.ts:12:Line 12"));
    EXPECT_EQ(fallback.title, QStringLiteral("Line 12"));
    EXPECT_EQ(fallback.subtitle, QStringLiteral("References outside a detected symbol"));
    EXPECT_EQ(fallback.symbolKind, Node::SymbolKind::unknown);

    // Titles come from the preview's reference line.
    EXPECT_EQ(tree.nodesByID.value(function.children.value(0)).title, QStringLiteral("use(result)"));
    expectConsistent(tree);
}

TEST(ReferencesTreeTest, DeclarationPatterns)
{
    struct Row {
        const char* line;
        const char* name; // nullptr: nothing detected
        // Read only for rows with a name; a row without one is checked against unknown directly.
        Node::SymbolKind kind;
    };
    // The rows fix the limits of detection. A declaration must open the line after spaces or tabs,
    // but not after a line feed; keywords are case-sensitive; a name may hold "$", "_" and digits
    // but may not start with a digit. "private static func" is not recognised, although
    // "private"-like single modifiers such as "fileprivate" are.
    const Row rows[] = {
        {"function load() {", "load", Node::SymbolKind::function},
        {"export function $load_2()", "$load_2", Node::SymbolKind::function},
        {"async function run()", "run", Node::SymbolKind::function},
        {"func make() {", "make", Node::SymbolKind::function},
        {"public func make()", "make", Node::SymbolKind::function},
        {"fileprivate func make()", "make", Node::SymbolKind::function},
        {"private static func make()", nullptr, Node::SymbolKind::unknown},
        {"export interface Shape {", "Shape", Node::SymbolKind::type},
        {"struct Point", "Point", Node::SymbolKind::type},
        {"type Alias = string", "Alias", Node::SymbolKind::type},
        {"export let counter = 0", "counter", Node::SymbolKind::variable},
        {" \t var old", "old", Node::SymbolKind::variable},
        {"Function upper()", nullptr, Node::SymbolKind::unknown},
        {"x = function inner()", nullptr, Node::SymbolKind::unknown},
        {"class 9Lives", nullptr, Node::SymbolKind::unknown},
        {"\nfunction afterBreak()", nullptr, Node::SymbolKind::unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const EditorReferenceLocation location = fileLocation(QStringLiteral("/p/a.ts"), 4, 1);
        const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(
            stateOf({location}, {previewOf(location, 4, {QString::fromUtf8(row.line)})}));
        const Node symbol = onlySymbolOf(tree, QStringLiteral("file:file:///p/a.ts"));
        if (row.name) {
            EXPECT_EQ(symbol.title, QString::fromUtf8(row.name));
            EXPECT_EQ(symbol.symbolKind, row.kind);
            EXPECT_FALSE(symbol.subtitle.has_value());
        } else {
            EXPECT_EQ(symbol.title, QStringLiteral("Line 4"));
            EXPECT_EQ(symbol.symbolKind, Node::SymbolKind::unknown);
        }
    }
}

TEST(ReferencesTreeTest, UndetectedReferencesOnOneLineShareAGroupInColumnOrder)
{
    const EditorReferenceLocation late = fileLocation(QStringLiteral("/p/a.ts"), 5, 9);
    const EditorReferenceLocation early = fileLocation(QStringLiteral("/p/a.ts"), 5, 3);
    // An empty preview summary falls back to the display name and position.
    const BasicEditorReferencesTree tree =
        BasicEditorReferencesTree::build(stateOf({late, early}, {previewOf(early, 5, {QStringLiteral("  \t ")})}));

    const Node group = onlySymbolOf(tree, QStringLiteral("file:file:///p/a.ts"));
    EXPECT_EQ(group.id, QStringLiteral("symbol:file:///p/a.ts:5:Line 5"));
    EXPECT_EQ(group.count, 2);
    EXPECT_EQ(group.children,
              (QStringList{QStringLiteral("reference:") + early.id(), QStringLiteral("reference:") + late.id()}));
    EXPECT_EQ(group.children[0], QStringLiteral("reference:file:///p/a.ts#5:3-5:7"));

    const Node reference = tree.nodesByID.value(group.children[0]);
    EXPECT_EQ(reference.title, QStringLiteral("a.ts:5:3"));
    EXPECT_EQ(reference.subtitle, QStringLiteral("Line 5, column 3"));
    // A count covers the references below a node, and a reference has none below it.
    EXPECT_EQ(reference.count, 0);
    EXPECT_EQ(reference.location, early);
    EXPECT_EQ(tree.nodesByID.value(group.children[1]).title, QStringLiteral("a.ts:5:9"));
}

TEST(ReferencesTreeTest, SymbolsOrderByLineThenTitleAndFilesByDisplayNameIgnoringCase)
{
    const EditorReferenceLocation seven = fileLocation(QStringLiteral("/p/B.ts"), 7, 1);
    const EditorReferenceLocation zeta = fileLocation(QStringLiteral("/p/B.ts"), 3, 1);
    const EditorReferenceLocation lineThree = fileLocation(QStringLiteral("/p/B.ts"), 3, 8);
    const EditorReferenceLocation other = fileLocation(QStringLiteral("/p/a.ts"), 1, 1);
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(
        stateOf({seven, zeta, lineThree, other}, {previewOf(zeta, 3, {QStringLiteral("let zeta = 1")})}));

    ASSERT_EQ(tree.roots, QStringList{QStringLiteral("folder:/p")});
    // A case-sensitive sort would put "B.ts" first, since capital letters come before small ones
    // in character order.
    EXPECT_EQ(titlesOf(tree, tree.nodesByID.value(QStringLiteral("folder:/p")).children),
              (QStringList{QStringLiteral("a.ts"), QStringLiteral("B.ts")}));
    EXPECT_EQ(titlesOf(tree, tree.nodesByID.value(QStringLiteral("file:file:///p/B.ts")).children),
              (QStringList{QStringLiteral("Line 3"), QStringLiteral("zeta"), QStringLiteral("Line 7")}));
    EXPECT_EQ(tree.nodesByID.value(QStringLiteral("folder:/p")).count, 4);
    EXPECT_EQ(tree.nodesByID.value(QStringLiteral("file:file:///p/B.ts")).count, 3);
    expectConsistent(tree);
}

TEST(ReferencesTreeTest, IdenticalLocationsShareOneNodeListedTwice)
{
    const EditorReferenceLocation location = fileLocation(QStringLiteral("/p/a.ts"), 2, 2);
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(stateOf({location, location}));

    const Node group = onlySymbolOf(tree, QStringLiteral("file:file:///p/a.ts"));
    EXPECT_EQ(group.count, 2);
    ASSERT_EQ(group.children.size(), 2);
    EXPECT_EQ(group.children[0], group.children[1]);
    // One folder, one file, one group and one reference: the map holds the repeated location once,
    // while the group lists its id twice and counts 2.
    EXPECT_EQ(tree.nodesByID.size(), 4);

    const QList<Node> rows = tree.visibleNodes(tree.expandableNodeIDs());
    // Rows follow the child lists rather than the map, so the four nodes give five rows, the last
    // two equal. Code that looks a row up by node id cannot tell those two apart.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[3], rows[4]);
}

TEST(ReferencesTreeTest, VisibleRowsFollowTheExpansion)
{
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(stateOf({
        fileLocation(QStringLiteral("/q/b.ts"), 1, 1),
        fileLocation(QStringLiteral("/p/a.ts"), 4, 2),
        fileLocation(QStringLiteral("/p/c.ts"), 1, 1),
    }));
    const auto idsOf = [](const QList<Node>& rows) {
        QStringList ids;
        for (const Node& row : rows) {
            ids.append(row.id);
        }
        return ids;
    };

    // Roots are shown whatever the expansion holds; an empty set gives the folders and nothing
    // below them.
    EXPECT_EQ(idsOf(tree.visibleNodes({})), (QStringList{QStringLiteral("folder:/p"), QStringLiteral("folder:/q")}));
    // A collapsed parent hides an expanded child; unknown ids are ignored.
    EXPECT_EQ(idsOf(tree.visibleNodes({QStringLiteral("folder:/q"), QStringLiteral("file:file:///p/a.ts"),
                                       QStringLiteral("nothing")})),
              (QStringList{QStringLiteral("folder:/p"), QStringLiteral("folder:/q"),
                           QStringLiteral("file:file:///q/b.ts")}));

    const QList<Node> all = tree.visibleNodes(tree.expandableNodeIDs());
    // Two folders, three files, three line groups and three references, 11 rows in all.
    EXPECT_EQ(all.size(), 2 + 3 + 3 + 3);
    EXPECT_EQ(all[3].id, QStringLiteral("reference:file:///p/a.ts#4:2-4:6"));
    EXPECT_EQ(tree.firstReferenceNodeID(), all[3].id);
    // Everything but the references can be expanded: 8 of the 11 nodes.
    EXPECT_EQ(tree.expandableNodeIDs().size(), 2 + 3 + 3);

    // The tree is a pure function of the state.
    EXPECT_EQ(tree, BasicEditorReferencesTree::build(stateOf({
                        fileLocation(QStringLiteral("/q/b.ts"), 1, 1),
                        fileLocation(QStringLiteral("/p/a.ts"), 4, 2),
                        fileLocation(QStringLiteral("/p/c.ts"), 1, 1),
                    })));
}

// A reference row names its column in characters of its line, as the user counts them: the editor's
// columns count UTF-16 units, two for an emoji and one for each mark on a letter.
TEST(ReferencesTreeTest, ReferenceRowsCountColumnsInCharacters)
{
    // Columns start at 1. In the emoji row "value" begins at UTF-16 column 16; each of the two
    // emoji before it takes one unit more than its one character, so 16 - 2 = 14 is shown. In the
    // last row column 4 is just past the "x", which makes it the third character position.
    const struct {
        const char* name;
        QString line;
        qint64 editorColumn;
        qint64 shown;
    } cases[] = {
        {"plain", QStringLiteral("int value = 1;"), 5, 5},
        {"two emoji before", QStringLiteral("/* \U0001F600\U0001F600 */ int value;"), 16, 14},
        {"CJK before", QStringLiteral("\u4E2D\u6587 = value;"), 6, 6},
        {"a letter with a combining mark", QStringLiteral("e\u0301 = value;"), 6, 5},
        {"tabs count one each", QStringLiteral("\t\tvalue;"), 3, 3},
        {"at the line's end", QStringLiteral("\U0001F600x"), 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorReferenceLocation location = fileLocation(QStringLiteral("/w/a.c"), 2, c.editorColumn);
        const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(
            stateOf({location}, {previewOf(location, 1, {QStringLiteral("// above"), c.line})}));
        // value() returns a copy; binding it to a const reference keeps that copy alive until the
        // end of the loop body.
        const Node& reference = tree.nodesByID.value(QStringLiteral("reference:") + location.id());
        EXPECT_EQ(reference.shownColumn, c.shown);
        EXPECT_EQ(reference.subtitle, QStringLiteral("Line 2, column %1").arg(c.shown));
    }
    // Without the line's text the editor's column is all there is.
    const EditorReferenceLocation unseen = fileLocation(QStringLiteral("/w/b.c"), 7, 16);
    const BasicEditorReferencesTree tree = BasicEditorReferencesTree::build(stateOf({unseen}));
    EXPECT_EQ(tree.nodesByID.value(QStringLiteral("reference:") + unseen.id()).shownColumn, 16);
}
