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
    m_placedDiagnostics = EditorDecorationEngine::placing(m_diagnosticDecorations, m_session.buffer());
    ++m_renderRevision;
}

void EditorCoordinator::moveDiagnostics(const TextChange& change)
{
    const TextBuffer& buffer = m_session.buffer();
    EditorDecorationEngine::moving(m_placedDiagnostics, m_session.lastChangeLocation(), change.replacedText.size(),
                                   change.insertedText.size(), buffer);
    m_diagnosticDecorations.clear();
    m_diagnosticDecorations.reserve(m_placedDiagnostics.size());
    for (const EditorPlacedDecoration& placed : std::as_const(m_placedDiagnostics)) {
        m_diagnosticDecorations.append(placed.decoration);
    }
}

void EditorCoordinator::sendNavigationFeedback(const QString& text)
{
    if (m_navigationFeedbackHandler) {
        m_navigationFeedbackHandler(text);
    }
    if (m_navigationMessageTimer == nullptr) {
        m_navigationMessageTimer = new QTimer(this);
        m_navigationMessageTimer->setSingleShot(true);
        connect(m_navigationMessageTimer, &QTimer::timeout, this, &EditorCoordinator::clearNavigationMessage);
    }
    emit willChange();
    m_navigationMessage = text;
    m_navigationMessageTimer->start(kNavigationMessageDuration);
}

void EditorCoordinator::clearNavigationMessage()
{
    if (m_navigationMessageTimer != nullptr) {
        m_navigationMessageTimer->stop();
    }
    if (m_navigationMessage.isEmpty()) {
        return;
    }
    emit willChange();
    m_navigationMessage.clear();
}

} // namespace kestrova
