#include "CommandPaletteDomain/CommandPaletteNavigationService.h"
#include "CommandPaletteDomain/CommandPaletteRanker.h"
#include "CommandPaletteDomain/CommandPaletteRankingService.h"
#include "CommandPaletteDomain/CommandPaletteScoring.h"
#include "CommandPaletteDomain/CommandPaletteTitleOrder.h"
#include "FileSystemDomain/LocalizedStandardOrder.h"

#include "CommandPalettePrinters.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <thread>

using namespace kestrova;

namespace {

CommandPaletteItem item(const QString& title, CommandPaletteItemKind kind = CommandPaletteItemKind::file,
                        std::optional<QString> subtitle = std::nullopt, std::optional<QString> detail = std::nullopt,
                        QList<QString> keywords = {}, const QString& id = QString())
{
    return CommandPaletteItem(CommandPaletteItemID(id.isEmpty() ? title : id), title, std::move(subtitle),
                              std::move(detail), QStringLiteral("doc"), kind,
                              CommandPaletteAction::openFile(QStringLiteral("/w/") + title), std::move(keywords));
}

QStringList titles(const CommandPaletteRankedItems& items)
{
    QStringList result;
    for (const CommandPaletteItem& entry : items) {
        result << entry.id.rawValue;
    }
    return result;
}

std::optional<qint64> scoreOf(const CommandPaletteItem& entry, const QString& query)
{
    return CommandPaletteRankingService().score(entry, CommandPaletteRankingService::normalizedQueryText(query));
}

// A plain statement of the scoring rules over lists of characters, to hold the matcher's fast paths to.
QStringList characters(const QString& text)
{
    const QString folded = text.toLower().normalized(QString::NormalizationForm_C);
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, folded);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        result << folded.mid(start, end - start);
        start = end;
    }
    return result;
}

std::optional<qint64> referenceScore(const QString& candidate, const QString& query)
{
    const QStringList c = characters(candidate);
    const QStringList q = characters(query);
    if (c == q) {
        return 1000;
    }
    if (c.mid(0, q.size()) == q) {
        return 800 - c.size();
    }
    for (qsizetype at = 0; at + q.size() <= c.size(); ++at) {
        if (c.mid(at, q.size()) == q) {
            return 600 - at;
        }
    }
    qsizetype matched = 0;
    for (qsizetype i = 0; i < c.size() && matched < q.size(); ++i) {
        matched += c[i] == q[matched] ? 1 : 0;
    }
    if (matched == q.size()) {
        return 320 - c.size();
    }
    return std::nullopt;
}

} // namespace

TEST(CommandPaletteScoreTest, MatchClassesAndTheirScores)
{
    const struct {
        QString title;
        QString query;
        std::optional<qint64> score;
    } rows[] = {
        {QStringLiteral("readme.md"), QStringLiteral("README.MD"), 1000},
        {QStringLiteral("README.md"), QStringLiteral("read"), 791},
        {QStringLiteral("Open README"), QStringLiteral("readme"), 595},
        {QStringLiteral("main.cpp"), QStringLiteral("mcp"), 312},
        {QStringLiteral("main.cpp"), QStringLiteral("zq"), std::nullopt},
        {QStringLiteral("abcabc"), QStringLiteral("bc"), 599},   // the first occurrence counts
        {QStringLiteral("aab"), QStringLiteral("ab"), 599},      // contains, not a prefix
        {QStringLiteral("a\r\nb"), QStringLiteral("a\rb"), std::nullopt}, // CR LF is one character
        {QStringLiteral("a\r\nb"), QStringLiteral("ab"), 317},
        {QStringLiteral("  Read \n"), QStringLiteral("read"), 598}, // candidates are not trimmed
        {QStringLiteral("na\u0131ve"), QStringLiteral("nai"), std::nullopt}, // dotless i is its own letter
        {QStringLiteral("\u0130stanbul"), QStringLiteral("i\u0307s"), 792},  // full lower-case mapping of İ
        {QStringLiteral("caf\u00e9"), QStringLiteral("cafe"), std::nullopt}, // é is one character, not e
        {QStringLiteral("cafe\u0301 menu"), QStringLiteral("CAF\u00c9"), 791}, // canonical equivalence
        {QStringLiteral("\u00c9t\u00e9"), QStringLiteral("\u00e9t\u00e9"), 1000},
        {QStringLiteral("nai\u0308ve"), QStringLiteral("na"), 795}, // lengths in characters, not code units
        {QStringLiteral("x\U0001F469\u200D\U0001F4BBy"), QStringLiteral("xy"), 317},
        {QStringLiteral("\u00e9t\u00e9"), QStringLiteral("e"), std::nullopt}, // e is not a part of é
    };
    for (const auto& row : rows) {
        EXPECT_EQ(scoreOf(item(row.title), row.query), row.score)
            << row.title.toStdString() << " / " << row.query.toStdString();
        EXPECT_EQ(referenceScore(row.title, CommandPaletteRankingService::normalizedQueryText(row.query)), row.score)
            << row.title.toStdString();
    }
}

