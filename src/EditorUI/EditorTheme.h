#pragma once

#include "EditorUI/EditorThemePalette.h"

#include <QColor>

namespace kestrova {

// The colours the editor's views draw with. Syntax tokens take their colour from these roles:
// keyword and heading `keywordColor`, string `stringColor`, number `numberColor`, type
// `typeColor`, function, property and link `functionColor`, comment `commentColor`, plain text
// `textForeground`.
class EditorTheme {
public:
    virtual ~EditorTheme() = default;

    virtual QColor editorBackground() const = 0;
    virtual QColor gutterBackground() const = 0;
    virtual QColor currentLineHighlight() const = 0;
    virtual QColor textForeground() const = 0;
    virtual QColor lineNumberColor() const = 0;
    virtual QColor commentColor() const = 0;
    virtual QColor keywordColor() const = 0;
    virtual QColor stringColor() const = 0;
    virtual QColor numberColor() const = 0;
    virtual QColor functionColor() const = 0;
    virtual QColor typeColor() const = 0;
    virtual QColor insertionPointColor() const = 0;
    virtual QColor selectionColor() const = 0;
    virtual QColor breakpointColor() const = 0;
    virtual QColor diagnosticErrorColor() const = 0;
    virtual QColor diagnosticWarningColor() const = 0;
    virtual QColor foldingIndicatorColor() const = 0;

    // All seventeen roles as read now.
    EditorThemePalette colors() const;

protected:
    EditorTheme() = default;
    EditorTheme(const EditorTheme&) = default;
    EditorTheme& operator=(const EditorTheme&) = default;
};

// A theme whose colours are fixed when it is made: the base of the palette and classic themes.
class StoredColorsEditorTheme : public EditorTheme {
public:
    QColor editorBackground() const override { return m_colors.editorBackground; }
    QColor gutterBackground() const override { return m_colors.gutterBackground; }
    QColor currentLineHighlight() const override { return m_colors.currentLineHighlight; }
    QColor textForeground() const override { return m_colors.textForeground; }
    QColor lineNumberColor() const override { return m_colors.lineNumberColor; }
    QColor commentColor() const override { return m_colors.commentColor; }
    QColor keywordColor() const override { return m_colors.keywordColor; }
    QColor stringColor() const override { return m_colors.stringColor; }
    QColor numberColor() const override { return m_colors.numberColor; }
    QColor functionColor() const override { return m_colors.functionColor; }
    QColor typeColor() const override { return m_colors.typeColor; }
    QColor insertionPointColor() const override { return m_colors.insertionPointColor; }
    QColor selectionColor() const override { return m_colors.selectionColor; }
    QColor breakpointColor() const override { return m_colors.breakpointColor; }
    QColor diagnosticErrorColor() const override { return m_colors.diagnosticErrorColor; }
    QColor diagnosticWarningColor() const override { return m_colors.diagnosticWarningColor; }
    QColor foldingIndicatorColor() const override { return m_colors.foldingIndicatorColor; }

protected:
    explicit StoredColorsEditorTheme(EditorThemePalette colors) : m_colors(std::move(colors)) { }

    const EditorThemePalette& storedColors() const { return m_colors; }

private:
    EditorThemePalette m_colors;
};

} // namespace kestrova
