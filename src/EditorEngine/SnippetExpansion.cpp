/*
 * Turns a snippet with tab stops, placeholders, choices and variables into plain text and a list
 * of stops with their offsets in that text. The tokenizer reads the snippet once from left to
 * right, a second step pairs openers with closing braces, and expand() then writes the text while
 * a stack of frames tracks the open placeholders and defaults. The pairing must come before the
 * writing, since it decides whether an opener is a marker or literal text. Malformed markers are
 * not errors: they come out as the characters they were written with.
 */
#include "EditorEngine/SnippetExpansion.h"

#include <limits>
#include <optional>

namespace kestrova {

namespace {

// ASCII only, unlike QChar::isDigit(), because readNumber() gets a digit's value by subtracting
// '0'.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameUnit(QChar c)
{
    return isNameStart(c) || isDigit(c);
}

// The pieces a snippet reads as. Openers of placeholders and of variables with a default are paired
// with the "}" that closes them before anything is built, so one that never closes can turn back
// into its own text without a second reading.
struct Token {
    // Only the two openers and close make use of paired; the other kinds are complete in
    // themselves.
    enum class Kind { text, tabStop, choice, variable, openPlaceholder, openVariable, close };
    Token(Kind kind, QString text = {}, int number = 0, QString name = {})
        : kind(kind)
        , text(std::move(text))
        , number(number)
        , name(std::move(name))
    {
    }

    Kind kind;
    QString text; // the literal, the choice's first option, or what an opener or "}" looked like
    // The tab stop number; 0 for variables, text and closing braces, where it is not read.
    int number;
    QString name;
    // Set by pair(). While false, expand() writes an opener or "}" back as its text.
    bool paired = false;
};

// Good for one run() only, which moves the tokens out. It keeps a view of the snippet, so the
// snippet's characters must outlive it.
class Tokenizer {
public:
    explicit Tokenizer(QStringView snippet) : m_in(snippet) {}

    QList<Token> run()
    {
        // Each branch moves m_at forward by at least one unit, which is what ends the loop.
        while (m_at < m_in.size()) {
            const QChar c = m_in[m_at];
            if (c == u'\\') {
                readEscape();
            } else if (c == u'}') {
                // A "}" gets its own token even with nothing open, as only pair() can tell whether
                // it closes something.
                m_tokens.append(Token{Token::Kind::close, QStringLiteral("}")});
                ++m_at;
            } else if (c == u'$') {
                // A failed readMarker() leaves m_at alone, so only the "$" becomes text and
                // reading resumes right after it. For "${x" that gives "$" and then "{x", merged
                // by appendText() into one token.
                if (!readMarker()) {
                    appendText(QStringLiteral("$"));
                    ++m_at;
                }
            } else {
                qsizetype end = m_at + 1;
                while (end < m_in.size() && m_in[end] != u'\\' && m_in[end] != u'}' && m_in[end] != u'$') {
                    ++end;
                }
                appendText(m_in.sliced(m_at, end - m_at));
                m_at = end;
            }
        }
        return std::move(m_tokens);
    }

private:
    void appendText(QStringView text)
    {
        if (!m_tokens.isEmpty() && m_tokens.last().kind == Token::Kind::text) {
            m_tokens.last().text += text;
        } else {
            m_tokens.append(Token{Token::Kind::text, text.toString()});
        }
    }

    void readEscape()
    {
        // Only "$", "}" and a backslash lose the backslash before them. In "\n" both characters
        // stay as written, and so does a lone backslash at the end.
        if (m_at + 1 < m_in.size()) {
            const QChar next = m_in[m_at + 1];
            if (next == u'$' || next == u'}' || next == u'\\') {
                appendText(m_in.sliced(m_at + 1, 1));
                m_at += 2;
                return;
            }
        }
        appendText(u"\\");
        ++m_at;
    }

