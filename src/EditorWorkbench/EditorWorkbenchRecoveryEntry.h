#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <variant>

namespace kestrova::recoveryentry {

// The form of one kept text in the recovery folder:
//   "kestrova recovered text 1\n" <length of the path in decimal> "\n" <path> "\n" <text>
// The path is the document's path as the system names it (any bytes but NUL), the text UTF-8.

// A kept text is never larger than the editor opens a file, and its path never longer than the
// system allows; an entry over the sum is not read.
constexpr qint64 kMaximumTextBytes = 64 * 1024 * 1024;
constexpr qint64 kMaximumPathBytes = 4096;
constexpr qint64 kMaximumEntryBytes = kMaximumTextBytes + kMaximumPathBytes + 64;

struct Parsed {
    QByteArray path;
    QByteArray text;
};

// Why an entry was not read, for the log.
struct Malformed {
    QString reason;
};

QByteArray encode(const QByteArray& path, const QByteArray& text);
// Reads an entry's bytes; anything that is not exactly the form above is Malformed.
std::variant<Parsed, Malformed> parse(QByteArrayView bytes);

} // namespace kestrova::recoveryentry
