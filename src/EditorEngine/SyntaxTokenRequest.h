#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace kestrova {

// A closed range of 1-based line numbers. The constructor orders its bounds.
struct SyntaxTokenLineRange {
    qint64 lowerBound = 1;
    qint64 upperBound = 1;

    SyntaxTokenLineRange() = default;
    SyntaxTokenLineRange(qint64 lowerBound, qint64 upperBound)
        : lowerBound(qMin(lowerBound, upperBound))
        , upperBound(qMax(lowerBound, upperBound))
    {
    }

    bool operator==(const SyntaxTokenLineRange&) const = default;
};

// Which lines to colour and in which language (a language server's identifier, matched exactly).
// Without a line range every line of the buffer is coloured.
struct SyntaxTokenRequest {
    QString languageID;
    std::optional<SyntaxTokenLineRange> lineRange;

    SyntaxTokenRequest() = default;
    explicit SyntaxTokenRequest(QString languageID, std::optional<SyntaxTokenLineRange> lineRange = std::nullopt)
        : languageID(std::move(languageID))
        , lineRange(lineRange)
    {
    }

    bool operator==(const SyntaxTokenRequest&) const = default;
};

} // namespace kestrova