TEST(CommandPaletteScoreTest, BestCandidateDecidesAndFloorsAtZero)
{
    // The subtitle's contains beats a title that gives nothing.
    EXPECT_EQ(scoreOf(item(QStringLiteral("Alpha"), CommandPaletteItemKind::file, QStringLiteral("src/beta.txt")),
                      QStringLiteral("beta")),
              596);
    // A keyword equal to the query wins whatever the title.
    EXPECT_EQ(scoreOf(item(QStringLiteral("Toggle Sidebar"), CommandPaletteItemKind::command, std::nullopt,
                           QStringLiteral("View"), {QStringLiteral("zz"), QStringLiteral("Panel")}),
                      QStringLiteral("panel")),
              1000);
    // The detail counts too; an empty keyword never matches.
    EXPECT_EQ(scoreOf(item(QStringLiteral("x"), CommandPaletteItemKind::symbol, std::nullopt, QStringLiteral("Class"),
                           {QString()}),
                      QStringLiteral("class")),
              1000);
    // A long prefix match scores below a contains match would, and a negative score becomes 0.
    EXPECT_EQ(scoreOf(item(QStringLiteral("q") + QString(299, u'x')), QStringLiteral("q")), 500);
    EXPECT_EQ(scoreOf(item(QStringLiteral("ab") + QString(898, u'x')), QStringLiteral("ab")), 0);
    EXPECT_EQ(scoreOf(item(QString(1000, u'x') + QStringLiteral("ab"), CommandPaletteItemKind::file, QStringLiteral("a-b")),
                      QStringLiteral("ab")),
              317); // the best of -402 and 317
}

TEST(CommandPaletteScoreTest, AgreesWithThePlainRulesOnGeneratedTexts)
{
    // Mixed ASCII and other texts exercise both the in-place ASCII matcher and the general one.
    const QStringList alphabet = {"a", "b", "A", "B", ".", " ", "\u00e9", "e\u0301", "\u00c9", "\r", "\n", "\r\n",
                                  "\u0301", "\U0001F600", "\u0130", "i"};
    std::mt19937 random(20261212);
    const auto text = [&](int maxLength) {
        QString result;
        const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
        for (int i = 0; i < length; ++i) {
            result += alphabet.at(std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(random));
        }
        return result;
    };
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        const QString query = CommandPaletteRankingService::normalizedQueryText(text(3));
        const QString title = text(8);
        const std::optional<qint64> expected = referenceScore(title, query);
        matched += expected ? 1 : 0;
        const std::optional<qint64> floored =
            expected ? std::optional<qint64>(std::max<qint64>(0, *expected)) : std::nullopt;
        ASSERT_EQ(scoreOf(item(title), query), floored)
            << "title " << title.toStdString() << " query " << query.toStdString();
    }
    EXPECT_GT(matched, 300);
}

TEST(CommandPaletteScoreTest, LowerCasedBytesScoreAsThePlainRules)
{
    // The ranker scores plain entries from lower-cased bytes: every class, repeated and overlapping
    // letters, and a query longer than the text.
    const QStringList alphabet = {"a", "b", "A", "ab", "ba", ".", "/"};
    std::mt19937 random(20261213);
    const auto text = [&](int minLength, int maxLength) {
        QString result;
        const int length = std::uniform_int_distribution<int>(minLength, maxLength)(random);
        for (int i = 0; i < length; ++i) {
            result += alphabet.at(std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(random));
        }
        return result;
    };
    std::map<std::string, int> classes;
    for (int round = 0; round < 4000; ++round) {
        const QString query = CommandPaletteRankingService::normalizedQueryText(text(1, 3));
        if (query.isEmpty()) {
            continue;
        }
        const QString candidate = text(0, 6);
        const std::optional<qint64> expected = referenceScore(candidate, query);
        const std::optional<qint64> actual = commandPaletteScoring::PreparedQuery(query).scoreLoweredPlain(
            candidate.toLower().toStdString());
        ASSERT_EQ(actual, expected) << "text " << candidate.toStdString() << " query " << query.toStdString();
        classes[!expected ? "none" : *expected >= 1000 ? "exact" : *expected >= 700 ? "prefix" : *expected >= 500 ? "contains" : "subsequence"]++;
    }
    for (const char* name : {"none", "exact", "prefix", "contains", "subsequence"}) {
        EXPECT_GT(classes[name], 20) << name;
    }
}

