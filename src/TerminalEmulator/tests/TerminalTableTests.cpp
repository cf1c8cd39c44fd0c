// The grid's tables (clusters of combining characters, hyperlink addresses and the cell extras that
// refer to them) under output that fills them: the work a program's output can cause stays a
// constant amount per entry, their size stays bounded, and what is still shown keeps its text and
// links. Work is counted (compactions, cells visited), never timed.

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalUtf8.h"
#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrova;
using namespace kestrova::terminal_tests;

namespace {

// The n-th of 650,000 distinct clusters: a letter with two combining marks, and with `longer`, up
// to three marks more (as many characters as a cell keeps).
QString clusterText(std::uint32_t n, bool longer = false)
{
    const std::uint32_t extra = longer ? n % 4u : 0u;
    n %= 52u * 112u * 112u;
    const std::uint32_t letter = n % 52u;
    QString text;
    text += QChar(static_cast<char16_t>(letter < 26 ? 'a' + letter : 'A' + letter - 26));
    text += QChar(static_cast<char16_t>(0x300 + (n / 52u) % 112u));
    text += QChar(static_cast<char16_t>(0x300 + n / (52u * 112u)));
    for (std::uint32_t i = 0; i < extra; ++i) {
        text += QChar(static_cast<char16_t>(0x330 + i));
    }
    return text;
}

std::string clusterBytes(std::uint32_t n, bool longer = false)
{
    std::string bytes;
    for (const QChar c : clusterText(n, longer)) {
        appendUtf8(bytes, c.unicode());
    }
    return bytes;
}

std::string link(const std::string& address, const std::string& text)
{
    return "\x1b]8;;" + address + "\x1b\\" + text + "\x1b]8;;\x1b\\";
}

} // namespace

// The clusters shown, read from the cursor backwards over at most `cells` cells, against the first
// `count` written: how many show as written; the others must show as their base letter.
struct ShownClusters {
    int exact = 0;
    int baseOnly = 0;
};
// The column of the last character written on the cursor's row, in text with no blanks: the
// cursor's own when it waits there to wrap.
int lastWrittenColumn(const TerminalEmulator& term)
{
    const TerminalCursor cursor = term.cursor();
    return term.line(cursor.row).cell(cursor.column).isBlank() ? cursor.column - 1 : cursor.column;
}

ShownClusters expectShownClusters(const TerminalEmulator& term, std::uint32_t count, bool longer, int cells)
{
    ShownClusters shown;
    std::uint32_t n = count;
    for (int row = term.cursor().row; row >= -term.scrollbackSize() && n > 0 && cells > 0; --row) {
        const TerminalLine line = term.line(row);
        const int last = row == term.cursor().row ? lastWrittenColumn(term) : line.columns() - 1;
        for (int column = last; column >= 0 && n > 0 && cells > 0; --column, --cells) {
            --n;
            const QString text = line.grapheme(column);
            if (text == clusterText(n, longer)) {
                ++shown.exact;
            } else {
                EXPECT_EQ(text, clusterText(n).left(1)) << "row " << row << " column " << column;
                if (text != clusterText(n).left(1)) {
                    return shown;
                }
                ++shown.baseOnly;
            }
        }
    }
    return shown;
}

// A megabyte of distinct clusters in wrapped lines, on screens whose scrollback holds more of them
// than the table starts with: each cluster costs a bounded number of cells visited and of slots
// of the table's hash looked at or filled again, and every cluster still shown reads back as
// written (or, once the table is at its bound with clusters all still shown, as its base letter),
// right after each compaction too. Clusters of three characters and longer ones are kept apart in
// the table; both go through its compactions.
TEST(TerminalTableTest, DistinctClustersCostConstantWorkEach)
{
    struct Case {
        int columns;
        int rows;
        int scrollback;
        bool longer;
    };
    for (const Case& c : {Case{80, 24, 500, false}, Case{200, 50, 500, false}, Case{200, 50, 3000, false},
                          Case{80, 24, 500, true}, Case{80, 24, 0, true}, Case{200, 50, 3000, true}}) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " scrollback " + std::to_string(c.scrollback)
                     + (c.longer ? " longer" : ""));
        TerminalEmulator term(c.columns, c.rows);
        term.setScrollbackLimit(c.scrollback);
        const auto& inside = TerminalEmulatorInternals::of(term);
        const TerminalClusterTable::Work& work = inside.clusters.work();
        const std::uint64_t compactions = terminalTableWork.clusterCompactions.load();
        const std::uint64_t visited = terminalTableWork.clusterCellsVisited.load();
        // Reads of whole clusters, about 4 KiB each.
        std::uint32_t count = 0;
        std::size_t fed = 0;
        std::uint64_t checkedAfter = compactions;
        while (fed < 1024 * 1024) {
            std::string read;
            for (; read.size() < 4096; ++count) {
                read += clusterBytes(count, c.longer);
            }
            term.receive(QByteArrayView(read.data(), static_cast<qsizetype>(read.size())));
            fed += read.size();
            // Before: a search through a list, or a hash every cluster fell into the same place of.
            ASSERT_LE(work.extraProbes, 4u * count);
            ASSERT_LE(work.rehashed, 4u * count);
            if (terminalTableWork.clusterCompactions.load() != checkedAfter) {
                checkedAfter = terminalTableWork.clusterCompactions.load();
                const ShownClusters shown = expectShownClusters(term, count, c.longer, 20000);
                ASSERT_FALSE(HasFailure());
                EXPECT_GT(shown.exact, 0);
            }
        }
        const std::uint64_t ranCompactions = terminalTableWork.clusterCompactions.load() - compactions;
        const std::uint64_t ranVisits = terminalTableWork.clusterCellsVisited.load() - visited;
        // Before: one compaction of every cell per cluster once the table was full of shown ones.
        EXPECT_LE(ranVisits, 16u * count);
        EXPECT_GE(ranCompactions, 1u);
        EXPECT_LE(ranCompactions, 16u);
        EXPECT_LE(inside.clusters.size(), TerminalGrid::MaxClusterTable);

        const ShownClusters shown = expectShownClusters(term, count, c.longer, c.columns * (c.rows + c.scrollback));
        if (c.scrollback == 500) {
            EXPECT_EQ(shown.baseOnly, 0); // the table has room for every cluster shown
        }
        EXPECT_GT(shown.exact, 0);
        EXPECT_EQ(term.line(term.cursor().row).grapheme(lastWrittenColumn(term)), clusterText(count - 1, c.longer));
    }
}

