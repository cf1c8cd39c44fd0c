#pragma once

#include <QList>
#include <QString>

namespace kestrova {

struct NaiveLines {
    QList<qint64> starts;
    QList<qint64> contentLengths;
};

// The line rules written out the slow, obvious way: split at LF, CRLF and lone CR; a break that ends
// the text starts no line.
NaiveLines naiveLines(const QString& text);

} // namespace kestrova
