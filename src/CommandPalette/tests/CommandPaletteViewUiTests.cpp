#include "CommandPalette/CommandPaletteOverlay.h"
#include "CommandPalette/CommandPalettePaint.h"
#include "CommandPalette/CommandPaletteRow.h"
#include "CommandPalette/CommandPaletteStore.h"
#include "CommandPalette/CommandPaletteView.h"
#include "CommandPaletteDomain/CommandPaletteRankingService.h"
#include "CommandPaletteDomain/tests/CommandPalettePrinters.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

CommandPaletteItem command(int number, std::optional<QString> subtitle = std::nullopt,
                           std::optional<QString> detail = std::nullopt)
{
    const QString title = QStringLiteral("Command %1").arg(number, 4, 10, QLatin1Char('0'));
    return CommandPaletteItem(CommandPaletteItemID(QStringLiteral("command:%1").arg(number)), title, std::move(subtitle),
                              std::move(detail), QStringLiteral("command"), CommandPaletteItemKind::command,
                              CommandPaletteAction::runCommand(
                                  {CommandPaletteCommandID(QStringLiteral("app.%1").arg(number)), title}));
}

QList<CommandPaletteItem> commands(int count)
{
    QList<CommandPaletteItem> items;
    for (int i = 0; i < count; ++i) {
        items.append(command(i));
    }
    return items;
}

// Remembers the mouse presses that reach the window's content.
class ContentWidget : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

// Counts the paint events a widget receives, off-screen passes for a graphics effect included.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// How many colours the part `area` of `image` holds.
int coloursIn(const QImage& image, const QRect& area)
{
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return int(colours.size());
}

// Clicks whatever widget of the window is under `position`, as the window system would.
void click(QWidget* window, QPoint position)
{
    QWidget* target = window->childAt(position);
    if (target == nullptr) {
        target = window;
    }
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, position));
}

class CommandPaletteViewUiTest : public ::testing::Test {
protected:
    // A palette over a shown window whose store holds `state`, with no providers: nothing reloads
    // behind the test's back.
    void makeOverlay(CommandPaletteState state)
    {
        store = std::make_unique<CommandPaletteStore>(std::move(state), CommandPaletteItemProviders{}, sink());
        finishMaking();
    }

    // A palette over a shown window that loads `items` from a static provider, opened in `mode`.
    void makeLoadedOverlay(QList<CommandPaletteItem> items, CommandPaletteMode mode = CommandPaletteMode::commands)
    {
        store = std::make_unique<CommandPaletteStore>(
            CommandPaletteState{},
            CommandPaletteItemProviders{std::make_shared<StaticCommandPaletteItemProvider>(std::move(items))}, sink());
        finishMaking();
        store->present(mode);
        ASSERT_TRUE(settled());
    }

    bool settled()
    {
        return waitUntil([this] { return !store->isRefreshing() && !store->isRanking(); });
    }

    CommandPaletteActionSink sink()
    {
        return CommandPaletteActionSink{[received = received](CommandPaletteAction action) -> QCoro::Task<void> {
            received->push_back(std::move(action));
            co_return;
        }};
    }

