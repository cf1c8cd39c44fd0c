/*
 * Converts file names between bytes and UTF-16 without losing bytes that are not UTF-8. Both
 * directions take a short path when nothing needs escaping; otherwise decode goes sequence by
 * sequence and encode copies the runs between escapes. One strict sequence check serves both
 * validation and decoding, so the two agree on which bytes are invalid.
 */
#include "FileSystemDomain/FileNameEncoding.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstring>

namespace kestrova::fileNameEncoding {

namespace {

// Only bytes from 0x80 up are ever escaped, since a lower byte is a valid sequence by itself;
// escapes therefore span U+DC80 to U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the well-formed UTF-8 sequence at data[0], or 0 when there is none.
std::size_t sequenceLength(const unsigned char* data, std::size_t available)
{
    // Reads the first byte unchecked, so callers must pass at least one.
    const unsigned char lead = data[0];
    if (lead < 0x80) {
        return 1;
    }
    // The bounds test comes first, so a sequence cut off by the end counts as malformed and is not
    // read past.
    auto continuation = [&](std::size_t index) { return index < available && (data[index] & 0xC0) == 0x80; };
    // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 2) {
            return 0;
        }
        const unsigned char second = data[1];
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) {
            return 0; // overlong, or a surrogate
        }
        return continuation(1) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 2) {
            return 0;
        }
        const unsigned char second = data[1];
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
            return 0; // overlong, or past U+10FFFF
        }
        return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// UTF-8 as text, a leading U+FEFF included: QString::fromUtf8 would drop it, and the name would
// then spell another file.
QString utf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace

bool isAscii(const char* data, std::size_t size)
{
    std::size_t index = 0;
    for (; index + 8 <= size; index += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + index, 8);
        // The mask holds the top bit of each byte, so the test works in either byte order; memcpy
        // avoids an unaligned read.
        if (word & 0x8080808080808080ULL) {
            return false;
        }
    }
    for (; index < size; ++index) {
        if (static_cast<unsigned char>(data[index]) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool isValidUtf8(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t index = 0;
    while (index < size) {
        // Skip runs of ASCII eight bytes at a time.
        while (index + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + index, 8);
            if (word & 0x8080808080808080ULL) {
                // The index stays at the start of this word; the step below then takes one
                // sequence, ASCII or not, before the fast loop is tried again.
                break;
            }
            index += 8;
        }
        if (index >= size) {
            break;
        }
        const std::size_t length = sequenceLength(bytes + index, size - index);
        if (length == 0) {
            return false;
        }
        index += length;
    }
    return true;
}

QString decode(QByteArrayView bytes)
{
    if (isValidUtf8(bytes.data(), static_cast<std::size_t>(bytes.size()))) {
        return utf8Text(bytes);
    }
    QString text;
    text.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::size_t index = 0;
    while (index < size) {
        const std::size_t length = sequenceLength(data + index, size - index);
        if (length == 0) {
            // Only one byte is consumed, and reading resumes at the next: E2 82 41 becomes U+DCE2,
            // U+DC82, "A". Well-formed sequences yield whole surrogate pairs, so an escape never
            // directly follows a high surrogate, which is what encode relies on.
            text.append(QChar(char16_t(kEscapeBase + data[index])));
            ++index;
        } else {
            text.append(utf8Text(QByteArrayView(data + index, qsizetype(length))));
            index += length;
        }
    }
    return text;
}

QByteArray encode(QStringView text)
{
    // This quick scan also stops at the low half of a real pair, such as U+1F480 (D83D DC80). That
    // costs only the slower path, which checks the preceding unit.
    bool escaped = false;
    for (QChar c : text) {
        if (c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF) {
            escaped = true;
            break;
        }
    }
    if (!escaped) {
        return text.toUtf8();
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (unit < kEscapeBase + 0x80 || unit > kEscapeBase + 0xFF) {
            continue;
        }
        // A low surrogate right after a high one is half of a real character, not an escape.
        if (index > 0 && QChar::isHighSurrogate(text[index - 1].unicode())) {
            continue;
        }
        // For "a", U+DCFF, "b" this appends "a", then the byte FF, and the run restarts at "b",
        // which is appended after the loop. Between adjacent escapes the run is empty.
        bytes.append(text.mid(runStart, index - runStart).toUtf8());
        bytes.append(char(unit - kEscapeBase));
        runStart = index + 1;
    }
    bytes.append(text.mid(runStart).toUtf8());
    return bytes;
}

// One way only: different invalid bytes can give the same text, so it must not be encoded back
// into a name.
QString displayText(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace kestrova::fileNameEncoding
