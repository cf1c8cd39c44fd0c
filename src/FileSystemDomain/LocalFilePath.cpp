#include "FileSystemDomain/LocalFilePath.h"

#include <algorithm>

#include "FileSystemDomain/FileNameEncoding.h"

#include <QList>

namespace kestrova {

namespace {

// Removes "." and ".." segments and repeated slashes, keeping a leading "/" and never climbing above it.
QByteArray cleaned(const QByteArray& path)
{
    const bool absolute = path.startsWith('/');
    QList<QByteArray> kept;
    for (const QByteArray& segment : path.split('/')) {
        if (segment.isEmpty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            if (!kept.isEmpty() && kept.last() != "..") {
                kept.removeLast();
            } else if (!absolute) {
                kept.append(segment);
            }
            continue;
        }
        kept.append(segment);
    }
    QByteArray result = absolute ? QByteArray("/") : QByteArray();
    for (qsizetype index = 0; index < kept.size(); ++index) {
        if (index > 0) {
            result += '/';
        }
        result += kept[index];
    }
    if (result.isEmpty() && !path.isEmpty()) {
        return QByteArray(".");
    }
    return result;
}

} // namespace

LocalFilePath LocalFilePath::fromBytes(QByteArray bytes)
{
    return LocalFilePath(std::move(bytes));
}

LocalFilePath LocalFilePath::home()
{
    const QByteArray home = qgetenv("HOME");
    return LocalFilePath(home.isEmpty() ? QByteArray("/") : home);
}

LocalFilePath LocalFilePath::fromText(QStringView text)
{
    return LocalFilePath(fileNameEncoding::encode(text));
}

std::optional<LocalFilePath> LocalFilePath::fromFileURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // A URL made from a path's text (QUrl::fromLocalFile) keeps that text, escapes included, until
    // it is encoded: then its decoded path is the text to read.
    const QString decoded = url.path(QUrl::FullyDecoded);
    for (qsizetype index = 0; index < decoded.size(); ++index) {
        const char16_t unit = decoded[index].unicode();
        if (unit >= 0xDC80 && unit <= 0xDCFF && !(index > 0 && decoded[index - 1].isHighSurrogate())) {
            return LocalFilePath(fileNameEncoding::encode(decoded));
        }
    }
    // Otherwise the fully encoded path is ASCII, and percent-decoding it gives the bytes the URL was
    // made of, those that are not UTF-8 included.
    return LocalFilePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString LocalFilePath::text() const
{
    return fileNameEncoding::decode(m_bytes);
}

QUrl LocalFilePath::fileURL() const
{
    // Leading slashes beyond the first name the same folder here, but a URL would read "//x" as a host.
    QByteArrayView path(m_bytes);
    while (path.startsWith("//")) {
        path = path.sliced(1);
    }
    if (fileNameEncoding::isValidUtf8(path.data(), std::size_t(path.size()))) {
        // URLs do not carry Unicode noncharacters through: such names go as bytes, like the others.
        const QString text = fileNameEncoding::decode(path);
        const QList<uint> points = text.toUcs4();
        if (std::none_of(points.cbegin(), points.cend(), [](uint point) { return QChar::isNonCharacter(point); })) {
            return QUrl::fromLocalFile(text);
        }
    }
    // Percent-encoded bytes keep a name that is not UTF-8 exact; "/" stays a separator.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(path.toByteArray().toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

LocalFilePath LocalFilePath::appending(QStringView relative) const
{
    QByteArray joined = m_bytes;
    if (!joined.isEmpty() && !joined.endsWith('/')) {
        joined += '/';
    }
    joined += fileNameEncoding::encode(relative);
    return LocalFilePath(cleaned(joined));
}

namespace localfilepath {

QString toLocalText(const QUrl& url)
{
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url);
    return path ? path->text() : QString();
}

QUrl fileURL(QStringView text)
{
    return LocalFilePath::fromText(text).fileURL();
}

} // namespace localfilepath

} // namespace kestrova