    void finishMaking()
    {
        QObject::connect(store.get(), &CommandPaletteStore::changed, [this] { ++changes; });
        overlay = std::make_unique<CommandPaletteOverlay>(store.get(), [this] {
            content = new ContentWidget;
            return content;
        });
        overlay->resize(900, 600);
        overlay->show();
        QApplication::setActiveWindow(overlay.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
    }

    void TearDown() override
    {
        overlay.reset();
        store.reset();
        EXPECT_TRUE(waitUntil([] { return CommandPaletteStore::tasksInFlight() == 0; }));
    }

    CommandPaletteView* panel() const { return overlay->paletteView(); }
    QLineEdit* field() const { return panel()->searchField(); }

    std::shared_ptr<std::vector<CommandPaletteAction>> received = std::make_shared<std::vector<CommandPaletteAction>>();
    std::unique_ptr<CommandPaletteStore> store;
    std::unique_ptr<CommandPaletteOverlay> overlay;
    ContentWidget* content = nullptr;
    int changes = 0;
};

TEST_F(CommandPaletteViewUiTest, thePanelExistsOnlyWhilePresentedAndStandsCentredBelowTheTop)
{
    makeOverlay(CommandPaletteState{});
    EXPECT_EQ(panel(), nullptr);
    EXPECT_FALSE(overlay->backdrop()->isVisible());
    EXPECT_EQ(overlay->content()->geometry(), overlay->rect());

    store->present(CommandPaletteMode::files);
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(overlay->backdrop()->isVisible());
    EXPECT_EQ(overlay->backdrop()->geometry(), overlay->rect());
    EXPECT_EQ(panel()->geometry(), QRect((900 - 620) / 2, 72, 620, 48 + 1 + 300 + 28));

    overlay->resize(1000, 700);
    EXPECT_EQ(panel()->geometry().topLeft(), QPoint((1000 - 620) / 2, 72));
    EXPECT_EQ(overlay->content()->geometry(), overlay->rect());
}

TEST_F(CommandPaletteViewUiTest, typingSetsTheQueryThroughTheStoreAndTheFieldShowsTheStoredText)
{
    makeLoadedOverlay({command(1), command(2), command(12)});
    ASSERT_EQ(store->state().items.size(), 3);
    QTest::keyClicks(field(), QStringLiteral("12"));
    EXPECT_EQ(store->state().query, CommandPaletteQuery(QStringLiteral("12"), CommandPaletteMode::commands));
    ASSERT_TRUE(waitUntil([this] { return store->state().items.size() == 1; }));
    EXPECT_EQ(panel()->resultModel()->items(), QList<CommandPaletteItem>{command(12)});

    // Text the store sets is what the field shows, with the cursor left alone while it agrees.
    field()->setCursorPosition(1);
    store->setQuery(QStringLiteral("12"));
    EXPECT_EQ(field()->cursorPosition(), 1);
    store->setQuery(QStringLiteral("Command"));
    EXPECT_EQ(field()->text(), QStringLiteral("Command"));
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_EQ(store->state().query.text, QStringLiteral("Comman"));
}

TEST_F(CommandPaletteViewUiTest, arrowsMoveTheHighlightReturnActivatesAndTheFieldNeverSeesThem)
{
    makeLoadedOverlay(commands(5));
    QTest::keyClicks(field(), QStringLiteral("Com"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(store->state().items.size(), 5);
    QSignalSpy returnPressed(field(), &QLineEdit::returnPressed);
    const int caret = field()->cursorPosition();

    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Up);
    EXPECT_EQ(store->state().selectedIndex, 2);
    EXPECT_EQ(field()->cursorPosition(), caret);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(panel()->resultModel()->index(row).data(CommandPaletteResultModel::SelectedRole).toBool(), row == 2)
            << row;
    }
    // Up at the top stays there (the store never wraps).
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(field(), Qt::Key_Up);
    }
    EXPECT_EQ(store->state().selectedIndex, 0);
    QTest::keyClick(field(), Qt::Key_Down);

