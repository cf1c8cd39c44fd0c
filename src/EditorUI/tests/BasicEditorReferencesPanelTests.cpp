#include "EditorUI/BasicEditorReferenceEditorPreview.h"
#include "EditorUI/BasicEditorReferencesPanel.h"
#include "EditorUI/PaletteEditorTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrova;

namespace {

using Node = BasicEditorReferencesTree::Node;
using Direction = BasicEditorReferencesPanel::MoveDirection;

EditorReferenceLocation fileLocation(const QString& path, qint64 line, qint64 column)
{
    EditorReferenceLocation location;
    location.document = EditorDocumentDescriptor::forFile(path);
    location.range = EditorRange(line, column, line, column + 4);
    location.uri = QStringLiteral("file://") + path;
    return location;
}

// The preview of a reference whose line reads `text`.
EditorReferencePreview previewOf(const EditorReferenceLocation& location, const QString& text)
{
    return EditorReferencePreview(location.id(), location.document, {{location.range.start.line, text, true}});
}

// Open with these results. A location with no line given is on a line that declares a function
// `run`, so that it falls in that symbol's group.
EditorReferencesState openState(QList<EditorReferenceLocation> locations, QHash<QString, QString> lineTexts = {})
{
    QHash<QString, EditorReferencePreview> previews;
    for (const EditorReferenceLocation& location : std::as_const(locations)) {
        previews.insert(location.id(),
                        previewOf(location, lineTexts.value(location.id(), QStringLiteral("function run() { return item; }"))));
    }
    EditorReferencesState state;
    state.finishLoading(QStringLiteral("References to item"), std::move(locations), std::move(previews));
    return state;
}

// A panel fed as the content view feeds it, recording what it asks of its host.
struct PanelFixture {
    QList<EditorReferenceLocation> opened;
    int closes = 0;
    QList<double> proposedHeights;
    BasicEditorReferencesPanel panel{nullptr};

    PanelFixture() { panel.resize(900, 300); }

    void show(EditorReferencesState state, double height = 300)
    {
        BasicEditorReferencesPanelValues values;
        values.state = std::move(state);
        values.theme = EditorThemePalette::tokyoNight();
        values.height = height;
        values.onOpen = [this](const EditorReferenceLocation& location) { opened.append(location); };
        values.onClose = [this] { ++closes; };
        values.onResize = [this](double proposed) { proposedHeights.append(proposed); };
        panel.setValues(std::move(values));
    }

    QStringList rowTitles() const
    {
        QStringList titles;
        for (const Node& node : panel.rows()) {
            titles.append(node.title);
        }
        return titles;
    }

    QString selectedTitle() const
    {
        const BasicEditorReferencesTree tree = panel.tree();
        return panel.selectedNodeID() ? tree.nodesByID.value(*panel.selectedNodeID()).title : QString();
    }

    Node row(const QString& title) const
    {
        for (const Node& node : panel.rows()) {
            if (node.title == title) {
                return node;
            }
        }
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }
};

Node::Kind kindOf(const BasicEditorReferencesPanel& panel, const QString& id)
{
    return panel.tree().nodesByID.value(id).kind;
}

} // namespace

TEST(BasicEditorReferencesPanelUiTest, ResultAreaFollowsTheState)
{
    PanelFixture fixture;
    const EditorReferenceLocation location = fileLocation(QStringLiteral("/src/app/main.cpp"), 12, 5);

    // Closed: nothing, even with locations.
    EditorReferencesState closed = openState({location});
    closed.isOpen = false;
    fixture.show(closed);
    EXPECT_EQ(fixture.panel.resultKind(), BasicEditorReferencesPanel::ResultKind::none);
    EXPECT_FALSE(fixture.panel.header()->isVisibleTo(&fixture.panel));

    // Loading wins over locations.
    EditorReferencesState loading = openState({location});
    loading.isLoading = true;
    fixture.show(loading);
    EXPECT_EQ(fixture.panel.resultKind(), BasicEditorReferencesPanel::ResultKind::loading);

    fixture.show(openState({}));
    EXPECT_EQ(fixture.panel.resultKind(), BasicEditorReferencesPanel::ResultKind::empty);
    EXPECT_EQ(fixture.panel.messageLabel()->text(), QStringLiteral("No references found"));
    EXPECT_FALSE(fixture.panel.selectedNodeID().has_value());
    EXPECT_TRUE(fixture.panel.expandedNodeIDs().isEmpty());

    fixture.show(openState({location}));
    EXPECT_EQ(fixture.panel.resultKind(), BasicEditorReferencesPanel::ResultKind::results);
    EXPECT_TRUE(fixture.panel.header()->isVisibleTo(&fixture.panel));

    // The close button only asks the host.
    fixture.panel.closeButton()->click();
    EXPECT_EQ(fixture.closes, 1);
    EXPECT_EQ(fixture.panel.resultKind(), BasicEditorReferencesPanel::ResultKind::results);
    EXPECT_EQ(fixture.panel.closeButton()->toolTip(), QStringLiteral("Close references"));
    EXPECT_EQ(fixture.panel.resizeHandle()->toolTip(), QStringLiteral("Resize references"));
}

