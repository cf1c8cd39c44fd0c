#include "EditorUI/BasicEditorCompletionPopup.h"
#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/EditorThemeMode.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

CompletionItem item(const QString& label, CompletionItemKind kind = CompletionItemKind::variable,
                    std::optional<QString> detail = std::nullopt)
{
    CompletionItem result;
    result.id = label;
    result.label = label;
    result.insertText = label;
    result.kind = kind;
    result.detail = std::move(detail);
    return result;
}

// An open session over `count` items "item00", "item01", ...
CompletionState openState(int count)
{
    QList<CompletionItem> items;
    for (int index = 0; index < count; ++index) {
        items.append(item(QStringLiteral("item%1").arg(index, 2, 10, QLatin1Char('0'))));
    }
    CompletionState state;
    state.open(items, EditorPosition(1, 1), QString());
    return state;
}

int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

class FixedCompletionProvider final : public CompletionProvider {
public:
    QList<CompletionItem> answer;

    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest, TextBuffer) override
    {
        const QList<CompletionItem> result = answer;
        co_return result;
    }
};

} // namespace

TEST(CompletionPopupUiTest, NothingIsShownWithoutProposals)
{
    const auto colors = theme(EditorThemeMode::dark);
    CompletionState filteredEmpty = openState(3);
    filteredEmpty.updateQuery(QStringLiteral("zzz"));
    ASSERT_TRUE(filteredEmpty.isActive());
    ASSERT_TRUE(filteredEmpty.visibleItems().isEmpty());
    for (const CompletionState& state : {CompletionState{}, filteredEmpty}) {
        BasicEditorCompletionPopup popup(state, *colors, {});
        EXPECT_FALSE(popup.isVisibleTo(nullptr) && popup.isVisible());
        EXPECT_TRUE(popup.isHidden());
        EXPECT_EQ(popup.size(), QSize(0, 0));
        EXPECT_EQ(popup.model().rowCount(), 0);
    }
}

TEST(CompletionPopupUiTest, ShowsTheFirstSevenRowsAndHighlightsOnlyAVisibleSelection)
{
    const auto colors = theme(EditorThemeMode::tokyoNight);
    CompletionState state = openState(30);
    QWidget host;
    BasicEditorCompletionPopup popup(state, *colors, {}, &host);
    EXPECT_FALSE(popup.isHidden());
    EXPECT_EQ(popup.size(), QSize(260, 196));
    ASSERT_EQ(popup.model().rowCount(), 7);
    EXPECT_EQ(popup.model().items().first().label, QStringLiteral("item00"));
    EXPECT_EQ(popup.model().items().last().label, QStringLiteral("item06"));
    EXPECT_EQ(popup.model().selectedRow(), 0);

    for (int step = 1; step <= 7; ++step) {
        state.moveSelectionDown();
        popup.rebuild(state, *colors, {});
        if (step < 7) {
            EXPECT_EQ(popup.model().selectedRow(), step);
        } else {
            ASSERT_EQ(state.selectedIndex(), 7);
            EXPECT_EQ(popup.model().selectedRow(), std::nullopt);
            for (int row = 0; row < 7; ++row) {
                EXPECT_FALSE(popup.model().index(row).data(CompletionPopupModel::IsSelectedRole).toBool());
            }
        }
    }

    CompletionState few = openState(2);
    popup.rebuild(few, *colors, {});
    EXPECT_EQ(popup.size(), QSize(260, 56));
}

TEST(CompletionPopupUiTest, KindsMapToTheirSymbols)
{
    using K = CompletionItemKind;
    const std::pair<K, const char*> rows[] = {
        {K::method, "function"},       {K::function, "function"},      {K::field, "cube"},
        {K::variable, "cube"},         {K::property, "cube"},          {K::constant, "cube"},
        {K::classKind, "shippingbox"}, {K::interface, "shippingbox"},  {K::structKind, "shippingbox"},
        {K::keyword, "key"},           {K::snippet, "curlybraces"},    {K::constructor, "text.cursor"},
        {K::enumMember, "text.cursor"}, {K::typeParameter, "text.cursor"}, {K::text, "text.cursor"},
        {K::operatorKind, "text.cursor"},
    };
    for (const auto& [kind, symbol] : rows) {
        EXPECT_EQ(completionKindSymbolName(kind), QString::fromLatin1(symbol));
        EXPECT_TRUE(editorSymbolImage(QString::fromLatin1(symbol)).has_value()) << symbol;
    }
    CompletionState state;
    state.open({item(QStringLiteral("Point"), K::constructor, QStringLiteral("init(x:y:)")),
                item(QStringLiteral("empty"), K::snippet, QString())},
               EditorPosition(1, 1), QString());
    const auto colors = theme(EditorThemeMode::light);
    BasicEditorCompletionPopup popup(state, *colors, {});
    const QModelIndex first = popup.model().index(0);
    EXPECT_EQ(first.data(CompletionPopupModel::SymbolNameRole).toString(), QStringLiteral("text.cursor"));
    EXPECT_EQ(first.data(CompletionPopupModel::DetailRole).toString(), QStringLiteral("init(x:y:)"));
    EXPECT_EQ(popup.model().index(1).data(CompletionPopupModel::DetailRole).toString(), QString());
}