    // With a modifier the arrows are the field's: Shift+Up selects text instead.
    QTest::keyClick(field(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(store->state().selectedIndex, 1);
    EXPECT_TRUE(field()->hasSelectedText());

    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(returnPressed.count(), 0);
    EXPECT_FALSE(store->state().isPresented);
    EXPECT_EQ(panel(), nullptr);
    ASSERT_TRUE(waitUntil([this] { return received->size() == 1; }));
    EXPECT_EQ(received->front(), command(1).action);
}

TEST_F(CommandPaletteViewUiTest, theKeysAreTakenEvenWithoutEntriesAndChangeNothing)
{
    makeOverlay(CommandPaletteState(true, CommandPaletteQuery(QStringLiteral("zzz"), CommandPaletteMode::files), {}, 0));
    ASSERT_NE(panel(), nullptr);
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(field(), key);
        EXPECT_TRUE(store->state().isPresented) << key;
        EXPECT_EQ(store->state().selectedIndex, 0) << key;
    }
    EXPECT_EQ(field()->text(), QStringLiteral("zzz"));
    EXPECT_TRUE(received->empty());
}

TEST_F(CommandPaletteViewUiTest, escapeDismissesAndPresentingAgainBuildsAFreshFocusedPanel)
{
    makeLoadedOverlay(commands(3));
    auto* outside = new QLineEdit(overlay->content());
    outside->setGeometry(10, 10, 100, 20);
    outside->show();
    store->dismiss();
    outside->setFocus();
    store->present(CommandPaletteMode::commands);
    ASSERT_TRUE(settled());

    QPointer<CommandPaletteView> first = panel();
    ASSERT_TRUE(waitUntil([this] { return panel()->isQueryFocused(); }));
    QTest::keyClicks(field(), QStringLiteral("Com"));
    // Tab never takes the focus to the content behind the palette.
    QTest::keyClick(field(), Qt::Key_Tab);
    QTest::keyClick(field(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(panel()->isQueryFocused());
    EXPECT_EQ(field()->text(), QStringLiteral("Com"));
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(store->state().isPresented);
    EXPECT_EQ(panel(), nullptr);
    // The focus goes back to where it was, and the old panel goes once it has faded.
    EXPECT_TRUE(outside->hasFocus());
    EXPECT_TRUE(waitUntil([&first] { return first.isNull(); }));
    EXPECT_FALSE(overlay->backdrop()->isVisible());

    store->present(CommandPaletteMode::symbols);
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Search symbols..."));
    EXPECT_TRUE(panel()->isQueryFocused());
    EXPECT_TRUE(received->empty());
}

// The panel that leaves no longer changes: its fade draws the picture taken when it began, rather
// than drawing the whole panel again for every frame while the window opens what was chosen.
TEST_F(CommandPaletteViewUiTest, aLeavingPanelIsDrawnOnceForItsWholeFadeAndStillShowsAndFades)
{
    makeLoadedOverlay(commands(5));
    ASSERT_TRUE(waitUntil([this] { return panel()->graphicsEffect() == nullptr; })) << "fully in";
    QPointer<CommandPaletteView> leaving = panel();
    const QRect panelArea = leaving->geometry();
    PaintCounter counter;
    leaving->installEventFilter(&counter);

    store->dismiss();
    // Frames forced at once, so that even a slow machine draws several before the fade is over.
    std::vector<double> opacities;
    int clearFrames = 0;
    int clearFramesWithPanel = 0;
    for (int frame = 0; frame < 4 && leaving; ++frame) {
        overlay->repaint();
        const double opacity = overlay->backdrop()->opacity();
        opacities.push_back(opacity);
        // Until it has nearly gone, the panel shows in the frame (its rows, text and edges).
        if (opacity >= 0.3) {
            ++clearFrames;
            clearFramesWithPanel += coloursIn(overlay->grab().toImage(), panelArea.adjusted(8, 8, -8, -8)) > 4 ? 1 : 0;
        }
        QTest::qWait(15);
    }
    EXPECT_LE(counter.paints, 1) << "the panel drawn again for a frame of its fade";
    EXPECT_EQ(clearFramesWithPanel, clearFrames) << "a frame without the leaving panel";
    EXPECT_TRUE(std::is_sorted(opacities.rbegin(), opacities.rend())) << "the fade goes one way";
    ASSERT_TRUE(waitUntil([&leaving] { return leaving.isNull(); }));
    EXPECT_FALSE(overlay->backdrop()->isVisible());
}

// The caret's blink repaints a strip of the query field. The panel is opaque under the field, so the
// strip is the field's alone: nothing beneath the panel (the backdrop, the window's content) nor the
// panel itself is painted again for it, and the field still shows the panel's own pixels under its text.
TEST_F(CommandPaletteViewUiTest, aCaretBlinkRepaintsTheFieldAloneAndTheFieldShowsThePanelUnderIt)
{
    makeLoadedOverlay(commands(5));
    ASSERT_TRUE(waitUntil([this] { return panel()->graphicsEffect() == nullptr; })) << "fully in";
    field()->repaint();
    EXPECT_TRUE(field()->testAttribute(Qt::WA_OpaquePaintEvent));

    const std::vector<std::pair<const char*, QWidget*>> beneath{{"content", content},
                                                                {"backdrop", overlay->backdrop()},
                                                                {"panel", panel()},
                                                                {"header", field()->parentWidget()}};
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (const auto& [name, widget] : beneath) {
        counters.push_back(std::make_unique<PaintCounter>());
        widget->installEventFilter(counters.back().get());
    }
    PaintCounter fieldCounter;
    field()->installEventFilter(&fieldCounter);
    for (int blink = 0; blink < 3; ++blink) {
        // What a blink asks for: the caret's strip.
        field()->update(QRect(2, 0, 10, field()->height()));
        const int before = fieldCounter.paints;
        ASSERT_TRUE(waitUntil([&] { return fieldCounter.paints > before; }));
    }
    processEvents();
    for (size_t i = 0; i < beneath.size(); ++i) {
        EXPECT_EQ(counters[i]->paints, 0) << beneath[i].first << " repainted for a blink";
        beneath[i].second->removeEventFilter(counters[i].get());
    }

    // Beyond the placeholder's text, the field drawn alone shows the panel's own pixels.
    const QRect clear(field()->width() * 2 / 3, 0, field()->width() - field()->width() * 2 / 3, field()->height());
    const QImage withField = field()->grab(clear).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage withoutField(clear.size(), QImage::Format_ARGB32_Premultiplied);
    withoutField.fill(Qt::transparent);
    static_cast<QWidget*>(panel())->render(&withoutField, QPoint(), QRegion(clear.translated(field()->mapTo(panel(), QPoint(0, 0)))),
                    QWidget::DrawWindowBackground);
    EXPECT_EQ(withField, withoutField);
    EXPECT_GT(coloursIn(withField, withField.rect()), 0);
}

// After anything else paints the field, its caret's first two blinks are painted; the blinks after
// them paint no widget and put the very pictures those two painted back in turn. A key typed paints the
// field anew: the blinks after it are painted again and never bring back the field without the key.
TEST_F(CommandPaletteViewUiTest, caretBlinksAfterTheFirstTwoShowThePaintedPicturesWithoutPainting)
{
    makeLoadedOverlay(commands(5));
    ASSERT_TRUE(waitUntil([this] { return panel()->graphicsEffect() == nullptr; })) << "fully in";
    ASSERT_TRUE(waitUntil([this] { return panel()->isQueryFocused(); }));
    const auto windowPixels = [this] {
        const auto* image = dynamic_cast<const QImage*>(overlay->backingStore()->paintDevice());
        return image != nullptr ? image->copy() : QImage();
    };
    PaintCounter counter;
    field()->installEventFilter(&counter);
    // The window after each of `count` blinks, with the field's paints counted up to it.
    const auto blinks = [&](int count) {
        std::vector<std::pair<QImage, int>> frames;
        QImage last = windowPixels();
        for (int blink = 0; blink < count; ++blink) {
            if (!waitUntil([&] { return windowPixels() != last; }, std::chrono::milliseconds(5000))) {
                ADD_FAILURE() << "no blink " << blink;
                break;
            }
            last = windowPixels();
            frames.emplace_back(last, counter.paints);
        }
        return frames;
    };

    field()->repaint();
    const int start = counter.paints;
    const auto frames = blinks(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].second, start + 1) << "the first blink is painted";
    EXPECT_EQ(frames[1].second, start + 2) << "the second blink is painted";
    EXPECT_EQ(frames[3].second, start + 2) << "the later blinks paint nothing";
    EXPECT_NE(frames[0].first, frames[1].first);
    EXPECT_EQ(frames[2].first, frames[0].first);
    EXPECT_EQ(frames[3].first, frames[1].first);

    QTest::keyClick(field(), Qt::Key_C);
    const int typed = counter.paints;
    const auto after = blinks(4);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_GT(after[1].second, typed + 1) << "the two blinks after the key are painted";
    for (const auto& [picture, paints] : after) {
        for (const auto& [before, ignored] : frames) {
            EXPECT_NE(picture, before) << "a blink brought back the field as it was before the key";
        }
    }
    field()->removeEventFilter(&counter);
}

// A window key that puts the keys into the content (a new pane) while the palette is open ends the
// palette, so that it never stays on screen over the content without the keys.
TEST_F(CommandPaletteViewUiTest, theContentTakingTheKeysDismissesThePalette)
{
    makeLoadedOverlay(commands(3));
    auto* pane = new QLineEdit(overlay->content());
    pane->setGeometry(10, 10, 100, 20);
    pane->show();
    ASSERT_TRUE(waitUntil([this] { return panel()->isQueryFocused(); }));
    QTest::keyClicks(field(), QStringLiteral("Com"));

    pane->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(store->state().isPresented);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(pane->hasFocus()) << "the keys stay where the content put them";
    QTest::keyClicks(pane, QStringLiteral("ls"));
    EXPECT_EQ(pane->text(), QStringLiteral("ls"));
    EXPECT_TRUE(received->empty());
}

TEST_F(CommandPaletteViewUiTest, aClickOnTheBackdropDismissesAndClicksInThePanelDoNot)
{
    makeOverlay(CommandPaletteState(true, CommandPaletteQuery({}, CommandPaletteMode::files), {}, 0));
    ASSERT_NE(panel(), nullptr);
    // The footer, the empty state and the mode label.
    const QPoint panelOrigin = panel()->pos();
    click(overlay.get(), panelOrigin + QPoint(300, 377 - 14));
    click(overlay.get(), panelOrigin + QPoint(300, 150));
    click(overlay.get(), panelOrigin + QPoint(590, 24));
    EXPECT_TRUE(store->state().isPresented);
    EXPECT_EQ(content->presses, 0);

    // Beside the panel the click lands on the backdrop, not on the content beneath.
    click(overlay.get(), QPoint(20, 300));
    EXPECT_FALSE(store->state().isPresented);
    EXPECT_EQ(content->presses, 0);
    EXPECT_EQ(panel(), nullptr);
    // While the palette fades out the content already answers.
    click(overlay.get(), QPoint(20, 300));
    EXPECT_EQ(content->presses, 1);
}

TEST_F(CommandPaletteViewUiTest, aRowClickStepsTheHighlightThereThenActivates)
{
    makeOverlay(CommandPaletteState(true, CommandPaletteQuery({}, CommandPaletteMode::commands), commands(6), 0));
    CommandPaletteResultList* list = panel()->resultList();
    list->layOutRows();
    std::vector<qint64> selections;
    QObject::connect(store.get(), &CommandPaletteStore::changed,
                     [this, &selections] { selections.push_back(store->state().selectedIndex); });

    click(overlay.get(), list->viewport()->mapTo(overlay.get(), list->visualRect(panel()->resultModel()->index(4)).center()));
    EXPECT_EQ(selections, (std::vector<qint64>{1, 2, 3, 4, 0})) << "four steps, then the closing activation";
    EXPECT_FALSE(store->state().isPresented);
    ASSERT_TRUE(waitUntil([this] { return received->size() == 1; }));
    EXPECT_EQ(received->front(), command(4).action);

    // Upwards, and a click on the selected row activates at once.
    store = std::make_unique<CommandPaletteStore>(
        CommandPaletteState(true, CommandPaletteQuery({}, CommandPaletteMode::commands), commands(6), 3),
        CommandPaletteItemProviders{}, sink());
    overlay.reset();
    changes = 0;
    finishMaking();
    list = panel()->resultList();
    list->layOutRows();
    click(overlay.get(), list->viewport()->mapTo(overlay.get(), list->visualRect(panel()->resultModel()->index(1)).center()));
    ASSERT_TRUE(waitUntil([this] { return received->size() == 2; }));
    EXPECT_EQ(received->back(), command(1).action);
    EXPECT_EQ(changes, 3);
}

TEST_F(CommandPaletteViewUiTest, theEmptyStateAndTheFooterFollowTheState)
{
    struct Case {
        const char* name;
        QList<CommandPaletteItem> items;
        std::optional<QString> status;
        QString footer;
        std::optional<QString> notice = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"no entries", {}, std::nullopt, QStringLiteral("0 results")},
        {"one entry, no singular", commands(1), std::nullopt, QStringLiteral("1 results")},
        {"many", commands(1234), std::nullopt, QStringLiteral("1234 results")},
        {"the status replaces the count", commands(3), QStringLiteral("Indexing 2 workspaces…"),
         QStringLiteral("Indexing 2 workspaces…")},
        {"a notice follows the count", commands(12), std::nullopt,
         QStringLiteral("12 results · index holds the first 4,000 files of proj"),
         QStringLiteral("index holds the first 4,000 files of proj")},
        {"a notice without entries", {}, std::nullopt, QStringLiteral("0 results · index holds the first 4,000 files of proj"),
         QStringLiteral("index holds the first 4,000 files of proj")},
        {"the status replaces the count and the notice", {}, QStringLiteral("Indexing…"), QStringLiteral("Indexing…"),
         QStringLiteral("cut")},
        {"the status without entries", {}, QStringLiteral("Indexing…"), QStringLiteral("Indexing…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overlay.reset();
        CommandPaletteState state(true, CommandPaletteQuery({}, CommandPaletteMode::files), c.items, 0, c.status);
        state.notice = c.notice;
        makeOverlay(state);
        EXPECT_EQ(panel()->footer()->shownResultText(), c.footer);
        EXPECT_EQ(panel()->emptyState()->isVisible(), c.items.isEmpty());
        EXPECT_EQ(panel()->resultList()->isVisible(), !c.items.isEmpty());
        EXPECT_EQ(panel()->resultModel()->items().size(), c.items.size());
    }
    // And as the state changes while presented.
    store->moveSelection(1);
    EXPECT_EQ(panel()->footer()->shownResultText(), QStringLiteral("Indexing…"));
    EXPECT_EQ(panel()->height(), 48 + 1 + 300 + 28);
}

TEST_F(CommandPaletteViewUiTest, eachModeShowsItsPlaceholderAndSymbol)
{
    const std::pair<CommandPaletteMode, const char*> cases[] = {
        {CommandPaletteMode::files, "Search files..."},
        {CommandPaletteMode::symbols, "Search symbols..."},
        {CommandPaletteMode::commands, "Search commands..."},
    };
    for (const auto& [mode, text] : cases) {
        overlay.reset();
        makeOverlay(CommandPaletteState(true, CommandPaletteQuery({}, mode), {}, 0));
        EXPECT_EQ(field()->placeholderText(), QString::fromUtf8(text));
        EXPECT_EQ(panel()->shownMode(), mode);
        EXPECT_TRUE(CommandPalettePaint::hasSymbol(CommandPaletteView::modeSymbol(mode))) << text;
    }
    EXPECT_TRUE(CommandPalettePaint::hasSymbol(QStringLiteral("sparkle.magnifyingglass")));
}

TEST_F(CommandPaletteViewUiTest, aNewHighlightIsScrolledToTheMiddleOfTheResults)
{
    makeOverlay(CommandPaletteState(true, CommandPaletteQuery({}, CommandPaletteMode::commands), commands(200), 0));
    CommandPaletteResultList* list = panel()->resultList();
    const auto centred = [this, list](int row) {
        const QRect rect = list->visualRect(panel()->resultModel()->index(row));
        return rect.isValid() && std::abs(rect.center().y() - list->viewport()->height() / 2) <= rect.height();
    };
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(field(), Qt::Key_Down);
    }
    ASSERT_TRUE(waitUntil([&] { return centred(30); }));
    store->moveSelection(150);
    ASSERT_TRUE(waitUntil([&] { return centred(180); }));

    // A changed query puts the highlight on the first row, and the list follows.
    store->setQuery(QStringLiteral("Command"));
    ASSERT_TRUE(waitUntil([list] { return list->verticalScrollBar()->value() == 0; }));
}

TEST_F(CommandPaletteViewUiTest, noRowIsSelectedWhenTheIndexLiesPastTheEntries)
{
    makeOverlay(CommandPaletteState(true, CommandPaletteQuery({}, CommandPaletteMode::commands), commands(4), 9));
    for (int row = 0; row < 4; ++row) {
        EXPECT_FALSE(panel()->resultModel()->index(row).data(CommandPaletteResultModel::SelectedRole).toBool());
    }
    EXPECT_EQ(panel()->resultList()->verticalScrollBar()->value(), 0);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(store->state().isPresented);

    // A long list with the index past its end is still handed to the view a batch at a time.
    overlay.reset();
    makeOverlay(CommandPaletteState(true, CommandPaletteQuery({}, CommandPaletteMode::commands), commands(2000), 5000));
    EXPECT_EQ(panel()->resultModel()->rowCount(), CommandPaletteResultModel::rowBatch);
}

// Counts the rows it paints.
class CountingRow : public CommandPaletteRow {
public:
    using CommandPaletteRow::CommandPaletteRow;
    mutable int painted = 0;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++painted;
        CommandPaletteRow::paint(painter, option, index);
    }
};

TEST_F(CommandPaletteViewUiTest, onlyTheRowsInViewArePainted)
{
    QList<CommandPaletteItem> items;
    for (int i = 0; i < 20000; ++i) {
        items.append(command(i, i % 2 ? std::optional<QString>(QStringLiteral("src/file%1.cpp").arg(i)) : std::nullopt,
                             i % 3 ? std::optional<QString>(QStringLiteral("Ctrl+%1").arg(i % 10)) : std::nullopt));
    }
    makeOverlay(CommandPaletteState(true, CommandPaletteQuery({}, CommandPaletteMode::commands), items, 0));
    auto* row = new CountingRow(panel()->resultList());
    panel()->resultList()->setItemDelegate(row);
    // A long list is handed to the view a batch of rows at a time, so that it never lays out all.
    ASSERT_EQ(panel()->resultModel()->rowCount(), CommandPaletteResultModel::rowBatch);
    store->moveSelection(10000);
    ASSERT_TRUE(waitUntil([this] {
        const QRect rect = panel()->resultList()->visualRect(panel()->resultModel()->index(10000));
        return rect.isValid() && panel()->resultList()->viewport()->rect().contains(rect.center());
    }));
    row->painted = 0;
    const QPixmap picture = overlay->grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(row->painted, 0);
    EXPECT_LT(row->painted, 20);

    // Scrolling to the end of the rows given brings the next batch.
    const int given = panel()->resultModel()->rowCount();
    EXPECT_LT(given, 10000 + 2 * CommandPaletteResultModel::rowBatch);
    QScrollBar* bar = panel()->resultList()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return panel()->resultModel()->rowCount() > given; }));
    EXPECT_LE(panel()->resultModel()->rowCount(), 20000);
}

