/*
 * Turns lines of text into coloured tokens by running a grammar's compiled rules over each line
 * and, for languages with a standard lexicon, a line scanner for strings and comments. Both tokens
 * and lineTokens look up the grammar and hand over to appendLineTokens, which fetches the rules,
 * picks the regex form that suits the line, collects tokens and sorts them. The rule list and its
 * flag belong to the calling method, so one request over many lines asks the shared cache at most
 * once. No state changes between calls.
 */
#include "EditorEngine/RegexFallbackSyntaxProvider.h"

#include "EditorEngine/RegexSyntaxCompilationCache.h"
#include "EditorEngine/RegexSyntaxPattern.h"
#include "EditorEngine/SyntaxLineScanner.h"
#include "EditorEngine/TextBuffer.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace kestrova {

namespace {

// Every match of `regex` in `subject`, from its start, as ICU enumerates them: the next search begins
// where a match ended, or one character later after an empty match.
template<typename Visit> void forEachMatch(const QRegularExpression& regex, QStringView subject, Visit&& visit)
{
    // Matching goes by an offset into the whole subject rather than on a shortened view, so
    // lookbehinds and word boundaries still see the text before it. An offset equal to the size is
    // allowed, since a pattern may match empty at the very end.
    const qsizetype size = subject.size();
    qsizetype from = 0;
    while (from <= size) {
        const QRegularExpressionMatch match = regex.match(subject, from);
        if (!match.hasMatch()) {
            return;
        }
        visit(match);
        const qsizetype start = match.capturedStart(0);
        const qsizetype end = match.capturedEnd(0);
        if (end > start) {
            from = end;
        } else if (end >= size) {
            return;
        } else {
            // Steps over a whole surrogate pair, so that the next search does not begin in the
            // middle of a character.
            const bool pair = subject[end].isHighSurrogate() && end + 1 < size && subject[end + 1].isLowSurrogate();
            from = end + (pair ? 2 : 1);
        }
    }
}

bool containsAny(QStringView text, QStringView characters)
{
    // An empty character set gives false, so the caller must test for "nothing known" before using
    // this to skip a rule.
    for (const QChar c : characters) {
        if (text.contains(c)) {
            return true;
        }
    }
    return false;
}

} // namespace

RegexFallbackSyntaxProvider::RegexFallbackSyntaxProvider(RegexSyntaxRegistry registry,
                                                         qint64 maxHighlightedLineUTF16Length)
    : m_registry(std::move(registry))
    , m_maxHighlightedLineUTF16Length(qMax<qint64>(maxHighlightedLineUTF16Length, 1))
{
}

bool RegexFallbackSyntaxProvider::supports(const QString& languageID) const
{
    return m_registry.findGrammar(languageID) != nullptr;
}

QList<EditorSyntaxToken> RegexFallbackSyntaxProvider::tokens(const TextBuffer& buffer,
                                                             const SyntaxTokenRequest& request) const
{
    const RegexSyntaxGrammar* grammar = m_registry.findGrammar(request.languageID);
    if (grammar == nullptr) {
        return {};
    }
    // A range of 3 to 100 in a buffer of ten lines becomes 3 to 10; a range of 12 to 20 becomes 12
    // to 10 and yields nothing.
    const qint64 first = qMax<qint64>(request.lineRange ? request.lineRange->lowerBound : 1, 1);
    const qint64 last
        = qMin(request.lineRange ? request.lineRange->upperBound : buffer.lineCount(), buffer.lineCount());
    if (last < first) {
        return {};
    }
    QList<CompiledRegexSyntaxRule> rules;
    // Kept apart from the list because a grammar whose patterns all fail to compile gives an empty
    // list, which must not be asked for again on each line.
    bool compiled = false;
    QList<EditorSyntaxToken> result;
    QString scratch;
    for (qint64 line = first; line <= last; ++line) {
        const qint64 length = buffer.lineContentLength(line);
        if (length > m_maxHighlightedLineUTF16Length) {
            continue; // not coloured: its text is not even read (a minified file's one line)
        }
        // The view is needed only during this pass: the tokens take their own copy of the text
        // through toString, so the next line may reuse the scratch string.
        const QStringView text = buffer.view(buffer.lineStartOffset(line), length, scratch);
        appendLineTokens(text, line, request.languageID, *grammar, rules, compiled, result);
    }
    return result;
}

