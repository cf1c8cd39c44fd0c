#pragma once

#include "Kestrova/KestrovaCommandActions.h"
#include "Kestrova/KestrovaEditorSurfacePlaceholder.h"
#include "Kestrova/KestrovaKeyHold.h"
#include "Kestrova/KestrovaTerminalPaneView.h"
#include "Kestrova/KestrovaTerminalSurface.h"
#include "Shell/ShellSplitView.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace kestrova {

class EditorCoordinator;
class KestrovaFocusCoordinator;
class KestrovaNoticeView;
class KestrovaStore;

// The centre of the window: the active area's terminal panes, and beside them, while the area's
// editor area is visible, the editor panel in a resizable split (terminals at least 360 wide, the
// editor at least 280, half and half at first). Pane clicks and directory reports, and clicks on
// the editor panel, go out as commands on the window's bus. The store's notices show at its foot.
// Keys the store announces as an opening editor's are held until that editor has the keyboard and
// its text, and keys typed as the window first shows until its focused surface has the keyboard
// (`keyHold`).
class KestrovaMainContent : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumTerminalWidth = 360;
    static constexpr double minimumEditorWidth = 280;

    KestrovaMainContent(KestrovaStore& store, KestrovaFocusCoordinator& focusCoordinator,
                        std::shared_ptr<KestrovaCommandBus> commandBus,
                        KestrovaTerminalPaneHosting hosting, QWidget* parent = nullptr);

    bool isEditorVisible() const { return m_editorVisible; }
    KestrovaTerminalSurface* terminalSurface() const { return m_terminalSurface; }
    KestrovaEditorSurfacePlaceholder* editorSurface() const { return m_editorSurface; }
    ShellSplitView* splitView() const { return m_split; }
    // The store's brief notices, at the foot of the centre while shown.
    QWidget* noticeView() const;
    const KestrovaKeyHold& keyHold() const { return *m_keyHold; }
    // The widget with the keyboard when it belongs to the editor of the file, that editor's text is
    // in and its view takes typing (or the document is not editable): who takes keys held for it.
    // While the keyboard is elsewhere, and no window key was pressed since the hold began, asks the
    // file's editor to take it.
    QWidget* editorReadyForKeys(const QUrl& url) const;
    // The widget with the window's keyboard when it lies in the surface the focus model names as
    // focused: who takes the keys typed as the window first shows.
    QWidget* focusedSurfaceWithKeys() const;
    // How long keys typed as the window first shows wait for that surface at most.
    static constexpr int kFirstKeysLimitMilliseconds = 30000;
    // Keys typed in this window from now until `other` (a window just asked to show, the settings)
    // is the active window are held, and then go to it: what is typed after asking for it is its.
    void holdKeysForWindow(QWidget* other);
    static constexpr int kOtherWindowLimitMilliseconds = 5000;
    // How long keys typed after the keys were sent to a pane (a new one, or one switched to) wait for
    // its terminal at most.
    static constexpr int kPaneKeysLimitMilliseconds = 10000;
    // How long keys typed after a choice in the palette that waits for its entries are held at most.
    static constexpr int kPaletteChoiceLimitMilliseconds = 10000;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the hold on now waits for: the surface the focus model names (as the window first shows,
    // and once the keys were sent to a pane), the entry chosen in the palette before its entries
    // came, the editor of a file being opened, or another window.
    enum class HoldingFor { focusedSurface, paletteChoice, openingEditor, otherWindow };

    // The focus model asked for a pane: what is typed from now on is held until that pane's terminal
    // has the keyboard. A hold for the same surface goes on; an opening editor's hold gives way only
    // once the user has pressed one of the window's keys since it began.
    void holdKeysForRequestedPane();
    // Has the hold look again whenever the document of `url` changes.
    void recheckKeyHoldOnChanges(const QUrl& url);
    void sync();
    void arrange(bool editorVisible);

    KestrovaStore& m_store;
    KestrovaFocusCoordinator& m_focusCoordinator;
    KestrovaCommandActions m_actions;
    KestrovaTerminalPaneHosting m_hosting;
    bool m_editorVisible = false;
    std::optional<TerminalLayoutNode> m_shownRoot;
    QPointer<QWidget> m_arrangement;
    QPointer<KestrovaTerminalSurface> m_terminalSurface;
    QPointer<KestrovaEditorSurfacePlaceholder> m_editorSurface;
    QPointer<ShellSplitView> m_split;
    KestrovaNoticeView* m_notice = nullptr;
    KestrovaKeyHold* m_keyHold = nullptr;
    HoldingFor m_holdingFor = HoldingFor::focusedSurface;
    // The document whose changes make the hold look again at once (the last one it waited for).
    QPointer<EditorCoordinator> m_keyHoldWatched;
    QMetaObject::Connection m_keyHoldWatch;
};

} // namespace kestrova
