/*
 * Compiles lists of highlighting rules into matchers and keeps the results for the life of the
 * process. compiledRules builds a key from the language and the signature of the rules, looks it
 * up, and on a miss lets compile produce the list before storing it. Callers share one instance
 * and receive implicitly shared lists, so a hit costs a signature and a lookup, not a compilation.
 */
#include "EditorEngine/RegexSyntaxCompilationCache.h"

#include "EditorEngine/RegexSyntaxPattern.h"

#include <optional>

namespace kestrova {

namespace {

std::optional<QRegularExpression> compiled(const QString& pattern, QRegularExpression::PatternOptions options)
{
    // An invalid pattern is reported as no value, which lets compile tell a dropped rule from one
    // that merely matches nothing.
    QRegularExpression regex(pattern, options);
    if (!regex.isValid()) {
        return std::nullopt;
    }
    // Compiles now (with the JIT where there is one), before the expression is shared between threads.
    regex.optimize();
    return regex;
}

} // namespace

RegexSyntaxCompilationCache& RegexSyntaxCompilationCache::shared()
{
    // Built on the first call; C++ guarantees that threads arriving together still get a single
    // instance.
    static RegexSyntaxCompilationCache cache;
    return cache;
}

QString RegexSyntaxCompilationCache::signature(const QList<RegexSyntaxRule>& rules)
{
    // Covers each rule field that compile reads, so a changed pattern, option or group leads to a
    // new entry instead of an outdated one. The control characters keep neighbouring fields from
    // running together: options 1 with group 12 differs from options 11 with group 2.
    QString text;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const RegexSyntaxRule& rule = rules[i];
        if (i > 0) {
            text += QChar(0x1E);
        }
        text += rule.pattern + QChar(0x1F) + rawValue(rule.kind) + QChar(0x1F) + QString::number(rule.options)
            + QChar(0x1F) + QString::number(rule.captureGroup);
    }
    return text;
}

QList<CompiledRegexSyntaxRule> RegexSyntaxCompilationCache::compiledRules(const QString& languageID,
                                                                          const QList<RegexSyntaxRule>& rules)
{
    RegexSyntaxCompilationKey key {languageID, signature(rules)};
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        const auto found = m_compiledRules.constFind(key);
        if (found != m_compiledRules.cend()) {
            // The copy is made before the lock is released, so a store by another thread cannot
            // disturb it.
            return *found;
        }
    }
    QList<CompiledRegexSyntaxRule> result = compile(rules);
    const std::lock_guard<std::mutex> locked(m_lock);
    m_compiledRules.insert(std::move(key), result);
    return result;
}

qsizetype RegexSyntaxCompilationCache::entryCount() const
{
    const std::lock_guard<std::mutex> locked(m_lock);
    return m_compiledRules.size();
}

QList<CompiledRegexSyntaxRule> RegexSyntaxCompilationCache::compile(const QList<RegexSyntaxRule>& rules)
{
    QList<CompiledRegexSyntaxRule> result;
    result.reserve(rules.size());
    // Dropped rules shift the positions of later ones, so an index here does not match the input
    // list; each result therefore carries its own kind and group.
    for (const RegexSyntaxRule& rule : rules) {
        QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
        if ((rule.options & RegexSyntaxRule::caseInsensitive) != 0) {
            options |= QRegularExpression::CaseInsensitiveOption;
        }
        // The ICU form decides whether the rule exists; the pattern as written is only a faster way
        // to run it on plain ASCII lines.
        const std::optional<QRegularExpression> regex = compiled(
            editor::icuCompatiblePattern(rule.pattern), options | QRegularExpression::UseUnicodePropertiesOption);
        if (!regex) {
            continue;
        }
        const std::optional<QRegularExpression> asciiRegex = compiled(
            editor::icuCompatiblePattern(rule.pattern, editor::RegexSyntaxPatternForm::plainAsciiText), options);
        CompiledRegexSyntaxRule compiledRule;
        compiledRule.regex = *regex;
        // The ASCII form is used only when it numbers the same count of groups, since one
        // captureGroup and one captureCount serve both expressions. Otherwise the general form
        // runs on ASCII lines too.
        compiledRule.asciiRegex
            = asciiRegex && asciiRegex->captureCount() == regex->captureCount() ? *asciiRegex : *regex;
        compiledRule.kind = rule.kind;
        compiledRule.captureGroup = rule.captureGroup;
        compiledRule.captureCount = regex->captureCount();
        // Taken from the pattern as written: in the translated one a leading \b has become a
        // group, from which no first character could be read.
        compiledRule.requiredCharacters
            = editor::requiredCharacters(rule.pattern, (rule.options & RegexSyntaxRule::caseInsensitive) != 0);
        result.append(compiledRule);
    }
    return result;
}

} // namespace kestrova
