/*
 * Scores palette entries against a query and returns the matches best first. The query is prepared
 * once and then scores one candidate text at a time: plain ASCII is compared code unit by code
 * unit, while other text is folded and compared by grapheme cluster. An entry takes the best score
 * among its title, subtitle, detail and keywords, and has no score when none of them contains the
 * query's characters in order. rank keeps the entries of the query's kind, scores them, sorts by
 * score, title and index, and copies them out. scorePlain and scoreLoweredPlain have to stay in
 * step, since they score the same texts in different forms.
 */
#include "CommandPaletteDomain/CommandPaletteRankingService.h"

#include "CommandPaletteDomain/CommandPaletteScoring.h"
#include "CommandPaletteDomain/CommandPaletteTitleOrder.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrova {

namespace commandPaletteScoring {

namespace {

// Starting value of each match class; prefix and subsequence then lose the text's length, contains
// loses the offset of the hit. For the query "set", "Set" scores 1000, "Settings" 800 - 8 = 792,
// "Reset" 600 - 2 = 598 and "Select" 320 - 6 = 314.
constexpr qint64 kExactScore = 1000;
constexpr qint64 kPrefixScore = 800;
constexpr qint64 kContainsScore = 600;
constexpr qint64 kSubsequenceScore = 320;

} // namespace

bool isPlain(QStringView text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // A carriage return is excluded because CR LF forms a single grapheme cluster, while the
        // plain paths count every code unit as one character.
        if (c >= 0x80 || c == u'\r') {
            return false;
        }
    }
    return true;
}