TEST_F(CommandPaletteViewUiTest, aLongRankedListShowsTheRankedEntryWhereverTheHighlightGoes)
{
    // More matches than a ranking sorts at once; every row is a file with a path, so rows are of one
    // height. The deep rows must still be the ranking's, in its order.
    QList<CommandPaletteItem> items;
    for (int i = 0; i < 3000; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg((i * 7919) % 3000);
        items.append(CommandPaletteItem(CommandPaletteItemID(QString::number(i)), name,
                                        QStringLiteral("src/%1/%2").arg(i % 7).arg(name), std::nullopt,
                                        QStringLiteral("doc"), CommandPaletteItemKind::file,
                                        CommandPaletteAction::openFile(QStringLiteral("/w/") + name)));
    }
    makeLoadedOverlay(items, CommandPaletteMode::files);
    QTest::keyClicks(field(), QStringLiteral("1"));
    ASSERT_TRUE(waitUntil([this] { return store->state().query.text == QStringLiteral("1") && !store->isRanking(); }));
    const QList<CommandPaletteItem> expected =
        CommandPaletteRankingService().rank(items, CommandPaletteQuery(QStringLiteral("1"), CommandPaletteMode::files));
    ASSERT_EQ(store->state().items.size(), expected.size());
    ASSERT_GT(expected.size(), 1000);
    EXPECT_EQ(CommandPaletteFooter::resultText(store->state()), QStringLiteral("%1 results").arg(expected.size()));

    for (const qint64 row : {qint64(5), qint64(900), expected.size() - 1}) {
        store->moveSelection(row - store->state().selectedIndex);
        ASSERT_EQ(store->state().selectedItem(), expected.at(row));
        ASSERT_TRUE(waitUntil([&] {
            const QRect rect = panel()->resultList()->visualRect(panel()->resultModel()->index(int(row)));
            return rect.isValid() && panel()->resultList()->viewport()->rect().contains(rect.center());
        })) << row;
        const QRect rect = panel()->resultList()->visualRect(panel()->resultModel()->index(int(row)));
        EXPECT_EQ(rect.height(), CommandPaletteRow::height(expected.at(row)) + CommandPaletteRow::spacing);
        EXPECT_EQ(panel()->resultModel()->data(panel()->resultModel()->index(int(row))).toString(),
                  expected.at(row).title);
    }
}

