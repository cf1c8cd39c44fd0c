/*
 * Turns markdown text into typed blocks in two passes. BlockReader cuts the text into lines, keeps
 * a trimmed view of each, and lets its readers claim lines block by block: a reader that accepts
 * returns a block kind and moves `next` past the lines it took, which is where reading resumes.
 * applyDatabases then walks the finished list, moves a table into a database where a configuration
 * fence finds one, and drops that fence. The first pass works on views into the scanned lines,
 * while the blocks get their own copies of the text.
 */
#include "EditorEngine/MarkdownProjectionParser.h"

#include "EditorEngine/MarkdownLineScanner.h"

#include <QChar>
#include <QHash>

#include <vector>

namespace kestrova {

namespace {

// Whitespace: the space separators and the tab, never a line break.
bool isMarkdownSpace(QChar unit)
{
    return unit == u'\t' || unit.category() == QChar::Separator_Space;
}

// The result points into the caller's characters, so it is valid only as long as they are. A blank
// text gives an empty view.
QStringView trimmedView(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isMarkdownSpace(text[start]))
        ++start;
    while (end > start && isMarkdownSpace(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// The inner part of a row: one leading "|" and then one trailing "|" removed when present.
QStringView rowInterior(QStringView trimmed)
{
    if (trimmed.startsWith(u'|'))
        trimmed = trimmed.sliced(1);
    // Tested on what the first cut left, so a lone "|" gives an empty interior and is not cut
    // twice.
    if (trimmed.endsWith(u'|'))
        trimmed.chop(1);
    return trimmed;
}

// The cells of a trimmed line: split at every "|" of its interior, empty pieces kept, each trimmed.
QList<QStringView> cellViews(QStringView trimmed)
{
    QList<QStringView> cells;
    const QStringView interior = rowInterior(trimmed);
    qsizetype start = 0;
    // The index runs one past the last character so that the piece after the final "|" is added
    // too. The interior " a | b " gives "a" and "b", and an empty interior gives one empty cell.
    for (qsizetype i = 0; i <= interior.size(); ++i) {
        if (i == interior.size() || interior[i] == u'|') {
            cells.append(trimmedView(interior.sliced(start, i - start)));
            start = i + 1;
        }
    }
    return cells;
}

QStringList cellTexts(QStringView trimmed)
{
    QStringList texts;
    for (QStringView cell : cellViews(trimmed))
        texts.append(cell.toString());
    return texts;
}

bool isTableRow(QStringView trimmed)
{
    if (!trimmed.startsWith(u'|') || !trimmed.endsWith(u'|'))
        return false;
    // At least two cells: the interior holds at least one "|".
    return rowInterior(trimmed).contains(u'|');
}

// The two scans skip marker characters from both ends and meet only if nothing else lies between
// them. ":--:" passes; "-a-" stops at 1 and 2 and fails; "::" meets but has no dash and fails.
bool isSeparatorCell(QStringView cell)
{
    auto isMarker = [](QChar unit) { return unit == u' ' || unit == u':' || unit == u'-'; };
    qsizetype start = 0;
    qsizetype end = cell.size();
    while (start < end && isMarker(cell[start]))
        ++start;
    while (end > start && isMarker(cell[end - 1]))
        --end;
    return start == end && cell.contains(u'-');
}

// Neither outer bars nor the header's cell count are required here, so a bare "---" under a header
// row passes as one separator cell.
bool isSeparatorRow(QStringView trimmed)
{
    const QList<QStringView> cells = cellViews(trimmed);
    if (cells.isEmpty())
        return false;
    for (QStringView cell : cells) {
        if (!isSeparatorCell(cell))
            return false;
    }
    return true;
}

struct HeadingLine {
    qint64 level;
    QStringView text;
};

// Accepts one to six "#" followed by a space: "## Plan" gives level 2 and "Plan", while "#tag" and
// seven "#" are refused. The caller passes a trimmed line, so "# " with nothing after it arrives
// as "#" and is refused by the length test.
std::optional<HeadingLine> headingLine(QStringView trimmed)
{
    qsizetype run = 0;
    while (run < trimmed.size() && trimmed[run] == u'#')
        ++run;
    if (run < 1 || run > 6 || run >= trimmed.size() || trimmed[run] != u' ')
        return std::nullopt;
    return HeadingLine{run, trimmedView(trimmed.sliced(run + 1))};
}

// Both markers are two characters long, hence the fixed cut. A marker without content has lost its
// space to trimming and does not match.
std::optional<QStringView> unorderedItem(QStringView trimmed)
{
    if (trimmed.startsWith(u"- ") || trimmed.startsWith(u"* "))
        return trimmedView(trimmed.sliced(2));
    return std::nullopt;
}

// Whether every code point of `text` has a numeric property (digits and other numerals alike).
bool isNumeric(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        // A numeral outside the 16-bit range is stored as two units, which must be combined before
        // the lookup because neither half is a number by itself.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!QChar::isNumber(codePoint))
            return false;
    }
    return true;
}

std::optional<QStringView> orderedItem(QStringView trimmed)
{
    const qsizetype dot = trimmed.indexOf(u'.');
    // Rejects a missing dot (-1) and a leading one (0); the latter matters because isNumeric
    // accepts an empty text. For "12. Go" the dot is at 2, the space at 3, and the item text
    // starts at 4. The number itself is not kept.
    if (dot <= 0 || dot + 1 >= trimmed.size() || trimmed[dot + 1] != u' ')
        return std::nullopt;
    if (!isNumeric(trimmed.first(dot)))
        return std::nullopt;
    return trimmedView(trimmed.sliced(dot + 2));
}

bool isFence(QStringView trimmed)
{
    return trimmed.startsWith(u"```");
}

bool isQuote(QStringView trimmed)
{
    return trimmed.startsWith(u'>');
}

QString joined(const QList<QStringView>& parts, QStringView separator)
{
    // Counts one separator more than is written, an upper bound that lets the text be built
    // without growing again.
    qsizetype size = 0;
    for (QStringView part : parts)
        size += part.size() + separator.size();
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text.append(separator);
        text.append(parts[i]);
    }
    return text;
}

std::optional<QString> presentUnlessEmpty(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text.toString();
}

// Reads blocks from front to back over two parallel sequences, the scanned lines and their trimmed
// views. Readers decide by the trimmed view and take ranges from the scanned line. A reader that
// refuses leaves `next` alone, so the following one starts from the same state.
class BlockReader {
public:
    explicit BlockReader(const QString& text)
        : m_lines(text)
    {
        m_trimmed.reserve(static_cast<size_t>(m_lines.count()));
        for (const MarkdownLine& line : m_lines)
            m_trimmed.push_back(trimmedView(line.text));
    }

