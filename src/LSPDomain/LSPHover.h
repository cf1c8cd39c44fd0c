#pragma once

#include "LSPDomain/LSPPosition.h"

#include <QString>

#include <optional>

namespace kestrova {

// Hover text (markdown code fences stay part of it) and the span it applies to.
struct LSPHover {
    QString contents;
    std::optional<LSPRange> range;

    bool operator==(const LSPHover&) const = default;
};

} // namespace kestrova