QList<EditorSyntaxToken> RegexFallbackSyntaxProvider::lineTokens(const LineInfo& line, const QString& languageID) const
{
    const RegexSyntaxGrammar* grammar = m_registry.findGrammar(languageID);
    if (grammar == nullptr) {
        return {};
    }
    QList<CompiledRegexSyntaxRule> rules;
    bool compiled = false;
    QList<EditorSyntaxToken> result;
    appendLineTokens(line.text, line.number, languageID, *grammar, rules, compiled, result);
    return result;
}

void RegexFallbackSyntaxProvider::appendLineTokens(QStringView text, qint64 lineNumber, const QString& languageID,
                                                   const RegexSyntaxGrammar& grammar,
                                                   QList<CompiledRegexSyntaxRule>& rules, bool& compiled,
                                                   QList<EditorSyntaxToken>& out) const
{
    // Repeats the length test of tokens because lineTokens comes here directly. Returning before
    // the rules are fetched means that a request of blank lines compiles nothing.
    if (text.isEmpty() || text.size() > m_maxHighlightedLineUTF16Length) {
        return;
    }
    if (!compiled) {
        rules = RegexSyntaxCompilationCache::shared().compiledRules(languageID, grammar.rules);
        compiled = true;
    }
    const qint64 line = qMax<qint64>(lineNumber, 1);
    const bool plain = editor::isPlainAsciiText(text);
    // Qt's engine matches nothing in text with an unpaired surrogate; match a stand-in of the same
    // length instead and take the tokens' text from the line itself.
    QString repaired;
    // The repaired string is declared outside the branch because the view may point into it until
    // the scan below is done.
    QStringView subject = text;
    if (!plain && editor::hasUnpairedSurrogate(text)) {
        repaired = editor::withPairedSurrogates(text);
        subject = repaired;
    }
    // The list may already hold tokens of earlier lines; this marks where the current line's
    // begin, so that the sort leaves the others alone.
    const qsizetype begin = out.size();
    // Rules equal to the standard ones are compared by their shared data first: cheap per line.
    const SyntaxLineLexicon* lexicon = standardSyntaxLineLexicon(languageID, grammar);
    const bool scanned = lexicon != nullptr;
    // The const view keeps the loop from detaching the list, whose data is shared with the cache.
    for (const CompiledRegexSyntaxRule& rule : std::as_const(rules)) {
        // The scanner below supplies these two kinds; running their rules as well would give such
        // regions a second time.
        if (scanned && (rule.kind == EditorSyntaxTokenKind::string || rule.kind == EditorSyntaxTokenKind::comment)) {
            continue;
        }
        // A cheap character search that spares the regex run when none of the possible first
        // characters occurs in the line.
        if (!rule.requiredCharacters.isEmpty() && !containsAny(text, rule.requiredCharacters)) {
            continue;
        }
        // A rule that asks for group 2 of a pattern with one group gets group 1; a negative number
        // gives group 0, the whole match.
        const int group = qBound(0, rule.captureGroup, rule.captureCount);
        forEachMatch(plain ? rule.asciiRegex : rule.regex, subject, [&](const QRegularExpressionMatch& match) {
            const qsizetype start = match.capturedStart(group);
            const qsizetype end = match.capturedEnd(group);
            // A group that took no part in the match reports -1, and an empty group has nothing to
            // colour.
            if (start < 0 || end <= start) {
                return;
            }
            // Offsets 4 to 7 become columns 5 to 8. They fit the original line too, because the
            // repaired text has the same length.
            out.append(EditorSyntaxToken(EditorRange(line, start + 1, line, end + 1), rule.kind,
                                         text.sliced(start, end - start).toString()));
        });
    }
    if (scanned) {
        for (const SyntaxLineRegion& region : scanSyntaxLine(subject, *lexicon)) {
            out.append(EditorSyntaxToken(EditorRange(line, region.start + 1, line, region.end + 1), region.kind,
                                         text.sliced(region.start, region.end - region.start).toString()));
        }
    }
    // Stability matters for equal ranges: they keep the order of appending, so rule tokens come in
    // rule order and ahead of the scanner's.
    std::stable_sort(out.begin() + begin, out.end(), [](const EditorSyntaxToken& a, const EditorSyntaxToken& b) {
        if (a.range.start != b.range.start) {
            return a.range.start < b.range.start;
        }
        return a.range.end < b.range.end;
    });
}

} // namespace kestrova
