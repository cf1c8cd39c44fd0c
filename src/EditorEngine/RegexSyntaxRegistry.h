#pragma once

#include "EditorEngine/RegexSyntaxGrammar.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova {

// Grammars by language identifier. Several identifiers may share one grammar. Built once from a list
// of grammars and never changed afterwards; a plain value, safe to read from any thread.
class RegexSyntaxRegistry {
public:
    RegexSyntaxRegistry() = default;
    // Every identifier of every grammar, grammar by grammar and identifier by identifier, maps to its
    // grammar. An identifier listed again later keeps the grammar it was first given.
    explicit RegexSyntaxRegistry(const QList<RegexSyntaxGrammar>& grammars);

    // The process-wide registry over defaultGrammars(), built on first use.
    static const RegexSyntaxRegistry& standard();
    // The ten standard grammars (fifteen identifiers), built on first use.
    static const QList<RegexSyntaxGrammar>& defaultGrammars();

    // The seven rules shared by the C-like languages, Python and shell: keywords, type words,
    // capitalised identifiers, numbers, calls (the name before "("), quoted strings and the line
    // comment. The words go into the patterns as they are, unescaped.
    static QList<RegexSyntaxRule> commonRules(const QStringList& keywords, const QStringList& types,
                                              const QString& lineComment);

    const QHash<QString, RegexSyntaxGrammar>& grammars() const { return m_grammars; }
    // The grammar of an identifier, matched exactly (case-sensitively); none when there is none.
    std::optional<RegexSyntaxGrammar> grammar(const QString& languageID) const;
    // The same without a copy; null when there is none. Valid while the registry lives unchanged.
    const RegexSyntaxGrammar* findGrammar(const QString& languageID) const;

    bool operator==(const RegexSyntaxRegistry& other) const { return m_grammars == other.m_grammars; }

private:
    QHash<QString, RegexSyntaxGrammar> m_grammars;
};

} // namespace kestrova
