// The grid's tables (clusters of combining characters, hyperlink addresses and the cell extras that
// refer to them) under output that fills them: the work a program's output can cause stays a
// constant amount per entry, their size stays bounded, and what is still shown keeps its text and
// links. Work is counted (compactions, cells visited), never timed.

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrova;
using namespace kestrova::terminal_tests;

namespace {

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The n-th of 650,000 distinct clusters: a letter with two combining marks.
QString clusterText(std::uint32_t n)
{
    n %= 52u * 112u * 112u;
    const std::uint32_t letter = n % 52u;
    QString text;
    text += QChar(static_cast<char16_t>(letter < 26 ? 'a' + letter : 'A' + letter - 26));
    text += QChar(static_cast<char16_t>(0x300 + (n / 52u) % 112u));
    text += QChar(static_cast<char16_t>(0x300 + n / (52u * 112u)));
    return text;
}

std::string clusterBytes(std::uint32_t n)
{
    std::string bytes;
    for (const QChar c : clusterText(n)) {
        appendUtf8(bytes, c.unicode());
    }
    return bytes;
}

void feedInReads(TerminalEmulator& term, const std::string& bytes)
{
    for (std::size_t offset = 0; offset < bytes.size(); offset += 4096) {
        const std::size_t length = std::min<std::size_t>(4096, bytes.size() - offset);
        term.receive(QByteArrayView(bytes.data() + offset, static_cast<qsizetype>(length)));
    }
}

std::string link(const std::string& address, const std::string& text)
{
    return "\x1b]8;;" + address + "\x1b\\" + text + "\x1b]8;;\x1b\\";
}

} // namespace

// A megabyte of distinct clusters in wrapped lines, on screens whose scrollback holds more of them
// than the table starts with: each cluster costs a bounded number of cells visited, and every
// cluster still shown reads back as written (or, once the table is at its bound with clusters all
// still shown, as its base letter).
TEST(TerminalTableTest, DistinctClustersCostConstantWorkEach)
{
    struct Case {
        int columns;
        int rows;
        int scrollback;
    };
    for (const Case& c : {Case{80, 24, 500}, Case{200, 50, 500}, Case{200, 50, 3000}}) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " scrollback " + std::to_string(c.scrollback));
        TerminalEmulator term(c.columns, c.rows);
        term.setScrollbackLimit(c.scrollback);
        const std::uint32_t count = 1024 * 1024 / 5; // five bytes each
        std::string bytes;
        for (std::uint32_t n = 0; n < count; ++n) {
            bytes += clusterBytes(n);
        }
        const std::uint64_t compactions = terminalTableWork.clusterCompactions.load();
        const std::uint64_t visited = terminalTableWork.clusterCellsVisited.load();
        feedInReads(term, bytes);
        const std::uint64_t ranCompactions = terminalTableWork.clusterCompactions.load() - compactions;
        const std::uint64_t ranVisits = terminalTableWork.clusterCellsVisited.load() - visited;
        // Before: one compaction of every cell per cluster once the table was full of shown ones.
        EXPECT_LE(ranVisits, 16u * count);
        EXPECT_LE(ranCompactions, 16u);
        const auto& inside = TerminalEmulatorInternals::of(term);
        EXPECT_LE(inside.clusters.size(), TerminalGrid::MaxClusterTable);

        // The clusters on screen, from the cursor backwards: cell by cell in reading order.
        std::uint32_t n = count;
        int exact = 0;
        int baseOnly = 0;
        for (int row = term.cursor().row; row >= -term.scrollbackSize() && n > 0; --row) {
            const TerminalLine line = term.line(row);
            const int last = row == term.cursor().row ? term.cursor().column - 1 : line.columns() - 1;
            for (int column = last; column >= 0 && n > 0; --column) {
                --n;
                const QString shown = line.grapheme(column);
                if (shown == clusterText(n)) {
                    ++exact;
                } else {
                    ASSERT_EQ(shown, clusterText(n).left(1)) << "row " << row << " column " << column;
                    ++baseOnly;
                }
            }
        }
        if (c.scrollback == 500) {
            EXPECT_EQ(baseOnly, 0); // the table has room for every cluster shown
        }
        EXPECT_GT(exact, 0);
        EXPECT_EQ(term.line(term.cursor().row).grapheme(term.cursor().column - 1), clusterText(count - 1));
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
