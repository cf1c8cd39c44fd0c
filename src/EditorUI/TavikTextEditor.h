#pragma once

#include "EditorUI/EditorCoordinator.h"
#include "Shell/ShellTheme.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace kestrova {

class BasicEditorContent;

// The editor as the rest of the application shows it: the content view of one coordinator, whose
// theme it keeps in step with the colour scheme the widget is drawn in. The scheme is handed to the
// coordinator when the widget is first shown and again whenever it changes while shown; the
// coordinator follows it only in the "system" theme mode. Main thread only.
class TavikTextEditor final : public QWidget {
    Q_OBJECT
public:
    // Shows an existing coordinator, which must outlive the widget (the workbench owns it).
    explicit TavikTextEditor(EditorCoordinator* coordinator, QWidget* parent = nullptr);
    // Makes its own coordinator from the five values, kept as long as the widget.
    TavikTextEditor(QString text, EditorDocumentDescriptor document, EditorThemeMode themeMode, bool isEditable,
                    EditorCoordinator::HostCommandHandler hostCommandHandler, QWidget* parent = nullptr);
    ~TavikTextEditor() override;

    EditorCoordinator* coordinator() const { return m_coordinator; }
    BasicEditorContent* content() const { return m_content; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void applyColorSchemeIfChanged();
    bool holds(const QWidget* widget) const;

    std::unique_ptr<EditorCoordinator> m_ownedCoordinator;
    QPointer<EditorCoordinator> m_coordinator;
    BasicEditorContent* m_content = nullptr;
    // The scheme last handed to the coordinator; none before the first appearance.
    std::optional<ShellColorScheme> m_appliedScheme;
    QMetaObject::Connection m_keysWatch;
};

} // namespace kestrova
