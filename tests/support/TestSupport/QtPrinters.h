#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <ostream>

// Readable gtest messages for Qt values (found by argument-dependent lookup: Qt's types live in the
// global namespace). Without these, gtest prints a QString as a list of 2-byte objects.

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << "QUrl(" << url.toString(QUrl::FullyEncoded).toStdString() << ')';
}
