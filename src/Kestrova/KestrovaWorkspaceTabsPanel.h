#pragma once

#include "Kestrova/KestrovaCommandActions.h"
#include "Kestrova/KestrovaWorkspaceArea.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace kestrova {

class KestrovaWorkspaceTabRow;

// The window's left panel: the workspace areas as vertical tabs, with "New Tab" above them. A click
// on a row selects its area, a click on its title (or a double click on the row) also starts
// renaming it in place: the title field holds the keys (the area's pane does not take them) until
// Return commits the text as typed or Escape drops it, both handing the keys back to the area;
// moving the keyboard focus away commits too. The close button closes the area, asking for a second
// click first when the area has two or more panes; an armed button disarms after a few seconds or at
// any other click, in this window or another. Programs still running in the area's panes are named
// before they end (the store asks on the close command).
//
// The panel changes nothing itself: every intent is a command on the window's bus. It keeps only
// the state of a rename or close confirmation in progress, which a rebuilt panel starts without.
class KestrovaWorkspaceTabsPanel : public QWidget {
    Q_OBJECT

public:
    // How long an armed close button waits for its second click.
    static constexpr int kArmedCloseMilliseconds = 4000;

    KestrovaWorkspaceTabsPanel(QList<KestrovaWorkspaceArea> areas, std::optional<QUuid> activeAreaID, bool isFocused,
                               std::shared_ptr<KestrovaCommandBus> commandBus, QWidget* parent = nullptr);
    ~KestrovaWorkspaceTabsPanel() override;

    // The observed values. A change of the active area (by any cause) disarms a close button.
    void setAreas(const QList<KestrovaWorkspaceArea>& areas);
    void setActiveAreaID(const std::optional<QUuid>& id);
    void setFocused(bool focused) { m_isFocused = focused; }
    bool isFocused() const { return m_isFocused; }

    // View-local state.
    const std::optional<QUuid>& editingAreaID() const { return m_editingAreaID; }
    const QHash<QUuid, QString>& draftTitles() const { return m_draftTitles; }
    const std::optional<QUuid>& confirmingCloseAreaID() const { return m_confirmingCloseAreaID; }
    const std::optional<QUuid>& focusedEditorAreaID() const { return m_focusedEditorAreaID; }

    // The user's actions, as the rows and buttons call them.
    void createArea();
    void selectArea(const QUuid& id);
    void startRename(const QUuid& id);
    void setDraftTitle(const QUuid& id, const QString& text);
    void commitRename(const QUuid& id);
    // Return (`keep`, commits) or Escape (drops the edit) in the title field of `id`; either way the
    // keys go back to the area.
    void finishRename(const QUuid& id, bool keep);
    // The title field of `id` gained the keyboard focus (true) or lost it (false).
    void titleFieldFocusChanged(const QUuid& id, bool focused);
    void closeButtonClicked(const QUuid& id);

    // The widgets, in order, for tests and accessibility.
    QAbstractButton* newTabButton() const { return m_newTabButton; }
    QWidget* rowFor(const QUuid& id) const;
    QWidget* titleLabelFor(const QUuid& id) const;
    QLineEdit* titleFieldFor(const QUuid& id) const;
    QAbstractButton* closeButtonFor(const QUuid& id) const;

protected:
    // While a close button is armed: any other press, anywhere in the application, disarms it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A click outside every row and button is taken and does nothing: the keys stay where they are.
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void send(const KestrovaCommand& command);
    // Arms the close button of `id` (restarting its time), or disarms with none.
    void setConfirmingClose(const std::optional<QUuid>& id);
    void commitRenameOtherThan(const QUuid& id);
    void syncRows();
    const KestrovaWorkspaceArea* area(const QUuid& id) const;

    QList<KestrovaWorkspaceArea> m_areas;
    std::optional<QUuid> m_activeAreaID;
    bool m_isFocused = false;
    KestrovaCommandActions m_actions;

    std::optional<QUuid> m_editingAreaID;
    QHash<QUuid, QString> m_draftTitles;
    std::optional<QUuid> m_confirmingCloseAreaID;
    QTimer m_disarmTimer;
    std::optional<QUuid> m_focusedEditorAreaID;
    bool m_tearingDown = false;

    QWidget* m_background = nullptr;
    QAbstractButton* m_newTabButton = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QHash<QUuid, KestrovaWorkspaceTabRow*> m_rows;
};

} // namespace kestrova
