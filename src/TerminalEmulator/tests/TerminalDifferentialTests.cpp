// The differential check of fuzz/TerminalDifferential.h (whole reads, reads cut anywhere, and the
// parser alone without the scanner's fast paths must leave the same terminal) over its committed
// corpus, and the faults it found.

#include "TerminalDifferential.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>

using namespace kestrova;

namespace {

std::string differenceFor(const std::string& input)
{
    return fuzz::runTerminalDifferential(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

} // namespace

TEST(TerminalDifferentialTest, CommittedInputsLeaveTheSameTerminalHoweverTheyAreRead)
{
    const QDir directory(QStringLiteral(KESTROVA_DIFFERENTIAL_CORPUS_DIR));
    const QStringList names = directory.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 10);
    for (const QString& name : names) {
        QFile file(directory.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(differenceFor(bytes.toStdString()), "") << name.toStdString();
    }
}

// Found by the differential target: a combining mark (or a variation selector, or a joiner) after a
// glyph in the last column joined it only when both came in one read and nothing came between;
// cut anywhere else, the mark became a glyph of its own on the next line and scrolled the screen.
TEST(TerminalDifferentialTest, AMarkAfterAGlyphInTheLastColumnJoinsItWhereverTheOutputIsCut)
{
    struct Case {
        std::string text;
        QString lastCell; // what the last column then shows
    };
    const Case cases[] = {
        {"abcdefghi\xcc\x81", QStringLiteral("i\u0301")},
        {"abcdefghi\xcc\x81\xcc\x88", QStringLiteral("i\u0301\u0308")},
        {"abcdefghi\x1b[1m\xcc\x81", QStringLiteral("i\u0301")},
        {"abcdefgh\xe2\x9d\xa4\xef\xb8\x8f", QStringLiteral("\u2764\ufe0f")},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 1; cut < c.text.size(); ++cut) {
            SCOPED_TRACE(c.text + " cut at " + std::to_string(cut));
            TerminalEmulator whole(9, 3);
            TerminalEmulator pieces(9, 3);
            whole.receive(QByteArrayView(c.text.data(), static_cast<qsizetype>(c.text.size())));
            pieces.receive(QByteArrayView(c.text.data(), static_cast<qsizetype>(cut)));
            pieces.receive(QByteArrayView(c.text.data() + cut, static_cast<qsizetype>(c.text.size() - cut)));
            EXPECT_EQ(fuzz::terminalDifference(whole, pieces), "");
            EXPECT_EQ(pieces.line(0).grapheme(8), c.lastCell);
            EXPECT_EQ(pieces.lineText(1), QString());
        }
    }
}
