#include "EditorWorkbench/EditorWorkbenchRecoveryEntry.h"

namespace kestrova::recoveryentry {

namespace {

constexpr QByteArrayView kHeader("kestrova recovered text 1\n");
// Enough digits for any length up to the limit; more is no entry of ours.
constexpr qsizetype kMaximumLengthDigits = 10;

} // namespace

QByteArray encode(const QByteArray& path, const QByteArray& text)
{
    QByteArray bytes;
    bytes.reserve(kHeader.size() + 16 + path.size() + 1 + text.size());
    bytes.append(kHeader.data(), kHeader.size());
    bytes.append(QByteArray::number(path.size()));
    bytes.append('\n');
    bytes.append(path);
    bytes.append('\n');
    bytes.append(text);
    return bytes;
}

std::variant<Parsed, Malformed> parse(QByteArrayView bytes)
{
    if (bytes.size() > kMaximumEntryBytes) {
        return Malformed{QStringLiteral("%1 bytes, over the limit of %2").arg(bytes.size()).arg(kMaximumEntryBytes)};
    }
    if (!bytes.startsWith(kHeader)) {
        return Malformed{QStringLiteral("no header")};
    }
    // The path's length: decimal digits only, checked against the limit before each step, so that
    // no value of the field can overflow.
    qsizetype at = kHeader.size();
    qint64 length = 0;
    qsizetype digits = 0;
    while (at < bytes.size() && bytes.at(at) >= '0' && bytes.at(at) <= '9') {
        if (++digits > kMaximumLengthDigits) {
            return Malformed{QStringLiteral("the path's length has too many digits")};
        }
        length = length * 10 + (bytes.at(at) - '0');
        if (length > kMaximumPathBytes) {
            return Malformed{QStringLiteral("the path's length is over %1").arg(kMaximumPathBytes)};
        }
        ++at;
    }
    if (digits == 0 || at >= bytes.size() || bytes.at(at) != '\n') {
        return Malformed{QStringLiteral("no path length")};
    }
    // One way to write each length: the one `encode` writes.
    if (digits > 1 && bytes.at(kHeader.size()) == '0') {
        return Malformed{QStringLiteral("the path's length starts with a zero")};
    }
    if (length == 0) {
        return Malformed{QStringLiteral("an empty path")};
    }
    ++at;
    // `at` and `length` are both far below the size type's range here.
    const qsizetype remaining = bytes.size() - at;
    if (length >= remaining) {
        return Malformed{QStringLiteral("cut short in its path")};
    }
    const QByteArrayView path = bytes.sliced(at, qsizetype(length));
    if (path.contains('\0')) {
        return Malformed{QStringLiteral("a NUL byte in the path")};
    }
    at += qsizetype(length);
    if (bytes.at(at) != '\n') {
        return Malformed{QStringLiteral("no line end after the path")};
    }
    ++at;
    if (bytes.size() - at > kMaximumTextBytes) {
        return Malformed{QStringLiteral("a text over %1 bytes").arg(kMaximumTextBytes)};
    }
    return Parsed{path.toByteArray(), bytes.sliced(at).toByteArray()};
}

} // namespace kestrova::recoveryentry
