/*
 * Keeps the start of each line as a block's base plus a 16-bit distance, and finds lines by binary
 * search, first over the blocks and then inside one. Builder fills blocks from ascending starts
 * and hands them over in finish. After an edit, replace gathers the lines of the touched blocks,
 * cuts them into blocks again and shifts the later blocks by number. The searches rely on blocks
 * lying in order, with no gaps in their line indexes, and on each block's first distance being 0.
 */
#include "EditorEngine/TextLineIndex.h"

#include <algorithm>
#include <limits>

namespace kestrova {

namespace {

constexpr qint64 kLargestDistance = std::numeric_limits<quint16>::max();

// Cuts `count` ascending starts into blocks of at most `cut` lines each, the first holding the line
// with index `firstLine`, each block's room made to its lines.
void appendBlocks(QList<TextLineIndexBlock>& blocks, const qint64* starts, qsizetype count, qint64 firstLine, qsizetype cut)
{
    qsizetype at = 0;
    while (at < count) {
        const qint64 base = starts[at];
        qsizetype end = at + 1;
        const qsizetype limit = std::min<qsizetype>(count, at + cut);
        // Stops at the line limit or at the first start too far from the base: with base 0, a
        // start of 65,535 still fits and 65,536 opens the next block.
        while (end < limit && starts[end] - base <= kLargestDistance) {
            ++end;
        }
        TextLineIndexBlock block{firstLine + at, base, {}};
        block.offsets.reserve(end - at);
        for (qsizetype line = at; line < end; ++line) {
            block.offsets.append(quint16(starts[line] - base));
        }
        blocks.append(std::move(block));
        at = end;
    }
}

} // namespace

TextLineIndex::TextLineIndex()
{
    // Even an empty text has one line, and start needs a block to read from.
    m_blocks.append(TextLineIndexBlock{0, 0, {0}});
    m_count = 1;
}

void TextLineIndex::Builder::append(qint64 start)
{
    // A new block begins for the first start, after a full block, and when the distance would not
    // fit 16 bits.
    if (m_blocks.isEmpty() || m_blocks.constLast().offsets.size() >= kBlockLines
        || start - m_blocks.constLast().base > kLargestDistance) {
        // A block cut short by a long line keeps no room it will not fill.
        if (!m_blocks.isEmpty() && m_blocks.constLast().offsets.size() < kBlockLines) {
            m_blocks.last().offsets.squeeze();
        }
        TextLineIndexBlock block{m_firstLine + m_count, start, {}};
        block.offsets.reserve(kBlockLines);
        block.offsets.append(0);
        m_blocks.append(std::move(block));
    } else {
        TextLineIndexBlock& last = m_blocks.last();
        last.offsets.append(quint16(start - last.base));
    }
    ++m_count;
}

TextLineIndex TextLineIndex::Builder::finish()
{
    TextLineIndex index;
    if (m_count == 0) {
        // Nothing was appended, so the default index with its single line is returned.
        return index;
    }
    if (!m_blocks.isEmpty()) {
        m_blocks.last().offsets.squeeze();
    }
    m_blocks.squeeze();
    index.m_blocks = std::move(m_blocks);
    index.m_count = m_count;
    // Leaves the builder empty, so that it can be filled again from the same first line.
    m_blocks = {};
    m_count = 0;
    return index;
}

qsizetype TextLineIndex::blockOf(qint64 index) const
{
    // Finds the first block that begins after the line; the one before it holds the line.
    const auto found = std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), index,
                                        [](qint64 line, const TextLineIndexBlock& block) { return line < block.firstLine; });
    return std::max<qsizetype>(found - m_blocks.cbegin() - 1, 0);
}

qint64 TextLineIndex::start(qint64 index) const
{
    const TextLineIndexBlock& block = m_blocks[blockOf(index)];
    return block.base + block.offsets[index - block.firstLine];
}

qint64 TextLineIndex::indexAtOrBefore(qint64 offset) const
{
    const auto found = std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), offset,
                                        [](qint64 at, const TextLineIndexBlock& block) { return at < block.base; });
    if (found == m_blocks.cbegin()) {
        return 0;
    }
    const TextLineIndexBlock& block = *(found - 1);
    // Capped before it is narrowed: 70,000 would otherwise wrap round to 4,464 and find a line far
    // too early.
    const quint16 distance = quint16(std::min(offset - block.base, kLargestDistance));
    // With distances 0, 4 and 9, a distance of 5 stops at the 9, the third entry, and the line is
    // the second of the block.
    const auto line = std::upper_bound(block.offsets.cbegin(), block.offsets.cend(), distance);
    return block.firstLine + (line - block.offsets.cbegin()) - 1;
}

