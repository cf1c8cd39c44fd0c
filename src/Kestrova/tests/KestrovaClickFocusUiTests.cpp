// Where a click sends the keys, tried on the whole window as the user reaches it: every kind of
// widget on screen is pressed where it shows, through the window, and the keys either stay in the
// terminal pane that had them or go to the field, text view or list row pressed.

#include "KestrovaClickFocusFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

// Each panel tab in turn, every kind of widget the window shows (one of each class and name, at the
// middle of its visible part): a press on chrome leaves the keys in the pane, and the focus model
// on the pane; a press on what takes keys gives them to it.
TEST_F(KestrovaClickFocusUiTest, EveryKindOfWidgetKeepsTheKeysUnlessItTakesThem)
{
    KestrovaWorkspacePanelHost* panel = host();
    std::map<QString, bool> tried; // kind -> whether it was meant to take the keys
    for (const WorkspacePanelTab tab :
         {WorkspacePanelTab::files, WorkspacePanelTab::sourceControl, WorkspacePanelTab::search}) {
        panel->selectTab(tab);
        if (tab == WorkspacePanelTab::sourceControl) {
            ASSERT_TRUE(waitUntil([&] { return messageBox() != nullptr; }));
        }
        processEvents(50ms);
        // A press may rebuild part of the window: widgets gone since are skipped.
        QList<QPointer<QWidget>> widgets;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            widgets.append(widget);
        }
        for (const QPointer<QWidget>& widget : widgets) {
            if (!widget || !widget->isVisible() || widget->isWindow()) {
                continue;
            }
            const QString kind = nameOf(widget);
            if (tried.count(kind) != 0) {
                continue;
            }
            const QRect shown = widget->visibleRegion().boundingRect();
            if (shown.width() < 3 || shown.height() < 3) {
                continue;
            }
            const QPoint point = widget->mapTo(window.get(), shown.center());
            // Only where the widget itself is what the press lands on.
            if (window->childAt(point) != widget) {
                continue;
            }
            ASSERT_TRUE(keysToThePane()) << kind.toStdString();
            QWidget* meant = meantTaker(widget, point);
            tried[kind] = meant != nullptr;
            SCOPED_TRACE(kind.toStdString());
            ASSERT_TRUE(press(point)) << "a menu the press opened closes with Escape";
            if (meant == nullptr) {
                // The window's own focus widget, which holds the keys whenever the window has them.
                EXPECT_EQ(window->focusWidget(), terminal()) << "the keys stay in the pane";
                EXPECT_EQ(QApplication::focusWidget(), terminal()) << "the keys stay in the pane";
                EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::terminalPane(pane));
            } else {
                QWidget* keys = QApplication::focusWidget();
                EXPECT_TRUE(keys == meant || (keys && meant->isAncestorOf(keys)) || (keys && keys->isAncestorOf(meant)))
                    << "the keys go to what was pressed, not " << (keys ? nameOf(keys).toStdString() : "nothing");
            }
        }
    }
    // The kinds the user meets most are among those tried.
    for (const char* kind : {"WorkspacePanelTabButton", "WorkspacePanelHeader"}) {
        EXPECT_TRUE(std::any_of(tried.cbegin(), tried.cend(), [&](const auto& entry) {
            return entry.first.section(QLatin1Char('#'), 0, 0).endsWith(QLatin1String("::") + QLatin1String(kind));
        })) << kind;
    }
    QStringList summary;
    for (const auto& [kind, takes] : tried) {
        summary << kind + (takes ? QStringLiteral(" (takes)") : QString());
    }
    EXPECT_GE(tried.size(), 25u) << summary.join(QStringLiteral(", ")).toStdString();
}

// Pressing the panel's Files and Source Control icons, again and again, while a file is selected in
// the tree and the pane has the keys: the pane keeps them, and Backspace there trashes nothing.
TEST_F(KestrovaClickFocusUiTest, ThePanelIconsMoveNoKeysAndBackspaceTrashesNothing)
{
    KestrovaWorkspacePanelHost* panel = host();
    auto* files = panel->tabButton(WorkspacePanelTab::files);
    auto* sourceControl = panel->tabButton(WorkspacePanelTab::sourceControl);
    ASSERT_TRUE(keysToThePane());
    for (QAbstractButton* button : {sourceControl, files, files, sourceControl, files}) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(window.get(), button->rect().center()));
        processEvents(20ms);
        EXPECT_EQ(QApplication::focusWidget(), terminal()) << button->toolTip().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    processEvents(100ms);
    EXPECT_TRUE(QFileInfo(repository + QStringLiteral("/notes.txt")).isFile());
    EXPECT_TRUE(QFileInfo(repository + QStringLiteral("/src/main.c")).isFile());
    EXPECT_EQ(panel->selectedPanel(), WorkspacePanelTab::files);
}