TEST_F(CommandPaletteViewUiTest, rowHeightsFollowTheirTextAndEverySelectedPartIsPainted)
{
    const CommandPaletteItem plain = command(1);
    const CommandPaletteItem full = command(2, QStringLiteral("src/a.cpp"), QStringLiteral("C++"));
    EXPECT_EQ(CommandPaletteRow::height(plain), 28 + 2 * 5);
    EXPECT_GE(CommandPaletteRow::height(full), CommandPaletteRow::height(plain));

    // A selected row differs from an unselected one in the badge's region at the trailing end and in
    // the tile; rows never paint outside their rectangle.
    QImage selected(400, CommandPaletteRow::height(full) + 20, QImage::Format_ARGB32_Premultiplied);
    QImage unselected = selected.copy();
    for (auto [image, isSelected] : {std::pair{&selected, true}, std::pair{&unselected, false}}) {
        image->fill(Qt::transparent);
        QPainter painter(image);
        CommandPaletteRow::paintRow(painter, QRect(0, 10, 400, CommandPaletteRow::height(full)), full, isSelected,
                                    nullptr);
    }
    EXPECT_NE(selected.copy(360, 10, 40, 20), unselected.copy(360, 10, 40, 20));
    for (int x = 0; x < 400; ++x) {
        EXPECT_EQ(qAlpha(selected.pixel(x, 2)), 0);
        EXPECT_EQ(qAlpha(selected.pixel(x, selected.height() - 3)), 0);
    }
}

