#pragma once

#include "EditorUI/BasicEditorRenderSnapshot.h"
#include "EditorUI/EditorThemePalette.h"

#include "EditorDomain/EditorSelection.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace kestrova {

class BasicEditorCompletionPopup;
class BasicEditorGutterColumn;
class BasicEditorTextSurface;
class EditorCoordinator;

// The embedded surface's scroll bridge behaves exactly as the content view's.
using BasicEditorEmbeddedScrollBridge = BasicEditorScrollBridge;

// A compact editor over any coordinator, for embedding in another view (the references panel's
// preview): the gutter beside the text surface, with the completion popup over the text. No
// references panel and no bottom bar; lines are always laid out for horizontal scrolling. The
// selection to apply comes from the embedder, which hears when it was applied. Edits go through the
// coordinator as in the main editor; whether they are allowed is the coordinator's `isEditable`.
//
// It owns no coordinator: the embedder decides which one it shows and for how long. It renders again
// on the next event-loop turn after the coordinator announces a change. Main thread only.
class BasicEditorEmbeddedCodeSurface final : public QWidget {
    Q_OBJECT
public:
    explicit BasicEditorEmbeddedCodeSurface(QWidget* parent = nullptr);
    ~BasicEditorEmbeddedCodeSurface() override;

    // The values of a new render of the embedder. A change of coordinator keeps the cache, whose key
    // names the document, so nothing of the previous document is shown.
    void setValues(EditorCoordinator* coordinator, const EditorThemePalette& theme,
                   std::optional<EditorSelection> requestedSelection, std::function<void()> onSelectionApplied);

    EditorCoordinator* coordinator() const { return m_coordinator; }

    // Brings the children in line with the coordinator now (normally done on the next turn).
    void render();

    // The snapshot of the current coordinator, from the cache when its key is unchanged; an empty one
    // without a coordinator.
    const BasicEditorRenderSnapshot& renderSnapshot();
    const BasicEditorRenderSnapshotCache& renderCache() const { return m_renderCache; }
    const std::shared_ptr<BasicEditorEmbeddedScrollBridge>& scrollBridge() const { return m_scrollBridge; }
    QPointF completionAnchor() const { return m_completionAnchor; }
    const std::optional<EditorSelection>& completionSelectionToApply() const { return m_completionSelectionToApply; }

    // What the text surface's callbacks do.
    void handleScroll(QPointF origin);
    void requestCompletion(qint64 offset);
    void requestNavigation(qint64 offset, bool references);
    void acceptCompletion(qint64 index);
    void selectionApplied();
    void toggleFold(qint64 line);

    // Whether the keyboard focus is in the surface's text.
    bool holdsKeyboard() const;

    BasicEditorGutterColumn* gutterColumn() const { return m_gutter; }
    // None until the first render with a coordinator.
    BasicEditorTextSurface* textSurface() const { return m_textSurface; }
    BasicEditorCompletionPopup* completionPopup() const { return m_popup; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRender();

    QPointer<EditorCoordinator> m_coordinator;
    QMetaObject::Connection m_coordinatorConnection;
    EditorThemePalette m_theme;
    std::optional<EditorSelection> m_requestedSelection;
    std::function<void()> m_onSelectionApplied;

    BasicEditorRenderSnapshotCache m_renderCache;
    std::shared_ptr<BasicEditorEmbeddedScrollBridge> m_scrollBridge;
    QPointF m_completionAnchor{10, 18};
    std::optional<EditorSelection> m_completionSelectionToApply;

    BasicEditorGutterColumn* m_gutter = nullptr;
    BasicEditorTextSurface* m_textSurface = nullptr;
    BasicEditorCompletionPopup* m_popup = nullptr;
    QTimer* m_renderTimer = nullptr;
};

} // namespace kestrova