TEST(CommandPaletteRankTest, FiltersByModeScoresAndOrders)
{
    const QList<CommandPaletteItem> items = {
        item(QStringLiteral("readme"), CommandPaletteItemKind::command, std::nullopt, std::nullopt, {}, QStringLiteral("cmd")),
        item(QStringLiteral("File10")),
        item(QStringLiteral("notes.txt")),
        item(QStringLiteral("File9")),
        item(QStringLiteral("README.md")),
        item(QStringLiteral("Open README"), CommandPaletteItemKind::file, std::nullopt, std::nullopt, {},
             QStringLiteral("open")),
        item(QStringLiteral("readme"), CommandPaletteItemKind::symbol, std::nullopt, std::nullopt, {}, QStringLiteral("sym")),
    };
    const CommandPaletteRankingService ranking;
    EXPECT_EQ(titles(ranking.rank(items, CommandPaletteQuery(QStringLiteral("  README \n"), CommandPaletteMode::files))),
              (QStringList{"README.md", "open"}));
    EXPECT_EQ(titles(ranking.rank(items, CommandPaletteQuery(QStringLiteral("readme"), CommandPaletteMode::commands))),
              (QStringList{"cmd"}));
    // Equal scores (prefix of equal length would differ, so use subsequence of equal length): "File9"
    // before "File10" by the numeric order of the titles.
    EXPECT_EQ(titles(ranking.rank(items, CommandPaletteQuery(QStringLiteral("fl"), CommandPaletteMode::files))),
              (QStringList{"File9", "File10"}));
    // A query of white space only keeps every entry of the mode, in the given order.
    EXPECT_EQ(titles(ranking.rank(items, CommandPaletteQuery(QStringLiteral(" \n\t"), CommandPaletteMode::files))),
              (QStringList{"File10", "notes.txt", "File9", "README.md", "open"}));
    EXPECT_TRUE(ranking.rank(items, CommandPaletteQuery(QStringLiteral("zq"), CommandPaletteMode::files)).isEmpty());
}

