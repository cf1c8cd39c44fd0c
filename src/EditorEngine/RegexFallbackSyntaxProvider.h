#pragma once

#include "EditorDomain/LineInfo.h"
#include "EditorEngine/RegexSyntaxRegistry.h"
#include "EditorEngine/SyntaxTokenProvider.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace kestrova {

struct CompiledRegexSyntaxRule;

// Colours each line alone with the rules of the language's grammar: every match of every rule gives
// a token over the rule's capture group (the last group when the pattern has fewer), empty ones none.
// A line's tokens are sorted stably by start, then end; overlapping tokens of different rules are all
// kept, rule order deciding among equal ranges. Empty lines and lines longer than
// maxHighlightedLineUTF16Length are not coloured. Columns are 1-based UTF-16 units, ends exclusive.
// Compiled rules come from the process-wide RegexSyntaxCompilationCache.
class RegexFallbackSyntaxProvider final : public SyntaxTokenProvider {
public:
    static constexpr qint64 defaultMaxHighlightedLineUTF16Length = 2000;

    // A length below 1 is raised to 1.
    explicit RegexFallbackSyntaxProvider(RegexSyntaxRegistry registry = RegexSyntaxRegistry::standard(),
                                         qint64 maxHighlightedLineUTF16Length = defaultMaxHighlightedLineUTF16Length);

    const RegexSyntaxRegistry& registry() const { return m_registry; }
    qint64 maxHighlightedLineUTF16Length() const { return m_maxHighlightedLineUTF16Length; }

    bool supports(const QString& languageID) const override;
    // The requested lines clamped to the buffer (lines 1...lineCount without a range), in ascending
    // order; nothing when the clamped range is empty.
    QList<EditorSyntaxToken> tokens(const TextBuffer& buffer, const SyntaxTokenRequest& request) const override;
    // The tokens of one line.
    QList<EditorSyntaxToken> lineTokens(const LineInfo& line, const QString& languageID) const;

private:
    // Appends the line's sorted tokens; compiles the grammar's rules into `rules` on first need.
    void appendLineTokens(QStringView text, qint64 lineNumber, const QString& languageID,
                          const RegexSyntaxGrammar& grammar, QList<CompiledRegexSyntaxRule>& rules, bool& compiled,
                          QList<EditorSyntaxToken>& out) const;

    RegexSyntaxRegistry m_registry;
    qint64 m_maxHighlightedLineUTF16Length;
};

} // namespace kestrova
