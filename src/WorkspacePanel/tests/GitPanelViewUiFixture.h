#pragma once

#include "WorkspacePanel/GitPanelView.h"

#include "KeyRecorder.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The source-control view's tests share this: a view in a window over a store whose commands are
// recorded, two repositories to show, and readings of the drawn list.

namespace kestrova::git_panel_view_tests {

using Command = WorkspacePanelCommand;
using Kind = GitPanelRow::Kind;

using kestrova::testing::KeyRecorder;

GitChangedResource resource(const char* path, GitChangeStatus status, GitResourceGroup group, qint64 additions = 0,
                            qint64 deletions = 0);
GitRepository repository(const char* folder, std::optional<QString> branch = QStringLiteral("main"));

extern const GitRepositoryID alphaID;
extern const GitRepositoryID betaID;

// Two repositories that both have a changed README.md (so their rows have equal ids).
GitWorkspaceSnapshot twoRepositories();

struct GitViewFixture {
    std::vector<Command> sent;
    std::shared_ptr<WorkspacePanelCommandBus> bus =
        std::make_shared<WorkspacePanelCommandBus>([this](const Command& command) { sent.push_back(command); });
    GitPanelStore store{GitPanelState{}, bus};
    FocusRegistry registry;
    std::unique_ptr<KeyRecorder> window = std::make_unique<KeyRecorder>();
    GitPanelView* view;

    explicit GitViewFixture(bool withRepositories = true);

    // The first row of this kind in the section (and group, for headers and files) with this path.
    int findRow(Kind kind, const std::optional<GitRepositoryID>& section, std::optional<GitResourceGroup> group = {},
                const char* path = nullptr) const;

    QRect rowRect(int row) const;

    // Clicks the middle of a row, away from its check box and diff button.
    void clickRowBody(int row);

    void triggerMenuItem(int row, const QString& text);

    QStringList menuItems(int row);
};

// The pixels of the list as drawn.
QImage renderList(GitPanelView* view);

// The colour of the strongest ink in `area`: the pixel farthest from the background.
QColor inkIn(const QImage& image, const QRect& area, const QColor& background);

} // namespace kestrova::git_panel_view_tests
