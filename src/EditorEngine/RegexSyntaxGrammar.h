#pragma once

#include "EditorEngine/RegexSyntaxRule.h"

#include <QList>
#include <QStringList>

#include <utility>

namespace kestrova {

// The rules that colour one language, applied in list order, and the language identifiers (the
// language servers' identifiers, matched case-sensitively) it serves.
struct RegexSyntaxGrammar {
    QStringList languageIDs;
    QList<RegexSyntaxRule> rules;

    RegexSyntaxGrammar() = default;
    RegexSyntaxGrammar(QStringList languageIDs, QList<RegexSyntaxRule> rules)
        : languageIDs(std::move(languageIDs))
        , rules(std::move(rules))
    {
    }

    bool operator==(const RegexSyntaxGrammar&) const = default;
};

} // namespace kestrova