TEST(BasicEditorReferencesPanelUiTest, OpeningExpandsEverythingAndSelectsTheFirstReference)
{
    PanelFixture fixture;
    const EditorReferenceLocation location = fileLocation(QStringLiteral("/src/app/main.cpp"), 12, 5);
    fixture.show(openState({location}));

    const QList<Node> rows = fixture.panel.rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].kind, Node::Kind::folder);
    EXPECT_EQ(rows[1].kind, Node::Kind::file);
    EXPECT_EQ(rows[2].kind, Node::Kind::symbol);
    EXPECT_EQ(rows[3].kind, Node::Kind::reference);
    EXPECT_EQ(fixture.panel.selectedNodeID(), rows[3].id);
    EXPECT_EQ(fixture.panel.previewLocation(), location);
    EXPECT_EQ(BasicEditorReferencesRowList::rowHeight(rows[3]), 34);
    EXPECT_EQ(BasicEditorReferencesRowList::rowHeight(rows[0]), 28);
    EXPECT_EQ(BasicEditorReferencesRowList::iconCellWidth(rows[3]), 68);

    // Up walks to the folder and stays there.
    const QStringList expected = {rows[2].id, rows[1].id, rows[0].id, rows[0].id};
    for (const QString& id : expected) {
        fixture.panel.handleMoveCommand(Direction::up);
        EXPECT_EQ(fixture.panel.selectedNodeID(), id);
    }
    // Selecting the folder previews the first reference below it.
    EXPECT_EQ(fixture.panel.previewLocation(), location);
    // Down at the last row stays.
    for (int step = 0; step < 5; ++step) {
        fixture.panel.handleMoveCommand(Direction::down);
    }
    EXPECT_EQ(fixture.panel.selectedNodeID(), rows[3].id);
}

TEST(BasicEditorReferencesPanelUiTest, LeftAndRightWalkTheHierarchy)
{
    PanelFixture fixture;
    const EditorReferenceLocation first = fileLocation(QStringLiteral("/src/app/main.cpp"), 12, 5);
    const EditorReferenceLocation second = fileLocation(QStringLiteral("/src/app/main.cpp"), 12, 20);
    fixture.show(openState({first, second}));
    const QList<Node> rows = fixture.panel.rows();
    ASSERT_EQ(rows.size(), 5);
    const Node file = rows[1];
    const Node symbol = rows[2];
    ASSERT_EQ(symbol.children.size(), 2);

    // Left on a reference selects its group; again collapses it; again selects the file.
    fixture.panel.handleMoveCommand(Direction::left);
    EXPECT_EQ(fixture.panel.selectedNodeID(), symbol.id);
    fixture.panel.handleMoveCommand(Direction::left);
    EXPECT_EQ(fixture.panel.selectedNodeID(), symbol.id);
    EXPECT_FALSE(fixture.panel.expandedNodeIDs().contains(symbol.id));
    EXPECT_EQ(fixture.panel.rows().size(), 3);
    fixture.panel.handleMoveCommand(Direction::left);
    EXPECT_EQ(fixture.panel.selectedNodeID(), file.id);

    // Right expands a collapsed group, then enters it; a reference ignores it.
    fixture.panel.handleMoveCommand(Direction::down);
    EXPECT_EQ(fixture.panel.selectedNodeID(), symbol.id);
    fixture.panel.handleMoveCommand(Direction::right);
    EXPECT_TRUE(fixture.panel.expandedNodeIDs().contains(symbol.id));
    EXPECT_EQ(fixture.panel.selectedNodeID(), symbol.id);
    fixture.panel.handleMoveCommand(Direction::right);
    EXPECT_EQ(fixture.panel.selectedNodeID(), symbol.children.first());
    const QSet<QString> expanded = fixture.panel.expandedNodeIDs();
    fixture.panel.handleMoveCommand(Direction::right);
    EXPECT_EQ(fixture.panel.selectedNodeID(), symbol.children.first());
    EXPECT_EQ(fixture.panel.expandedNodeIDs(), expanded);

    // A folder at the top with nothing to collapse: Left does nothing.
    fixture.panel.selectNode(rows[0], false);
    fixture.panel.toggleExpansion(rows[0]);
    fixture.panel.handleMoveCommand(Direction::left);
    EXPECT_EQ(fixture.panel.selectedNodeID(), rows[0].id);
}

