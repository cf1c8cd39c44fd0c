/*
 * Gives each kind of document source its URI, JSON form, equality and hash. The URI and the
 * encoder visit the variant with one handler per kind, so a new kind doesn't compile until it is
 * handled there. Decoding, equality and hashing test the kinds in turn and treat scratch as what
 * remains, so a new kind has to be added to them by hand.
 */
#include "EditorDomain/EditorDocumentSource.h"

#include "AppMessagingDomain/Overloaded.h"
#include "EditorDomain/EditorText.h"

namespace kestrova {

QString EditorDocumentSource::uri() const
{
    return std::visit(Overloaded{
                          [](const File& file) { return QStringLiteral("file://") + file.path; },
                          [](const Virtual& document) { return document.uri; },
                          [](const Scratch&) { return QStringLiteral("scratch://untitled"); },
                      },
                      value);
}

JsonValue EditorDocumentSource::toJson() const
{
    return std::visit(Overloaded{
                          [](const File& file) {
                              return json::encodeCase(QStringLiteral("file"),
                                                      JsonObject{{QStringLiteral("path"), file.path}});
                          },
                          [](const Virtual& document) {
                              return json::encodeCase(QStringLiteral("virtual"),
                                                      JsonObject{{QStringLiteral("uri"), document.uri}});
                          },
                          [](const Scratch&) { return json::encodeCase(QStringLiteral("scratch")); },
                      },
                      value);
}

EditorDocumentSource EditorDocumentSource::fromJson(const QJsonValue& value)
{
    const json::DecodedCase decoded = json::decodeCase(value, {u"file", u"virtual", u"scratch"}, u"EditorDocumentSource");
    const QJsonObject payload = json::toObject(decoded.payload, decoded.name);
    if (decoded.name == u"file") {
        return file(json::requiredString(payload, QStringLiteral("path")));
    }
    if (decoded.name == u"virtual") {
        return virtualDocument(json::requiredString(payload, QStringLiteral("uri")));
    }
    // Reached for "scratch", the last of the three names passed to decodeCase. A further name
    // needs its own branch above, or it would decode as scratch.
    return scratch();
}

bool EditorDocumentSource::operator==(const EditorDocumentSource& other) const
{
    // Must come before the comparisons below: once the kinds are known to match, std::get on the
    // other value can't throw.
    if (value.index() != other.value.index()) {
        return false;
    }
    if (const auto* file = std::get_if<File>(&value)) {
        return editor::textEqual(file->path, std::get<File>(other.value).path);
    }
    if (const auto* document = std::get_if<Virtual>(&value)) {
        return editor::textEqual(document->uri, std::get<Virtual>(other.value).uri);
    }
    // Both are scratch, which has no fields, so any two scratch sources are equal.
    return true;
}

size_t qHash(const EditorDocumentSource& source, size_t seed)
{
    // The kind goes in first, so a file and a virtual document holding the same text don't start
    // from the same seed. The text is then hashed with textHash, the counterpart of the textEqual
    // used by equality; a plain QString hash could break the rule that equal sources hash alike.
    seed = editor::hashCombine(seed, ::qHash(static_cast<quint64>(source.value.index())));
    if (const auto* file = std::get_if<EditorDocumentSource::File>(&source.value)) {
        return editor::hashCombine(seed, editor::textHash(file->path));
    }
    if (const auto* document = std::get_if<EditorDocumentSource::Virtual>(&source.value)) {
        return editor::hashCombine(seed, editor::textHash(document->uri));
    }
    return seed;
}

} // namespace kestrova