// Each panel icon clicked while the keys are in each place the user types in (the tree, the search
// field, the commit box, a pane, the editor), then Delete, Backspace and Return typed. An icon moves
// no keys: they stay where they were, or, when the panel holding them is switched away, go back to
// what had them before the panel (a pane or the editor). They never reach the new panel's list, so
// no row the user did not choose is trashed or opened.
TEST_F(KestrovaClickFocusUiTest, APanelIconMovesNoKeysWhereverTheyAreAndTheKeysTypedNextActOnNoRow)
{
    enum class Holder { tree, searchField, commitBox, pane, editor };
    const struct {
        const char* name;
        Holder holder;
        // What had the keys before the panel: the editor, else the pane.
        bool beforeInEditor;
    } holders[] = {
        {"the tree", Holder::tree, false},
        {"the tree, after the editor", Holder::tree, true},
        {"the search field", Holder::searchField, true},
        {"the commit box", Holder::commitBox, false},
        {"a pane", Holder::pane, false},
        {"the editor", Holder::editor, true},
    };
    KestrovaWorkspacePanelHost* panel = host();
    const int tabs = openTabs();
    for (const auto& holder : holders) {
        for (const WorkspacePanelTab icon :
             {WorkspacePanelTab::files, WorkspacePanelTab::search, WorkspacePanelTab::sourceControl}) {
            SCOPED_TRACE(std::string(holder.name) + ", icon " + std::to_string(int(icon)));
            ASSERT_TRUE(holder.beforeInEditor ? keysToTheEditor() : keysToThePane());
            QWidget* before = QApplication::focusWidget();
            const KestrovaFocusTarget beforeTarget = *window->context().focusCoordinator().focusedTarget();

            // The keys where the user puts them, by a click.
            QWidget* holding = before;
            WorkspacePanelTab shown = panel->selectedPanel();
            switch (holder.holder) {
            case Holder::tree: {
                holding = pressSourceRowOfTheTree();
                ASSERT_NE(holding, nullptr)
                    << "the press gave the keys to "
                    << (QApplication::focusWidget() ? nameOf(QApplication::focusWidget()).toStdString() : "nothing");
                shown = WorkspacePanelTab::files;
                break;
            }
            case Holder::searchField:
                holding = clickIntoSearchField(panel);
                ASSERT_NE(holding, nullptr);
                shown = WorkspacePanelTab::search;
                break;
            case Holder::commitBox:
                holding = clickIntoCommitBox(panel);
                ASSERT_NE(holding, nullptr);
                shown = WorkspacePanelTab::sourceControl;
                break;
            case Holder::pane:
            case Holder::editor:
                break;
            }
            const bool inPanel = holding != before;
            ASSERT_TRUE(waitUntil([&] {
                return QApplication::focusWidget() == holding
                    && window->context().focusCoordinator().focusedTarget()
                    == (inPanel ? KestrovaFocusTarget::rightPanel() : beforeTarget);
            })) << "the click gave the keys to what it pressed, not "
                 << (QApplication::focusWidget() ? nameOf(QApplication::focusWidget()).toStdString() : "nothing");

            ASSERT_TRUE(clickOn(panel->tabButton(icon)));
            EXPECT_EQ(panel->selectedPanel(), icon);
            // The holder stays while its panel is shown; a panel switched away gives them back.
            const bool backToBefore = inPanel && icon != shown;
            QWidget* expected = backToBefore ? before : holding;
            const KestrovaFocusTarget expectedTarget = backToBefore || !inPanel ? beforeTarget : KestrovaFocusTarget::rightPanel();
            EXPECT_TRUE(waitUntil([&] {
                return QApplication::focusWidget() == expected
                    && window->context().focusCoordinator().focusedTarget() == expectedTarget;
            })) << "the keys are in "
                << (QApplication::focusWidget() ? nameOf(QApplication::focusWidget()).toStdString() : "nothing");
            if (QApplication::focusWidget() && qobject_cast<QAbstractItemView*>(QApplication::focusWidget())) {
                // The tree the user chose a row in, still shown: its keys are the user's to act on.
                EXPECT_EQ(holder.holder, Holder::tree);
                continue;
            }
            for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return}) {
                QTest::keyClick(QApplication::focusWidget(), key);
            }
            processEvents(50ms);
            EXPECT_TRUE(QFileInfo(repository + QStringLiteral("/notes.txt")).isFile());
            EXPECT_TRUE(QFileInfo(repository + QStringLiteral("/src/main.c")).isFile());
            EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("data/Trash/files"))).isEmpty()) << "nothing went to the trash";
            EXPECT_EQ(openTabs(), tabs) << "nothing was opened";
        }
    }
}