TEST(BasicEditorReferencesPanelUiTest, ClicksSelectToggleAndOpen)
{
    PanelFixture fixture;
    const EditorReferenceLocation first = fileLocation(QStringLiteral("/src/app/main.cpp"), 12, 5);
    const EditorReferenceLocation other = fileLocation(QStringLiteral("/src/app/util.cpp"), 3, 1);
    fixture.show(openState({first, other}));
    const Node mainFile = fixture.row(QStringLiteral("main.cpp"));
    const Node reference = fixture.panel.rows().last();
    ASSERT_EQ(reference.kind, Node::Kind::reference);

    // A single click on an expanded file selects and collapses it; a second one expands it again.
    fixture.panel.selectNode(mainFile);
    EXPECT_EQ(fixture.panel.selectedNodeID(), mainFile.id);
    EXPECT_TRUE(fixture.panel.isFocused());
    EXPECT_FALSE(fixture.panel.expandedNodeIDs().contains(mainFile.id));
    fixture.panel.selectNode(mainFile);
    EXPECT_TRUE(fixture.panel.expandedNodeIDs().contains(mainFile.id));

    // A single click on a reference never opens it; the preview follows.
    fixture.panel.selectNode(reference);
    EXPECT_TRUE(fixture.opened.isEmpty());
    EXPECT_EQ(fixture.panel.previewLocation(), reference.location);

    // A double click on a file opens its first reference and keeps its expansion.
    const QSet<QString> expanded = fixture.panel.expandedNodeIDs();
    fixture.panel.activateNode(mainFile);
    ASSERT_EQ(fixture.opened.size(), 1);
    EXPECT_EQ(fixture.opened[0], first);
    EXPECT_EQ(fixture.panel.selectedNodeID(), mainFile.id);
    EXPECT_EQ(fixture.panel.expandedNodeIDs(), expanded);

    // Return on a folder opens the first reference in it; with nothing selected it is still handled.
    fixture.panel.selectNode(fixture.panel.rows().first(), false);
    EXPECT_TRUE(fixture.panel.activateSelection());
    ASSERT_EQ(fixture.opened.size(), 2);
    EXPECT_EQ(fixture.opened[1], first);

    PanelFixture empty;
    empty.show(openState({}));
    EXPECT_TRUE(empty.panel.activateSelection());
    EXPECT_TRUE(empty.opened.isEmpty());
}

TEST(BasicEditorReferencesPanelUiTest, NewResultsKeepAnExistingSelectionAndExpandAgain)
{
    PanelFixture fixture;
    const EditorReferenceLocation first = fileLocation(QStringLiteral("/src/app/main.cpp"), 12, 5);
    const EditorReferenceLocation second = fileLocation(QStringLiteral("/src/lib/util.cpp"), 3, 1);
    fixture.show(openState({first, second}));
    fixture.panel.handleMoveCommand(Direction::down);
    fixture.panel.handleMoveCommand(Direction::down);
    const std::optional<QString> kept = fixture.panel.selectedNodeID();
    ASSERT_TRUE(kept);
    // Collapse everything the user can reach, then deliver a result that still holds the selection.
    for (const Node& node : fixture.panel.rows()) {
        if (!node.children.isEmpty() && fixture.panel.expandedNodeIDs().contains(node.id)) {
            fixture.panel.toggleExpansion(node);
        }
    }
    const EditorReferenceLocation third = fileLocation(QStringLiteral("/src/lib/more.cpp"), 8, 2);
    fixture.show(openState({first, second, third}));
    EXPECT_EQ(fixture.panel.selectedNodeID(), kept);
    EXPECT_EQ(fixture.panel.expandedNodeIDs(), fixture.panel.tree().expandableNodeIDs());

    // Equal locations with a new title do not synchronise: a collapse survives.
    const Node folder = fixture.panel.rows().first();
    fixture.panel.toggleExpansion(folder);
    EditorReferencesState retitled = openState({first, second, third});
    retitled.title = QStringLiteral("Another title");
    fixture.show(retitled);
    EXPECT_FALSE(fixture.panel.expandedNodeIDs().contains(folder.id));

    // A result without the selected node selects its first reference.
    fixture.show(openState({third}));
    ASSERT_TRUE(fixture.panel.selectedNodeID());
    EXPECT_EQ(kindOf(fixture.panel, *fixture.panel.selectedNodeID()), Node::Kind::reference);
    EXPECT_EQ(fixture.panel.previewLocation(), third);
}

