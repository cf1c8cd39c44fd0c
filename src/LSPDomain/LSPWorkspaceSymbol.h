#pragma once

#include "LSPDomain/LSPDefinitionLocation.h"
#include "LSPDomain/LSPSymbolKind.h"

#include <QString>

#include <optional>

namespace kestrova {

// A named symbol of a workspace-symbol or document-symbol answer.
struct LSPWorkspaceSymbol {
    QString name;
    LSPSymbolKind kind = LSPSymbolKind::file;
    LSPDefinitionLocation location;
    std::optional<QString> containerName;

    bool operator==(const LSPWorkspaceSymbol&) const = default;
};

} // namespace kestrova