// A press on a scroll bar of the editor or of the pane, on each of its parts, scrolls and leaves the
// keys where they were: in the pane or in the editor, whichever had them, and the focus model with them.
TEST_F(KestrovaClickFocusUiTest, AScrollBarScrollsAndLeavesTheKeys)
{
    QByteArray text;
    for (int line = 0; line < 400; ++line) {
        text += QByteArray::number(line) + ' ' + QByteArray(300, 'x') + '\n';
    }
    writeTestFile(repository + QStringLiteral("/long.txt"), text);
    store().openWorkspacePath(QUrl::fromLocalFile(repository + QStringLiteral("/long.txt")));
    BasicEditorKeyHandlingTextView* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = shownEditor();
        return editor != nullptr && editor->string().startsWith(QStringLiteral("0 x"))
            && editor->verticalScrollBar()->maximum() > 0 && editor->horizontalScrollBar()->maximum() > 0;
    }));
    // Scrollback in the pane, from the shell.
    ASSERT_TRUE(keysToThePane());
    QTest::keyClicks(terminal(), QStringLiteral("seq 1 400\r"));
    ASSERT_TRUE(waitUntil([&] { return terminal()->verticalScrollBar()->maximum() > 50; }, 30s));

    const auto partOf = [](QScrollBar* bar, QStyle::SubControl part) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        if (bar->orientation() == Qt::Horizontal) {
            option.state |= QStyle::State_Horizontal;
        }
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    };
    const struct {
        const char* name;
        std::function<QScrollBar*()> bar;
    } bars[] = {
        {"the editor's vertical bar", [&] { return editor->verticalScrollBar(); }},
        {"the editor's horizontal bar", [&] { return editor->horizontalScrollBar(); }},
        {"the pane's bar", [&] { return terminal()->verticalScrollBar(); }},
    };
    const struct {
        const char* name;
        QStyle::SubControl part;
    } parts[] = {
        {"track after the thumb", QStyle::SC_ScrollBarAddPage},
        {"track before the thumb", QStyle::SC_ScrollBarSubPage},
        {"thumb, dragged", QStyle::SC_ScrollBarSlider},
        {"arrow", QStyle::SC_ScrollBarAddLine},
    };
    int tried = 0;
    for (const auto& which : bars) {
        for (const auto& part : parts) {
            for (const bool keysInEditor : {false, true}) {
                SCOPED_TRACE(std::string(which.name) + ", " + part.name + (keysInEditor ? ", keys in the editor" : ", keys in the pane"));
                ASSERT_TRUE(keysInEditor ? keysToTheEditor() : keysToThePane());
                QWidget* keys = QApplication::focusWidget();
                const KestrovaFocusTarget target = *window->context().focusCoordinator().focusedTarget();
                QScrollBar* bar = which.bar();
                ASSERT_TRUE(bar != nullptr && bar->isVisible());
                bar->setValue((bar->minimum() + bar->maximum()) / 2);
                const QRect rect = partOf(bar, part.part);
                if (rect.width() < 2 || rect.height() < 2) {
                    continue; // a slim bar has no arrows
                }
                const int before = bar->value();
                const QPoint point = bar->mapTo(window.get(), rect.center());
                ASSERT_EQ(window->childAt(point), bar);
                QWindow* handle = window->windowHandle();
                QTest::mousePress(handle, Qt::LeftButton, {}, point);
                if (part.part == QStyle::SC_ScrollBarSlider) {
                    const QPoint along = bar->orientation() == Qt::Vertical ? QPoint(0, 20) : QPoint(20, 0);
                    QTest::mouseMove(handle, point + along / 2);
                    QTest::mouseMove(handle, point + along);
                }
                QTest::mouseRelease(handle, Qt::LeftButton, {}, part.part == QStyle::SC_ScrollBarSlider ? point + (bar->orientation() == Qt::Vertical ? QPoint(0, 20) : QPoint(20, 0)) : point);
                processEvents(20ms);
                EXPECT_NE(bar->value(), before) << "the press scrolled";
                EXPECT_EQ(QApplication::focusWidget(), keys) << "the keys stay where they were, not in "
                    << (QApplication::focusWidget() ? nameOf(QApplication::focusWidget()).toStdString() : "nothing");
                EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), target);
                EXPECT_TRUE(bar->focusPolicy() == Qt::NoFocus || !(bar->focusPolicy() & Qt::ClickFocus));
                ++tried;
            }
        }
    }
    EXPECT_GE(tried, 2 * (3 * 3 + 1)) << "every part of every bar was pressed";
    // The views around the bars still take the keys from a click on their text.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      editor->viewport()->mapTo(window.get(), editor->viewport()->rect().center()));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));
}