namespace {

inline char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether the plain `text` from `at`, lower-cased, starts with the plain lower-case `query`.
inline bool plainMatchesAt(QStringView text, qsizetype at, QStringView query)
{
    // Nothing here checks the length: the caller must make sure that at + query.size() does not
    // pass the end of `text`.
    const QChar* t = text.data() + at;
    const QChar* q = query.data();
    for (qsizetype i = 0; i < query.size(); ++i) {
        if (lowerAscii(t[i].unicode()) != q[i].unicode()) {
            return false;
        }
    }
    return true;
}

// Offsets where characters (extended grapheme clusters) start, followed by the text's length.
std::vector<qsizetype> characterBounds(const QString& text)
{
    std::vector<qsizetype> bounds;
    bounds.reserve(static_cast<size_t>(text.size()) + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 when it has no further boundary. The end is left to the push after the
    // loop, so it appears once, and an empty text gives just {0}, meaning no characters. An "e"
    // with a separate combining accent followed by "x" gives 0, 2, 3.
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary()) {
        bounds.push_back(at);
    }
    bounds.push_back(text.size());
    return bounds;
}

// Lower-cased, then in canonical composed form, so that canonically equivalent texts are equal code
// unit for code unit (and so are their characters).
QString foldedText(QStringView text)
{
    // Composition comes last so that the result is composed whatever lower-casing produced.
    return text.toString().toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

// A plain query is stored as it comes and the matchers lower-case only the candidate, so it must
// already be lower-case. The initialiser of m_text reads m_plain, which therefore has to be
// declared before it.
PreparedQuery::PreparedQuery(const QString& normalizedQuery)
    : m_plain(isPlain(normalizedQuery))
    , m_text(m_plain ? normalizedQuery : foldedText(normalizedQuery))
{
    if (m_plain) {
        // Filled for plain queries only, so scoreLoweredPlain must not be used with any other
        // query.
        m_bytes = m_text.toLatin1().toStdString();
        m_bounds.resize(static_cast<size_t>(m_text.size()) + 1);
        // Each code unit of plain text is a character, so "ab" gets 0, 1, 2. scoreFolded needs
        // these bounds when a plain query meets a candidate that is not plain.
        for (size_t i = 0; i < m_bounds.size(); ++i) {
            m_bounds[i] = static_cast<qsizetype>(i);
        }
    } else {
        m_bounds = characterBounds(m_text);
    }
}

std::optional<qint64> PreparedQuery::scoreCandidate(QStringView candidate) const
{
    if (isPlain(candidate)) {
        // A character outside plain ASCII in the query can equal none in the candidate.
        return m_plain ? scorePlain(candidate) : std::nullopt;
    }
    return scoreFolded(foldCandidate(candidate));
}

std::optional<qint64> PreparedQuery::scorePlain(QStringView candidate) const
{
    const QStringView query(m_text);
    const qsizetype length = candidate.size();
    const qsizetype queryLength = query.size();
    // Every class implies the subsequence, and most candidates fail it early, so test it first.
    qsizetype matched = 0;
    // Taking the earliest hit for each query character is enough: it leaves the most text for the
    // characters that follow.
    for (qsizetype i = 0; i < length && matched < queryLength; ++i) {
        if (lowerAscii(candidate[i].unicode()) == query[matched].unicode()) {
            ++matched;
        }
    }
    if (matched < queryLength) {
        return std::nullopt;
    }
    // An empty query ends here too: exact for an empty candidate, prefix for any other.
    if (length >= queryLength && plainMatchesAt(candidate, 0, query)) {
        return length == queryLength ? kExactScore : kPrefixScore - length;
    }
    if (queryLength > 0) {
        const char16_t first = query[0].unicode();
        // Offset 0 was ruled out by the prefix test, and the loop condition gives plainMatchesAt
        // the room it relies on.
        for (qsizetype at = 1; at + queryLength <= length; ++at) {
            if (lowerAscii(candidate[at].unicode()) == first && plainMatchesAt(candidate, at, query)) {
                return kContainsScore - at;
            }
        }
    }
    return kSubsequenceScore - length;
}

std::optional<qint64> PreparedQuery::scoreLoweredPlain(std::string_view candidate) const
{
    // As scorePlain, on bytes lower-cased beforehand, with memchr doing the scanning: the earliest
    // occurrence of the whole query decides between prefix and contains, and only a candidate without
    // one is walked character by character for the subsequence.
    const std::string_view query(m_bytes);
    const auto length = qint64(candidate.size());
    // Handled apart because query[0] is read below; the results equal those of scorePlain.
    if (query.empty()) {
        return candidate.empty() ? kExactScore : kPrefixScore - length;
    }
    const char* data = candidate.data();
    const auto* first = static_cast<const char*>(std::memchr(data, query[0], candidate.size()));
    if (!first) {
        return std::nullopt;
    }
    // No occurrence can start before the first hit of query[0], so the search begins there, and
    // for a single character that hit is the answer.
    const size_t at = query.size() == 1 ? size_t(first - data) : candidate.find(query, size_t(first - data));
    if (at == 0) {
        return candidate.size() == query.size() ? kExactScore : kPrefixScore - length;
    }
    if (at != std::string_view::npos) {
        return kContainsScore - qint64(at);
    }
    // For "set" in "select", "s" is at 0, "e" is found at 1 and "t" at 5, which gives 320 - 6 =
    // 314. When `from` reaches the end, memchr gets a length of zero and finds nothing.
    size_t from = size_t(first - data) + 1;
    for (size_t next = 1; next < query.size(); ++next) {
        const auto* hit = static_cast<const char*>(std::memchr(data + from, query[next], candidate.size() - from));
        if (!hit) {
            return std::nullopt;
        }
        from = size_t(hit - data) + 1;
    }
    return kSubsequenceScore - length;
}

FoldedCandidate foldCandidate(QStringView candidate)
{
    FoldedCandidate folded{foldedText(candidate), {}};
    // Bounds are taken from the folded text, not the original, since folding can change its
    // length.
    folded.bounds = characterBounds(folded.text);
    return folded;
}

std::optional<qint64> PreparedQuery::scoreFolded(const FoldedCandidate& candidate) const
{
    const QString& text = candidate.text;
    const std::vector<qsizetype>& bounds = candidate.bounds;
    const std::vector<qsizetype>& queryBounds = m_bounds;
    // The bounds end with the text's length, so there is one more of them than there are
    // characters.
    const auto characterCount = static_cast<qint64>(bounds.size()) - 1;
    const auto queryCount = static_cast<qsizetype>(queryBounds.size()) - 1;

    // Compares whole clusters, so a query "e" does not match an accented "e".
    const auto sameCharacter = [&](size_t c, size_t q) {
        return QStringView(text).sliced(bounds[c], bounds[c + 1] - bounds[c])
            == QStringView(m_text).sliced(queryBounds[q], queryBounds[q + 1] - queryBounds[q]);
    };
    qsizetype matched = 0;
    for (size_t c = 0; c + 1 < bounds.size() && matched < queryCount; ++c) {
        if (sameCharacter(c, static_cast<size_t>(matched))) {
            ++matched;
        }
    }
    if (matched < queryCount) {
        return std::nullopt;
    }
    if (text == m_text) {
        return kExactScore;
    }
    // Code units that match count as an occurrence only where they start and end on character
    // bounds; otherwise a hit could split a letter from its combining mark. The bounds ascend, as
    // binary_search requires.
    const auto isBound = [&](qsizetype offset) { return std::binary_search(bounds.begin(), bounds.end(), offset); };
    if (text.startsWith(m_text) && isBound(m_text.size())) {
        return kPrefixScore - characterCount;
    }
    for (qsizetype at = text.indexOf(m_text); at >= 0 && !m_text.isEmpty(); at = text.indexOf(m_text, at + 1)) {
        if (isBound(at) && isBound(at + m_text.size())) {
            // Turns the code unit offset into a count of characters. With one emoji stored as a
            // surrogate pair before "set", the hit is at offset 2 but `before` is 1, so the score
            // is 599.
            const auto before = std::lower_bound(bounds.begin(), bounds.end(), at) - bounds.begin();
            return kContainsScore - before;
        }
    }
    return kSubsequenceScore - characterCount;
}

// Takes the caller's word that the candidate is plain: true for other text would send it to the
// code unit comparison without folding.
std::optional<qint64> PreparedQuery::scoreCandidate(QStringView candidate, bool plainCandidate) const
{
    if (plainCandidate) {
        return m_plain ? scorePlain(candidate) : std::nullopt;
    }
    return scoreFolded(foldCandidate(candidate));
}

quint8 plainCandidates(const CommandPaletteItem& item)
{
    quint8 mask = 0;
    mask |= isPlain(item.title) ? kPlainTitle : 0;
    mask |= item.subtitle && isPlain(*item.subtitle) ? kPlainSubtitle : 0;
    mask |= item.detail && isPlain(*item.detail) ? kPlainDetail : 0;
    // One flag covers all the keywords, so a single one that is not plain clears it; an entry
    // without keywords keeps it set.
    bool keywords = true;
    for (const QString& keyword : item.keywords) {
        keywords = keywords && isPlain(keyword);
    }
    mask |= keywords ? kPlainKeywords : 0;
    return mask;
}

namespace {

template <typename Score>
std::optional<qint64> bestOver(const CommandPaletteItem& item, const Score& scoreOf)
{
    std::optional<qint64> best;
    const auto consider = [&](QStringView candidate, quint8 flag) {
        if (const std::optional<qint64> score = scoreOf(candidate, flag)) {
            // The 0 also serves as a floor: a subsequence match in a text of 400 characters scores
            // -80 and is raised to 0, yet still counts as a match. Only an empty optional means no
            // match.
            best = std::max<qint64>(best.value_or(0), *score);
        }
        return best == kExactScore; // nothing scores higher
    };
    if (consider(item.title, kPlainTitle)) {
        return best;
    }
    if (item.subtitle && consider(*item.subtitle, kPlainSubtitle)) {
        return best;
    }
    if (item.detail && consider(*item.detail, kPlainDetail)) {
        return best;
    }
    for (const QString& keyword : item.keywords) {
        if (consider(keyword, kPlainKeywords)) {
            break;
        }
    }
    return best;
}

} // namespace

std::optional<qint64> scoreItem(const CommandPaletteItem& item, const PreparedQuery& query)
{
    return bestOver(item, [&](QStringView candidate, quint8) { return query.scoreCandidate(candidate); });
}

// The mask must come from plainCandidates for this same item with its texts unchanged.
std::optional<qint64> scoreItem(const CommandPaletteItem& item, quint8 plainMask, const PreparedQuery& query)
{
    return bestOver(item, [&](QStringView candidate, quint8 flag) {
        // The keywords' flag holds only when every keyword is plain; otherwise each is looked at.
        if (flag == kPlainKeywords && !(plainMask & kPlainKeywords)) {
            return query.scoreCandidate(candidate);
        }
        return query.scoreCandidate(candidate, (plainMask & flag) != 0);
    });
}

} // namespace commandPaletteScoring

namespace {

using commandPaletteScoring::PreparedQuery;
using commandPaletteScoring::scoreItem;

struct ScoredIndex {
    qsizetype index;
    qint64 score;
    // A view into the entry's own title, so the list must stay alive and unmodified until the sort
    // is done.
    QStringView title; // kept here so that the sort does not reach back into the entries
    bool plainTitle;
};

} // namespace

QString CommandPaletteRankingService::normalizedQueryText(const QString& text)
{
    // A query of spaces alone becomes empty, which rank treats as a request for every entry of the
    // kind. The lower-casing is what PreparedQuery relies on.
    return text.trimmed().toLower();
}

std::optional<qint64> CommandPaletteRankingService::score(const CommandPaletteItem& item,
                                                         const QString& normalizedQuery) const
{
    // Expects text that has been through normalizedQueryText and prepares it anew on each call,
    // whereas rank prepares it once for the whole list.
    return scoreItem(item, PreparedQuery(normalizedQuery));
}

QList<CommandPaletteItem> CommandPaletteRankingService::rank(const QList<CommandPaletteItem>& items,
                                                             const CommandPaletteQuery& query) const
{
    const CommandPaletteItemKind kind = paletteItemKind(query.mode);
    const QString text = normalizedQueryText(query.text);
    QList<CommandPaletteItem> result;
    if (text.isEmpty()) {
        for (const CommandPaletteItem& item : items) {
            if (item.kind == kind) {
                result.append(item);
            }
        }
        return result;
    }

    const PreparedQuery prepared(text);
    std::vector<ScoredIndex> scored;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const CommandPaletteItem& item = items.at(i);
        // Tested before scoring, so entries of another kind cost one comparison.
        if (item.kind != kind) {
            continue;
        }
        if (const std::optional<qint64> score = scoreItem(item, prepared)) {
            scored.push_back({i, *score, item.title, takesPlainTitleOrder(item.title)});
        }
    }
    // Higher scores first, then titles in the shared order, then the given order: the index makes
    // the faster unstable sort give the stable result.
    std::sort(scored.begin(), scored.end(), [](const ScoredIndex& a, const ScoredIndex& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        const int byTitle = a.plainTitle && b.plainTitle ? comparePlainTitles(a.title, b.title)
                                                         : compareCommandPaletteTitles(a.title, b.title);
        // Indexes are distinct, so no two elements ever tie: with equal scores and titles, entry 3
        // comes before entry 9.
        return byTitle != 0 ? byTitle < 0 : a.index < b.index;
    });
    result.reserve(static_cast<qsizetype>(scored.size()));
    for (const ScoredIndex& entry : scored) {
        result.append(items.at(entry.index));
    }
    return result;
}

} // namespace kestrova
