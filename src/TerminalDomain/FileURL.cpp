/*
 * Resolves "." and ".." in the paths of local file URLs and converts URLs to and from JSON text.
 * The resolver consumes the encoded path from the front and builds the output one segment at a
 * time. A URL that needs no change is handed back as it came, and decoding throws on bad text but
 * does not resolve dots.
 */
#include "TerminalDomain/FileURL.h"

namespace kestrova::fileurl {

namespace {

// RFC 3986, section 5.2.4.
QString removeDotSegments(QStringView input)
{
    // "/a/b/../c" first outputs "/a/b"; then "/../c" shrinks to "/c" and the output to "/a", which
    // gives "/a/c".
    QString output;
    output.reserve(input.size());
    const auto dropLastSegment = [&output] {
        const qsizetype slash = output.lastIndexOf(QLatin1Char('/'));
        // The slash goes along with its segment. With no slash left the output becomes empty, so
        // ".." cannot climb above the root.
        output.truncate(slash < 0 ? 0 : slash);
    };
    while (!input.isEmpty()) {
        if (input.startsWith(u"../")) {
            input = input.sliced(3);
        } else if (input.startsWith(u"./")) {
            input = input.sliced(2);
        } else if (input.startsWith(u"/./")) {
            input = input.sliced(2);
        } else if (input == u"/.") {
            input = u"/";
        } else if (input.startsWith(u"/../")) {
            // Three characters go, not four, because the second "/" has to start the next segment.
            input = input.sliced(3);
            dropLastSegment();
        } else if (input == u"/..") {
            input = u"/";
            dropLastSegment();
        } else if (input == u"." || input == u"..") {
            input = {};
        } else {
            // A leading "/" belongs to the segment, so the search for the next one starts behind
            // it; otherwise the length would be 0 and the loop would never end.
            const qsizetype next = input.indexOf(QLatin1Char('/'), input.startsWith(QLatin1Char('/')) ? 1 : 0);
            const qsizetype length = next < 0 ? input.size() : next;
            output.append(input.first(length));
            input = input.sliced(length);
        }
    }
    return output;
}

} // namespace

QUrl standardized(const QUrl& url)
{
    if (!url.isLocalFile()) {
        return url;
    }
    const QString path = url.path(QUrl::FullyEncoded);
    QString cleaned = removeDotSegments(path);
    // "/a/..//b" cleans to "//b": one folder here, and a URL path must not start with "//".
    while (cleaned.startsWith(QLatin1String("//"))) {
        cleaned.remove(0, 1);
    }
    if (cleaned == path) {
        return url;
    }
    QUrl result = url;
    // The path is still percent-encoded. The default DecodedMode would take "%" literally and turn
    // "%20" into "%2520".
    result.setPath(cleaned, QUrl::TolerantMode);
    return result;
}

JsonValue toJson(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

QUrl fromJson(const QJsonValue& value, QStringView context)
{
    const QString text = json::toString(value, context);
    // StrictMode rejects malformed text that the default TolerantMode would try to repair.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        throw JsonDecodingError(QStringLiteral("Invalid URL string \"%1\" for \"%2\".").arg(text, context.toString()));
    }
    return url;
}

} // namespace kestrova::fileurl
