/*
 * Presents two complete themes as one. The colour getters go through `current()`, which asks
 * `isDark()` and hands back one of the two members, so no decision is stored and nothing needs
 * refreshing. Two reads may therefore come from different themes if the scheme changes between
 * them. Nothing here announces a change; whoever draws with the colours has to read them again.
 */
#pragma once

#include "EditorUI/ClassicEditorTheme.h"
#include "Shell/ShellTheme.h"

#include <optional>

namespace kestrova {

// The classic dark or light colours by an appearance: its own when set, else the desktop's
// (EditorSystemColorScheme). Decided again at every read, so replacing a field or a change of the
// desktop's scheme shows at the next read. Main thread.
class SystemEditorTheme : public EditorTheme {
public:
    // Leaves the appearance empty, so the desktop's scheme decides.
    SystemEditorTheme() = default;
    explicit SystemEditorTheme(std::optional<ShellColorScheme> appearance) : m_appearance(appearance) { }

    const DarkEditorTheme& darkTheme() const { return m_darkTheme; }
    // Replaces the theme in place, so references from `darkTheme()` then show the new one's
    // colours.
    void setDarkTheme(DarkEditorTheme theme) { m_darkTheme = std::move(theme); }
    const LightEditorTheme& lightTheme() const { return m_lightTheme; }
    void setLightTheme(LightEditorTheme theme) { m_lightTheme = std::move(theme); }
    std::optional<ShellColorScheme> appearance() const { return m_appearance; }
    // An empty value hands the choice back to the desktop.
    void setAppearance(std::optional<ShellColorScheme> appearance) { m_appearance = appearance; }

    bool isDark() const;

    // This and the getters below must forward to the role of the same name; a role added to the
    // base theme needs its line here too.
    QColor editorBackground() const override { return current().editorBackground(); }
    QColor gutterBackground() const override { return current().gutterBackground(); }
    QColor currentLineHighlight() const override { return current().currentLineHighlight(); }
    QColor textForeground() const override { return current().textForeground(); }
    QColor lineNumberColor() const override { return current().lineNumberColor(); }
    QColor commentColor() const override { return current().commentColor(); }
    QColor keywordColor() const override { return current().keywordColor(); }
    QColor stringColor() const override { return current().stringColor(); }
    QColor numberColor() const override { return current().numberColor(); }
    QColor functionColor() const override { return current().functionColor(); }
    QColor typeColor() const override { return current().typeColor(); }
    QColor insertionPointColor() const override { return current().insertionPointColor(); }
    QColor selectionColor() const override { return current().selectionColor(); }
    QColor breakpointColor() const override { return current().breakpointColor(); }
    QColor diagnosticErrorColor() const override { return current().diagnosticErrorColor(); }
    QColor diagnosticWarningColor() const override { return current().diagnosticWarningColor(); }
    QColor foldingIndicatorColor() const override { return current().foldingIndicatorColor(); }

private:
    // Refers to a member of this object, so the result must not be kept beyond it.
    const EditorTheme& current() const;

    DarkEditorTheme m_darkTheme;
    LightEditorTheme m_lightTheme;
    std::optional<ShellColorScheme> m_appearance;
};

} // namespace kestrova
