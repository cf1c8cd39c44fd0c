// The emulator against xterm: each case of data/xterm_reference.txt holds bytes a program sends and
// what a real xterm answered, reported and showed after them (recorded by scripts/xterm-reference,
// never written by hand). Every case is read whole, byte by byte, and with the fast paths off; all
// three must leave what xterm left, answers in the order xterm gave them.

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalEmulatorPrivate.h"
#include "TerminalProbe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::terminal_tests;

namespace {

constexpr int ReferenceColumns = 20;
constexpr int ReferenceRows = 8;

struct ReferenceCase {
    std::string name;
    std::string send;
    std::string answers;
    std::string cursor; // the cursor report after the bytes, "row column" from 1
    std::map<int, QString> rows;
    std::map<int, std::string> foregrounds;
    std::vector<std::string> differs; // parts where this terminal differs on purpose
    std::string ourAnswers;           // ... and its answers then
};

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char n = text[++i];
        switch (n) {
        case 'e': out += '\x1b'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case '\\': out += '\\'; break;
        case 'x':
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        default: out += '\\'; out += n; break;
        }
    }
    return out;
}

std::vector<ReferenceCase> readReference()
{
    QFile file(QStringLiteral(KESTROVA_XTERM_REFERENCE));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << KESTROVA_XTERM_REFERENCE;
        return {};
    }
    std::vector<ReferenceCase> cases;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const std::string line = rawLine.toStdString();
        const auto rest = [&](std::size_t from) { return line.substr(std::min(from, line.size())); };
        if (line.rfind("case ", 0) == 0) {
            cases.push_back({});
            cases.back().name = rest(5);
            continue;
        }
        if (cases.empty() || line.empty() || line[0] == '#') {
            continue;
        }
        ReferenceCase& c = cases.back();
        if (line.rfind("send ", 0) == 0) {
            c.send += unescape(rest(5));
        } else if (line.rfind("answers ", 0) == 0) {
            c.answers = unescape(rest(8));
        } else if (line.rfind("cursor ", 0) == 0) {
            c.cursor = rest(7);
        } else if (line.rfind("row ", 0) == 0 || line.rfind("fg ", 0) == 0) {
            const bool row = line[0] == 'r';
            const std::size_t numberAt = row ? 4 : 3;
            const std::size_t space = line.find(' ', numberAt);
            const int number = std::stoi(line.substr(numberAt, space - numberAt));
            if (row) {
                c.rows[number] = QString::fromStdString(rest(space + 1));
            } else {
                c.foregrounds[number] = rest(space + 1);
            }
        } else if (line.rfind("differs ", 0) == 0) {
            c.differs.push_back(line.substr(8, line.find(':') - 8));
        } else if (line.rfind("ours answers ", 0) == 0) {
            c.ourAnswers = unescape(rest(13));
        }
    }
    return cases;
}

