/*
 * Converts clipboard contents into bytes that can be typed at a shell prompt. The resolve method
 * tries file URLs first, then an image, which it stores as a file; both end in pasteText, which
 * takes the raw path bytes of a URL and has quotedPath turn them into one shell word. Quoting
 * rests on a classification of the path byte by byte, since a file name need not be valid UTF-8.
 */
#include "Terminal/TerminalPasteboardPayloadResolver.h"

#include "Terminal/TerminalError.h"
#include "TerminalDomain/FileURL.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>

#include <vector>

namespace kestrova {

namespace {

// Control and Invalid are kept apart because single quotes can carry a malformed byte but not a
// control character.
enum class ByteKind : unsigned char { Plain, Control, Invalid };

// Classifies the bytes of `path`: C0 controls, DEL and the two bytes of a C1 control (U+0080 to
// U+009F) are controls; a byte outside any well-formed UTF-8 sequence is invalid.
std::vector<ByteKind> classifyBytes(const QByteArray& path)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.constData());
    const qsizetype size = path.size();
    // One entry per byte, so quotedPath can look up a kind by the byte's offset in the path.
    std::vector<ByteKind> unsafe(static_cast<std::size_t>(size), ByteKind::Plain);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            unsafe[static_cast<std::size_t>(i)] = lead < 0x20 || lead == 0x7f ? ByteKind::Control : ByteKind::Plain;
            ++i;
            continue;
        }
        int length = 0;
        char32_t codepoint = 0;
        // Bytes that cannot start a sequence leave length at 0 and end up invalid. For c2 85 the
        // lead gives 0x02 and the next byte makes it 0x85, a C1 control, so both bytes are marked;
        // c3 a9 gives 0xe9 and stays plain.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            codepoint = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            codepoint = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            codepoint = lead & 0x07;
        }
        // The length test comes first so that a sequence cut off at the end of the path is not
        // read past its last byte.
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = bytes[i + k];
            valid = (next & 0xc0) == 0x80;
            codepoint = (codepoint << 6) | (next & 0x3f);
        }
        if (valid) {
            // Rejects overlong forms and surrogates: e0 80 af decodes to 0x2f, below the
            // three-byte minimum of 0x800, and ed a0 80 decodes to 0xd800.
            const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = codepoint >= minimum && codepoint <= 0x10ffff && !(codepoint >= 0xd800 && codepoint <= 0xdfff);
        }
        if (!valid) {
            // Only the lead byte is marked and scanning resumes at the next one, so in e2 41 the
            // letter after the broken lead is still plain.
            unsafe[static_cast<std::size_t>(i)] = ByteKind::Invalid;
            ++i;
            continue;
        }
        const bool c1 = codepoint >= 0x80 && codepoint <= 0x9f;
        for (int k = 0; k < length; ++k) {
            unsafe[static_cast<std::size_t>(i + k)] = c1 ? ByteKind::Control : ByteKind::Plain;
        }
        i += length;
    }
    return unsafe;
}

QByteArray pathBytes(const QUrl& url)
{
    const QUrl standardized = fileurl::standardized(url);
    // Decoding the percent-encoded form straight to bytes keeps those that are not valid UTF-8,
    // such as %FF, which a round trip through QString could replace.
    return QByteArray::fromPercentEncoding(standardized.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace

std::optional<QByteArray> TerminalPasteboardPayloadResolver::quotedPath(const QByteArray& path,
                                                                        TerminalPathQuoting quoting)
{
    const std::vector<ByteKind> kinds = classifyBytes(path);
    bool hasControls = false;
    bool hasInvalid = false;
    for (ByteKind kind : kinds) {
        hasControls = hasControls || kind == ByteKind::Control;
        hasInvalid = hasInvalid || kind == ByteKind::Invalid;
    }
    const bool ansiC = quoting == TerminalPathQuoting::SingleOrAnsiCQuotes;
    // Malformed bytes alone do not rule out single quotes when the shell has no other form; they
    // are then passed through unchanged. An empty path becomes a pair of quotes.
    if (!hasControls && !(hasInvalid && ansiC)) {
        // Inside single quotes every byte but the quote itself is literal.
        QByteArray quoted = path;
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        quoted.replace("'", "'\\''");
        return "'" + quoted + "'";
    }
    if (!ansiC) {
        return std::nullopt; // a control character would reach the shell as a typed key
    }
    static const char hex[] = "0123456789abcdef";
    QByteArray quoted("$'");
    for (qsizetype i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path.at(i));
        if (kinds[static_cast<std::size_t>(i)] != ByteKind::Plain) {
            // Two digits are written even for small values, so a following letter is not read as
            // part of the escape: a, newline, b becomes $'a\x0ab'.
            quoted.append("\\x");
            quoted.append(hex[byte >> 4]);
            quoted.append(hex[byte & 0x0f]);
        } else if (byte == '\\' || byte == '\'') {
            quoted.append('\\');
            quoted.append(static_cast<char>(byte));
        } else {
            quoted.append(static_cast<char>(byte));
        }
    }
    quoted.append('\'');
    return quoted;
}

TerminalPathQuoting TerminalPasteboardPayloadResolver::quotingForShell(const QString& executable)
{
    QString name = QFileInfo(executable).fileName();
    // A login shell's name may start with a dash, which has to go before the comparison. The match
    // is exact, so other names fall back to plain single quotes.
    while (name.startsWith(QLatin1Char('-'))) {
        name.remove(0, 1);
    }
    if (name == QLatin1String("bash") || name == QLatin1String("zsh")) {
        return TerminalPathQuoting::SingleOrAnsiCQuotes;
    }
    return TerminalPathQuoting::SingleQuotes;
}

QByteArray TerminalPasteboardPayloadResolver::pasteText(const QList<QUrl>& urls) const
{
    QList<QByteArray> words;
    for (const QUrl& url : urls) {
        // A path that cannot be quoted is dropped without a gap in the spacing; if this happens to
        // all of them, the result is empty.
        if (const auto word = quotedPath(pathBytes(url), quoting)) {
            words.append(*word);
        }
    }
    return words.join(' ');
}

std::optional<QList<QUrl>> TerminalPasteboardPayloadResolver::fileURLs(const QMimeData* pasteboard)
{
    if (pasteboard == nullptr || !pasteboard->hasUrls()) {
        return std::nullopt;
    }
    QList<QUrl> files;
    const QList<QUrl> urls = pasteboard->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            files.append(url);
        }
    }
    // The list may be empty when the clipboard holds just non-local URLs; resolve then goes on to
    // the image.
    return files;
}

std::optional<QByteArray> TerminalPasteboardPayloadResolver::pngData(const QMimeData* pasteboard)
{
    if (pasteboard == nullptr || !pasteboard->hasImage()) {
        return std::nullopt;
    }
    const QImage image = qvariant_cast<QImage>(pasteboard->imageData());
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed encoding counts as no image, so partly written data is not returned.
    if (!writer.write(image) || data.isEmpty()) {
        return std::nullopt;
    }
    return data;
}

std::optional<QByteArray> TerminalPasteboardPayloadResolver::resolve(const QMimeData* pasteboard) const
{
    // Once there is a local file the image is not considered, even if pasteText returns no bytes.
    // That empty result still differs from none, which hands the paste to the terminal.
    if (const auto files = fileURLs(pasteboard); files && !files->isEmpty()) {
        return pasteText(*files);
    }
    if (const auto png = pngData(pasteboard)) {
        try {
            const QUrl saved = imageStore.save(*png);
            return pasteText({saved});
        } catch (const TerminalError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace kestrova
