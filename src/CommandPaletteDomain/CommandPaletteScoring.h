#pragma once

#include "CommandPaletteDomain/CommandPaletteItem.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The per-entry step of the palette's ranking, shared by the stateless ranking service and the ranker
// that remembers its last result. Safe to use from any thread.
namespace kestrova::commandPaletteScoring {

// ASCII without CR: every code unit is one character (CR LF would be a single one), and lower-casing
// and canonical equivalence reduce to folding A-Z.
bool isPlain(QStringView text);

// A candidate text outside plain ASCII, lower-cased, composed and split into characters: what the
// general matcher works on, kept for entries scored again and again.
struct FoldedCandidate {
    QString text;
    std::vector<qsizetype> bounds; // where its characters start, then its length
};
FoldedCandidate foldCandidate(QStringView candidate);

// The query as the matcher needs it, prepared once per ranking.
class PreparedQuery {
public:
    explicit PreparedQuery(const QString& normalizedQuery);

    bool isPlainText() const { return m_plain; }
    std::optional<qint64> scoreCandidate(QStringView candidate) const;
    // The same, with the candidate's plainness (isPlain) already known.
    std::optional<qint64> scoreCandidate(QStringView candidate, bool plainCandidate) const;
    // The same for a plain candidate already lower-cased into bytes; only for a plain query.
    std::optional<qint64> scoreLoweredPlain(std::string_view candidate) const;
    // The same for a candidate that is not plain, folded beforehand.
    std::optional<qint64> scoreFolded(const FoldedCandidate& candidate) const;

private:
    std::optional<qint64> scorePlain(QStringView candidate) const;

    bool m_plain;
    QString m_text;
    std::string m_bytes; // the plain query's bytes
    std::vector<qsizetype> m_bounds; // where the query's characters start, then its length
};

// Which of an entry's candidate texts are plain, worked out once for entries scored again and again.
constexpr quint8 kPlainTitle = 1;
constexpr quint8 kPlainSubtitle = 2;
constexpr quint8 kPlainDetail = 4;
constexpr quint8 kPlainKeywords = 8; // every keyword
quint8 plainCandidates(const CommandPaletteItem& item);

// The entry's best score over its candidate texts, never below 0; none when none matches. The second
// form takes the entry's plainCandidates.
std::optional<qint64> scoreItem(const CommandPaletteItem& item, const PreparedQuery& query);
std::optional<qint64> scoreItem(const CommandPaletteItem& item, quint8 plainMask, const PreparedQuery& query);

} // namespace kestrova::commandPaletteScoring