    // Moves at past the digits on success and leaves it alone otherwise, which lets readMarker()
    // try a name from the same place.
    std::optional<int> readNumber(qsizetype& at) const
    {
        if (at >= m_in.size() || !isDigit(m_in[at])) {
            return std::nullopt;
        }
        qint64 value = 0;
        while (at < m_in.size() && isDigit(m_in[at])) {
            // Capped at every step, so value * 10 + 9 stays far inside 64 bits. "$99999999999"
            // becomes stop 2147483647 with all its digits consumed.
            value = std::min<qint64>(value * 10 + (m_in[at].unicode() - u'0'), std::numeric_limits<int>::max());
            ++at;
        }
        return int(value);
    }

    std::optional<QString> readName(qsizetype& at) const
    {
        if (at >= m_in.size() || !isNameStart(m_in[at])) {
            return std::nullopt;
        }
        const qsizetype start = at;
        while (at < m_in.size() && isNameUnit(m_in[at])) {
            ++at;
        }
        return m_in.sliced(start, at - start).toString();
    }

    // The position of the first unescaped `stop` from `at`, or -1.
    qsizetype findUnescaped(qsizetype at, QChar stop) const
    {
        while (at < m_in.size()) {
            if (m_in[at] == u'\\') {
                // May step past the end after a final backslash; the loop condition then ends the
                // search with -1.
                at += 2;
                continue;
            }
            if (m_in[at] == stop) {
                return at;
            }
            ++at;
        }
        return -1;
    }

    // The first "}" at or after `from`. Markers are read left to right, so one search answers every
    // later question from a position it passed over.
    qsizetype nextClose(qsizetype from) const
    {
        // The last answer holds for positions from where that search began up to what it found. If
        // a search from 5 found 9, a question from 7 is answered at once and one from 12 searches
        // again. A search that found nothing also answers for every later position, so repeated
        // unclosed markers do not each scan to the end.
        if (m_closeSearch < 0 || from < m_closeSearch || (m_closeFound >= 0 && from > m_closeFound)) {
            m_closeSearch = from;
            m_closeFound = m_in.indexOf(u'}', from);
        }
        return m_closeFound;
    }

    // "/regex/format/options}" from the first "/"; the position after the "}", or -1. A "${...}"
    // inside the format (a conditional insertion) is skipped whole.
    qsizetype skipTransform(qsizetype at) const
    {
        // In "${name/a/b/g}" at is 6, the regex ends at 8, the format at 10 and the options at 12,
        // where the "}" stands, so the result is 13.
        const qsizetype regexEnd = findUnescaped(at + 1, u'/');
        if (regexEnd < 0) {
            return -1;
        }
        qsizetype format = regexEnd + 1;
        while (format < m_in.size() && m_in[format] != u'/') {
            if (m_in[format] == u'\\') {
                format += 2;
            } else if (m_in[format] == u'$' && format + 1 < m_in.size() && m_in[format + 1] == u'{') {
                // Skipped as a unit because it may hold a slash, as in "${1:/upcase}", that would
                // otherwise end the format.
                const qsizetype close = nextClose(format);
                if (close < 0) {
                    return -1;
                }
                format = close + 1;
            } else {
                ++format;
            }
        }
        if (format >= m_in.size()) {
            return -1;
        }
        qsizetype options = format + 1;
        while (options < m_in.size() && m_in[options].isLetter() && m_in[options].unicode() < 0x80) {
            ++options;
        }
        return options < m_in.size() && m_in[options] == u'}' ? options + 1 : -1;
    }

