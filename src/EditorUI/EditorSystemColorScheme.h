#pragma once

#include "Shell/ShellTheme.h"

#include <optional>

namespace kestrova {

// The desktop's dark or light setting as the editor reads it: the Shell's colour-scheme monitor,
// which takes the desktop portal's stated preference first (a stated dark preference decides dark)
// and otherwise the lightness of the application palette the windows are drawn with. The same
// reading the window chrome follows, so an editor in "system" mode matches its window. Main thread.
namespace EditorSystemColorScheme {

ShellColorScheme current();

// While alive, `current()` answers with the given scheme instead of reading the desktop; for tests.
// Overrides nest; each restores the one before it.
class Override {
public:
    explicit Override(ShellColorScheme scheme);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

private:
    std::optional<ShellColorScheme> m_previous;
};

} // namespace EditorSystemColorScheme

} // namespace kestrova
