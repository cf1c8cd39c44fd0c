/*
 * Turns the UTF-16 runs of a frozen text into UTF-8, either as a byte count or as bytes handed on
 * in bounded chunks. Both functions walk the runs in order and carry an unpaired high surrogate
 * from one unit to the next, so a pair split between two runs still becomes one character. Calling
 * the counter first tells a writer both the length to expect and whether the text can be encoded
 * at all, before the sink receives anything.
 */
#include "EditorEngine/FrozenTextUtf8.h"

#include <QByteArray>
#include <QChar>

#include <algorithm>

namespace kestrova::frozenutf8 {

std::optional<qint64> size(const FrozenText& text)
{
    // A high surrogate at a run's end waits for the low one that begins the next run.
    qint64 bytes = 0;
    // Zero means that no high surrogate is waiting; a real one is at least 0xD800, so the two
    // cannot be confused.
    char16_t pending = 0;
    for (const QStringView run : text.runs()) {
        const char16_t* units = run.utf16();
        const qsizetype end = run.size();
        for (qsizetype at = 0; at < end; ++at) {
            const char16_t unit = units[at];
            if (pending != 0) {
                if (!QChar::isLowSurrogate(unit)) {
                    return std::nullopt;
                }
                // The high half added nothing when it was met, so the whole pair is counted here.
                // For example, "a", U+00E9, U+20AC and U+1F600 give 1 + 2 + 3 + 4 = 10 bytes.
                bytes += 4;
                pending = 0;
            } else if (unit < 0x80) {
                bytes += 1;
            } else if (unit < 0x800) {
                bytes += 2;
            } else if (QChar::isHighSurrogate(unit)) {
                pending = unit;
            } else if (QChar::isLowSurrogate(unit)) {
                return std::nullopt;
            } else {
                bytes += 3;
            }
        }
    }
    // A high surrogate at the very end of the text has no partner left to come.
    if (pending != 0) {
        return std::nullopt;
    }
    return bytes;
}

bool write(const FrozenText& text, QByteArrayView prefix, const Sink& sink, qsizetype chunkBytes)
{
    // Four bytes is the longest encoded character, so any character fits an empty chunk. A size of
    // 0 would also keep the prefix loop below from advancing.
    chunkBytes = std::max<qsizetype>(chunkBytes, 4);
    QByteArray chunk;
    chunk.reserve(chunkBytes);
    const auto flush = [&] {
        if (chunk.isEmpty()) {
            return true;
        }
        const bool taken = sink(QByteArrayView(chunk));
        // Emptying by resize keeps the reserved storage for the next chunk. The view given to the
        // sink therefore holds these bytes only during the call.
        chunk.resize(0);
        return taken;
    };
    // The prefix is copied as plain bytes and fills chunks completely; what is left over shares
    // its chunk with the start of the text.
    for (qsizetype at = 0; at < prefix.size();) {
        const qsizetype count = std::min(prefix.size() - at, chunkBytes - chunk.size());
        chunk.append(prefix.sliced(at, count));
        at += count;
        if (chunk.size() == chunkBytes && !flush()) {
            return false;
        }
    }
    char16_t pending = 0;
    char encoded[4];
    const auto put = [&](char32_t code) {
        qsizetype count = 0;
        if (code < 0x80) {
            encoded[count++] = char(code);
        } else if (code < 0x800) {
            encoded[count++] = char(0xC0 | (code >> 6));
            encoded[count++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
            encoded[count++] = char(0xE0 | (code >> 12));
            encoded[count++] = char(0x80 | ((code >> 6) & 0x3F));
            encoded[count++] = char(0x80 | (code & 0x3F));
        } else {
            encoded[count++] = char(0xF0 | (code >> 18));
            encoded[count++] = char(0x80 | ((code >> 12) & 0x3F));
            encoded[count++] = char(0x80 | ((code >> 6) & 0x3F));
            encoded[count++] = char(0x80 | (code & 0x3F));
        }
        // A character is never cut between two chunks.
        if (chunk.size() + count > chunkBytes && !flush()) {
            return false;
        }
        chunk.append(encoded, count);
        return true;
    };
    for (const QStringView run : text.runs()) {
        const char16_t* units = run.utf16();
        qsizetype at = 0;
        const qsizetype end = run.size();
        while (at < end) {
            const char16_t unit = units[at];
            if (pending != 0) {
                if (!QChar::isLowSurrogate(unit)) {
                    // Hands on what was encoded before the lone surrogate. The sink's answer no
                    // longer matters, since the result is false either way.
                    flush();
                    return false;
                }
                if (!put(QChar::surrogateToUcs4(pending, unit))) {
                    return false;
                }
                pending = 0;
                ++at;
                continue;
            }
            if (unit < 0x80) {
                // A stretch of ASCII goes in at once, as far as the chunk has room.
                if (chunk.size() == chunkBytes && !flush()) {
                    return false;
                }
                // The flush above leaves room for at least one byte, so each stretch takes one
                // unit or more and the loop moves on.
                const qsizetype room = chunkBytes - chunk.size();
                qsizetype stretch = at + 1;
                while (stretch < end && stretch - at < room && units[stretch] < 0x80) {
                    ++stretch;
                }
                const qsizetype from = chunk.size();
                chunk.resize(from + (stretch - at));
                char* out = chunk.data() + from;
                for (qsizetype index = at; index < stretch; ++index) {
                    *out++ = char(units[index]);
                }
                at = stretch;
                continue;
            }
            if (QChar::isHighSurrogate(unit)) {
                // Nothing is written until the low half arrives, possibly as the first unit of the
                // next run.
                pending = unit;
            } else if (QChar::isLowSurrogate(unit)) {
                flush();
                return false;
            } else if (!put(unit)) {
                return false;
            }
            ++at;
        }
    }
    if (pending != 0) {
        flush();
        return false;
    }
    // The last chunk is usually partly filled. With no prefix and no text the sink is never called
    // and the result is true.
    return flush();
}

} // namespace kestrova::frozenutf8
