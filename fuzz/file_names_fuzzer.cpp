// Fuzz target: file names and paths as bytes through their escaping, the path type, file URLs and
// their standardisation, and the text shown for a name. Every conversion must keep the bytes exact.

#include "FuzzCheck.h"
#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "TerminalDomain/FileURL.h"

#include <QByteArray>
#include <QJsonValue>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Escaping is exact both ways, and agrees with the UTF-8 check.
    const QString text = fileNameEncoding::decode(bytes);
    CHECK(fileNameEncoding::encode(text) == bytes);
    if (fileNameEncoding::isValidUtf8(bytes.constData(), size)) {
        CHECK(text.toUtf8() == bytes); // no escape in a valid name
    }

    // A path without NUL survives its text and its file URL, serialised and read back too.
    if (!bytes.contains('\0')) {
        QByteArray absolute = QByteArray("/") + bytes;
        while (absolute.startsWith("//")) {
            absolute.remove(0, 1); // one folder, spelt with more slashes
        }
        const LocalFilePath path = LocalFilePath::fromBytes(absolute);
        CHECK(LocalFilePath::fromText(path.text()).bytes() == path.bytes());
        const QUrl url = path.fileURL();
        const std::optional<LocalFilePath> back = LocalFilePath::fromFileURL(url);
        CHECK(back && back->bytes() == path.bytes());
        const QUrl reread = fileurl::fromJson(QJsonValue(fileurl::toJson(url).toQJsonValue()), u"fuzz");
        CHECK(LocalFilePath::fromFileURL(reread)->bytes() == path.bytes());
        // Standardising settles at once and never grows the path.
        const QUrl standard = fileurl::standardized(url);
        CHECK(fileurl::standardized(standard) == standard);
        CHECK(standard.path(QUrl::FullyEncoded).size() <= url.path(QUrl::FullyEncoded).size());
        const LocalFilePath joined = LocalFilePath::fromBytes("/base").appending(text);
        CHECK(joined.isAbsolute());
        CHECK(!joined.bytes().contains("/../") && !joined.bytes().endsWith("/.."));
    }

    // What is shown has no control character, bidirectional control or escaped byte left.
    const QString shown = fileNameDisplay::visibleText(text);
    for (qsizetype index = 0; index < shown.size(); ++index) {
        const char16_t unit = shown[index].unicode();
        CHECK(unit >= 0x20 && !(unit >= 0x7F && unit <= 0x9F));
        CHECK(!(unit >= 0x202A && unit <= 0x202E) && !(unit >= 0x2066 && unit <= 0x2069));
        CHECK(!(unit >= 0xDC80 && unit <= 0xDCFF) || (index > 0 && shown[index - 1].isHighSurrogate()));
    }
    return 0;
}