// Link addresses: one longer than the limit leaves its text unlinked; addresses of links that
// scrolled out of the scrollback are dropped, so that new links keep finding room while the total
// stays within the budget; the work of dropping them stays a constant share of the output's.
TEST(TerminalTableTest, LinkAddressesStayWithinTheirBudget)
{
    Probe probe(80, 24);
    TerminalEmulator& term = probe.term;
    const auto& inside = TerminalEmulatorInternals::of(term);

    probe.feed(link("https://example.org/" + std::string(TerminalGrid::MaxHyperlinkBytes, 'x'), "long") + "\r\n");
    EXPECT_EQ(probe.text(0), QStringLiteral("long"));
    EXPECT_EQ(term.line(0).hyperlink(0), 0);

    // 5,000 links of 4 KiB (20 MiB in all), each on a line of its own.
    const std::uint64_t visited = terminalTableWork.extrasCellsVisited.load();
    std::size_t fed = 0;
    const auto addressOf = [](int i) {
        std::string address = "https://example.org/" + std::to_string(i) + "/";
        address.resize(4096, 'a' + static_cast<char>(i % 26));
        return address;
    };
    for (int i = 0; i < 5000; ++i) {
        const std::string bytes = link(addressOf(i), "link " + std::to_string(i)) + "\r\n";
        fed += bytes.size();
        probe.feed(bytes);
        ASSERT_LE(inside.hyperlinkBytes, TerminalGrid::HyperlinkBudgetBytes);
        ASSERT_LE(inside.hyperlinks.size(), static_cast<std::size_t>(TerminalGrid::HyperlinkBudgetBytes / 4096));
    }
    EXPECT_LE(terminalTableWork.extrasCellsVisited.load() - visited, 2 * fed);
    // Every line still shown links to its own address.
    for (int row = -term.scrollbackSize(); row < term.rows(); ++row) {
        const QString text = term.lineText(row);
        if (!text.startsWith(QStringLiteral("link "))) {
            continue;
        }
        const int i = text.mid(5).toInt();
        ASSERT_EQ(term.hyperlink(term.line(row).hyperlink(0)).toStdString(), addressOf(i)) << "row " << row;
    }

    // A cleared screen and scrollback (as `clear` leaves them) leave nothing to link to.
    probe.feed("\x1b]8;;\x1b\\\x1b[H\x1b[2J\x1b[3J");
    EXPECT_TRUE(inside.hyperlinks.empty());
    EXPECT_EQ(inside.hyperlinkBytes, 0);
}

// What the pen and the pen saved with the cursor hold (a link, an underline colour) survives a
// compaction that drops every other entry.
TEST(TerminalTableTest, ThePensKeepTheirExtrasThroughACompaction)
{
    Probe probe(40, 5);
    probe.feed("\x1b[58;2;1;2;3m\x1b" "7\x1b[59m");
    for (int i = 0; i < 300; ++i) {
        std::string address = "https://other.example/" + std::to_string(i) + "/";
        address.resize(2048, 'z');
        probe.feed("\x1b]8;;" + address + "\x1b\\x\r\n");
    }
    const std::uint64_t compactions = terminalTableWork.extrasCompactions.load();
    probe.feed("\x1b[H\x1b[2J\x1b[3J"); // as `clear` does
    ASSERT_GT(terminalTableWork.extrasCompactions.load(), compactions);
    EXPECT_EQ(TerminalEmulatorInternals::of(probe.term).hyperlinks.size(), 1u);

    probe.feed("\r\ntail\x1b" "8saved"); // the cursor was saved at the top left
    const TerminalLine line = probe.term.line(1);
    ASSERT_EQ(probe.text(1), QStringLiteral("tail"));
    EXPECT_TRUE(probe.term.hyperlink(line.hyperlink(0)).startsWith(QStringLiteral("https://other.example/299/")));
    const TerminalCursor cursor = probe.term.cursor();
    const TerminalLine restored = probe.term.line(cursor.row);
    EXPECT_EQ(restored.underlineColor(cursor.column - 1), TerminalColor::rgb(1, 2, 3));
}