TEST(CommandPaletteRankTest, TiesOnScoreAndTitleKeepTheGivenOrder)
{
    QList<CommandPaletteItem> items;
    for (int i = 0; i < 40; ++i) {
        // Same title, score and text for every tenth entry; the ids tell them apart.
        const QString title = i % 10 == 0 ? QStringLiteral("same.txt") : QStringLiteral("s%1.txt").arg(i);
        items.append(item(title, CommandPaletteItemKind::file, std::nullopt, std::nullopt, {}, QString::number(i)));
    }
    const QList<CommandPaletteItem> ranked =
        CommandPaletteRankingService().rank(items, CommandPaletteQuery(QStringLiteral("sa"), CommandPaletteMode::files));
    EXPECT_EQ(titles(ranked), (QStringList{"0", "10", "20", "30"}));

    const QList<CommandPaletteItem> all =
        CommandPaletteRankingService().rank(items, CommandPaletteQuery(QStringLiteral("s"), CommandPaletteMode::files));
    ASSERT_EQ(all.size(), 40);
    // Prefix scores: shorter titles first ("s1.txt".."s9.txt"), then ties in numeric title order, the
    // four "same.txt" entries in their given order among the eight-character titles.
    EXPECT_EQ(titles(all.mid(0, 9)), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    const QStringList eight = titles(all.mid(9, 31));
    EXPECT_LT(eight.indexOf("0"), eight.indexOf("10"));
    EXPECT_LT(eight.indexOf("10"), eight.indexOf("20"));
    EXPECT_LT(eight.indexOf("20"), eight.indexOf("30"));
}

TEST(CommandPaletteRankerTest, EveryKeystrokeOfATypingSessionRanksAsTheService)
{
    // Small scoring chunks, so that a few thousand entries make several of them, and more matches than
    // the head a ranking sorts at once; titles that tie, differ only in case or digits, and some that
    // are not ASCII, so that narrowing, the title places, the chunk merge and the later sort all show.
    constexpr qsizetype kChunkSize = 256;
    constexpr int kEntries = 2400;
    const QStringList words = {"main", "Main", "view", "model", "ca", "caf\u00e9", "cafe\u0301", "file9", "file10",
                               "read", "README", "e", "na\u00efve", "x", "\u212Aey", "\u0130ndex", "mian"};
    std::mt19937 random(31);
    const auto pick = [&](const QStringList& from) {
        return from.at(std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random));
    };
    QList<CommandPaletteItem> items;
    for (int i = 0; i < kEntries; ++i) {
        const QString title = pick(words) + (random() % 2 ? pick(words) : QString()) + QStringLiteral(".txt");
        const CommandPaletteItemKind kind = i % 7 == 0 ? CommandPaletteItemKind::symbol : CommandPaletteItemKind::file;
        items.append(item(title, kind, QStringLiteral("src/") + pick(words) + u'/' + title, std::nullopt, {},
                          QString::number(i)));
    }
    const CommandPaletteRankingService service;
    // Typing on, deleting back, retyping, a query that is not ASCII, then a different mode; then the
    // edits a narrowing from the previous matches must not be fooled by: letters swapped or put in
    // the middle, case changed, accents added and taken off, a sign (Kelvin) that lower-cases to ASCII.
    const QStringList session = {"m", "ma", "mai", "main", "mai", "maiv", "", "v", "vw", "vwt", "c", "ca", "caf",
                                 "caf\u00e9", "caf\u00e9.", "E", "e.", "e.t", "F", "fi", "file1", "  X ", "xt", "xt.t",
                                 "mian", "main", "man", "mn", "MN", "mAIn", "maIN.t", "cafe", "caf\u00e9", "cafe",
                                 "cafe\u0301", "cafe", "k", "ke", "\u212Ae", "key", "i", "in", "ind", "i\u0307nd",
                                 "re", "rEa", "rea d", "read", "ra", "rd", "README.txt", "x", ""};
    // The service's answers, worked out once for both passes.
    QHash<QString, QStringList> expected;
    const auto expectedTitles = [&](const CommandPaletteQuery& query) {
        const QString key = rawValue(query.mode) + u':' + query.text;
        if (!expected.contains(key)) {
            expected.insert(key, titles(service.rank(items, query)));
        }
        return expected.value(key);
    };
    // The widest query spans several chunks and more rows than the sorted head.
    ASSERT_GT(expectedTitles(CommandPaletteQuery(QStringLiteral("e"), CommandPaletteMode::files)).size(), 4 * kChunkSize);
    // Ties are sorted by comparing titles until the title order is worked out, by place after.
    for (const bool prepared : {false, true}) {
        CommandPaletteRanker ranker(items, kChunkSize);
        if (prepared) {
            ranker.prepare();
        }
        int step = 0;
        for (const QString& text : session) {
            for (const CommandPaletteMode mode : {CommandPaletteMode::files, CommandPaletteMode::symbols}) {
                if (mode == CommandPaletteMode::symbols && text != QStringLiteral("xt")) {
                    continue;
                }
                const CommandPaletteQuery query(text, mode);
                // Every other keystroke scores on the calling thread alone.
                const auto threads = (++step % 2) ? CommandPaletteRanker::Threads::callingOnly
                                                  : CommandPaletteRanker::Threads::shared;
                ASSERT_EQ(titles(ranker.rank(query, threads)), expectedTitles(query))
                    << "query '" << text.toStdString() << "'" << (prepared ? " (prepared)" : "");
            }
        }
        // What the next ranking would score: the matches it narrows, or everything.
        const auto files = [](const char* text) { return CommandPaletteQuery(QString::fromUtf8(text), CommandPaletteMode::files); };
        const qsizetype matches = ranker.rank(files("ma")).size();
        ASSERT_LT(matches, items.size());
        EXPECT_EQ(ranker.candidateCount(files("m a")), matches);
        EXPECT_EQ(ranker.candidateCount(files("am")), items.size());
        EXPECT_EQ(ranker.candidateCount(files("ma\u00e9")), items.size());
        EXPECT_EQ(ranker.candidateCount(files(" ")), 0);
    }
}