    // "|one,two|}" from the first "|": the first option and the position after the "}", or none.
    // The scan ends at the first unescaped "|", so every failed choice costs only its own length.
    std::optional<std::pair<QString, qsizetype>> readChoice(qsizetype at) const
    {
        QString first;
        bool inFirst = true;
        for (qsizetype i = at + 1; i < m_in.size(); ++i) {
            const QChar c = m_in[i];
            // Five characters can be escaped inside a choice, the comma and the bar among them:
            // "|a\,b,c|}" has the first option "a,b". Before other characters the backslash is
            // kept as text.
            if (c == u'\\' && i + 1 < m_in.size()
                && QStringView(u"$}\\,|").contains(m_in[i + 1])) {
                if (inFirst) {
                    first += m_in[i + 1];
                }
                ++i;
            } else if (c == u'|') {
                if (i + 1 < m_in.size() && m_in[i + 1] == u'}') {
                    return std::pair{first, i + 2};
                }
                return std::nullopt;
            } else if (c == u',') {
                // Later options are still scanned to find the closing bar, but their text is
                // dropped.
                inFirst = false;
            } else if (inFirst) {
                first += c;
            }
        }
        return std::nullopt;
    }

    // Reads the marker at the "$" under m_at into a token; false when none starts there.
    bool readMarker()
    {
        // Works on a local position and sets m_at only on success, as run() relies on it being
        // unchanged after false.
        const qsizetype start = m_at;
        qsizetype at = start + 1;
        // A number ends at the first non-digit, so "$1abc" is stop 1 followed by the text "abc".
        if (const std::optional<int> number = readNumber(at)) {
            m_tokens.append(Token{Token::Kind::tabStop, {}, *number});
            m_at = at;
            return true;
        }
        if (const std::optional<QString> name = readName(at)) {
            m_tokens.append(Token{Token::Kind::variable, {}, 0, *name});
            m_at = at;
            return true;
        }
        if (at >= m_in.size() || m_in[at] != u'{') {
            return false;
        }
        ++at;
        const std::optional<int> number = readNumber(at);
        const std::optional<QString> name = number ? std::nullopt : readName(at);
        if ((!number && !name) || at >= m_in.size()) {
            return false;
        }
        const QChar next = m_in[at];
        if (next == u'}') {
            m_tokens.append(number ? Token{Token::Kind::tabStop, {}, *number}
                                   : Token{Token::Kind::variable, {}, 0, *name});
            m_at = at + 1;
            return true;
        }
        if (next == u':') {
            // The token keeps its own spelling, such as "${1:", for the case where it never
            // closes. Reading goes on right after the colon, so markers nested in the default
            // become tokens of their own.
            m_tokens.append(Token{number ? Token::Kind::openPlaceholder : Token::Kind::openVariable,
                                  m_in.sliced(start, at + 1 - start).toString(), number.value_or(0),
                                  name.value_or(QString())});
            m_at = at + 1;
            return true;
        }
        if (next == u'/') {
            // The transform is only skipped, not applied: the token is the same one "${1}" or
            // "${name}" would give.
            const qsizetype end = skipTransform(at);
            if (end < 0) {
                return false;
            }
            m_tokens.append(number ? Token{Token::Kind::tabStop, {}, *number}
                                   : Token{Token::Kind::variable, {}, 0, *name});
            m_at = end;
            return true;
        }
        // Choices need a number; "${name|a|}" falls through and is read as text.
        if (next == u'|' && number) {
            const auto choice = readChoice(at);
            if (!choice) {
                return false;
            }
            m_tokens.append(Token{Token::Kind::choice, choice->first, *number});
            m_at = choice->second;
            return true;
        }
        return false;
    }

    QStringView m_in;
    qsizetype m_at = 0;
    QList<Token> m_tokens;
    mutable qsizetype m_closeSearch = -1;
    mutable qsizetype m_closeFound = -1;
};

// Pairs every "}" with the innermost opener still open; openers and "}"s left over are text.
void pair(QList<Token>& tokens)
{
    // A stack of opener positions. In "${1:a${2:b}" the only "}" pairs with the second opener, and
    // the first stays unpaired, giving the text "${1:ab".
    QList<qsizetype> open;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        Token& token = tokens[i];
        if (token.kind == Token::Kind::openPlaceholder || token.kind == Token::Kind::openVariable) {
            open.append(i);
        } else if (token.kind == Token::Kind::close && !open.isEmpty()) {
            token.paired = true;
            tokens[open.takeLast()].paired = true;
        }
    }
}

// What expand() must remember between an opener and its "}": the text length and the number of
// stops before it. For a placeholder stopsStart is also the index of its own stop. The opener
// pointer stays valid because the token list is not changed after pairing.
struct Frame {
    const Token* opener;
    qsizetype textStart;
    qsizetype stopsStart;
};

} // namespace