    QList<MarkdownBlock> blocks()
    {
        QList<MarkdownBlock> blocks;
        qsizetype i = 0;
        while (i < m_lines.count()) {
            if (m_trimmed[i].isEmpty()) {
                ++i;
                continue;
            }
            qsizetype next = i;
            // read must leave `next` at i + 1 or later: the loop advances by it, and the range
            // below is taken from line next - 1.
            MarkdownBlockKind kind = read(i, next);
            const qint64 location = m_lines[i].range.location;
            const qint64 end = m_lines[next - 1].range.end();
            // The range runs from the start of the first untrimmed line to the end of the last, so
            // indentation and the final line break belong to it. In "# A\n\nB" the heading covers
            // 0 to 4 and the paragraph starts at 5.
            blocks.append(MarkdownBlock{MarkdownBlock::idForLocation(location), std::move(kind),
                                        EditorTextRange{location, end - location}});
            i = next;
        }
        return blocks;
    }

private:
    // The block at line `i`; `next` is set to the line after the last one it consumed.
    MarkdownBlockKind read(qsizetype i, qsizetype& next) const
    {
        if (auto block = codeFence(i, next))
            return *block;
        if (auto block = table(i, next))
            return *block;
        // Has to come before the quote test, since callout lines also begin with ">". A first line
        // without "]" is refused here and ends up as a plain blockquote.
        if (auto block = callout(i, next))
            return *block;
        if (auto heading = headingLine(m_trimmed[i])) {
            next = i + 1;
            return MarkdownBlockKind::heading(heading->level, heading->text.toString());
        }
        if (auto block = list(i, next))
            return *block;
        if (isQuote(m_trimmed[i]))
            return blockquote(i, next);
        return paragraph(i, next);
    }