QList<qint64> TextLineIndex::starts() const
{
    QList<qint64> all;
    all.reserve(m_count);
    for (const TextLineIndexBlock& block : m_blocks) {
        for (const quint16 distance : block.offsets) {
            all.append(block.base + distance);
        }
    }
    return all;
}

void TextLineIndex::replace(qint64 first, qint64 end, const QList<qint64>& starts, qint64 shift)
{
    first = std::clamp<qint64>(first, 0, m_count);
    end = std::clamp<qint64>(end, first, m_count);
    // `first` may equal the line count when lines are added at the end; the last block is then the
    // one to rewrite.
    const qsizetype firstBlock = blockOf(std::min(first, m_count - 1));
    qsizetype lastBlock = end > first ? blockOf(end - 1) : firstBlock;
    const qint64 firstLine = m_blocks[firstBlock].firstLine;

    // The lines of the blocks touched, as starts in the edited text: those before the edit as they
    // are, the new ones, those after it moved.
    QList<qint64> lines;
    const auto appendMoved = [&](qsizetype index, qint64 fromLine) {
        const TextLineIndexBlock& block = m_blocks[index];
        for (qint64 line = fromLine; line < block.firstLine + block.offsets.size(); ++line) {
            lines.append(block.base + block.offsets[line - block.firstLine] + shift);
        }
    };
    {
        const TextLineIndexBlock& block = m_blocks[firstBlock];
        lines.reserve((first - firstLine) + starts.size() + block.offsets.size());
        for (qint64 line = firstLine; line < first; ++line) {
            lines.append(block.base + block.offsets[line - firstLine]);
        }
    }
    lines.append(starts);
    appendMoved(lastBlock, std::max(end, m_blocks[lastBlock].firstLine));
    // A block left small takes the next one in, so that edits never leave the index in crumbs.
    if (lines.size() < kBlockLines / 4 && lastBlock + 1 < m_blocks.size()) {
        ++lastBlock;
        appendMoved(lastBlock, m_blocks[lastBlock].firstLine);
    }

    QList<TextLineIndexBlock> rebuilt;
    // Up to 4,096 lines stay one block if their distances fit, which spares a block near the usual
    // size from being cut at each small edit. 3,000 lines inserted into a block of 2,048 make
    // 5,048, cut at 2,048, 2,048 and 952 where distances allow.
    appendBlocks(rebuilt, lines.constData(), lines.size(), firstLine,
                 lines.size() <= kLargestBlock ? kLargestBlock : kBlockLines);
    m_startsWritten += quint64(lines.size());

    // Two lines replaced by five move the index of each later line by 3.
    const qint64 lineShift = starts.size() - (end - first);
    m_blocks.remove(firstBlock, lastBlock - firstBlock + 1);
    // Opens all the empty places at once and then moves the rebuilt blocks in, so the later blocks
    // shift in the list once for them.
    m_blocks.insert(firstBlock, rebuilt.size(), TextLineIndexBlock());
    std::move(rebuilt.begin(), rebuilt.end(), m_blocks.begin() + firstBlock);
    for (qsizetype index = firstBlock + rebuilt.size(); index < m_blocks.size(); ++index) {
        TextLineIndexBlock& block = m_blocks[index];
        block.firstLine += lineShift;
        // Distances count from the base, so moving the base moves the whole block and its offsets
        // stay shared with other copies.
        block.base += shift;
    }
    m_count += lineShift;
}

qint64 TextLineIndex::heldBytes() const
{
    // Counts room reserved, not only room used, and counts blocks shared with another copy in
    // full.
    qint64 bytes = qint64(m_blocks.capacity()) * qint64(sizeof(TextLineIndexBlock));
    for (const TextLineIndexBlock& block : m_blocks) {
        bytes += qint64(block.offsets.capacity()) * qint64(sizeof(quint16));
    }
    return bytes;
}

} // namespace kestrova
