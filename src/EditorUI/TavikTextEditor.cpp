#include "EditorUI/TavikTextEditor.h"

#include "EditorUI/BasicEditorContent.h"
#include "Shell/ShellColorScheme.h"

#include <QApplication>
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
    QObject::disconnect(m_keysWatch);
    // Taken down with the keys (another tab took its place): the user left where they asked.
    if (m_coordinator && holds(QApplication::focusWidget())) {
        m_coordinator->keysLeftEditor();
    }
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
    // The keys going from this editor to another place of the application tell the coordinator, so
    // that an answer asked for here moves no view once the user is elsewhere. A popup (a menu) and
    // the window losing the keyboard to another program are no move.
    m_keysWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!m_coordinator || now == nullptr || !holds(old) || holds(now)) {
            return;
        }
        if (now->window()->windowType() == Qt::Popup) {
            return;
        }
        m_coordinator->keysLeftEditor();
    });
}

bool TavikTextEditor::holds(const QWidget* widget) const
{
    return widget != nullptr && (widget == this || isAncestorOf(widget));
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
