#pragma once

#include "LSPDomain/LSPPosition.h"

#include <QString>

namespace kestrova {

// One replacement of a server's edit: the text in `range` becomes `newText` (possibly empty).
struct LSPTextEdit {
    LSPRange range;
    QString newText;

    bool operator==(const LSPTextEdit&) const = default;
};

} // namespace kestrova