// Presses on the source-control list that choose no row (a section's header, its check box, a
// file's check box) leave the keys in the pane; a press on a file's row gives them to the list.
TEST_F(KestrovaClickFocusUiTest, OnlyAPressChoosingAFileRowGivesTheSourceControlListTheKeys)
{
    host()->selectTab(WorkspacePanelTab::sourceControl);
    GitPanelView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = qobject_cast<GitPanelView*>(host()->panel());
        if (view == nullptr) {
            return false;
        }
        for (const GitPanelRow& row : view->model()->rows()) {
            if (row.kind == GitPanelRow::Kind::resource) {
                return true;
            }
        }
        return false;
    }));
    // Where on the first row of `kind` a press lands, in window coordinates.
    const auto at = [&](GitPanelRow::Kind kind, const std::function<QPoint(const GitPanelRow&, QRect)>& where)
        -> std::optional<QPoint> {
        const QList<GitPanelRow>& rows = view->model()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).kind == kind) {
                const QRect rect = view->list()->visualRect(view->model()->index(i));
                return view->list()->viewport()->mapTo(window.get(), where(rows.at(i), rect));
            }
        }
        return std::nullopt;
    };
    const auto body = [](const GitPanelRow&, QRect rect) {
        return QPoint(rect.center().x(), rect.top() + GitPanelRowDelegate::resourceRowHeight / 2);
    };
    const auto header = [](const GitPanelRow&, QRect rect) { return QPoint(rect.center().x(), rect.center().y()); };
    const auto checkBox = [](const GitPanelRow& row, QRect rect) {
        return GitPanelRowDelegate::checkBoxRect(row, rect).center();
    };
    const struct {
        const char* name;
        GitPanelRow::Kind kind;
        std::function<QPoint(const GitPanelRow&, QRect)> where;
        bool takes;
    } cases[] = {
        {"a repository's header", GitPanelRow::Kind::repositoryHeader, header, false},
        {"a group's header", GitPanelRow::Kind::groupHeader, header, false},
        {"a group's check box", GitPanelRow::Kind::groupHeader, checkBox, false},
        {"a file's check box", GitPanelRow::Kind::resource, checkBox, false},
        {"a file's row", GitPanelRow::Kind::resource, body, true},
    };
    int pressed = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<QPoint> point = at(test.kind, test.where);
        if (!point) {
            continue; // one repository: no header of its own
        }
        ASSERT_TRUE(keysToThePane());
        ASSERT_TRUE(window->childAt(*point) == view->list()->viewport());
        ASSERT_TRUE(press(*point));
        ++pressed;
        if (test.takes) {
            EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view->list(); }));
        } else {
            EXPECT_EQ(QApplication::focusWidget(), terminal()) << "the keys stay in the pane";
            EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::terminalPane(pane));
        }
    }
    EXPECT_GE(pressed, 4);
}

