#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace kestrova {

// A local file's path as the system knows it: its exact bytes. The editor, the workspace panel and
// git pass paths around as text; a name that is not UTF-8 is held in that text with its bytes escaped
// (see fileNameEncoding), and a file URL holds it percent-encoded. This type converts between the
// three without losing a byte, so `notes\xff.txt` is never taken for `notes\uFFFD.txt`.
class LocalFilePath {
public:
    LocalFilePath() = default;

    static LocalFilePath fromBytes(QByteArray bytes);
    // The user's home folder by $HOME's bytes (its name need not be UTF-8), "/" when it is unset or empty.
    static LocalFilePath home();
    // The path as text with escaped bytes (what the file-system service and git's parsers produce).
    static LocalFilePath fromText(QStringView text);
    // The path a "file:" URL names, from its percent-encoded bytes; none for any other URL or a URL
    // with a host.
    static std::optional<LocalFilePath> fromFileURL(const QUrl& url);

    const QByteArray& bytes() const { return m_bytes; }
    QString text() const;
    // A "file:" URL naming exactly these bytes (repeated leading slashes taken as one).
    QUrl fileURL() const;
    bool isEmpty() const { return m_bytes.isEmpty(); }
    bool isAbsolute() const { return m_bytes.startsWith('/'); }

    // This path, "/" and `relative` (text with escaped bytes); "." and ".." segments resolved.
    LocalFilePath appending(QStringView relative) const;

    bool operator==(const LocalFilePath&) const = default;

private:
    explicit LocalFilePath(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }

    QByteArray m_bytes;
};

inline size_t qHash(const LocalFilePath& path, size_t seed = 0)
{
    return qHash(path.bytes(), seed);
}

namespace localfilepath {

// The path a "file:" URL names as text with escaped bytes, or an empty text for any other URL.
// A drop-in for QUrl::toLocalFile, which replaces bytes that are not UTF-8.
QString toLocalText(const QUrl& url);

// A "file:" URL for a path given as text with escaped bytes. A drop-in for QUrl::fromLocalFile,
// which replaces escaped bytes.
QUrl fileURL(QStringView text);

} // namespace localfilepath

} // namespace kestrova
