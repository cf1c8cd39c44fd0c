// The window's colour scheme reaches every surface, those made after the switch included: panes,
// editors, fields, scroll bars, menus, the settings window's lists, the window's questions (unsaved
// edits, "Delete Permanently?", the source control's "Rollback") and tooltips.

#include "KestrovaWindowFixture.h"

#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorThemeSettingsPicker.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "Kestrova/KestrovaEditorSurfacePlaceholder.h"
#include "Kestrova/KestrovaMainContent.h"
#include "Kestrova/KestrovaPermanentDeleteDialog.h"
#include "Kestrova/KestrovaSettingsView.h"
#include "Kestrova/KestrovaTerminalSurface.h"
#include "Shell/ShellColorScheme.h"
#include "TerminalDomain/TerminalColorProfile.h"
#include "TerminalEmulatorView/TerminalEmulatorView.h"
#include "WorkspacePanel/FileTreePanelView.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/SearchPanelView.h"

#include "TestSupport/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

// The mean lightness (0 dark ... 255 light) of what the widget draws.
int meanLightness(QWidget* widget)
{
    // The conversion drops any alpha, so pixel() below reads plain colours whatever format the
    // grab had.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        // Below every real mean, which lies between 0 and 255: there was nothing to measure.
        return -1;
    }
    // Summed in 64 bits, because at up to 255 a pixel a 32-bit sum could overflow beyond about 8.4
    // million pixels. Two pixels of lightness 0 and 255 give 255 / 2, cut to 127.
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += QColor(image.pixel(x, y)).lightness();
        }
    }
    return int(sum / (qint64(image.width()) * image.height()));
}

QColor profileForeground(const TerminalColorProfile& profile)
{
    const TerminalProfileColor& color = profile.foregroundColor;
    // fromRgbF takes channels from 0 to 1, so a component of 51 becomes 0.2.
    return QColor::fromRgbF(color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f, 1.0f);
}

class AppearanceUiTest : public KestrovaWindowFixture {
protected:
    KestrovaMainContent* content() const { return window->shellView()->mainContent(); }
    // Every pane's terminal draws its text in `expected`.
    void expectTerminalText(const QColor& expected, const char* when)
    {
        // The panes are asked for on every call, because a split or an opened file builds the
        // terminals anew and pointers from an earlier step would be stale.
        const QList<KestrovaTerminalPaneView*> panes = content()->terminalSurface()->paneViews();
        // With no panes the loop below would check nothing and the test would pass.
        ASSERT_FALSE(panes.isEmpty()) << when;
        for (KestrovaTerminalPaneView* pane : panes) {
            auto* terminal = pane->findChild<TerminalEmulatorView*>();
            ASSERT_NE(terminal, nullptr) << when;
            // rgb() compares 8 bits a channel, so a colour made from floating-point values still
            // equals the same colour made from integers.
            EXPECT_EQ(terminal->nativeForegroundColor().rgb(), expected.rgb())
                << when << ": pane " << pane->pane().id.rawValue.toStdString();
        }
    }
};

} // namespace

