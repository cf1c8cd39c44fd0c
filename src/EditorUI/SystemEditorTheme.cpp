/*
 * Picks the dark or light theme at the moment of reading: a set appearance decides, and without
 * one the desktop's current scheme does.
 */
#include "EditorUI/SystemEditorTheme.h"

#include "EditorUI/EditorSystemColorScheme.h"

namespace kestrova {

bool SystemEditorTheme::isDark() const
{
    if (m_appearance.has_value()) {
        return *m_appearance == ShellColorScheme::dark;
    }
    return EditorSystemColorScheme::current() == ShellColorScheme::dark;
}

const EditorTheme& SystemEditorTheme::current() const
{
    if (isDark()) {
        return m_darkTheme;
    }
    return m_lightTheme;
}

} // namespace kestrova
