/*
 * Builds the git data, the window and the probes that the source-control view's tests run on. The
 * constructor puts a GitPanelView over the fixture's store and, when asked, applies the
 * twoRepositories snapshot. Tests then find a row in the view's model, turn it into a rectangle,
 * and click it or open its menu through the view. Commands that reach the bus are kept in `sent`
 * for comparison. Row numbers are positions in the model's present list, so look them up again
 * after folding or a new snapshot.
 */
#include "GitPanelViewUiFixture.h"

#include "WorkspacePanel/WorkspacePanelListView.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include "TestSupport/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

using kestrova::testing::processEvents;

namespace kestrova::git_panel_view_tests {

GitChangedResource resource(const char* path, GitChangeStatus status, GitResourceGroup group, qint64 additions,
                            qint64 deletions)
{
    GitChangedResource r;
    r.path = QString::fromUtf8(path);
    r.status = status;
    r.group = group;
    r.additions = additions;
    r.deletions = deletions;
    return r;
}

GitRepository repository(const char* folder, std::optional<QString> branch)
{
    GitRepository r;
    r.workspaceURL = QUrl::fromLocalFile(QString::fromUtf8(folder));
    // The root equals the workspace folder, so a resource path joins straight onto it:
    // /srv/code/beta and README.md give /srv/code/beta/README.md.
    r.rootURL = r.workspaceURL;
    r.currentBranch = std::move(branch);
    r.state = GitRepositoryState::active();
    return r;
}

// The header's extern declarations give these const objects external linkage; without them each
// would be private to this file and the tests would not link.
const GitRepositoryID alphaID{QStringLiteral("a1")};
const GitRepositoryID betaID{QStringLiteral("b2")};

GitWorkspaceSnapshot twoRepositories()
{
    GitRepositorySection alpha;
    alpha.id = alphaID;
    alpha.snapshot.repository = repository("/srv/code/alpha");
    // Four resources: one conflict, one staged, two under changes and none untracked, so one group
    // is empty. The ignored build.log counts as a change because the group decides, not the
    // status.
    alpha.snapshot.resources = {
        resource("merge.c", GitChangeStatus::conflict, GitResourceGroup::conflicts),
        resource("lib/util.c", GitChangeStatus::added, GitResourceGroup::staged, 5, 0),
        resource("README.md", GitChangeStatus::modified, GitResourceGroup::changes, 0, 3),
        resource("build.log", GitChangeStatus::ignored, GitResourceGroup::changes),
    };
    GitRepositorySection beta;
    beta.id = betaID;
    beta.snapshot.repository = repository("/srv/code/beta", QStringLiteral("develop"));
    beta.snapshot.resources = {
        resource("README.md", GitChangeStatus::modified, GitResourceGroup::changes),
        resource("notes.txt", GitChangeStatus::untracked, GitResourceGroup::untracked),
    };
    return {{alpha, beta}};
}

GitViewFixture::GitViewFixture(bool withRepositories)
{
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view = new GitPanelView(&store, &registry, FocusTargetID("kestrova.rightPanel.sourceControl"), window.get());
    layout->addWidget(view);
    window->resize(320, 900);
    window->show();
    // A widget has keyboard focus only in the active window, which the key and focus tests rely
    // on.
    QApplication::setActiveWindow(window.get());
    if (withRepositories) {
        store.applyWorkspaceSnapshot(twoRepositories(), QStringLiteral("Ready"));
    }
    // Lets the show and layout events run before a test measures rows.
    processEvents();
}

int GitViewFixture::findRow(Kind kind, const std::optional<GitRepositoryID>& section,
                            std::optional<GitResourceGroup> group, const char* path) const
{
    const QList<GitPanelRow>& rows = view->model()->rows();
    for (int i = 0; i < rows.size(); ++i) {
        const GitPanelRow& row = rows.at(i);
        // An empty group or a null path matches everything, but the section is compared even when
        // it is empty.
        if (row.kind == kind && row.repository == section && (!group || row.group == *group)
            && (!path || row.resource.path == QString::fromUtf8(path))) {
            return i;
        }
    }
    return -1;
}

QRect GitViewFixture::rowRect(int row) const
{
    // In viewport coordinates, the same ones renderList's image uses, so a row's rectangle can
    // index the image directly.
    return view->list()->visualRect(view->model()->index(row));
}

void GitViewFixture::clickRowBody(int row)
{
    const QRect rect = rowRect(row);
    // The click height is fixed from the row's top, whatever the row's height: a row starting at y
    // 100 is clicked at y 112.
    view->clickRow(row, QPoint(rect.center().x(), rect.top() + 12));
}

void GitViewFixture::triggerMenuItem(int row, const QString& text)
{
    std::unique_ptr<QMenu> menu = view->makeContextMenu(row);
    // On failure this leaves the helper only; the calling test goes on.
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            // Runs the action before returning, so a menu item that asks a question blocks here
            // until it is answered.
            action->trigger();
            return;
        }
    }
    FAIL() << "no menu item " << text.toStdString();
}

QStringList GitViewFixture::menuItems(int row)
{
    // Separators become "-" so that an expected list also fixes where they stand. The row must
    // have a menu, which a group header has not.
    QStringList texts;
    std::unique_ptr<QMenu> menu = view->makeContextMenu(row);
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

QImage renderList(GitPanelView* view)
{
    QWidget* viewport = view->list()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32);
    // Pixels that nothing paints keep the background colour, so inkIn sees them as distance 0.
    image.fill(WorkspacePanelPaint::background(view));
    viewport->render(&image);
    return image;
}

QColor inkIn(const QImage& image, const QRect& area, const QColor& background)
{
    // Smoothed glyph edges blend into the background, so the farthest pixel is the nearest to the
    // true text colour. With a white background, (250, 140, 0) scores 5 + 115 + 255 = 375. An area
    // with no ink gives the background back.
    QColor strongest = background;
    int best = 0;
    // QRect's bottom() and right() are the last pixels inside it, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                + std::abs(pixel.blue() - background.blue());
            if (distance > best) {
                best = distance;
                strongest = pixel;
            }
        }
    }
    return strongest;
}

} // namespace kestrova::git_panel_view_tests