TEST(CompletionPopupUiTest, ClickingARowReportsItsIndex)
{
    const auto colors = theme(EditorThemeMode::dark);
    QList<qint64> selected;
    QWidget host;
    host.resize(400, 300);
    BasicEditorCompletionPopup popup(openState(10), *colors, [&selected](qint64 index) { selected.append(index); },
                                     &host);
    host.show();
    QListView* list = popup.listView();
    // The fourth row, near its right end where no text is drawn, then the first row's left edge.
    const QRect fourth = list->visualRect(popup.model().index(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(fourth.right() - 3, fourth.center().y()));
    const QRect first = list->visualRect(popup.model().index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 1, first.center().y()));
    EXPECT_EQ(selected, (QList<qint64>{3, 0}));
}

TEST(CompletionPopupUiTest, RowsDrawWithTheThemeColours)
{
    for (EditorThemeMode mode : {EditorThemeMode::catppuccinMocha, EditorThemeMode::githubLight}) {
        const auto colors = theme(mode);
        CompletionState state = openState(3);
        state.moveSelectionDown();
        QWidget host;
        host.resize(320, 200);
        BasicEditorCompletionPopup popup(state, *colors, {}, &host);
        popup.move(10, 10);
        host.show();
        const QImage image = popup.grab().toImage();
        const double ratio = image.devicePixelRatio();
        // Near the right end of a row, where nothing but the row background is drawn.
        const auto backgroundAt = [&](int row) {
            return image.pixelColor(int(230 * ratio), int((row * 28 + 4) * ratio));
        };
        EXPECT_LE(distance(backgroundAt(0), colors->gutterBackground()), 3);
        EXPECT_LE(distance(backgroundAt(2), colors->gutterBackground()), 3);
        const QColor selectedRow = backgroundAt(1);
        EXPECT_GT(distance(selectedRow, colors->gutterBackground()), 3);
        EXPECT_LT(distance(selectedRow, colors->foldingIndicatorColor()),
                  distance(colors->gutterBackground(), colors->foldingIndicatorColor()));
    }
}

// Wired as the editor wires it: a click accepts the proposal through the coordinator.
TEST(CompletionPopupUiTest, AClickAcceptsThroughTheCoordinator)
{
    EditorCoordinator coordinator(QString(),
                                  EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file:///demo/main.ts")),
                                                           QStringLiteral("main.ts"), EditorLanguageIdentifier::typescript),
                                  EditorThemeMode::dark, true, [](const EditorHostCommand&) { });
    auto provider = std::make_shared<FixedCompletionProvider>();
    provider->answer = {item(QStringLiteral("field")), item(QStringLiteral("fill"))};
    coordinator.setCompletionProvider(provider, std::nullopt);
    coordinator.setText(QStringLiteral("obj.fi"));
    kestrova::testing::runTask(coordinator.requestCompletion(6, CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_TRUE(coordinator.completionState().isActive());

    QWidget host;
    host.resize(400, 300);
    BasicEditorCompletionPopup popup(coordinator.completionState(), coordinator.theme(), {}, &host);
    std::optional<TextEditResult> accepted;
    const auto onSelect = [&](qint64 index) { accepted = coordinator.acceptCompletionItem(index); };
    popup.rebuild(coordinator.completionState(), coordinator.theme(), onSelect);
    host.show();
    const QRect second = popup.listView()->visualRect(popup.model().index(1));
    QTest::mouseClick(popup.listView()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(coordinator.text(), QStringLiteral("obj.fill"));
    EXPECT_FALSE(coordinator.completionState().isActive());
    popup.rebuild(coordinator.completionState(), coordinator.theme(), onSelect);
    EXPECT_TRUE(popup.isHidden());
}
