#pragma once

#include "EditorDomain/EditorTextRange.h"

#include <QString>

namespace kestrova {

// One edit as the editor made it: `inserted` took the place of the units `replaced` of `before`, the
// text the edit was made on (shared with it, not copied). Whoever follows the text along applies it
// only when its own text is that very string, so an edit it missed can never be taken for this one.
struct EditorTextReplacement {
    QString before;
    EditorTextRange replaced;
    QString inserted;
};

} // namespace kestrova
