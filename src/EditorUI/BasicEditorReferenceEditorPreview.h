#pragma once

#include "EditorUI/BasicEditorReferenceEditorPreviewState.h"
#include "EditorUI/EditorThemePalette.h"

#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorEngine/EditorReferencesState.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kestrova {

class BasicEditorEmbeddedCodeSurface;
class EditorCoordinator;

// The references panel's view of the selected reference in context: an embedded editor over the
// owning coordinator for a reference in its own document, over a coordinator of the preview's own
// for another document (see BasicEditorReferenceEditorPreviewState), or a placeholder asking for a
// reference. The reference's range is requested once each time another reference is chosen, and
// when the preview appears. Main thread only.
class BasicEditorReferenceEditorPreview final : public QWidget {
    Q_OBJECT
public:
    explicit BasicEditorReferenceEditorPreview(QWidget* parent = nullptr);
    ~BasicEditorReferenceEditorPreview() override;

    // The values of a new render of the panel.
    void setValues(EditorCoordinator* owning, std::optional<EditorReferenceLocation> location,
                   std::optional<EditorReferencePreview> preview, const EditorThemePalette& theme);

    const BasicEditorReferenceEditorPreviewState& state() const { return m_state; }
    // The coordinator the embedded editor shows; none while the placeholder shows.
    EditorCoordinator* shownCoordinator() const;
    BasicEditorEmbeddedCodeSurface* surface() const { return m_surface; }
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void prepareSelection();
    void renderContent();

    QPointer<EditorCoordinator> m_owning;
    std::optional<EditorReferenceLocation> m_location;
    std::optional<EditorReferencePreview> m_preview;
    EditorThemePalette m_theme;
    BasicEditorReferenceEditorPreviewState m_state;
    BasicEditorEmbeddedCodeSurface* m_surface = nullptr;
};

} // namespace kestrova