TEST(CommandPaletteRankedItemsTest, RowsFollowTheKeysWhateverPartWasSortedFirst)
{
    // Keys carry the entry's index in their low 8 bits; a key order that sorts by the high bits
    // descending, then by index, so that the integer order would differ.
    QList<CommandPaletteItem> source;
    for (int i = 0; i < 40; ++i) {
        source.append(item(QStringLiteral("e%1").arg(i)));
    }
    const CommandPaletteRankedItems::KeyOrder byHighDescending = [](quint64 a, quint64 b) {
        return (a >> 8) != (b >> 8) ? (a >> 8) > (b >> 8) : (a & 0xff) < (b & 0xff);
    };
    std::mt19937 random(5);
    std::vector<quint64> keys;
    for (quint64 i = 0; i < 40; i += 2) { // every other entry, in a shuffled order
        keys.push_back(quint64(random() % 5) << 8 | i);
    }
    std::shuffle(keys.begin(), keys.end(), random);
    std::vector<quint64> expected = keys;
    std::sort(expected.begin(), expected.end(), byHighDescending);
    QStringList expectedIds;
    for (const quint64 key : expected) {
        expectedIds << QStringLiteral("e%1").arg(key & 0xff);
    }

    for (const size_t head : {size_t(0), size_t(1), size_t(7), size_t(19), size_t(20), size_t(500)}) {
        std::vector<quint64> partly = keys;
        const size_t sorted = std::min(head, partly.size());
        std::partial_sort(partly.begin(), partly.begin() + qsizetype(sorted), partly.end(), byHighDescending);
        const CommandPaletteRankedItems ranked =
            CommandPaletteRankedItems::fromKeys(source, partly, head, byHighDescending, 8, true);
        ASSERT_EQ(ranked.size(), 20) << head;
        // The last row first (sorting the rest), then everything through a copy.
        EXPECT_EQ(ranked.at(19).id.rawValue, expectedIds.last()) << head;
        const CommandPaletteRankedItems copy = ranked;
        EXPECT_EQ(titles(copy), expectedIds) << head;
        EXPECT_TRUE(copy.isSharedWith(ranked));
        EXPECT_EQ(titles(ranked.mid(18)), expectedIds.mid(18)) << head;
        EXPECT_EQ(titles(ranked.mid(-3, 5)), expectedIds.mid(0, 2)) << head;
        EXPECT_TRUE(ranked == ranked.toList()) << head;
    }

    // A plain list is its own order; equal lists compare equal without being shared.
    const CommandPaletteRankedItems plain(source.mid(0, 3));
    EXPECT_EQ(titles(plain), (QStringList{"e0", "e1", "e2"}));
    EXPECT_TRUE(plain == CommandPaletteRankedItems(source.mid(0, 3)));
    EXPECT_FALSE(plain.isSharedWith(CommandPaletteRankedItems(source.mid(0, 3))));
    EXPECT_FALSE(plain == CommandPaletteRankedItems(source.mid(1, 3)));
    EXPECT_TRUE(CommandPaletteRankedItems().isEmpty());
    EXPECT_TRUE(CommandPaletteRankedItems::fromKeys(source, {}, 0, {}, 8, true).isEmpty());

    // Whether the rows are of one shape: every entry with a subtitle, or none.
    EXPECT_TRUE(plain.rowsShareShape());
    EXPECT_TRUE(CommandPaletteRankedItems({item(QStringLiteral("a"), CommandPaletteItemKind::file, QStringLiteral("p/a")),
                                           item(QStringLiteral("b"), CommandPaletteItemKind::file, QStringLiteral("p/b"))})
                    .rowsShareShape());
    EXPECT_FALSE(CommandPaletteRankedItems({item(QStringLiteral("a")),
                                            item(QStringLiteral("b"), CommandPaletteItemKind::file, QStringLiteral("p/b"))})
                     .rowsShareShape());
}

