#pragma once

#include "EditorEngine/RegexSyntaxRule.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <mutex>

namespace kestrova {

// Used by RegexFallbackSyntaxProvider only.

// One rule ready to match. `regex` has the pattern's ICU meanings on any text; `asciiRegex` is the
// pattern as written, which means the same on lines of printable ASCII and runs faster there (see
// RegexSyntaxPattern.h). Both are compiled before they are shared and only matched afterwards.
struct CompiledRegexSyntaxRule {
    QRegularExpression regex;
    QRegularExpression asciiRegex;
    EditorSyntaxTokenKind kind = EditorSyntaxTokenKind::plain;
    int captureGroup = 0;
    int captureCount = 0;
    // Some of these must occur in a line for the rule to match there; empty when nothing is known.
    QString requiredCharacters;
};

struct RegexSyntaxCompilationKey {
    QString languageID;
    QString signature;

    bool operator==(const RegexSyntaxCompilationKey&) const = default;
};

inline size_t qHash(const RegexSyntaxCompilationKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.languageID, key.signature);
}

// The compiled rules of every (language, rule list) ever asked for, for the whole process; entries are
// never evicted. One lock guards the dictionary; compiling happens outside it, so two threads may
// compile the same key at once and the later store wins (the two lists are equivalent).
class RegexSyntaxCompilationCache {
public:
    static RegexSyntaxCompilationCache& shared();

    // The rules compiled in order; a rule whose pattern does not compile is left out, silently.
    QList<CompiledRegexSyntaxRule> compiledRules(const QString& languageID, const QList<RegexSyntaxRule>& rules);

    // The rule list's text form: per rule its pattern, kind name, options and capture group joined by
    // U+001F; the rules joined by U+001E.
    static QString signature(const QList<RegexSyntaxRule>& rules);

    qsizetype entryCount() const;

private:
    static QList<CompiledRegexSyntaxRule> compile(const QList<RegexSyntaxRule>& rules);

    QHash<RegexSyntaxCompilationKey, QList<CompiledRegexSyntaxRule>> m_compiledRules;
    mutable std::mutex m_lock;
};

} // namespace kestrova
