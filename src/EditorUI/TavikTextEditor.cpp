#include "EditorUI/TavikTextEditor.h"

#include "EditorUI/BasicEditorContent.h"
#include "Shell/ShellColorScheme.h"

#include <QEvent>
#include <QVBoxLayout>

namespace kestrova {

TavikTextEditor::TavikTextEditor(EditorCoordinator* coordinator, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
{
    build();
}

TavikTextEditor::TavikTextEditor(QString text, EditorDocumentDescriptor document, EditorThemeMode themeMode,
                                 bool isEditable, EditorCoordinator::HostCommandHandler hostCommandHandler,
                                 QWidget* parent)
    : QWidget(parent)
    , m_ownedCoordinator(std::make_unique<EditorCoordinator>(std::move(text), std::move(document), themeMode,
                                                             isEditable, std::move(hostCommandHandler)))
    , m_coordinator(m_ownedCoordinator.get())
{
    build();
}

TavikTextEditor::~TavikTextEditor()
{
    // The content observes the coordinator this widget may own: take it down first.
    delete m_content;
    m_content = nullptr;
}

void TavikTextEditor::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_content = new BasicEditorContent(m_coordinator, this);
    layout->addWidget(m_content);
    setFocusProxy(m_content);
}

void TavikTextEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every appearance hands over the scheme the widget is drawn in now.
    const ShellColorScheme scheme = ShellEnvironment::colorScheme(this);
    m_appliedScheme = scheme;
    if (m_coordinator) {
        m_coordinator->applyColorScheme(scheme);
    }
}

bool TavikTextEditor::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == ShellEnvironment::changeEventType() || type == QEvent::ParentChange
        || type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange) {
        applyColorSchemeIfChanged();
    }
    return QWidget::event(event);
}

void TavikTextEditor::applyColorSchemeIfChanged()
{
    // Only changes while shown count: the next appearance hands over the scheme anyway.
    if (!isVisible() || !m_appliedScheme) {
        return;
    }
    const ShellColorScheme scheme = ShellEnvironment::colorScheme(this);
    if (scheme == *m_appliedScheme) {
        return;
    }
    m_appliedScheme = scheme;
    if (m_coordinator) {
        m_coordinator->applyColorScheme(scheme);
    }
}

} // namespace kestrova