TEST(BasicEditorReferencesPanelUiTest, ResizeDragMeasuresFromTheStartHeight)
{
    PanelFixture fixture;
    fixture.show(openState({fileLocation(QStringLiteral("/src/a.cpp"), 1, 1)}), 260);
    fixture.panel.resizeDragChanged(-10);
    // The host moved the height meanwhile; the drag still counts from 260.
    fixture.show(openState({fileLocation(QStringLiteral("/src/a.cpp"), 1, 1)}), 270);
    fixture.panel.resizeDragChanged(-40);
    EXPECT_EQ(fixture.proposedHeights, (QList<double>{270, 300}));
    EXPECT_EQ(fixture.panel.resizeStartHeight(), 260);
    fixture.panel.resizeDragEnded();
    EXPECT_FALSE(fixture.panel.resizeStartHeight().has_value());
    fixture.panel.resizeDragChanged(20);
    EXPECT_EQ(fixture.proposedHeights.last(), 250);
}

TEST(BasicEditorReferencesPanelUiTest, KeysAndMouseReachTheRowList)
{
    PanelFixture fixture;
    const EditorReferenceLocation first = fileLocation(QStringLiteral("/src/app/main.cpp"), 12, 5);
    fixture.show(openState({first}));
    fixture.panel.show();
    QApplication::setActiveWindow(&fixture.panel);
    BasicEditorReferencesRowList* list = fixture.panel.rowList();
    const QList<Node> rows = fixture.panel.rows();

    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(fixture.panel.selectedNodeID(), rows[2].id);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(fixture.opened.size(), 1);
    EXPECT_EQ(fixture.opened[0], first);

    // A double click on the file row opens once and leaves the file expanded.
    const QPoint fileRow = list->rowRect(1).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, fileRow);
    EXPECT_EQ(fixture.opened.size(), 2);
    EXPECT_EQ(fixture.panel.selectedNodeID(), rows[1].id);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    EXPECT_TRUE(fixture.panel.expandedNodeIDs().contains(rows[1].id));

    // A single click on it collapses it once no double click follows.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, fileRow);
    EXPECT_EQ(fixture.panel.selectedNodeID(), rows[1].id);
    for (int attempt = 0; attempt < 200 && fixture.panel.expandedNodeIDs().contains(rows[1].id); ++attempt) {
        QTest::qWait(10);
    }
    EXPECT_FALSE(fixture.panel.expandedNodeIDs().contains(rows[1].id));
    EXPECT_EQ(fixture.panel.rows().size(), 2);
}

