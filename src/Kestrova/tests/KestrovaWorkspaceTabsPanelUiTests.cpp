#include "Kestrova/KestrovaWorkspaceTabsPanel.h"

#include "KestrovaTestPrinters.h"
#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::processEvents;

namespace {

QCoro::Task<AppCommandHandlingResult> handled()
{
    co_return AppCommandHandlingResult::handled;
}

KestrovaWorkspaceArea area(const QString& title, int panes)
{
    KestrovaWorkspaceArea result;
    result.id = QUuid::createUuid();
    result.title = title;
    for (int i = 0; i < panes; ++i) {
        const TerminalPaneID id(QStringLiteral("pane-%1").arg(i));
        result.terminalLayout.panes.insert(id, TerminalPane(id, QStringLiteral("Terminal"), QUrl::fromLocalFile("/")));
    }
    return result;
}

// A panel over a bus whose one handler records what arrives.
class TabsPanelUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = KestrovaCommandBus::create();
        bus->registerHandler([this](KestrovaCommand command) {
            sent.append(command);
            return handled();
        });
        areas = {area(QStringLiteral("Harbor"), 1), area(QStringLiteral("Summit"), 2), area(QStringLiteral("Delta"), 0)};
        panel = std::make_unique<KestrovaWorkspaceTabsPanel>(areas, areas[0].id, false, bus);
        panel->resize(260, 400);
        panel->show();
        QApplication::setActiveWindow(panel.get());
    }

    QList<KestrovaCommand> takeSent()
    {
        processEvents();
        return std::exchange(sent, {});
    }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    std::shared_ptr<KestrovaCommandBus> bus;
    QList<KestrovaCommand> sent;
    QList<KestrovaWorkspaceArea> areas;
    std::unique_ptr<KestrovaWorkspaceTabsPanel> panel;
};

} // namespace

TEST_F(TabsPanelUiTest, NewTabRowsAndTheEmptyPartSendTheirCommands)
{
    click(panel->newTabButton());
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::createWorkspaceArea()});

    QWidget* row = panel->rowFor(areas[2].id);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 40, row->height() / 2));
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::focusWorkspaceArea(areas[2].id)});
    EXPECT_EQ(panel->editingAreaID(), std::nullopt) << "a row click selects without renaming";

    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(100, 380));
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::focusTarget(KestrovaFocusTarget::leftPanel())});

    // Rows follow the store's order.
    std::swap(areas[0], areas[2]);
    panel->setAreas(areas);
    processEvents();
    EXPECT_LT(panel->rowFor(areas[0].id)->y(), panel->rowFor(areas[1].id)->y());
    EXPECT_LT(panel->rowFor(areas[1].id)->y(), panel->rowFor(areas[2].id)->y());
}

TEST_F(TabsPanelUiTest, ATitleClickSelectsAndRenamesAndReturnSendsTheTextAsTyped)
{
    const QUuid id = areas[1].id;
    click(panel->titleLabelFor(id));
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::focusWorkspaceArea(id)});
    QLineEdit* field = panel->titleFieldFor(id);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Summit");
    EXPECT_TRUE(field->hasFocus()) << "typing starts at once";
    EXPECT_EQ(panel->focusedEditorAreaID(), id);

    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Build  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::renameWorkspaceArea(id, QStringLiteral("  Build  "))});
    EXPECT_EQ(panel->editingAreaID(), std::nullopt);
    EXPECT_EQ(panel->focusedEditorAreaID(), std::nullopt);
    processEvents();
    EXPECT_EQ(panel->titleFieldFor(id), nullptr);

    // Emptied and submitted: the empty text goes out; the store decides what to do with it.
    click(panel->titleLabelFor(id));
    takeSent();
    panel->titleFieldFor(id)->selectAll();
    QTest::keyClick(panel->titleFieldFor(id), Qt::Key_Backspace);
    QTest::keyClick(panel->titleFieldFor(id), Qt::Key_Return);
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::renameWorkspaceArea(id, QString())});
}

TEST_F(TabsPanelUiTest, LosingTheKeyboardFocusCommitsButRenamingAnotherRowDropsTheEdit)
{
    QLineEdit elsewhere(panel.get());
    elsewhere.show();
    click(panel->titleLabelFor(areas[0].id));
    QTest::keyClicks(panel->titleFieldFor(areas[0].id), QStringLiteral("X"));
    takeSent();
    elsewhere.setFocus();
    EXPECT_EQ(takeSent(),
              QList<KestrovaCommand>{KestrovaCommand::renameWorkspaceArea(areas[0].id, QStringLiteral("HarborX"))});

    click(panel->titleLabelFor(areas[0].id));
    QTest::keyClicks(panel->titleFieldFor(areas[0].id), QStringLiteral("Y"));
    click(panel->titleLabelFor(areas[1].id));
    EXPECT_EQ(takeSent(), (QList<KestrovaCommand>{KestrovaCommand::focusWorkspaceArea(areas[0].id),
                                                  KestrovaCommand::focusWorkspaceArea(areas[1].id)}));
    EXPECT_EQ(panel->editingAreaID(), areas[1].id);
    EXPECT_EQ(panel->draftTitles().value(areas[0].id), "HarborY") << "the dropped draft stays until the next rename";
}

TEST_F(TabsPanelUiTest, ClosingAnAreaWithSeveralPanesTakesASecondClick)
{
    struct Case {
        const char* name;
        int areaIndex;
        int clicksToClose;
    };
    for (const Case& c : {Case{"one pane", 0, 1}, Case{"no pane", 2, 1}, Case{"two panes", 1, 2}}) {
        SCOPED_TRACE(c.name);
        const QUuid id = areas[c.areaIndex].id;
        QAbstractButton* close = panel->closeButtonFor(id);
        EXPECT_EQ(close->toolTip(), "Close workspace");
        click(close);
        if (c.clicksToClose == 2) {
            EXPECT_TRUE(takeSent().isEmpty());
            EXPECT_EQ(panel->confirmingCloseAreaID(), id);
            EXPECT_EQ(close->toolTip(), "Confirm close workspace");
            click(close);
        }
        EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::closeWorkspaceArea(id)});
        EXPECT_EQ(panel->confirmingCloseAreaID(), std::nullopt);
    }
}

TEST_F(TabsPanelUiTest, AnArmedCloseIsDisarmedByARowClickOrAnyChangeOfTheActiveArea)
{
    const QUuid id = areas[1].id;
    click(panel->closeButtonFor(id));
    ASSERT_EQ(panel->confirmingCloseAreaID(), id);
    panel->setActiveAreaID(areas[2].id); // say, a keyboard shortcut switched areas
    EXPECT_EQ(panel->confirmingCloseAreaID(), std::nullopt);
    EXPECT_EQ(panel->closeButtonFor(id)->toolTip(), "Close workspace");

    click(panel->closeButtonFor(id));
    click(panel->rowFor(areas[0].id));
    EXPECT_EQ(panel->confirmingCloseAreaID(), std::nullopt);
    click(panel->closeButtonFor(id));
    EXPECT_EQ(takeSent(), QList<KestrovaCommand>{KestrovaCommand::focusWorkspaceArea(areas[0].id)})
        << "after disarming, one click arms again and closes nothing";
}
