/*
 * Shows one panel view at a time beside a strip of tab buttons and above a footer, with fixture
 * stores that share one command bus. A command on the bus goes to the local handler, which hands
 * it to the file tree store, and the bus's change signal makes the footer describe the last
 * command as text. Selecting a tab deletes the current view and builds another on its store, which
 * stays alive, so state held in the stores outlasts the views. The order of teardown matters for
 * the same reason: the view has to go before the stores it points to.
 */
#include "WorkspacePanel/WorkspacePanelPreview.h"

#include "WorkspacePanel/FileTreePanelView.h"
#include "WorkspacePanel/GitCommitBoxView.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/SearchPanelView.h"
#include "WorkspacePanel/WorkspacePanelFixtures.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"
#include "WorkspacePanel/WorkspacePanelTabButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Quotes inside the text are not escaped, so the result is for reading and cannot be parsed back
// reliably.
QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Lists the ids in the order the set yields them; an empty set gives "[]".
QString idList(const WorkspacePanelItemIDSet& ids)
{
    QStringList parts;
    for (const WorkspacePanelItemID& id : ids) {
        parts << quoted(id.rawValue);
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString pathList(const QStringList& paths)
{
    QStringList parts;
    for (const QString& path : paths) {
        parts << quoted(path);
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The missing value is left without quotes, which tells it apart from a text that happens to be
// "nil".
QString optionalText(const std::optional<QString>& text)
{
    return text ? quoted(*text) : QStringLiteral("nil");
}

QString describeScope(const GitDiffScope& scope)
{
    if (const auto* unstaged = std::get_if<GitDiffScope::Unstaged>(&scope.value)) {
        return QStringLiteral("unstaged(path: %1)").arg(optionalText(unstaged->path));
    }
    if (const auto* staged = std::get_if<GitDiffScope::Staged>(&scope.value)) {
        return QStringLiteral("staged(path: %1)").arg(optionalText(staged->path));
    }
    // The scope must be a commit range by now: std::get throws for any other alternative, so a new
    // kind of scope needs its own test above this line.
    const auto& range = std::get<GitDiffScope::Commit>(scope.value);
    // Both values go into one arg() call, which fills the placeholders in a single pass. Chained
    // calls would search the inserted text again, so a value containing "%2" would be altered by
    // the second call.
    return QStringLiteral("commit(parent: %1, commit: %2)").arg(quoted(range.parent), quoted(range.commit));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The branch is picked at compile time from the type of the alternative held, and the closing else
// takes the plain enum of commands without payload. A new payload struct needs a branch of its
// own, since it would otherwise land in the switch, which expects an enum.
QString describeGit(const GitCommand& command)
{
    return std::visit(
        [](const auto& c) -> QString {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, GitCommand::LoadDiff>) {
                return QStringLiteral("loadDiff(%1)").arg(describeScope(c.scope));
            } else if constexpr (std::is_same_v<T, GitCommand::LoadLog>) {
                return QStringLiteral("loadLog(limit: %1)").arg(c.limit);
            } else if constexpr (std::is_same_v<T, GitCommand::Stage>) {
                return QStringLiteral("stage(paths: %1)").arg(pathList(c.paths));
            } else if constexpr (std::is_same_v<T, GitCommand::Unstage>) {
                return QStringLiteral("unstage(paths: %1)").arg(pathList(c.paths));
            } else if constexpr (std::is_same_v<T, GitCommand::Discard>) {
                return QStringLiteral("discard(paths: %1)").arg(pathList(c.paths));
            } else if constexpr (std::is_same_v<T, GitCommand::Commit>) {
                // A message "Fix" without amending reads: commit(message: "Fix", amend: false).
                return QStringLiteral("commit(message: %1, amend: %2)").arg(quoted(c.message), boolText(c.amend));
            } else if constexpr (std::is_same_v<T, GitCommand::CommitAndPush>) {
                return QStringLiteral("commitAndPush(message: %1, amend: %2)").arg(quoted(c.message), boolText(c.amend));
            } else if constexpr (std::is_same_v<T, GitCommand::Checkout>) {
                return QStringLiteral("checkout(branch: %1)").arg(quoted(c.branch));
            } else if constexpr (std::is_same_v<T, GitCommand::CreateBranch>) {
                return QStringLiteral("createBranch(name: %1, checkout: %2)").arg(quoted(c.name), boolText(c.checkout));
            } else if constexpr (std::is_same_v<T, GitCommand::StashPush>) {
                return QStringLiteral("stashPush(message: %1, includeUntracked: %2)")
                    .arg(optionalText(c.message), boolText(c.includeUntracked));
            } else if constexpr (std::is_same_v<T, GitCommand::StashApply>) {
                return QStringLiteral("stashApply(name: %1)").arg(optionalText(c.name));
            } else if constexpr (std::is_same_v<T, GitCommand::StashPop>) {
                return QStringLiteral("stashPop(name: %1)").arg(optionalText(c.name));
            } else if constexpr (std::is_same_v<T, GitCommand::StashDrop>) {
                return QStringLiteral("stashDrop(name: %1)").arg(quoted(c.name));
            } else {
                switch (c) {
                case GitCommand::Simple::refresh:
                    return QStringLiteral("refresh");
                case GitCommand::Simple::loadBranches:
                    return QStringLiteral("loadBranches");
                case GitCommand::Simple::fetch:
                    return QStringLiteral("fetch");
                case GitCommand::Simple::pull:
                    return QStringLiteral("pull");
                case GitCommand::Simple::push:
                    return QStringLiteral("push");
                case GitCommand::Simple::sync:
                    return QStringLiteral("sync");
                case GitCommand::Simple::loadStashes:
                    return QStringLiteral("loadStashes");
                }
                // Reached only by a value outside the enumerators above; the footer would then
                // show an empty command name.
                return QString();
            }
        },
        command.value);
}

struct PanelEntry {
    WorkspacePanelPreview::Panel panel;
    const char* symbol;
    const char* help;
};

// The rows must stay in the order of the Panel enum. Buttons are appended in this order and later
// looked up by the enum's number: files is 0, search 1 and git 2. Each symbol must also be a name
// the paint table knows, or its button has no image to draw.
constexpr PanelEntry panelEntries[] = {
    {WorkspacePanelPreview::Panel::files, "folder", "Files"},
    {WorkspacePanelPreview::Panel::search, "magnifyingglass", "Search"},
    {WorkspacePanelPreview::Panel::git, "point.3.connected.trianglepath.dotted", "Source Control"},
};

// A strip with a translucent black fill.
class TintedStrip : public QWidget {
public:
    TintedStrip(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Only a translucent fill is painted, so the parent's background shows through and is
        // darkened by the given opacity.
        QPainter painter(this);
        QColor black(Qt::black);
        black.setAlphaF(static_cast<float>(m_opacity));
        painter.fillRect(rect(), black);
    }

private:
    double m_opacity;
};

// The footer's symbol, painted in the secondary colour.
class FooterSymbol : public QWidget {
public:
    // The side of 12 matches the symbol size of 10 used below: paintSymbol enlarges 10 to 12 to
    // make up for the drawing's margin, so the image fills the widget exactly and nothing is cut
    // off.
    explicit FooterSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is resolved on every paint, so the symbol follows a change of colour scheme
        // at its next repaint.
        WorkspacePanelPaint::paintSymbol(painter, QStringLiteral("point.3.connected.trianglepath.dotted"),
                                         QRectF(rect()), 10, WorkspacePanelPaint::secondary(this));
    }
};

} // namespace

// The bus is declared before the stores in the class, so it is initialised first and can be passed
// to the file tree store here. The search and git stores stay empty until someone asks for them.
WorkspacePanelPreview::WorkspacePanelPreview(WorkspacePanelTabBarPlacement placement, QWidget* parent)
    : QWidget(parent)
    , m_commandBus(WorkspacePanelFixtures::commandBus())
    , m_fileTreeStore(WorkspacePanelFixtures::fileTreeStore(m_commandBus))
    , m_placement(placement)
    , m_tabBar(new TintedStrip(0.12, this))
    , m_column(new QWidget(this))
    , m_footerText(new WorkspacePanelStatusLine(this))
{
    // File commands are carried out on the sample tree; the store is held weakly.
    QPointer<FileTreePanelStore> tree = m_fileTreeStore.get();
    // The bus is shared and handed out by commandBus(), so it can outlive this widget and its
    // store. The handler then finds a null pointer and does nothing, where a raw pointer would
    // dangle. It captures no reference to the preview itself.
    m_commandBus->setLocalHandler([tree](const WorkspacePanelCommand& command) {
        if (tree) {
            tree->applyCommandLocally(command);
        }
    });
    // Having the preview as receiver ends the connection when the preview is destroyed, even if
    // the bus lives on.
    connect(m_commandBus.get(), &WorkspacePanelCommandBus::lastCommandChanged, this, &WorkspacePanelPreview::updateFooter);

    // The width is 300 for the panel plus 46 for the tab strip, so 346 at least.
    setMinimumSize(panelWidth + tabBarWidth, 520);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_tabBar->setFixedWidth(tabBarWidth);
    auto* tabs = new QVBoxLayout(m_tabBar);
    tabs->setContentsMargins(0, 10, 0, 0);
    tabs->setSpacing(12);
    for (const PanelEntry& entry : panelEntries) {
        auto* button = new WorkspacePanelTabButton(QString::fromLatin1(entry.symbol), QString::fromLatin1(entry.help), 30,
                                                   15, m_tabBar);
        const Panel panel = entry.panel;
        // Listens to clicked, not toggled: selectPanel() calls setChecked() on the buttons, which
        // emits toggled but not clicked, so the selection cannot trigger itself again.
        connect(button, &QAbstractButton::clicked, this, [this, panel] { selectPanel(panel); });
        tabs->addWidget(button, 0, Qt::AlignHCenter);
        m_tabButtons.append(button);
    }
    // Takes up the spare height and so keeps the buttons at the top.
    tabs->addStretch(1);

    m_column->setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* footer = new TintedStrip(0.08, m_column);
    footer->setFixedHeight(24);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(8, 0, 8, 0);
    footerRow->setSpacing(6);
    footerRow->addWidget(new FooterSymbol(footer));
    m_footerText->setParent(footer);
    m_footerText->setFont(WorkspacePanelPaint::monospaced(10, QFont::Medium));
    // Measured from the label's own font, so the font has to be set before this line.
    m_footerText->setFixedHeight(QFontMetrics(m_footerText->font()).height());
    footerRow->addWidget(m_footerText, 1);
    // The footer is the column's only item for now. selectPanel() inserts the view at index 0,
    // which puts it above the footer.
    column->addWidget(footer);

    // The order of adding decides the side. Qt mirrors a horizontal box layout for right-to-left
    // languages, so leading means left only in a left-to-right layout.
    if (placement == WorkspacePanelTabBarPlacement::leading) {
        row->addWidget(m_tabBar);
        row->addWidget(m_column);
    } else {
        row->addWidget(m_column);
        row->addWidget(m_tabBar);
    }
    // The signal reports later changes only, so the first text is set by hand.
    updateFooter();
    // Must come last: it uses the tab buttons and the layout of the column, both of which are
    // built above.
    selectPanel(Panel::files);
}

// Without the explicit delete the order would be wrong: the members, and with them the stores, are
// destroyed first, and child widgets only afterwards by the QWidget destructor. Deleting the view
// also takes it out of its parent's list of children, so it is not deleted twice.
WorkspacePanelPreview::~WorkspacePanelPreview()
{
    // The panel views observe the stores: they go first.
    delete m_panelView;
}

// Creates the store on the first request, whether that comes from selecting the tab or from a
// caller, and returns the same one from then on. The preview keeps ownership, so the pointer is
// valid only as long as the preview.
SearchPanelStore* WorkspacePanelPreview::searchStore()
{
    if (!m_searchStore) {
        m_searchStore = WorkspacePanelFixtures::searchStore(m_commandBus);
    }
    return m_searchStore.get();
}

// Created on demand like the search store, and on the same bus, so git commands also reach the
// footer.
GitPanelStore* WorkspacePanelPreview::gitStore()
{
    if (!m_gitStore) {
        m_gitStore = WorkspacePanelFixtures::gitStore(m_commandBus);
    }
    return m_gitStore.get();
}

WorkspacePanelTabButton* WorkspacePanelPreview::tabButton(Panel panel) const
{
    // Relies on the buttons being in enum order; value() gives null for an index outside the list.
    return m_tabButtons.value(static_cast<int>(panel));
}

// Selecting the panel that is already shown also rebuilds its view, so anything kept only in the
// view is lost, and pointers obtained earlier from panelView() are no longer valid.
void WorkspacePanelPreview::selectPanel(Panel panel)
{
    m_selectedPanel = panel;
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        // Sets every button, so exactly the one whose index equals the enum value ends up checked,
        // including when the call did not come from a click.
        m_tabButtons.at(i)->setChecked(i == static_cast<int>(panel));
    }
    // Only the selected panel exists; the stores keep their state across switches.
    delete m_panelView;
    // Cleared before the new view is built, so that code running in between cannot get the deleted
    // view from panelView().
    m_panelView = nullptr;
    switch (panel) {
    case Panel::files:
        m_panelView = new FileTreePanelView(m_fileTreeStore.get(), nullptr, std::nullopt, m_column);
        break;
    case Panel::search:
        m_panelView = new SearchPanelView(searchStore(), nullptr, std::nullopt, m_column);
        break;
    case Panel::git:
        m_panelView = new GitPanelView(gitStore(), nullptr, std::nullopt, m_column);
        break;
    }
    // The cast is unchecked and depends on the constructor having given the column a vertical box
    // layout.
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    // Stretch 1 gives the view all the height the footer leaves: at 520 in total and a footer of
    // 24, that is 496.
    column->insertWidget(0, m_panelView, 1);
    // A child added to a parent that is already visible starts out hidden, so after a tab switch
    // the view has to be shown explicitly.
    m_panelView->show();
}

QString WorkspacePanelPreview::footerText() const
{
    return m_footerText->text();
}

void WorkspacePanelPreview::updateFooter()
{
    const std::optional<WorkspacePanelCommand>& last = m_commandBus->lastCommand();
    // An empty optional means that the bus has no last command to report.
    const QString text = last ? describe(*last) : QStringLiteral("No command yet");
    m_footerText->setText(text);
}

// Static and free of widget state, so a command can be turned into text without building a
// preview. As in describeGit(), the type of the alternative picks the branch at compile time.
QString WorkspacePanelPreview::describe(const WorkspacePanelCommand& command)
{
    using C = WorkspacePanelCommand;
    return std::visit(
        [](const auto& c) -> QString {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::OpenItem>) {
                return QStringLiteral("openItem(%1)").arg(quoted(c.id.rawValue));
            } else if constexpr (std::is_same_v<T, C::SelectItem>) {
                return QStringLiteral("selectItem(%1)").arg(quoted(c.id.rawValue));
            } else if constexpr (std::is_same_v<T, C::CreateFile>) {
                return QStringLiteral("createFile(parent: %1, name: %2)").arg(quoted(c.parent.rawValue), quoted(c.name));
            } else if constexpr (std::is_same_v<T, C::CreateFolder>) {
                return QStringLiteral("createFolder(parent: %1, name: %2)").arg(quoted(c.parent.rawValue), quoted(c.name));
            } else if constexpr (std::is_same_v<T, C::RenameItem>) {
                return QStringLiteral("renameItem(id: %1, name: %2)").arg(quoted(c.id.rawValue), quoted(c.name));
            } else if constexpr (std::is_same_v<T, C::DeleteItems>) {
                return QStringLiteral("deleteItems(%1)").arg(idList(c.ids));
            } else if constexpr (std::is_same_v<T, C::MoveItems>) {
                // Two ids "a" and "b" moved into "c" read: moveItems(ids: ["a", "b"], destination:
                // "c"), with the ids in the set's order.
                return QStringLiteral("moveItems(ids: %1, destination: %2)")
                    .arg(idList(c.ids), quoted(c.destination.rawValue));
            } else if constexpr (std::is_same_v<T, C::RevealItem>) {
                return QStringLiteral("revealItem(%1)").arg(quoted(c.id.rawValue));
            } else if constexpr (std::is_same_v<T, C::CopyPath>) {
                return QStringLiteral("copyPath(%1)").arg(quoted(c.id.rawValue));
            } else if constexpr (std::is_same_v<T, C::OpenPath>) {
                return QStringLiteral("openPath(%1)").arg(quoted(c.path));
            } else if constexpr (std::is_same_v<T, C::OpenItemInTerminal>) {
                return QStringLiteral("openItemInTerminal(%1)").arg(quoted(c.id.rawValue));
            } else if constexpr (std::is_same_v<T, C::LoadChildren>) {
                return QStringLiteral("loadChildren(%1)").arg(quoted(c.id.rawValue));
            } else if constexpr (std::is_same_v<T, C::Search>) {
                return QStringLiteral("search(text: %1, isCaseSensitive: %2)")
                    .arg(quoted(c.query.text), boolText(c.query.isCaseSensitive));
            } else if constexpr (std::is_same_v<T, C::OpenSearchResult>) {
                return QStringLiteral("openSearchResult(%1)").arg(quoted(c.id));
            } else if constexpr (std::is_same_v<T, C::Git>) {
                // The git command is described by its own function and nested here, as in
                // git(stage(paths: ["a.txt"])).
                return QStringLiteral("git(%1)").arg(describeGit(c.command));
            } else {
                // Takes whatever alternative is left, which must have a repository id and a git
                // command. A new command type without a branch above would fail to compile here
                // unless it had both members; with them it would be shown under this name.
                return QStringLiteral("gitRepository(%1, %2)").arg(quoted(c.repository.rawValue), describeGit(c.command));
            }
        },
        command.value);
}

} // namespace kestrova