// The active area's tab, pressed beside its title or on its symbol, leaves the keys where they were,
// in the editor or in the pane: the area is shown already. Its title still starts a rename.
TEST_F(KestrovaClickFocusUiTest, TheActiveAreaTabLeavesTheKeys)
{
    KestrovaWorkspaceTabsPanel* tabs = window->shellView()->tabsPanel();
    ASSERT_TRUE(tabs != nullptr && tabs->isVisible());
    const QUuid id = *store().activeWorkspaceAreaID();
    QWidget* row = tabs->rowFor(id);
    ASSERT_NE(row, nullptr);
    const struct {
        const char* name;
        QPoint point; // in the row
    } places[] = {
        {"beside the title", QPoint(row->width() - 40, row->height() / 2)},
        {"on the symbol", QPoint(16, row->height() / 2)},
    };
    for (const auto& place : places) {
        for (const bool keysInEditor : {true, false}) {
            SCOPED_TRACE(std::string(place.name) + (keysInEditor ? ", keys in the editor" : ", keys in the pane"));
            ASSERT_TRUE(keysInEditor ? keysToTheEditor() : keysToThePane());
            QWidget* keys = QApplication::focusWidget();
            const KestrovaFocusTarget target = *window->context().focusCoordinator().focusedTarget();
            // Once the panel has slid in.
            QPoint point;
            ASSERT_TRUE(waitUntil([&] {
                point = row->mapTo(window.get(), place.point);
                return window->childAt(point) == row || row->isAncestorOf(window->childAt(point));
            })) << (window->childAt(point) ? nameOf(window->childAt(point)).toStdString() : "nothing") << " at "
                << point.x() << "," << point.y();
            ASSERT_NE(window->childAt(point), tabs->titleLabelFor(id));
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
            processEvents(50ms);
            EXPECT_EQ(QApplication::focusWidget(), keys);
            EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), target);
            EXPECT_EQ(tabs->editingAreaID(), std::nullopt);
        }
    }
    ASSERT_TRUE(clickOn(tabs->titleLabelFor(id)));
    EXPECT_TRUE(waitUntil([&] { return tabs->titleFieldFor(id) != nullptr && QApplication::focusWidget() == tabs->titleFieldFor(id); }))
        << "a click on the title renames";
}

// The first click into an empty message box, or into the search field, takes the keys there: what
// is typed next is the message or the search, from its first key.
TEST_F(KestrovaClickFocusUiTest, TheFirstClickIntoTheCommitBoxOrTheSearchFieldTakesTheKeys)
{
    KestrovaWorkspacePanelHost* panel = host();
    const struct {
        WorkspacePanelTab tab;
        std::function<QWidget*()> field;
        std::function<QString()> typed;
    } cases[] = {
        {WorkspacePanelTab::sourceControl,
         [&]() -> QWidget* { return messageBox(); },
         [&] { return messageBox() ? messageBox()->toPlainText() : QString(); }},
        {WorkspacePanelTab::search,
         [&]() -> QWidget* {
             auto* search = qobject_cast<SearchPanelView*>(panel->panel());
             return search ? search->searchField() : nullptr;
         },
         [&] {
             auto* search = qobject_cast<SearchPanelView*>(panel->panel());
             return search ? search->searchField()->text() : QString();
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(int(test.tab));
        panel->selectTab(test.tab);
        QWidget* field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = test.field()) != nullptr; }));
        ASSERT_TRUE(keysToThePane());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          field->mapTo(window.get(), field->rect().center()));
        // Whatever the window does with its focus model after the click, the keys stay in the field.
        processEvents(50ms);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("keys here"));
        EXPECT_TRUE(waitUntil([&] { return test.typed() == QStringLiteral("keys here"); })) << test.typed().toStdString();
        EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::rightPanel());
    }
}