// References outside a detected symbol stand right under their file, each naming its own line; no
// "Line N" group row repeats above them, and the keys walk the rows as they are shown.
TEST(BasicEditorReferencesPanelUiTest, ReferencesOutsideADetectedSymbolStandUnderTheirFile)
{
    PanelFixture fixture;
    const QString path = QStringLiteral("/src/app/main.cpp");
    const EditorReferenceLocation loose = fileLocation(path, 12, 5);
    const EditorReferenceLocation twiceFirst = fileLocation(path, 20, 3);
    const EditorReferenceLocation twiceSecond = fileLocation(path, 20, 9);
    const EditorReferenceLocation inRun = fileLocation(path, 30, 5);
    fixture.show(openState({loose, twiceFirst, twiceSecond, inRun},
                           {{loose.id(), QStringLiteral("total = item;")},
                            {twiceFirst.id(), QStringLiteral("item = item + 1;")},
                            {twiceSecond.id(), QStringLiteral("item = item + 1;")}}));

    const QList<Node> rows = fixture.panel.rows();
    ASSERT_EQ(rows.size(), 7);
    const Node file = rows[1];
    ASSERT_EQ(file.kind, Node::Kind::file);
    const std::vector<std::tuple<QString, Node::Kind, qint64, QString>> expected = {
        {QStringLiteral("total = item;"), Node::Kind::reference, 2, QStringLiteral("Line 12, column 5")},
        {QStringLiteral("item = item + 1;"), Node::Kind::reference, 2, QStringLiteral("Line 20, column 3")},
        {QStringLiteral("item = item + 1;"), Node::Kind::reference, 2, QStringLiteral("Line 20, column 9")},
        {QStringLiteral("run"), Node::Kind::symbol, 2, QString()},
        {QStringLiteral("function run() { return item; }"), Node::Kind::reference, 3, QStringLiteral("Line 30, column 5")},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const Node& row = rows[qsizetype(index) + 2];
        const auto& [title, kind, depth, subtitle] = expected[index];
        EXPECT_EQ(row.title, title) << index;
        EXPECT_EQ(row.kind, kind) << index;
        EXPECT_EQ(row.depth, depth) << index;
        EXPECT_EQ(row.subtitle.value_or(QString()), subtitle) << index;
        EXPECT_EQ(row.parentID, kind == Node::Kind::symbol || depth == 2 ? std::optional(file.id) : std::optional(rows[5].id))
            << index;
    }

    // Down and Up step over no hidden row; Left from a loose reference selects its file, and Right on
    // the file selects the reference below it.
    fixture.panel.selectNode(rows[1], false);
    for (qsizetype index = 2; index < rows.size(); ++index) {
        fixture.panel.handleMoveCommand(Direction::down);
        EXPECT_EQ(fixture.panel.selectedNodeID(), rows[index].id) << index;
    }
    fixture.panel.selectNode(rows[3], false);
    fixture.panel.handleMoveCommand(Direction::left);
    EXPECT_EQ(fixture.panel.selectedNodeID(), file.id);
    fixture.panel.handleMoveCommand(Direction::right);
    EXPECT_EQ(fixture.panel.selectedNodeID(), rows[2].id);
    EXPECT_EQ(fixture.panel.previewLocation(), loose);

    // Collapsing the file hides them with it.
    fixture.panel.toggleExpansion(file);
    EXPECT_EQ(fixture.rowTitles(), (QStringList{QStringLiteral("app"), QStringLiteral("main.cpp")}));
}

// In a group narrower than the rows' reading width the rows are cut to the panel, so the right end of
// each row (its count or position) stays on screen; given the room back, they take it again.
TEST(BasicEditorReferencesPanelUiTest, RowsStayInsideANarrowPanel)
{
    PanelFixture fixture;
    fixture.panel.show();
    fixture.show(openState({fileLocation(QStringLiteral("/src/app/main.cpp"), 12, 5),
                            fileLocation(QStringLiteral("/src/app/other.cpp"), 3, 1)}));
    BasicEditorReferencesRowList* rows = fixture.panel.rowList();
    ASSERT_NE(rows, nullptr);
    ASSERT_FALSE(rows->rows().isEmpty());
    for (const int width : {280, 200, 900}) {
        SCOPED_TRACE(width);
        fixture.panel.resize(width, 300);
        QCoreApplication::processEvents();
        const QRect shown = rows->geometry().translated(rows->parentWidget()->mapTo(&fixture.panel, QPoint()));
        EXPECT_LE(shown.right(), width - 1);
        EXPECT_LE(rows->rowRect(0).right(), rows->viewport()->width());
        if (width == 900) {
            EXPECT_GE(rows->width(), BasicEditorReferencesRowList::kMinimumWidth);
        }
    }
}

// A folder or file whose name holds a line feed, an escape or a right-to-left override is drawn with
// the visible escapes the file tree shows, so it stays on its row and reads the way it is spelt;
// the reference's own line of code is drawn as it is.
TEST(BasicEditorReferencesPanelUiTest, FolderAndFileNamesAreDrawnWithTheirControlCharactersEscaped)
{
    struct Case {
        const char* what;
        QString raw;
        QString shown;
    };
    const std::vector<Case> cases{
        {"line feed and escape", QStringLiteral("/src/a\nb/x\x1B[31m.cpp"), QStringLiteral("/src/a\\nb/x\\x1B[31m.cpp")},
        {"right-to-left override", QStringLiteral("/src/app/evil\u202Etxt.cpp"), QStringLiteral("/src/app/evil\\u202Etxt.cpp")},
    };
    const auto picture = [](const QString& path) {
        PanelFixture fixture;
        fixture.panel.show();
        // As a server names the file: a percent-encoded file URL.
        EditorReferenceLocation location = fileLocation(path, 12, 5);
        location.uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        fixture.show(openState({location}, {{location.id(), QStringLiteral("int\tvalue = item;")}}));
        QCoreApplication::processEvents();
        BasicEditorReferencesRowList* rows = fixture.panel.rowList();
        return rows == nullptr ? QImage() : rows->viewport()->grab().toImage();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage raw = picture(c.raw);
        ASSERT_FALSE(raw.isNull());
        EXPECT_EQ(raw, picture(c.shown));
    }
}