    std::optional<MarkdownBlockKind> codeFence(qsizetype i, qsizetype& next) const
    {
        if (!isFence(m_trimmed[i]))
            return std::nullopt;
        const std::optional<QString> language = presentUnlessEmpty(trimmedView(m_trimmed[i].sliced(3)));
        QList<QStringView> content;
        qsizetype j = i + 1;
        // Any line starting with three backticks ends the block, even when more text follows them.
        // Blank lines and lines that look like other blocks are content until then.
        while (j < m_lines.count() && !isFence(m_trimmed[j])) {
            // The untrimmed text is used so that the code keeps its indentation.
            content.append(m_lines[j].text);
            ++j;
        }
        // The closing line belongs to the block; without one the fence runs to the end.
        next = j < m_lines.count() ? j + 1 : j;
        return MarkdownBlockKind::codeFence(language, joined(content, u"\n"));
    }

    // Looks one line ahead, because a row of cells is a table only when a separator row follows.
    // Without one it is read as paragraph text.
    bool startsTable(qsizetype i) const
    {
        return i + 1 < m_lines.count() && isTableRow(m_trimmed[i]) && isSeparatorRow(m_trimmed[i + 1]);
    }

    std::optional<MarkdownBlockKind> table(qsizetype i, qsizetype& next) const
    {
        if (!startsTable(i))
            return std::nullopt;
        MarkdownTable table;
        table.header = cellTexts(m_trimmed[i]);
        // Skips the header and the separator. The body ends at the first line that is not a full
        // row, and each row keeps its own number of cells, which may differ from the header's.
        qsizetype j = i + 2;
        while (j < m_lines.count() && isTableRow(m_trimmed[j])) {
            table.rows.append(cellTexts(m_trimmed[j]));
            ++j;
        }
        next = j;
        return MarkdownBlockKind::table(std::move(table));
    }

    std::optional<MarkdownBlockKind> callout(qsizetype i, qsizetype& next) const
    {
        const QStringView line = m_trimmed[i];
        if (!line.startsWith(u"> [!"))
            return std::nullopt;
        const qsizetype close = line.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        // The prefix "> [!" takes indices 0 to 3, so `close` is at least 4 and the length cannot
        // be negative. For "> [!note] Read me" `close` is 8, giving the kind "NOTE" and the title
        // "Read me".
        const QString kind = trimmedView(line.sliced(4, close - 4)).toString().toUpper();
        const std::optional<QString> title = presentUnlessEmpty(trimmedView(line.sliced(close + 1)));
        QList<QStringView> body;
        qsizetype j = i + 1;
        // Every directly following quote line is body text, including one that itself starts with
        // "> [!".
        while (j < m_lines.count() && isQuote(m_trimmed[j])) {
            body.append(trimmedView(m_trimmed[j].sliced(1)));
            ++j;
        }
        next = j;
        return MarkdownBlockKind::callout(kind, title, joined(body, u"\n"));
    }

    // The first line fixes the type, and the list ends at the first line that is not an item of
    // that type. "- a", "* b", "1. c" therefore gives an unordered list of two and an ordered list
    // of one. Indented items join the same flat list, as the lines are trimmed.
    std::optional<MarkdownBlockKind> list(qsizetype i, qsizetype& next) const
    {
        const bool unordered = unorderedItem(m_trimmed[i]).has_value();
        if (!unordered && !orderedItem(m_trimmed[i]))
            return std::nullopt;
        QStringList items;
        qsizetype j = i;
        while (j < m_lines.count()) {
            const std::optional<QStringView> item = unordered ? unorderedItem(m_trimmed[j]) : orderedItem(m_trimmed[j]);
            if (!item)
                break;
            items.append(item->toString());
            ++j;
        }
        next = j;
        return unordered ? MarkdownBlockKind::unorderedList(std::move(items))
                         : MarkdownBlockKind::orderedList(std::move(items));
    }

