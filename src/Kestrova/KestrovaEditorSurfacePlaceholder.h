#pragma once

#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace kestrova {

class ShellGlassSurface;

// The editor panel beside the terminals: the active area's editor workbench, or, while the area has
// none, a short note ("File / Editor") pinned to its top-leading corner. It is invisible (opacity 0)
// while the editor area is hidden. A click anywhere in it, or the keyboard focus entering it,
// reports focus; it changes no state itself.
class KestrovaEditorSurfacePlaceholder : public QWidget {
    Q_OBJECT

public:
    static constexpr int inset = 14;

    KestrovaEditorSurfacePlaceholder(bool isVisible, bool isFocused, std::function<void()> onFocus,
                                     QWidget* parent = nullptr);
    KestrovaEditorSurfacePlaceholder(EditorWorkbenchStore* editorStore, bool isVisible, bool isFocused,
                                     std::function<void()> onFocus, QWidget* parent = nullptr);
    ~KestrovaEditorSurfacePlaceholder() override;

    EditorWorkbenchStore* editorStore() const { return m_editorStore; }
    // Shows that workbench's view (built again only for another store), or the note without one.
    void setEditorStore(EditorWorkbenchStore* editorStore);
    EditorWorkbenchView* workbenchView() const { return m_workbenchView; }
    // Asks the focused group's editor for the keyboard focus.
    void focusActiveEditor();

    bool isEditorVisible() const { return m_isVisible; }
    void setEditorVisible(bool visible);
    bool isFocused() const { return m_isFocused; }
    void setFocused(bool focused) { m_isFocused = focused; }

    QWidget* titleLabel() const { return m_title; }
    QWidget* noteLabel() const { return m_note; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<EditorWorkbenchStore> m_editorStore;
    QPointer<EditorWorkbenchView> m_workbenchView;
    bool m_isVisible;
    bool m_isFocused;
    std::function<void()> m_onFocus;
    ShellGlassSurface* m_background = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_title = nullptr;
    QWidget* m_note = nullptr;
};

} // namespace kestrova
