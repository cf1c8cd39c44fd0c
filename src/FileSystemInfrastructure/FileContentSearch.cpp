/*
 * Finds the lines of a UTF-8 text that contain a needle and reports each by number, start and
 * length. makeNeedle prepares the needle once, and findLines then picks one of two routes. The
 * byte route searches the text itself, or a copy with ASCII letters lowered, and works out line
 * numbers only when it has a hit. The slower Unicode route decodes and lowers line by line, for
 * text or needles where lowering bytes would give wrong answers.
 */
#include "FileSystemInfrastructure/FileContentSearch.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <cstring>
#include <string>

namespace kestrova::fileContentSearch {

namespace {

// The two characters whose lower case holds an ASCII letter: U+0130 (to "i" and a combining dot)
// and U+212A KELVIN SIGN (to "k"). A text holding neither can be lower-cased byte by byte for an
// ASCII needle.
bool hasNonAsciiLowercasingToAscii(const char* text, std::size_t size)
{
    return ::memmem(text, size, "\xC4\xB0", 2) != nullptr || ::memmem(text, size, "\xE2\x84\xAA", 3) != nullptr;
}

std::size_t lineLength(const char* text, std::size_t start, std::size_t end)
{
    // Only one CR is dropped: for "ab\r\n" the end is 3 and the length 2. The test for end > start
    // keeps an empty line from looking at the byte before it.
    return end > start && text[end - 1] == '\r' ? end - start - 1 : end - start;
}

// Byte search over `haystack` (the text itself, or a copy with ASCII letters lower-cased, of the
// same length), reporting lines of `text`.
void findLinesByBytes(const char* text, const char* haystack, std::size_t size, const QByteArray& pattern,
                      const std::function<bool(qint64, std::size_t, std::size_t)>& onLine)
{
    qint64 lineNumber = 1;
    std::size_t lineStart = 0;
    std::size_t position = 0;
    while (position < size) {
        const void* hit = ::memmem(haystack + position, size - position, pattern.constData(),
                                   static_cast<std::size_t>(pattern.size()));
        if (!hit) {
            return;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - haystack);
        // Count the line ends between the current line and the hit.
        const char* scan = text + lineStart;
        const char* stop = text + at;
        while (const void* newline = std::memchr(scan, '\n', static_cast<std::size_t>(stop - scan))) {
            ++lineNumber;
            scan = static_cast<const char*>(newline) + 1;
        }
        lineStart = static_cast<std::size_t>(scan - text);
        const void* newline = std::memchr(text + at, '\n', size - at);
        const std::size_t lineEnd = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) : size;
        if (!onLine(lineNumber, lineStart, lineLength(text, lineStart, lineEnd))) {
            return;
        }
        if (!newline) {
            return;
        }
        ++lineNumber;
        lineStart = lineEnd + 1;
        // The search goes on after the line just reported, so a second hit in the same line is not
        // reported again.
        position = lineStart;
    }
}

void findLinesByUnicode(const char* text, std::size_t size, const Needle& needle,
                        const std::function<bool(qint64, std::size_t, std::size_t)>& onLine)
{
    // A single pass over the whole text rules out texts without a match before any line is decoded
    // on its own. A match here does not say which line holds it.
    if (!QString::fromUtf8(text, qsizetype(size)).toLower().contains(needle.text)) {
        return;
    }
    qint64 lineNumber = 1;
    std::size_t lineStart = 0;
    for (;;) {
        const void* newline = std::memchr(text + lineStart, '\n', size - lineStart);
        const std::size_t lineEnd = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) : size;
        const std::size_t length = lineLength(text, lineStart, lineEnd);
        if (QString::fromUtf8(text + lineStart, qsizetype(length)).toLower().contains(needle.text)) {
            if (!onLine(lineNumber, lineStart, length)) {
                return;
            }
        }
        if (!newline) {
            return;
        }
        ++lineNumber;
        lineStart = lineEnd + 1;
    }
}

} // namespace

Needle makeNeedle(QStringView text, bool isCaseSensitive)
{
    Needle needle;
    needle.isCaseSensitive = isCaseSensitive;
    needle.text = isCaseSensitive ? text.toString() : text.toString().toLower();
    needle.utf8 = needle.text.toUtf8();
    // Tested after lowering, so a needle made of the Kelvin sign becomes "k" and counts as ASCII
    // when case is ignored.
    needle.isAscii = fileNameEncoding::isAscii(needle.utf8.constData(), static_cast<std::size_t>(needle.utf8.size()));
    return needle;
}

void findLines(const char* text, std::size_t size, const Needle& needle,
               const std::function<bool(qint64, std::size_t, std::size_t)>& onLine)
{
    if (needle.utf8.isEmpty() || needle.utf8.contains('\n')) {
        return; // no line holds a line feed
    }
    if (needle.isCaseSensitive) {
        findLinesByBytes(text, text, size, needle.utf8, onLine);
        return;
    }
    // Lowering ASCII bytes is enough only for an ASCII needle and a text without the two special
    // characters. A Kelvin sign should match "k", but its three bytes never would. The ASCII check
    // comes first, so plain texts skip both searches for those characters.
    if (!needle.isAscii
        || (!fileNameEncoding::isAscii(text, size) && hasNonAsciiLowercasingToAscii(text, size))) {
        findLinesByUnicode(text, size, needle, onLine);
        return;
    }
    // The buffer is kept between calls on a thread to save allocations. The search reads it while
    // calling onLine, so onLine must not start another search that ignores case on the same
    // thread.
    thread_local std::string lowered;
    lowered.resize(size);
    for (std::size_t index = 0; index < size; ++index) {
        const unsigned char c = static_cast<unsigned char>(text[index]);
        // The unsigned cast turns two comparisons into one: 'C' gives 2 and becomes 'c', while '@'
        // wraps to a huge value and stays. Bytes from 0x80 up give 63 or more and stay too, so
        // multi-byte characters and all offsets are kept.
        lowered[index] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
    }
    findLinesByBytes(text, lowered.data(), size, needle.utf8, onLine);
}

} // namespace kestrova::fileContentSearch