    // Line `i` must be a quote line, otherwise nothing is consumed and blocks() would not move on.
    // Only one ">" is removed per line, so ">> a" leaves "> a".
    MarkdownBlockKind blockquote(qsizetype i, qsizetype& next) const
    {
        QList<QStringView> lines;
        qsizetype j = i;
        while (j < m_lines.count() && isQuote(m_trimmed[j])) {
            lines.append(trimmedView(m_trimmed[j].sliced(1)));
            ++j;
        }
        next = j;
        return MarkdownBlockKind::blockquote(joined(lines, u"\n"));
    }

    // Must agree with the tests in read: a block kind missing here would be swallowed by a
    // paragraph above it. Callouts need no test of their own because isQuote covers them.
    bool startsOtherBlock(qsizetype j) const
    {
        const QStringView line = m_trimmed[j];
        return line.isEmpty() || headingLine(line) || unorderedItem(line) || orderedItem(line) || isFence(line)
            || isQuote(line) || startsTable(j);
    }

    MarkdownBlockKind paragraph(qsizetype i, qsizetype& next) const
    {
        // The first line is taken untested, since read has already ruled out the other kinds for
        // it.
        QList<QStringView> lines{m_trimmed[i]};
        qsizetype j = i + 1;
        while (j < m_lines.count() && !startsOtherBlock(j)) {
            lines.append(m_trimmed[j]);
            ++j;
        }
        next = j;
        return MarkdownBlockKind::paragraph(joined(lines, u" "));
    }

    MarkdownLineScanner m_lines;
    // Entry j is line j without its outer whitespace, viewing the string held in m_lines, which
    // therefore must not change while these views are in use.
    std::vector<QStringView> m_trimmed;
};

bool isDatabaseFence(const MarkdownBlock& block)
{
    const auto* fence = block.kind.as<MarkdownBlockKind::CodeFence>();
    return fence && fence->language && editor::textEqual(fence->language->toLower(), QStringLiteral("tavik-database"));
}

// Turns tables into databases for the configuration fences that find one, and drops those fences.
//
// A fence with a primary takes the first table in the document with a header cell of that name; one
// without takes the nearest table before it, else the first after it. Tables already taken are skipped.
// Each lookup uses a structure built once and only ever shrinking from its front, so the whole pass is
// linear in the number of blocks and header cells.
QList<MarkdownBlock> applyDatabases(QList<MarkdownBlock> blocks)
{
    std::vector<qsizetype> tables;
    QHash<QString, std::vector<qsizetype>> tablesByHeaderCell;
    bool anyDatabaseFence = false;
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        if (const auto* table = blocks[index].kind.as<MarkdownTable>()) {
            tables.push_back(index);
            for (const QString& cell : table->header) {
                std::vector<qsizetype>& holders = tablesByHeaderCell[editor::canonicalText(cell)];
                // Indices arrive in ascending order, so comparing with the last one is enough to
                // list a table once when two of its header cells have the same name.
                if (holders.empty() || holders.back() != index)
                    holders.push_back(index);
            }
        } else if (isDatabaseFence(blocks[index])) {
            anyDatabaseFence = true;
        }
    }
    if (!anyDatabaseFence)
        return blocks;

    // Reads the block's current kind, which doubles as the "taken" mark: a table turned into a
    // database fails this test from then on.
    auto isTable = [&blocks](qsizetype index) { return blocks[index].kind.is<MarkdownTable>(); };
    QHash<QString, size_t> headerCellCursor;
    std::vector<qsizetype> tablesBefore; // tables seen so far; taken ones are popped when met on top
    size_t tablesAfterCursor = 0;        // into `tables`: the first table after the fence not yet taken
    size_t tablesSeen = 0;
    std::vector<bool> removed(static_cast<size_t>(blocks.size()), false);

