/*
 * Ties a text view to its document's coordinator. Each render's values are wrapped in a host,
 * which also carries the binding through which the view reads the text, writes edits and steps
 * through the history. The constructor makes the native coordinator and the view from the first
 * host; setValues() passes a fresh host to the same pair.
 */
#include "EditorUI/BasicEditorTextSurface.h"

#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorNativeTextView.h"
#include "EditorUI/EditorCoordinator.h"

#include <QVBoxLayout>

namespace kestrova {

namespace {

BasicEditorNativeTextView makeHost(const BasicEditorTextSurfaceValues& values)
{
    // The closures hold this guarded pointer: once the coordinator is gone, reads give an empty
    // string or null, writes do nothing and history steps give none.
    const QPointer<EditorCoordinator> coordinator = values.coordinator;
    BasicEditorTextBinding binding{
        [coordinator] { return coordinator ? coordinator->text() : QString(); },
        [coordinator](const QString& text, EditorSelection selection) {
            if (coordinator) {
                coordinator->setText(text, selection);
            }
        },
        [coordinator](const TextBuffer& buffer, const EditorTextReplacement& replacement, EditorSelection selection) {
            if (coordinator) {
                coordinator->applyTextChange(buffer, replacement, selection);
            }
        },
        [coordinator] { return coordinator ? coordinator->sharedBuffer() : nullptr; },
        [coordinator](bool redo) -> std::optional<BasicEditorHistoryStep> {
            if (!coordinator) {
                return std::nullopt;
            }
            std::optional<EditorTextReplacement> edit = redo ? coordinator->redo() : coordinator->undo();
            if (!edit) {
                return std::nullopt;
            }
            // The selection is read after undo() or redo() has run, so it is the one the session
            // holds after the step.
            return BasicEditorHistoryStep{std::move(*edit), coordinator->documentSession().selection()};
        }};
    return BasicEditorNativeTextView{BasicEditorTextSurface::kSyntaxContextLines, std::move(binding), values};
}

} // namespace

BasicEditorTextSurface::BasicEditorTextSurface(BasicEditorTextSurfaceValues values, QWidget* parent)
    : QWidget(parent)
    , m_values(std::move(values))
{
    // Built from m_values, since the `values` parameter has already been moved from.
    const BasicEditorNativeTextView host = makeHost(m_values);
    m_coordinator = new BasicEditorNativeTextViewCoordinator(host, this);
    m_textView = m_coordinator->makeView(host, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_textView);
    setFocusProxy(m_textView);
}

BasicEditorTextSurface::~BasicEditorTextSurface()
{
    // Done here because QWidget's destructor, which runs afterwards, deletes the child widgets.
    m_coordinator->dismantleView();
}

void BasicEditorTextSurface::setValues(BasicEditorTextSurfaceValues values)
{
    m_values = std::move(values);
    m_coordinator->updateView(makeHost(m_values));
}

} // namespace kestrova