SnippetTabStop ExpandedSnippet::initialSelection() const
{
    const SnippetTabStop* best = nullptr;
    for (const SnippetTabStop& stop : tabStops) {
        // The strict comparison keeps the earliest stop in list order when a number occurs more
        // than once. Stop 0 is held back for the second loop.
        if (stop.number > 0 && (!best || stop.number < best->number)) {
            best = &stop;
        }
    }
    if (best) {
        return *best;
    }
    for (const SnippetTabStop& stop : tabStops) {
        if (stop.number == 0) {
            return stop;
        }
    }
    // With no stops at all, an empty selection at the end of the text.
    return SnippetTabStop{0, text.size(), 0};
}

namespace SnippetExpansion {

ExpandedSnippet expand(QStringView snippet, const SnippetVariables& variables)
{
    QList<Token> tokens = Tokenizer(snippet).run();
    pair(tokens);

    ExpandedSnippet result;
    result.text.reserve(snippet.size());
    QList<Frame> frames;
    for (const Token& token : std::as_const(tokens)) {
        switch (token.kind) {
        case Token::Kind::text:
            result.text += token.text;
            break;
        case Token::Kind::tabStop:
            result.tabStops.append(SnippetTabStop{token.number, result.text.size(), 0});
            break;
        case Token::Kind::choice:
            // Recorded before the option is added, so that the offset is where the option starts.
            result.tabStops.append(SnippetTabStop{token.number, result.text.size(), token.text.size()});
            result.text += token.text;
            break;
        case Token::Kind::variable:
            // An unknown variable without a default adds nothing.
            result.text += variables.value(token.name);
            break;
        case Token::Kind::openPlaceholder:
        case Token::Kind::openVariable:
            if (token.paired) {
                // The frame is taken before the stop is appended, which is what makes stopsStart
                // that stop's index.
                frames.append(Frame{&token, result.text.size(), result.tabStops.size()});
                if (token.kind == Token::Kind::openPlaceholder) {
                    // Recorded where it opens, so the stops stay in text order; its length comes at
                    // its "}".
                    result.tabStops.append(SnippetTabStop{token.number, result.text.size(), 0});
                }
            } else {
                result.text += token.text;
            }
            break;
        case Token::Kind::close: {
            if (!token.paired) {
                result.text += token.text;
                break;
            }
            // The list cannot be empty here: pair() marks a "}" only together with an earlier
            // opener, and both passes nest in the same order.
            const Frame frame = frames.takeLast();
            if (frame.opener->kind == Token::Kind::openPlaceholder) {
                // The length covers whatever the default expanded to. For "${1:${name:x}}" with
                // name set to "Bob", the inner "}" has already replaced x, so stop 1 gets length
                // 3.
                result.tabStops[frame.stopsStart].length = result.text.size() - frame.textStart;
            } else if (const auto value = variables.constFind(frame.opener->name); value != variables.constEnd()) {
                // A known variable's value replaces its default and whatever stops were in it.
                result.text.truncate(frame.textStart);
                // Only stops added since the opener go; those of enclosing placeholders have lower
                // indexes and remain. When the variable is unknown, neither cut is made and the
                // default stays with its stops.
                result.tabStops.resize(frame.stopsStart);
                result.text += *value;
            }
            break;
        }
        }
    }
    return result;
}

} // namespace SnippetExpansion

} // namespace kestrova
