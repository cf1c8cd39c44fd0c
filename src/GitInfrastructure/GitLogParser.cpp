#include "GitInfrastructure/GitLogParser.h"

#include "GitInfrastructure/GitOutputText.h"
#include "GitInfrastructure/GitTextTrimming.h"

#include <cctype>

namespace kestrova {

using namespace gitoutput;

namespace {

constexpr QChar kFieldSeparator(0x1F);
constexpr QChar kRecordSeparator(0x1E);
constexpr int kFieldCount = 7;

// Commit times beyond this are nonsense; they read as the epoch rather than as an invalid date.
constexpr qint64 kLargestCommitTime = 9'000'000'000'000LL;

QDateTime commitDate(QStringView text)
{
    const qint64 seconds = parseDecimal(text).value_or(0);
    if (seconds > kLargestCommitTime || seconds < -kLargestCommitTime) {
        return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return date.isValid() ? date : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

// A field as shown: at most GitLogParser::kMostFieldCharacters, never splitting a pair of surrogates,
// an ellipsis saying the rest was dropped.
QString boundedField(QStringView text)
{
    if (text.size() <= GitLogParser::kMostFieldCharacters) {
        return text.toString();
    }
    qsizetype kept = GitLogParser::kMostFieldCharacters;
    if (text.at(kept - 1).isHighSurrogate()) {
        --kept;
    }
    return text.first(kept).toString() + QChar(0x2026);
}

// The text starts with hexadecimal digits followed by the field separator.
bool startsWithHashField(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isxdigit(text.at(i).unicode() < 128 ? text.at(i).toLatin1() : 'x')) {
        ++i;
    }
    return i > 0 && i < text.size() && text.at(i) == kFieldSeparator;
}

} // namespace

QList<GitCommit> GitLogParser::parse(QStringView output)
{
    // A record ends at a U+001E followed by the line feed git puts between records or by the end of
    // the output; without the line feed, only when the record holds all seven fields and a hash field
    // follows. A subject may itself hold U+001E (but never a line feed), and such a character does
    // not cut its commit in two.
    QList<GitCommit> commits;
    const qsizetype size = output.size();
    qsizetype start = 0;
    qsizetype fields = 1; // fields of the record from `start` up to the scan position
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size) {
            const QChar c = output.at(i);
            if (c == kFieldSeparator) {
                ++fields;
                continue;
            }
            if (c != kRecordSeparator) {
                continue;
            }
            const bool lineFeedFollows = i + 1 == size || output.at(i + 1) == QLatin1Char('\n');
            if (!lineFeedFollows && (fields < kFieldCount || !startsWithHashField(output.sliced(i + 1)))) {
                continue;
            }
        }
        QStringView record = output.sliced(start, i - start);
        while (record.startsWith(QLatin1Char('\n'))) {
            record = record.sliced(1);
        }
        if (!record.isEmpty()) {
            if (auto commit = parseRecord(record)) {
                commits.append(std::move(*commit));
            }
        }
        start = i + 1;
        fields = 1;
    }
    return commits;
}

std::optional<GitCommit> GitLogParser::parseRecord(QStringView record)
{
    const QList<QStringView> fields = record.split(kFieldSeparator);
    if (fields.size() < kFieldCount || fields[0].isEmpty()) {
        return std::nullopt;
    }
    GitCommit commit;
    commit.hash = fields[0].toString();
    for (const QStringView parent : splitNonEmpty(fields[1], QLatin1Char(' '))) {
        commit.parents.append(parent.toString());
    }
    commit.authorName = boundedField(fields[2]);
    commit.authorEmail = boundedField(fields[3]);
    commit.date = commitDate(fields[4]);
    // Ref names cannot hold U+001F, so the last field is always the refs; any extra separators came
    // from the subject, which keeps them.
    const qsizetype refsField = fields.size() - 1;
    const QStringView subject(fields[5].data(), fields[refsField - 1].data() + fields[refsField - 1].size() - fields[5].data());
    commit.subject = boundedField(subject);
    for (const QStringView ref : splitNonEmpty(fields[refsField], QLatin1Char(','))) {
        const QStringView trimmed = trimSpacesAndTabs(ref);
        if (!trimmed.isEmpty()) {
            commit.refs.append(trimmed.toString());
        }
    }
    return commit;
}

} // namespace kestrova