// The message box lies over the source-control list: a press on it around its field (its margin,
// the Commit button while there is nothing to commit) is no press on a row, and leaves the keys.
TEST_F(KestrovaClickFocusUiTest, APressOnTheCommitBoxAroundItsFieldLeavesTheKeys)
{
    host()->selectTab(WorkspacePanelTab::sourceControl);
    GitRepositoryCommitBoxView* box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = repositoryBox()) != nullptr; }));
    ASSERT_FALSE(box->commitButton()->isEnabled()) << "no message yet";
    // Where the box is when pressed: it moves as the rows above it come in.
    const auto field = [&] { return QRect(box->messageEdit()->mapTo(box, QPoint(0, 0)), box->messageEdit()->size()); };
    const struct {
        const char* name;
        std::function<QPoint()> point; // in the box
    } cases[] = {
        {"margin above the field", [&] { return QPoint(field().center().x(), field().top() / 2); }},
        {"left margin", [&] { return QPoint(field().left() / 2, field().center().y()); }},
        {"disabled Commit button", [&] { return box->commitButton()->mapTo(box, box->commitButton()->rect().center()); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(keysToThePane());
        ASSERT_GE(std::min(field().top(), field().left()), 4);
        const QPoint point = box->mapTo(window.get(), test.point());
        QWidget* landing = window->childAt(point);
        ASSERT_TRUE(landing != box->messageEdit() && !box->messageEdit()->isAncestorOf(landing));
        ASSERT_TRUE(press(point));
        EXPECT_EQ(QApplication::focusWidget(), terminal());
        EXPECT_EQ(window->context().focusCoordinator().focusedTarget(), KestrovaFocusTarget::terminalPane(pane));
    }
}

// A file opened from the tree, with its row chosen by a click and opened with Return, takes the
// keys from the tree: the editor showing another file, and the area whose last file was closed.
TEST_F(KestrovaClickFocusUiTest, AFileOpenedFromTheTreeTakesTheKeys)
{
    KestrovaWorkspacePanelHost* panel = host();
    panel->selectTab(WorkspacePanelTab::files);
    FileTreePanelView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = qobject_cast<FileTreePanelView*>(panel->panel());
        return view != nullptr && view->store()->state().rootItems.size() == 1;
    }));
    FileTreePanelStore* tree = view->store();
    const WorkspacePanelItemID root = tree->state().rootItems.first().id;
    if (!tree->state().expandedIDs.contains(root)) {
        tree->toggleExpansion(root);
    }
    const WorkspacePanelItemID notes{root.rawValue + QStringLiteral("/notes.txt")};
    ASSERT_TRUE(waitUntil([&] { return view->rowModel()->rowOf(notes).has_value(); }));

    const struct {
        const char* name;
        bool closeTheEditorFirst;
        QString typed;
        QString expected;
    } cases[] = {
        {"over another file", false, QStringLiteral("a"), QStringLiteral("afirst\nsecond\n")},
        {"into the area whose last file was closed", true, QStringLiteral("b"), QStringLiteral("bafirst\nsecond\n")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.closeTheEditorFirst) {
            // Both files' tabs (main.c, then notes.txt once its edit is saved).
            const auto shownEditor = [&] {
                for (auto* editor : window->findChildren<BasicEditorKeyHandlingTextView*>()) {
                    if (editor->isVisible()) {
                        return editor;
                    }
                }
                return static_cast<BasicEditorKeyHandlingTextView*>(nullptr);
            };
            for (int tab = 0; tab < 2; ++tab) {
                // The tab left after a close may show a moment later.
                BasicEditorKeyHandlingTextView* before = nullptr;
                ASSERT_TRUE(waitUntil([&] { return (before = shownEditor()) != nullptr; }));
                const QString shown = before->string();
                dispatch(KestrovaCommand::focusTarget(KestrovaFocusTarget::editorPanel()));
                dispatch(KestrovaCommand::closeActiveSurface());
                ASSERT_TRUE(waitUntil([&] { return shownEditor() == nullptr || shownEditor()->string() != shown; }));
            }
            ASSERT_TRUE(waitUntil([&] { return shownEditor() == nullptr; }));
        }
        ASSERT_TRUE(keysToThePane());
        // Where the row shows once the list has laid it out (it may still be laying out the rows
        // the expansion brought, and the tree is read again when the pane's shell reports its folder:
        // a press that lands while its rows are made again chooses no row and moves no keys, as for a
        // user, who then clicks again; so does the test, a few times at most).
        QListView* list = view->list();
        QPoint point;
        const auto rowIsShown = [&] {
            const QModelIndex index = list->model()->index(*view->rowModel()->rowOf(notes), 0);
            const QRect shown = list->visualRect(index);
            if (!shown.isValid() || list->indexAt(shown.center()) != index) {
                return false;
            }
            point = list->viewport()->mapTo(window.get(), shown.center());
            return window->childAt(point) == list->viewport();
        };
        bool treeHasTheKeys = false;
        for (int click = 0; click < 3 && !treeHasTheKeys; ++click) {
            ASSERT_TRUE(waitUntil(rowIsShown));
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, point);
            treeHasTheKeys = waitUntil([&] { return view->hasKeyboardFocus(); }, std::chrono::seconds(2));
            if (!treeHasTheKeys) {
                // A press that chose no row left the keys where they were.
                ASSERT_EQ(list->currentIndex().isValid(), false);
                ASSERT_TRUE(keysToThePane());
            }
        }
        ASSERT_TRUE(treeHasTheKeys) << "a click on a row gives the tree the keys";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        BasicEditorKeyHandlingTextView* editor = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            editor = qobject_cast<BasicEditorKeyHandlingTextView*>(QApplication::focusWidget());
            return editor != nullptr && editor->isVisible() && editor->string().endsWith(QStringLiteral("second\n"));
        })) << "the opened file's editor has the keys";
        QTest::keyClicks(QApplication::focusWidget(), test.typed);
        EXPECT_TRUE(waitUntil([&] { return editor->string() == test.expected; })) << editor->string().toStdString();
    }
}
