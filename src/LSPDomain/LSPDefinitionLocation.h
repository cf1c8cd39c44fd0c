#pragma once

#include "LSPDomain/LSPPosition.h"

#include <QUrl>

namespace kestrova {

// A span in some document: a definition, a reference or where a symbol is declared.
struct LSPDefinitionLocation {
    QUrl uri;
    LSPRange range;

    bool operator==(const LSPDefinitionLocation&) const = default;
};

} // namespace kestrova