    for (qsizetype index = 0; index < blocks.size(); ++index) {
        // Brings the stack up to the current fence, leaving the nearest earlier table on top.
        while (tablesSeen < tables.size() && tables[tablesSeen] < index)
            tablesBefore.push_back(tables[tablesSeen++]);
        if (!isDatabaseFence(blocks[index]))
            continue;
        const auto* fence = blocks[index].kind.as<MarkdownBlockKind::CodeFence>();
        std::optional<MarkdownDatabaseConfiguration> configuration =
            MarkdownProjectionParser::databaseConfiguration(fence->code);
        // A fence that configures nothing stays in the list as an ordinary code block, as does one
        // that finds no table below.
        if (!configuration)
            continue;

        std::optional<qsizetype> target;
        if (configuration->primary()) {
            const QString key = editor::canonicalText(*configuration->primary());
            const auto holders = tablesByHeaderCell.constFind(key);
            if (holders != tablesByHeaderCell.cend()) {
                // A new key starts at 0. The cursor can stay where it stops because a taken table
                // does not become free again.
                size_t& cursor = headerCellCursor[key];
                while (cursor < holders->size() && !isTable((*holders)[cursor]))
                    ++cursor;
                if (cursor < holders->size())
                    target = (*holders)[cursor];
            }
        } else {
            while (!tablesBefore.empty() && !isTable(tablesBefore.back()))
                tablesBefore.pop_back();
            if (!tablesBefore.empty()) {
                target = tablesBefore.back();
            } else {
                // Tables before the fence are all taken at this point, so the search jumps past
                // them. With fence, table, fence, table, the first fence takes block 1; the second
                // pops it as taken and goes on to block 3.
                if (tablesAfterCursor < tablesSeen)
                    tablesAfterCursor = tablesSeen;
                while (tablesAfterCursor < tables.size() && !isTable(tables[tablesAfterCursor]))
                    ++tablesAfterCursor;
                if (tablesAfterCursor < tables.size())
                    target = tables[tablesAfterCursor];
            }
        }
        if (!target)
            continue;

        // Copied out first, because the next assignment replaces the kind that holds it. The block
        // keeps its id and range, so it still marks the table's place in the text.
        MarkdownTable table = std::get<MarkdownTable>(blocks[*target].kind.value);
        blocks[*target].kind = MarkdownBlockKind::database(MarkdownDatabase{std::move(table), *configuration});
        // Only marked here: erasing now would shift the block indices stored in the lookup
        // structures.
        removed[static_cast<size_t>(index)] = true;
    }

    QList<MarkdownBlock> kept;
    kept.reserve(blocks.size());
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        if (!removed[static_cast<size_t>(index)])
            kept.append(std::move(blocks[index]));
    }
    return kept;
}

} // namespace

std::optional<MarkdownDatabaseConfiguration> MarkdownProjectionParser::databaseConfiguration(const QString& code)
{
    std::optional<QString> source;
    std::optional<QString> primary;
    QList<MarkdownDatabaseView> views;
    // Splitting at LF alone suffices for code read by codeFence, which joins its lines with "\n"
    // whatever breaks the text had.
    for (QStringView rawLine : QStringView(code).split(u'\n')) {
        const QStringView line = trimmedView(rawLine);
        if (line.startsWith(u"source:")) {
            // A key with nothing after it still sets the value, to an empty text, and so counts as
            // configuration in the final check.
            source = trimmedView(line.sliced(7)).toString();
        } else if (line.startsWith(u"primary:")) {
            primary = trimmedView(line.sliced(8)).toString();
        } else if (line.startsWith(u"- ")) {
            const QStringView item = trimmedView(line.sliced(2));
            // The item is already trimmed, so "board by" without a column lacks the trailing space
            // of the prefix and is ignored. "board by Status" is cut at 9 and gives "Status".
            if (item == u"table")
                views.append(MarkdownDatabaseView::table());
            else if (item.startsWith(u"board by "))
                views.append(MarkdownDatabaseView::board(item.sliced(9).toString()));
            else if (item.startsWith(u"gallery by "))
                views.append(MarkdownDatabaseView::gallery(item.sliced(11).toString()));
            else if (item == u"gallery")
                views.append(MarkdownDatabaseView::gallery());
        }
    }
    if (!source && !primary && views.isEmpty())
        return std::nullopt;
    return MarkdownDatabaseConfiguration(std::move(source), std::move(primary), std::move(views));
}

MarkdownProjection MarkdownProjectionParser::parse(const QString& text) const
{
    BlockReader reader(text);
    return MarkdownProjection{applyDatabases(reader.blocks())};
}

} // namespace kestrova
