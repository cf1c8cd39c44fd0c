#pragma once

#include "EditorUI/EditorThemeMode.h"

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QTabWidget;

namespace kestrova {

class EditorThemeSettingsPicker;
class EditorThemeSwatch;

// The Editor tab of the settings: one "Editor" section holding the colour scheme picker and, while
// the chosen text names a theme mode, a caption row with that mode's swatch and description. Bound to
// the user setting "kestrova.editor.theme" ("system" when absent): a choice is written there at once,
// and a change written elsewhere (the palette's theme commands) shows here. It never talks to a
// window's store; open windows follow the setting themselves.
class KestrovaEditorSettingsPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int descriptionSpacing = 10;
    static constexpr int captionPixelSize = 11;

    explicit KestrovaEditorSettingsPane(QWidget* parent = nullptr);

    // The bound text, as stored.
    const QString& editorTheme() const { return m_editorTheme; }

    QLabel* sectionTitle() const { return m_sectionTitle; }
    EditorThemeSettingsPicker* picker() const { return m_picker; }
    // The swatch and description row; hidden while the text names no mode.
    QWidget* descriptionRow() const { return m_descriptionRow; }
    EditorThemeSwatch* swatch() const { return m_swatch; }
    QLabel* descriptionLabel() const { return m_description; }
    // Why the settings file was not read or written (see KestrovaUserSettings); hidden while it was.
    QLabel* fileProblemLabel() const { return m_fileProblem; }

protected:
    bool event(QEvent* event) override;

private:
    void showEditorTheme(const QString& text);
    void chooseEditorTheme(const QString& text);
    void showFileProblem(const QString& refusal);
    void applyColors();

    QString m_editorTheme;
    QLabel* m_sectionTitle = nullptr;
    QWidget* m_section = nullptr;
    EditorThemeSettingsPicker* m_picker = nullptr;
    QWidget* m_descriptionRow = nullptr;
    EditorThemeSwatch* m_swatch = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_fileProblem = nullptr;
};

// The settings window: a tab view of a fixed 620 x 420, centred with a margin all round, whose one
// tab, "Editor", holds the editor pane. One per process; Escape closes it.
class KestrovaSettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize tabViewSize{620, 420};
    static constexpr int scenePadding = 20;

    explicit KestrovaSettingsView(QWidget* parent = nullptr);

    QTabWidget* tabView() const { return m_tabs; }
    KestrovaEditorSettingsPane* editorPane() const { return m_editorPane; }

    // Shows the settings window, creating it when none is open, and brings it to the front. Given
    // the view it was asked from, the window takes that view's colour scheme and is centred over
    // that view's window each time it is shown.
    static KestrovaSettingsView* showSettingsWindow(QWidget* from = nullptr);
    // The open settings window, if any.
    static KestrovaSettingsView* settingsWindow();

protected:
    bool event(QEvent* event) override;
    // Escape closes the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColors();

    QTabWidget* m_tabs = nullptr;
    KestrovaEditorSettingsPane* m_editorPane = nullptr;
};

} // namespace kestrova