// A file's name may hold any character: a row draws a name with a line feed, an escape, a
// right-to-left override or a byte that is not UTF-8 as the visible escapes the file tree shows, on
// its own line, never as a second line over the row below or as text drawn backwards.
TEST_F(CommandPaletteViewUiTest, namesWithControlCharactersAreDrawnAsTheirVisibleEscapes)
{
    struct Case {
        const char* what;
        QString raw;
        QString shown;
    };
    const std::vector<Case> cases{
        {"line feed and escape", QStringLiteral("-rf \x1B[31mred\n.c"), QStringLiteral("-rf \\x1B[31mred\\n.c")},
        {"right-to-left override", QStringLiteral("evil\u202Etxt.c"), QStringLiteral("evil\\u202Etxt.c")},
        {"carriage return and tab", QStringLiteral("a\rb\tc.c"), QStringLiteral("a\\rb\\tc.c")},
    };
    const auto paint = [](const CommandPaletteItem& item) {
        QImage image(420, CommandPaletteRow::height(item), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        CommandPaletteRow::paintRow(painter, image.rect(), item, true, nullptr);
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int part : {0, 1, 2}) {
            SCOPED_TRACE(part == 0 ? "title" : part == 1 ? "subtitle" : "detail");
            CommandPaletteItem raw = command(1, QStringLiteral("src/a.c"), QStringLiteral("C"));
            CommandPaletteItem shown = raw;
            (part == 0 ? raw.title : part == 1 ? *raw.subtitle : *raw.detail) = c.raw;
            (part == 0 ? shown.title : part == 1 ? *shown.subtitle : *shown.detail) = c.shown;
            EXPECT_EQ(CommandPaletteRow::height(raw), CommandPaletteRow::height(shown));
            EXPECT_EQ(paint(raw), paint(shown));
        }
        // The tooltip names the file as the row does.
        CommandPaletteResultModel model;
        model.setEntries(CommandPaletteRankedItems(QList<CommandPaletteItem>{command(1, c.raw)}), 0);
        EXPECT_EQ(model.data(model.index(0), Qt::ToolTipRole).toString(), c.shown);
    }
}

} // namespace