TEST(CommandPaletteRankerTest, LongResultsReadFromManyThreadsAtOnceAgree)
{
    // Rows past the sorted head are sorted on first read; readers racing to it see one order.
    QList<CommandPaletteItem> items;
    for (int i = 0; i < 5000; ++i) {
        items.append(item(QStringLiteral("f%1.txt").arg((i * 7919) % 5000), CommandPaletteItemKind::file, std::nullopt,
                          std::nullopt, {}, QString::number(i)));
    }
    const CommandPaletteQuery query(QStringLiteral("f1"), CommandPaletteMode::files);
    const QStringList expected = titles(CommandPaletteRankingService().rank(items, query));
    for (int round = 0; round < 4; ++round) {
        CommandPaletteRanker ranker(items);
        const CommandPaletteRankedItems ranked = ranker.rank(query);
        std::vector<QStringList> seen(4);
        std::vector<std::thread> readers;
        for (size_t reader = 0; reader < seen.size(); ++reader) {
            readers.emplace_back([&, reader] { seen[reader] = titles(ranked); });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        for (const QStringList& rows : seen) {
            ASSERT_EQ(rows, expected);
        }
    }
}

TEST(CommandPaletteNavigationTest, OperationsOnTheState)
{
    const CommandPaletteNavigationService navigation;
    const QList<CommandPaletteItem> three = {item(QStringLiteral("a")), item(QStringLiteral("b")), item(QStringLiteral("c"))};
    const CommandPaletteState base(true, CommandPaletteQuery(QStringLiteral("q"), CommandPaletteMode::symbols), three, 1,
                                   QStringLiteral("Indexing"));

    const struct {
        qint64 from;
        qint64 delta;
        qint64 to;
    } moves[] = {{2, 1, 2}, {0, -1, 0}, {0, 5, 2}, {1, -1, 0}, {1, 1, 2}, {1, std::numeric_limits<qint64>::max(), 2},
                 {2, std::numeric_limits<qint64>::min(), 0}};
    for (const auto& move : moves) {
        CommandPaletteState from = base;
        from.selectedIndex = move.from;
        CommandPaletteState expected = from;
        expected.selectedIndex = move.to;
        EXPECT_EQ(navigation.moveSelection(from, move.delta), expected) << move.from << " by " << move.delta;
    }
    const CommandPaletteState empty(true, base.query, {}, 3);
    EXPECT_EQ(navigation.moveSelection(empty, 1), empty);

    CommandPaletteState far = base;
    far.selectedIndex = 4;
    EXPECT_EQ(navigation.replaceItems(far, three.mid(0, 2)).selectedIndex, 1);
    EXPECT_EQ(navigation.replaceItems(far, {}).selectedIndex, 0);
    EXPECT_EQ(navigation.replaceItems(base, three).selectedIndex, 1);
    EXPECT_EQ(navigation.replaceItems(base, {}).status, base.status);

    const CommandPaletteState dismissed = navigation.dismiss(base);
    EXPECT_EQ(dismissed, CommandPaletteState(false, CommandPaletteQuery(QString(), CommandPaletteMode::symbols), {}, 0));

    const CommandPaletteState presented = navigation.present(base, CommandPaletteMode::commands);
    EXPECT_EQ(presented, CommandPaletteState(true, CommandPaletteQuery(QString(), CommandPaletteMode::commands), three, 0));

    CommandPaletteState typed = base;
    typed.query.text = QStringLiteral("new");
    typed.selectedIndex = 0;
    EXPECT_EQ(navigation.updateQuery(base, QStringLiteral("new")), typed);
}

TEST(CommandPaletteTitleOrderTest, AnswersAsTheSharedOrderDoes)
{
    // Printable ASCII titles take the table; the answer must be the shared order's, sign for sign.
    const QStringList pieces = {"a", "A", "b", "Z", "z", "_", "-", ".", " ", "~", "!", "0", "00", "1", "01", "9",
                                "10", "007", "x2", "X10", "readme", "README", "/", "@", "[", "`", "{", "'", "\"", "é",
                                "e\u0301", "\t"};
    std::mt19937 random(4242);
    const auto title = [&] {
        QString result;
        const int count = std::uniform_int_distribution<int>(0, 4)(random);
        for (int i = 0; i < count; ++i) {
            result += pieces.at(std::uniform_int_distribution<qsizetype>(0, pieces.size() - 1)(random));
        }
        return result;
    };
    const auto sign = [](int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); };
    for (int round = 0; round < 20000; ++round) {
        const QString a = title();
        const QString b = title();
        ASSERT_EQ(sign(compareCommandPaletteTitles(a, b)), sign(localizedStandardCompare(a, b)))
            << '"' << a.toStdString() << "\" vs \"" << b.toStdString() << '"';
    }
    const QString longNumber = QStringLiteral("v") + QString(300, u'7');
    EXPECT_EQ(sign(compareCommandPaletteTitles(longNumber, QStringLiteral("v8"))),
              sign(localizedStandardCompare(longNumber, QStringLiteral("v8"))));
}
