#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>

// Finding the lines of a text that contain a needle, as the file search needs it.
namespace kestrova::fileContentSearch {

struct Needle {
    QString text;      // lower-cased unless case-sensitive
    QByteArray utf8;   // `text` in UTF-8
    bool isCaseSensitive = false;
    bool isAscii = false;
};

Needle makeNeedle(QStringView text, bool isCaseSensitive);

// Calls `onLine(lineNumber, lineStart, lineLength)` for every line of the UTF-8 text that contains
// the needle, in order, once per line; it returns false to stop. Lines end at LF, and one CR right
// before it is not part of the line. Without case sensitivity both sides compare in Unicode lower
// case. The text must be valid UTF-8.
void findLines(const char* text, std::size_t size, const Needle& needle,
               const std::function<bool(qint64, std::size_t, std::size_t)>& onLine);

} // namespace kestrova::fileContentSearch
