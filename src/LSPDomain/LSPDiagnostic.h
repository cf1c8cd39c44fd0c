#pragma once

#include "LSPDomain/LSPPosition.h"

#include <QString>

#include <optional>

namespace kestrova {

// One problem a server reported; `severity` is the protocol's number, unmapped.
struct LSPDiagnostic {
    LSPRange range;
    std::optional<qint64> severity;
    QString message;

    bool operator==(const LSPDiagnostic&) const = default;
};

} // namespace kestrova
