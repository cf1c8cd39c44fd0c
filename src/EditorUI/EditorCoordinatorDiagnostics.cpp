// The coordinator's diagnostics and its bottom-bar message.
#include "EditorUI/EditorCoordinator.h"

#include <QTimer>

namespace kestrova {

void EditorCoordinator::setDiagnostics(const QList<EditorDecorationEngine::Diagnostic>& diagnostics)
{
    QList<EditorDecoration> decorations = EditorDecorationEngine::diagnosticDecorations(diagnostics);
    if (decorations.isEmpty() && m_diagnosticDecorations.isEmpty()) {
        return;
    }
    emit willChange();
    m_diagnosticDecorations = std::move(decorations);
    ++m_renderRevision;
}

void EditorCoordinator::moveDiagnostics(const TextChange& change, const TextBuffer& oldBuffer)
{
    m_diagnosticDecorations =
        EditorDecorationEngine(m_diagnosticDecorations).adjusting(change, oldBuffer, m_session.buffer());
}

void EditorCoordinator::sendNavigationFeedback(const QString& text)
{
    if (m_navigationFeedbackHandler) {
        m_navigationFeedbackHandler(text);
    }
    if (m_statusMessageTimer == nullptr) {
        m_statusMessageTimer = new QTimer(this);
        m_statusMessageTimer->setSingleShot(true);
        connect(m_statusMessageTimer, &QTimer::timeout, this, &EditorCoordinator::clearStatusMessage);
    }
    emit willChange();
    m_statusMessage = text;
    m_statusMessageTimer->start(kStatusMessageDuration);
}

void EditorCoordinator::clearStatusMessage()
{
    if (m_statusMessageTimer != nullptr) {
        m_statusMessageTimer->stop();
    }
    if (m_statusMessage.isEmpty()) {
        return;
    }
    emit willChange();
    m_statusMessage.clear();
}

} // namespace kestrova
