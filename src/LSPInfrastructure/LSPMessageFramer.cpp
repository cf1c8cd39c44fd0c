/*
 * Puts a byte-count header before a message body, and takes a body back out of received bytes.
 * decode looks for the blank line, passes the header block to contentLength, which isolates the
 * value and has parseDecimal read it, and then cuts out that many bytes. No state is kept and the
 * buffer is not changed, so the caller has to drop the bytes it has used.
 */
#include "LSPInfrastructure/LSPMessageFramer.h"

#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace kestrova::LSPMessageFramer {

namespace {

const QByteArray kTerminator("\r\n\r\n");

std::optional<qint64> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Tests before multiplying, so the value never overflows. After 922337203685477580 a digit
        // 7 still fits, as it gives the largest qint64, while an 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // A negative length has no meaning: it is as unusable as letters would be ("-0" is zero).
    if (negative && value != 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

QByteArray encode(const QByteArray& body)
{
    QByteArray framed = "Content-Length: " + QByteArray::number(body.size()) + kTerminator;
    framed.append(body);
    return framed;
}

std::optional<qint64> contentLength(QByteArrayView header)
{
    // Stateless makes a sequence cut off at the end an error instead of waiting for more input.
    // The text is converted when it becomes a QString, so hasError is asked only after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(header);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (!line.toLower().startsWith(QLatin1String("content-length:"))) {
            continue;
        }
        // "Content-Length: 12" gives the name and " 12". With nothing after the colon only the
        // name is left, and the header is unusable.
        const QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (pieces.size() < 2) {
            return std::nullopt;
        }
        QStringView value = pieces[1];
        while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t')) {
            value = value.sliced(1);
        }
        while (!value.isEmpty() && (value.back() == u' ' || value.back() == u'\t')) {
            value.chop(1);
        }
        if (value.isEmpty()) {
            return std::nullopt;
        }
        return parseDecimal(value);
    }
    return std::nullopt;
}

std::optional<QByteArray> decode(const QByteArray& buffer)
{
    const qsizetype end = buffer.indexOf(kTerminator);
    if (end < 0) {
        return std::nullopt;
    }
    const std::optional<qint64> length = contentLength(QByteArrayView(buffer).first(end + kTerminator.size()));
    if (!length) {
        return std::nullopt;
    }
    const qsizetype bodyStart = end + kTerminator.size();
    // Comparing with the bytes left avoids adding the announced length to bodyStart, which could
    // overflow for a huge length. It also makes the cast below fit, as the length is now no larger
    // than the buffer.
    if (*length > buffer.size() - bodyStart) {
        return std::nullopt;
    }
    return buffer.mid(bodyStart, static_cast<qsizetype>(*length));
}

} // namespace kestrova::LSPMessageFramer