TEST_F(AppearanceUiTest, AfterTheSwitchToDarkNewPanesEditorsFieldsScrollBarsAndMenusAreDark)
{
    // The 400 short lines and the one of 300 characters give the editor something to scroll in
    // both directions; the 60 files below make the Files list long.
    writeTestFile(dir.filePath(QStringLiteral("work/notes.txt")), QByteArray("x\n").repeated(400) + QByteArray(300, 'y') + '\n');
    for (int i = 0; i < 60; ++i) {
        writeTestFile(dir.filePath(QStringLiteral("work/file%1.txt").arg(i)), "text\n");
    }
    openWindow(dir.filePath(QStringLiteral("work")), {}, true);
    const QColor darkText = profileForeground(TerminalColorProfile::dark());
    // If both profiles had the same text colour, the terminal checks below could not tell a
    // switched pane from one left behind.
    ASSERT_NE(darkText.rgb(), profileForeground(TerminalColorProfile::light()).rgb());

    store().runPaletteCommand(QStringLiteral("kestrova.theme.dark"));
    processEvents(50ms);
    // Everything up to the switch back to light depends on this, so the test stops here if the
    // scheme did not change.
    ASSERT_EQ(ShellEnvironment::colorScheme(window->shellView()), ShellColorScheme::dark);
    expectTerminalText(darkText, "after the switch");

    // A split builds both panes anew, away from the window at first.
    store().splitTerminal(TerminalSplitAxis::vertical);
    processEvents(50ms);
    ASSERT_EQ(content()->terminalSurface()->paneViews().size(), 2);
    expectTerminalText(darkText, "after a split");

    // Opening a file rearranges the centre and builds the terminals again.
    dispatch(KestrovaCommand::openWorkspacePath(QUrl::fromLocalFile(dir.filePath(QStringLiteral("work/notes.txt")))));
    BasicEditorKeyHandlingTextView* text = nullptr;
    // The editor appears and loads its text some time after the command, so each poll looks it up
    // again and also waits for content.
    ASSERT_TRUE(waitUntil([&] {
        text = window->findChild<BasicEditorKeyHandlingTextView*>();
        return text != nullptr && text->isVisible() && text->textLength() > 0;
    }, 5s));
    processEvents(50ms);
    expectTerminalText(darkText, "after opening a file");

    // The editor's scroll bars meet on a clear corner, not a light square.
    ASSERT_NE(text->cornerWidget(), nullptr);
    // Without this fill the corner does not paint its own palette background, and what lies behind
    // it shows.
    EXPECT_FALSE(text->cornerWidget()->autoFillBackground());

    // Its context menu is coloured for the window it opens over.
    text->setFocus(Qt::OtherFocusReason);
    processEvents(20ms);
    // The menu belongs to the test, and popup() returns at once where exec() would block, so it
    // can be examined while it is open.
    const std::unique_ptr<QMenu> menu = text->makeContextMenu(QPointF(10, 10));
    menu->addAction(QStringLiteral("Item"));
    menu->popup(text->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    EXPECT_LT(menu->palette().color(QPalette::Window).lightness(), 80);
    EXPECT_GT(menu->palette().color(QPalette::WindowText).lightness(), 170);
    // The palette may be right while the style paints something else, so the drawn pixels are
    // measured too. The limit is looser than the 80 for the ground alone, since light text and
    // borders raise the mean.
    EXPECT_LT(meanLightness(menu.get()), 110);
    menu->hide();

    // The Files tab's list and its scroll bar.
    KestrovaWorkspacePanelHost* panelHost = showRightPanel();
    ASSERT_NE(panelHost, nullptr);
    auto* files = qobject_cast<FileTreePanelView*>(panelHost->panel());
    ASSERT_NE(files, nullptr);
    auto* list = files->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    QScrollBar* bar = list->verticalScrollBar();
    // Given a size of its own, so there is an area to draw whatever the list's layout has made of
    // the bar.
    bar->resize(12, 200);
    EXPECT_LT(bar->palette().color(QPalette::Window).lightness(), 80);
    EXPECT_LT(bar->palette().color(QPalette::Button).lightness(), 80);
    EXPECT_LT(meanLightness(bar), 110);

    // The search field: dark ground, light text.
    QAbstractButton* searchTab = panelHost->tabButton(WorkspacePanelTab::search);
    QTest::mouseClick(searchTab, Qt::LeftButton, {}, searchTab->rect().center());
    SearchPanelView* search = nullptr;
    // The click replaces the panel in the host; until then the cast gives null and the wait goes
    // on.
    ASSERT_TRUE(waitUntil([&] {
        search = qobject_cast<SearchPanelView*>(panelHost->panel());
        return search != nullptr && search->searchField()->isVisible();
    }));
    QLineEdit* field = search->searchField();
    EXPECT_LT(field->palette().color(QPalette::Base).lightness(), 80);
    EXPECT_GT(field->palette().color(QPalette::Text).lightness(), 170);
    EXPECT_LT(meanLightness(field), 110);

    // The settings window's colour-scheme list: a window of its own, opened from the dark window.
    window->settingsAction()->trigger();
    // A QPointer turns null when its object is destroyed, which is how the wait after close()
    // knows that the window is really gone.
    QPointer<KestrovaSettingsView> settings = KestrovaSettingsView::settingsWindow();
    ASSERT_NE(settings, nullptr);
    QComboBox* schemes = settings->editorPane()->picker()->comboBox();
    schemes->showPopup();
    // The list opens in a popup window of its own, so that window, not the combo box, is what has
    // to be visible and dark.
    QWidget* schemeList = schemes->view()->window();
    ASSERT_TRUE(waitUntil([&] { return schemeList->isVisible(); }));
    processEvents(50ms);
    EXPECT_LT(schemes->view()->palette().color(QPalette::Base).lightness(), 80);
    EXPECT_GT(schemes->view()->palette().color(QPalette::Text).lightness(), 170);
    EXPECT_LT(meanLightness(schemeList), 110);
    schemes->hidePopup();
    settings->close();
    ASSERT_TRUE(waitUntil([&] { return settings.isNull(); }));

    // The question before edits that are not on disk go away.
    ASSERT_TRUE(store().unsavedEditsPrompt);
    // A failed save is made up here and handed straight to the prompt, so no file has to be
    // unwritable.
    EditorWorkbenchUnsavedDocument unsaved{QUrl::fromLocalFile(dir.filePath(QStringLiteral("work/notes.txt"))),
                                           QStringLiteral("notes.txt"),
                                           EditorWorkbenchSaveOutcome::failed(QStringLiteral("Permission denied."))};
    std::optional<EditorWorkbenchUnsavedEditsChoice> choice;
    // The prompt returns while the question is still open and the answer comes through the
    // callback. Until then `choice` is empty, which keeps "not answered yet" apart from the cancel
    // that reject() must produce.
    store().unsavedEditsPrompt({unsaved}, [&choice](EditorWorkbenchUnsavedEditsChoice c) { choice = c; });
    QMessageBox* question = window->findChild<QMessageBox*>(QStringLiteral("unsavedEditsQuestion"));
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(waitUntil([&] { return question->isVisible(); }));
    processEvents(50ms);
    EXPECT_LT(question->palette().color(QPalette::Window).lightness(), 80);
    EXPECT_GT(question->palette().color(QPalette::WindowText).lightness(), 170);
    EXPECT_LT(meanLightness(question), 110);
    question->reject();
    ASSERT_TRUE(waitUntil([&] { return choice.has_value(); }));
    EXPECT_EQ(choice, EditorWorkbenchUnsavedEditsChoice::cancel);

    // The questions asked by the panels: dark, with the window's own warning symbol.
    const auto expectDarkQuestion = [&](QMessageBox* box, const char* which) {
        // An assertion that fails in this lambda leaves the lambda only, so the caller still goes
        // on to reject the box.
        ASSERT_NE(box, nullptr) << which;
        ASSERT_TRUE(waitUntil([&] { return box->isVisible(); })) << which;
        processEvents(50ms);
        EXPECT_LT(box->palette().color(QPalette::Window).lightness(), 80) << which;
        EXPECT_GT(box->palette().color(QPalette::WindowText).lightness(), 170) << which;
        EXPECT_LT(meanLightness(box), 110) << which;
        // Only the presence of this property is checked, not its value: it marks a box that
        // carries the window's own symbol.
        EXPECT_TRUE(box->property("kestrovaSymbolIcon").isValid()) << which << ": the platform style's picture";
        for (const QAbstractButton* button : box->buttons()) {
            EXPECT_TRUE(button->icon().isNull()) << which << ": " << button->text().toStdString();
        }
    };
    // "Delete Permanently?" opens over the window itself, which chose no scheme: it takes its content's.
    QCoro::Task<bool> asking = askToDeletePermanently(window->shellView(), {QStringLiteral("work/notes.txt")});
    // The task runs up to its first wait as soon as it is called, so the box can already be found
    // here. Rejecting it lets the task finish, and runTask then collects the answer, false.
    expectDarkQuestion(window->findChild<QMessageBox*>(QStringLiteral("permanentDeleteQuestion")), "Delete Permanently?");
    window->findChild<QMessageBox*>(QStringLiteral("permanentDeleteQuestion"))->reject();
    EXPECT_FALSE(runTask(std::move(asking)));
    bool rollbackSeen = false;
    // askToDiscard returns its answer directly and so blocks while the question is open. The check
    // is queued beforehand to run inside that wait, and its reject() is what lets the call return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        expectDarkQuestion(box, "Rollback");
        rollbackSeen = box != nullptr;
        if (box) {
            box->reject();
        }
    });
    EXPECT_FALSE(GitPanelView::askToDiscard(panelHost, GitChangedResource{QStringLiteral("notes.txt")}));
    // A call that returned false without asking would satisfy the expectation above; this one
    // proves that the box was there.
    EXPECT_TRUE(rollbackSeen);

    // Tooltips: the tip of a panel's tab button is dark, in light text.
    const auto shownTip = [&](QWidget* over) -> QWidget* {
        // Sending the help event directly shows the tip without a real pointer or the hover delay.
        QHelpEvent help(QEvent::ToolTip, over->rect().center(), over->mapToGlobal(over->rect().center()));
        QApplication::sendEvent(over, &help);
        QWidget* tip = nullptr;
        // An ASSERT cannot be used in a lambda that returns a value, so a missing tip is returned
        // as null and each caller asserts on it.
        EXPECT_TRUE(waitUntil([&] {
            // The tip is not reachable from the widget it describes, so it is found by window type
            // among the visible top-level windows.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->windowType() == Qt::ToolTip && widget->isVisible()) {
                    tip = widget;
                }
            }
            return tip != nullptr;
        }));
        processEvents(20ms);
        return tip;
    };
    QWidget* tip = shownTip(panelHost->tabButton(WorkspacePanelTab::files));
    ASSERT_NE(tip, nullptr);
    EXPECT_LT(tip->palette().color(QPalette::ToolTipBase).lightness(), 80);
    EXPECT_GT(tip->palette().color(QPalette::ToolTipText).lightness(), 170);
    EXPECT_LT(meanLightness(tip), 110);
    QToolTip::hideText();
    // A tip that looks like markup (a server's, git's) is shown by the plain-text gate: dark too.
    field->setToolTip(QStringLiteral("expected <b> after x < y"));
    tip = shownTip(field);
    ASSERT_NE(tip, nullptr);
    EXPECT_LT(tip->palette().color(QPalette::ToolTipBase).lightness(), 80);
    EXPECT_GT(tip->palette().color(QPalette::ToolTipText).lightness(), 170);
    EXPECT_LT(meanLightness(tip), 110);
    QToolTip::hideText();

    // And back to light: the same surfaces follow.
    store().runPaletteCommand(QStringLiteral("kestrova.theme.light"));
    processEvents(50ms);
    expectTerminalText(profileForeground(TerminalColorProfile::light()), "after the switch to light");
    // The same field object that was dark before, so this shows that existing widgets follow the
    // switch and not just new ones. The limits are turned round: the ground above 200, and a mean
    // above 180 to leave room for dark text.
    EXPECT_GT(field->palette().color(QPalette::Base).lightness(), 200);
    EXPECT_GT(meanLightness(field), 180);
    processEvents(50ms);
    tip = shownTip(panelHost->tabButton(WorkspacePanelTab::search));
    ASSERT_NE(tip, nullptr);
    EXPECT_GT(tip->palette().color(QPalette::ToolTipBase).lightness(), 200);
    EXPECT_LT(tip->palette().color(QPalette::ToolTipText).lightness(), 80);
    QToolTip::hideText();
}