// xterm's default colours, so that colour answers compare.
TerminalPalette xtermPalette()
{
    TerminalPalette palette = TerminalPalette::standard();
    const TerminalRgb ansi[16] = {{0, 0, 0},       {205, 0, 0},     {0, 205, 0},   {205, 205, 0},
                                  {0, 0, 238},     {205, 0, 205},   {0, 205, 205}, {229, 229, 229},
                                  {127, 127, 127}, {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
                                  {92, 92, 255},   {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    palette.setAnsiColors(ansi, 16);
    palette.foreground = {0, 0, 0};
    palette.background = {255, 255, 255};
    palette.cursor = {0, 0, 0};
    return palette;
}

// A row as the reference keeps it: each cell's text (a wide character's second half left out),
// trailing blanks dropped; and each such cell's foreground.
QString rowText(const TerminalLine& line, std::string& foreground)
{
    QString text;
    foreground.clear();
    for (int column = 0; column < line.columns(); ++column) {
        const TerminalCell& cell = line.cell(column);
        if (cell.isWideContinuation()) {
            continue;
        }
        text += cell.isBlank() ? QStringLiteral(" ") : line.grapheme(column);
        const TerminalColor color = cell.foreground;
        foreground += color.isDefault() ? '-'
            : color.isIndexed() && color.index() < 16 ? "0123456789abcdef"[color.index()]
                                                      : '*';
    }
    int end = static_cast<int>(text.size());
    while (end > 0 && text[end - 1] == u' ') {
        --end;
    }
    text.truncate(end);
    // As many foregrounds as cells left.
    int cells = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!text[i].isMark() && !text[i].isLowSurrogate()) {
            ++cells;
        }
    }
    foreground.resize(static_cast<std::size_t>(cells));
    return text;
}

bool differs(const ReferenceCase& c, const char* part)
{
    return std::find(c.differs.begin(), c.differs.end(), part) != c.differs.end();
}

enum class Reading { Whole, ByteByByte, ParserAlone };

void expectLikeXterm(const ReferenceCase& c, Reading reading)
{
    SCOPED_TRACE(c.name + (reading == Reading::Whole ? " (whole)" : reading == Reading::ByteByByte ? " (byte by byte)" : " (parser alone)"));
    Probe probe(ReferenceColumns, ReferenceRows);
    probe.term.setPalette(xtermPalette());
    if (reading == Reading::ParserAlone) {
        TerminalEmulatorInternals::of(probe.term).fastPaths = 0;
    }
    const std::string bytes = c.send + "\x1b[6n";
    if (reading == Reading::ByteByByte) {
        for (const char byte : bytes) {
            probe.feed(std::string(1, byte));
        }
    } else {
        probe.feed(bytes);
    }
    // The last cursor report is the one asked for after the case's bytes.
    const std::string output = probe.output.toStdString();
    static const QRegularExpression report(QStringLiteral("\x1b\\[([0-9]+);([0-9]+)R$"));
    const QRegularExpressionMatch match = report.match(QString::fromStdString(output));
    ASSERT_TRUE(match.hasMatch()) << "no cursor report in the output";
    // Everything compared, one line each, so that a difference reads as a whole.
    std::string expected;
    std::string actual;
    const auto readable = [](const std::string& bytes) {
        std::string out;
        for (const char c : bytes) {
            out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
        }
        return out;
    };
    // Answers where this terminal answers otherwise on purpose are its own, still in xterm's order.
    expected += "answers " + readable(differs(c, "answers") ? c.ourAnswers : c.answers) + '\n';
    actual += "answers " + readable(output.substr(0, static_cast<std::size_t>(match.capturedStart()))) + '\n';
    if (!differs(c, "cursor")) {
        expected += "cursor " + c.cursor + '\n';
        actual += "cursor " + match.captured(1).toStdString() + ' ' + match.captured(2).toStdString() + '\n';
    }
    for (int row = 0; row < ReferenceRows; ++row) {
        std::string foreground;
        const QString text = rowText(probe.term.line(row), foreground);
        const auto expectedRow = c.rows.find(row);
        if (!differs(c, "rows") && (expectedRow != c.rows.end() || !text.isEmpty())) {
            // (xterm composes a letter and a mark where one character is both: compared composed.)
            const QString expectedText = expectedRow == c.rows.end() ? QString() : expectedRow->second;
            expected += "row " + std::to_string(row) + ' ' + expectedText.normalized(QString::NormalizationForm_C).toStdString() + '\n';
            actual += "row " + std::to_string(row) + ' ' + text.normalized(QString::NormalizationForm_C).toStdString() + '\n';
        }
        const auto expectedForeground = c.foregrounds.find(row);
        const bool anyColour = foreground.find_first_not_of('-') != std::string::npos;
        if (!differs(c, "fg") && (expectedForeground != c.foregrounds.end() || anyColour)) {
            expected += "fg " + std::to_string(row) + ' ' + (expectedForeground == c.foregrounds.end() ? std::string() : expectedForeground->second) + '\n';
            actual += "fg " + std::to_string(row) + ' ' + (anyColour ? foreground : std::string()) + '\n';
        }
    }
    EXPECT_EQ(actual, expected);
}

} // namespace

TEST(TerminalXtermReference, EveryCaseLeavesWhatXtermLeft)
{
    const std::vector<ReferenceCase> cases = readReference();
    ASSERT_FALSE(cases.empty());
    for (const ReferenceCase& c : cases) {
        ASSERT_FALSE(c.cursor.empty()) << c.name << " was never recorded";
        expectLikeXterm(c, Reading::Whole);
        expectLikeXterm(c, Reading::ByteByByte);
        expectLikeXterm(c, Reading::ParserAlone);
    }
}
