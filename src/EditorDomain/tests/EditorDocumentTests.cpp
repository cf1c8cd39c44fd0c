#include "EditorDomain/EditorDefinitionLocation.h"
#include "EditorDomain/EditorDefinitionRequest.h"
#include "EditorDomain/EditorDocumentURI.h"
#include "EditorDomain/EditorOpenDocumentRequest.h"
#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorDomain/EditorReferenceRequest.h"
#include "EditorDomain/OpenFileBuffer.h"

#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::reparse;
using L = EditorLanguageIdentifier;

namespace {

// The same visible name in two encodings: one code point U+00E9 against "e" followed by the
// combining accent U+0301. A comparison by code units calls them different, so they show whether
// equality is canonical.
const QString kPrecomposed = QStringLiteral("/p/caf\u00e9.py");
const QString kDecomposed = QStringLiteral("/p/cafe\u0301.py");

EditorDocumentDescriptor pythonFile()
{
    return EditorDocumentDescriptor::forFile(QStringLiteral("/p/x.py"));
}

} // namespace

TEST(EditorDocumentTest, DescriptorForFile)
{
    struct Case {
        const char* path;
        const char* displayName;
        L language;
    };
    // The language comes from the last path component: the extension matches regardless of case
    // (README.MD), a name such as .bashrc counts as a whole, and unknown names fall back to
    // plaintext. A trailing slash is ignored for the display name, so /w/pkg/ shows as pkg.
    const Case cases[] = {
        {"/Users/x/Project/README.MD", "README.MD", L::markdown},
        {"/home/u/.bashrc", ".bashrc", L::shell},
        {"/tmp/archive.tar.gz", "archive.tar.gz", L::plaintext},
        {"/src/Makefile", "Makefile", L::plaintext},
        {"/a b/#1?.c", "#1?.c", L::c},
        {"src/x.c", "x.c", L::c},
        {"/w/pkg/", "pkg", L::plaintext},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        const auto descriptor = EditorDocumentDescriptor::forFile(path);
        EXPECT_EQ(descriptor.id.rawValue, QStringLiteral("file://") + path) << c.path;
        EXPECT_EQ(descriptor.id.rawValue, EditorDocumentSource::file(path).uri()) << c.path;
        EXPECT_EQ(descriptor.displayName, QString::fromUtf8(c.displayName)) << c.path;
        EXPECT_EQ(descriptor.language, c.language) << c.path;
    }
    // An empty relative path names the current folder.
    EXPECT_EQ(EditorDocumentDescriptor::forFile(QString()).displayName, QDir::current().dirName());

    // Arguments that are given replace the derived values. This holds for an empty display name
    // too: it stays empty and does not fall back to main.c.
    const auto given = EditorDocumentDescriptor::forFile(QStringLiteral("/w/main.c"), QStringLiteral("Scratch"), L::json);
    EXPECT_EQ(given.displayName, QStringLiteral("Scratch"));
    EXPECT_EQ(given.language, L::json);
    EXPECT_EQ(EditorDocumentDescriptor::forFile(QStringLiteral("/w/main.c"), QString()).displayName, QString());
}

// Identifiers hold plain paths, URIs percent-encode them: the conversion goes both ways for every
// character a path may hold, and a location is recognised as the open document in either form.
TEST(EditorDocumentTest, IdentifiersAndURIsConvertBothWays)
{
    struct Case {
        const char* name;
        QString path;
        QString uri;
    };
    // The percent rows show that encoding and decoding must each happen exactly once. The path
    // a%20b.py is written as a%2520b.py; decoding once restores a%20b.py, while decoding twice
    // would name a different file, "a b.py".
    const Case cases[] = {
        {"plain", u"/p/x.py"_qs, u"file:///p/x.py"_qs},
        {"space", u"/p/my file.py"_qs, u"file:///p/my%20file.py"_qs},
        {"hash and question mark", u"/p/a#b?c.py"_qs, u"file:///p/a%23b%3Fc.py"_qs},
        {"percent", u"/p/100%.py"_qs, u"file:///p/100%25.py"_qs},
        {"percent that looks like an escape", u"/p/a%20b.py"_qs, u"file:///p/a%2520b.py"_qs},
        {"non-ASCII", u"/p/caf\u00e9/\u6587.py"_qs, u"file:///p/caf%C3%A9/%E6%96%87.py"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorDocumentID id = EditorDocumentDescriptor::forFile(c.path).id;
        EXPECT_EQ(id.rawValue, u"file://"_qs + c.path);
        EXPECT_EQ(editor::documentURI(id), c.uri);
        const std::optional<QUrl> url = editor::documentURL(id);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toLocalFile(), c.path);
        EXPECT_EQ(editor::documentIDOfURI(c.uri), id);
        // Strict mode stops QUrl from repairing the text, so the URL under test is the one spelled
        // in the table.
        EXPECT_EQ(editor::documentID(QUrl(c.uri, QUrl::StrictMode)), id);
        // A server's location: its identifier in the URI form, its URI, or only the identifier.
        EXPECT_TRUE(editor::isSameDocument(EditorDocumentID(c.uri), c.uri, id));
        EXPECT_TRUE(editor::isSameDocument(EditorDocumentID(c.uri), std::nullopt, id));
        EXPECT_TRUE(editor::isSameDocument(id, std::nullopt, id));
        // When a URI is given, it decides. The identifier alone would match here, as shown two
        // lines above, but the URI names another file.
        EXPECT_FALSE(editor::isSameDocument(EditorDocumentID(c.uri), u"file:///p/other.py"_qs, id));
    }
    // Identifiers that are not of a file are URIs already.
    const EditorDocumentID comparison(u"editor-workbench-diff://comparison/a%20b"_qs);
    EXPECT_EQ(editor::documentURI(comparison), comparison.rawValue);
    EXPECT_EQ(editor::documentIDOfURI(comparison.rawValue), comparison);
    // Text that is no URI still becomes an identifier unchanged, but asking that identifier for a
    // URL gives nothing.
    EXPECT_EQ(editor::documentIDOfURI(u"not a uri"_qs), EditorDocumentID(u"not a uri"_qs));
    EXPECT_FALSE(editor::documentURL(EditorDocumentID(u"not a uri"_qs)));
}

TEST(EditorDocumentTest, SourceURIsEqualityAndHashing)
{
    EXPECT_EQ(EditorDocumentSource::scratch().uri(), QStringLiteral("scratch://untitled"));
    EXPECT_EQ(EditorDocumentSource::virtualDocument(QString()).uri(), QString());
    EXPECT_EQ(EditorDocumentSource::virtualDocument(QStringLiteral("git://x?ref=HEAD")).uri(),
              QStringLiteral("git://x?ref=HEAD"));
    // The source's URI is the unencoded form: the space and the literal %20 both pass through.
    EXPECT_EQ(EditorDocumentSource::file(QStringLiteral("/a b/%20.c")).uri(), QStringLiteral("file:///a b/%20.c"));

    // Same payload in different cases stays different; canonically equivalent payloads are equal.
    const QList<EditorDocumentSource> distinct{
        EditorDocumentSource::file(QStringLiteral("/a")),
        EditorDocumentSource::virtualDocument(QStringLiteral("/a")),
        EditorDocumentSource::scratch(),
        EditorDocumentSource::file(QStringLiteral("/b")),
    };
    // The second insertion of /a must find the first one, so the size stays at four. That needs
    // equal values to have equal hashes, and the file and virtual sources with the same text "/a"
    // to stay unequal.
    QSet<EditorDocumentSource> set(distinct.cbegin(), distinct.cend());
    set.insert(EditorDocumentSource::file(QStringLiteral("/a")));
    EXPECT_EQ(set.size(), distinct.size());
    EXPECT_EQ(EditorDocumentSource::file(kPrecomposed), EditorDocumentSource::file(kDecomposed));
    // Equality is canonical, so the hash has to be as well; otherwise equal sources could land in
    // different buckets and a QSet would hold both.
    EXPECT_EQ(qHash(EditorDocumentSource::file(kPrecomposed)), qHash(EditorDocumentSource::file(kDecomposed)));

    const auto a = EditorDocumentDescriptor::forFile(kPrecomposed);
    const auto b = EditorDocumentDescriptor::forFile(kDecomposed);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 9), qHash(b, 9));
    // The language takes part in equality even when id and display name are the same.
    EXPECT_NE(a, EditorDocumentDescriptor(a.id, a.displayName, L::c));
}

TEST(EditorDocumentTest, SourceDecodingNeedsExactlyOneCaseKey)
{
    // One decoding attempt. Without an expected value the text must fail, and caseCountError
    // additionally demands the exact message for a wrong number of case keys.
    struct Case {
        const char* text;
        std::optional<EditorDocumentSource> expected; // none: fails
        bool caseCountError = false;
    };
    // Only the known keys file, virtual and scratch are counted. The first three rows have zero,
    // two and zero of them, while an unknown key beside a known one is ignored. The scratch
    // payload must be an object, whose content does not matter; null and an array are refused.
    const Case cases[] = {
        {R"({})", std::nullopt, true},
        {R"({"file": {"path": "/a"}, "scratch": {}})", std::nullopt, true},
        {R"({"other": 1})", std::nullopt, true},
        {R"({"file": {"path": "/a"}, "other": 1})", EditorDocumentSource::file(QStringLiteral("/a"))},
        {R"({"virtual": {"uri": ""}})", EditorDocumentSource::virtualDocument(QString())},
        {R"({"scratch": {"anything": 1}})", EditorDocumentSource::scratch()},
        {R"({"scratch": null})", std::nullopt},
        {R"({"scratch": []})", std::nullopt},
        {R"({"file": {}})", std::nullopt},
        {R"({"file": {"uri": "/a"}})", std::nullopt},
        {R"({"virtual": {"uri": 3}})", std::nullopt},
        {R"("scratch")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.expected) {
            EXPECT_EQ(EditorDocumentSource::fromJson(json::parse(c.text)), *c.expected);
            continue;
        }
        // Written out as try and catch because the message has to be inspected, which EXPECT_THROW
        // does not allow. If nothing is thrown, ADD_FAILURE marks the row as failed and the loop
        // goes on.
        try {
            EditorDocumentSource::fromJson(json::parse(c.text));
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodingError& error) {
            if (c.caseCountError) {
                EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
            }
        }
    }
    EXPECT_EQ(EditorDocumentSource::file(QStringLiteral("/a")).toJson().toJsonText(), QByteArray(R"({"file":{"path":"/a"}})"));
    EXPECT_EQ(EditorDocumentSource::virtualDocument(QStringLiteral("v:1")).toJson().toJsonText(),
              QByteArray(R"({"virtual":{"uri":"v:1"}})"));
    EXPECT_EQ(EditorDocumentSource::scratch().toJson().toJsonText(), QByteArray(R"({"scratch":{}})"));
}

TEST(EditorDocumentTest, DescriptorSerialisation)
{
    const auto descriptor = EditorDocumentDescriptor::forFile(QStringLiteral("/w/App.tsx"));
    EXPECT_EQ(descriptor.toJson().toJsonText(),
              QByteArray(R"({"id":"file:///w/App.tsx","displayName":"App.tsx","language":"typescriptReact"})"));
    EXPECT_EQ(EditorDocumentDescriptor::fromJson(reparse(descriptor.toJson())), descriptor);
    EXPECT_EQ(EditorDocumentID::fromJson(QJsonValue(QString())), EditorDocumentID(QString()));

    // One mistake per row: a language in the wrong case (typescriptReact is the valid spelling), a
    // missing language, an id given as an object where a plain string is needed, and a missing id.
    const char* malformed[] = {
        R"({"id": "file:///a", "displayName": "a", "language": "typescriptreact"})",
        R"({"id": "file:///a", "displayName": "a"})",
        R"({"id": {"rawValue": "file:///a"}, "displayName": "a", "language": "c"})",
        R"({"displayName": "a", "language": "c"})",
    };
    for (const char* text : malformed) {
        EXPECT_THROW(EditorDocumentDescriptor::fromJson(json::parse(text)), JsonDecodingError) << text;
    }
}

TEST(EditorDocumentTest, ReferenceLocationIdentifiers)
{
    struct Case {
        std::optional<QString> uri;
        EditorRange range;
        const char* expected;
    };
    // The id is the URI, "#" and the range. Only an absent URI is replaced by the document's
    // identifier; an empty one is used as it is and gives "#1:1-1:1". The %20 and %2 in the fourth
    // row would look like placeholders to QString::arg, so the range must not be substituted into
    // a pattern that already holds the URI. Positions such as -1:0 are printed without clamping.
    const Case cases[] = {
        {QStringLiteral("file:///src/a.c"), EditorRange(3, 5, 3, 9), "file:///src/a.c#3:5-3:9"},
        {std::nullopt, EditorRange(1, 1, 2, 1), "file:///p/x.py#1:1-2:1"},
        {QString(), EditorRange(1, 1, 1, 1), "#1:1-1:1"},
        // Percent escapes of a URI stay as they are.
        {QStringLiteral("file:///a%201%2.c"), EditorRange(12, 1, 120, 3), "file:///a%201%2.c#12:1-120:3"},
        {std::nullopt, EditorRange::unordered(EditorPosition::unclamped(-1, 0), EditorPosition(2, 2)),
         "file:///p/x.py#-1:0-2:2"},
    };
    for (const auto& c : cases) {
        // The outer parentheses are needed: without them the preprocessor would split the braced
        // initialiser at its commas into extra macro arguments.
        EXPECT_EQ((EditorReferenceLocation{pythonFile(), c.range, c.uri}.id()), QString::fromUtf8(c.expected));
    }

    const EditorReferenceLocation first{pythonFile(), EditorRange(1, 1, 1, 4), std::nullopt};
    // The display name is no part of the location's id, yet it counts for equality, so two unequal
    // locations can share one id.
    EditorReferenceLocation renamed = first;
    renamed.document.displayName = QStringLiteral("other");
    EXPECT_EQ(renamed.id(), first.id());
    EXPECT_NE(renamed, first);

    // An absent URI and an empty one are different values.
    EditorReferenceLocation emptyURI = first;
    emptyURI.uri = QString();
    EXPECT_NE(emptyURI, first);
    // Equality alone would permit a hash collision here; the test asks for more, namely that the
    // hash tells an absent URI from an empty one.
    EXPECT_NE(qHash(emptyURI), qHash(first));
}

TEST(EditorDocumentTest, RequestAndLocationSerialisation)
{
    const auto document = pythonFile();
    // The request without a selection serves as the base for the comparisons below, and its JSON
    // has no initialSelection key.
    const EditorOpenDocumentRequest bare{document, EditorDocumentSource::file(QStringLiteral("/p/x.py")), std::nullopt};
    EXPECT_EQ(bare.toJson().toJsonText(),
              QByteArray(R"({"document":{"id":"file:///p/x.py","displayName":"x.py","language":"python"},)"
                         R"("source":{"file":{"path":"/p/x.py"}}})"));
    EXPECT_EQ(EditorOpenDocumentRequest::fromJson(reparse(bare.toJson())), bare);
    EditorOpenDocumentRequest selecting = bare;
    selecting.initialSelection = EditorRange(2, 1, 2, 4);
    EXPECT_NE(selecting, bare);
    EXPECT_NE(qHash(selecting), qHash(bare));

    const EditorDefinitionRequest definitionRequest{document, EditorPosition(4, 2)};
    const EditorReferenceRequest referenceRequest{document, EditorPosition(4, 2), true};
    const EditorDefinitionLocation definitionLocation{document, EditorRange(1, 1, 1, 3), QStringLiteral("file:///p/x.py")};
    const EditorReferenceLocation referenceLocation{document, EditorRange(1, 1, 1, 3), std::nullopt};
    EXPECT_EQ(referenceRequest.toJson().toJsonText(),
              QByteArray(R"({"document":{"id":"file:///p/x.py","displayName":"x.py","language":"python"},)"
                         R"("position":{"line":4,"column":2},"includeDeclaration":true})"));
    EXPECT_EQ(definitionLocation.toJson().toJsonText(),
              QByteArray(R"({"document":{"id":"file:///p/x.py","displayName":"x.py","language":"python"},)"
                         R"("range":{"start":{"line":1,"column":1},"end":{"line":1,"column":3}},"uri":"file:///p/x.py"})"));
    // Searching the whole text works because none of the other keys or values of this location
    // contain the letters "uri".
    EXPECT_FALSE(referenceLocation.toJson().toJsonText().contains("uri"));

    EXPECT_EQ(EditorDefinitionRequest::fromJson(reparse(definitionRequest.toJson())), definitionRequest);
    EXPECT_EQ(EditorReferenceRequest::fromJson(reparse(referenceRequest.toJson())), referenceRequest);
    EXPECT_EQ(EditorDefinitionLocation::fromJson(reparse(definitionLocation.toJson())), definitionLocation);
    EXPECT_EQ(EditorReferenceLocation::fromJson(reparse(referenceLocation.toJson())), referenceLocation);

    // Optional keys may be null; required keys may not be missing.
    QJsonObject withNulls = reparse(bare.toJson()).toObject();
    withNulls.insert(QStringLiteral("initialSelection"), QJsonValue::Null);
    EXPECT_EQ(EditorOpenDocumentRequest::fromJson(withNulls), bare);
    QJsonObject nullURI = reparse(referenceLocation.toJson()).toObject();
    nullURI.insert(QStringLiteral("uri"), QJsonValue::Null);
    EXPECT_EQ(EditorReferenceLocation::fromJson(nullURI), referenceLocation);
    QJsonObject noDeclaration = reparse(referenceRequest.toJson()).toObject();
    noDeclaration.remove(QStringLiteral("includeDeclaration"));
    EXPECT_THROW(EditorReferenceRequest::fromJson(noDeclaration), JsonDecodingError);
    // The copied object was decoded successfully above, so the missing source is the only possible
    // cause of the exception.
    QJsonObject noSource = withNulls;
    noSource.remove(QStringLiteral("source"));
    EXPECT_THROW(EditorOpenDocumentRequest::fromJson(noSource), JsonDecodingError);

    const QStringList vocabulary{"document", "source", "initialSelection", "position", "range", "uri",
                                 "includeDeclaration", "id", "displayName", "language", "file", "virtual",
                                 "scratch", "path", "python", "line", "column", "start", "end"};
    // The seeds include a request with a selection and a location with a URI, so the optional
    // fields are present in the starting values.
    const int decoded = kestrova::testing::fuzzDecoding(
        {reparse(selecting.toJson()), reparse(referenceRequest.toJson()), reparse(definitionLocation.toJson())},
        vocabulary, [](const QJsonValue& value) {
            // The source and position keys each occur in only one of the seeds and select its
            // decoder; whatever has neither is tried as a definition location. Whatever decodes
            // must survive another round trip unchanged.
            const QJsonObject object = value.toObject();
            if (object.contains(QStringLiteral("source"))) {
                const auto request = EditorOpenDocumentRequest::fromJson(value);
                EXPECT_EQ(EditorOpenDocumentRequest::fromJson(reparse(request.toJson())), request);
            } else if (object.contains(QStringLiteral("position"))) {
                const auto request = EditorReferenceRequest::fromJson(value);
                EXPECT_EQ(EditorReferenceRequest::fromJson(reparse(request.toJson())), request);
            } else {
                const auto location = EditorDefinitionLocation::fromJson(value);
                EXPECT_EQ(EditorDefinitionLocation::fromJson(reparse(location.toJson())), location);
            }
        });
    // At least one input has to decode, or the comparisons in the callback would never have run.
    EXPECT_GT(decoded, 0);
}

TEST(EditorDocumentTest, OpenFileBufferTracksVersionAndDirtiness)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/w/a.c"));
    // Starts at version 4, not at 0 or 1, so the expected numbers below show increments from the
    // given version.
    OpenFileBuffer buffer(url, L::c, QStringLiteral("int x;"), 4, EditorSelection(1, 0));
    EXPECT_EQ(buffer.id(), url);
    EXPECT_EQ(buffer.savedText(), buffer.text());
    EXPECT_FALSE(buffer.isDirty());

    // Updating with the text already held does nothing at all: the version stays at 4, and the new
    // selection is dropped as well.
    buffer.updateText(QStringLiteral("int x;"), EditorSelection(3, 2));
    EXPECT_EQ(buffer.version(), 4);
    EXPECT_EQ(buffer.selection(), EditorSelection(1, 0));

    // A real change raises the version from 4 to 5. With no selection passed, the earlier one is
    // kept.
    buffer.updateText(QStringLiteral("int y;"));
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_EQ(buffer.version(), 5);
    EXPECT_EQ(buffer.selection(), EditorSelection(1, 0));

    // Going back to the saved text makes the buffer clean again, so dirtiness follows from
    // comparing the two texts. The version still rises to 6, since it counts changes and not
    // differences from the saved state.
    buffer.updateText(QStringLiteral("int x;"), EditorSelection(6, 0));
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_EQ(buffer.version(), 6);
    EXPECT_EQ(buffer.selection(), EditorSelection(6, 0));

    buffer.updateText(QStringLiteral("int z;"));
    // Saving takes over the current text as the saved one. The version of 7 comes from the update
    // before it; markSaved adds nothing.
    buffer.markSaved();
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_EQ(buffer.version(), 7);
    EXPECT_EQ(buffer.savedText(), QStringLiteral("int z;"));

    // Direct assignments leave the version alone.
    buffer.setText(QStringLiteral("int w;"));
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_EQ(buffer.version(), 7);
}

TEST(EditorDocumentTest, OpenFileBufferComparesTextsAsUnicode)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/w/caf.txt"));
    OpenFileBuffer buffer(url, L::plaintext, kPrecomposed, 1, {});
    // The two spellings are canonically equal, so this counts as no change: version, text and
    // selection all stay as they were.
    buffer.updateText(kDecomposed, EditorSelection(2, 0));
    EXPECT_EQ(buffer.version(), 1);
    EXPECT_EQ(buffer.text(), kPrecomposed);
    // A direct assignment does not go through updateText and its check for equal text. The buffer
    // is still clean, because the comparison with the saved text is canonical too.
    buffer.setText(kDecomposed);
    EXPECT_FALSE(buffer.isDirty());

    const OpenFileBuffer other(url, L::plaintext, kPrecomposed, 1, {});
    // One buffer was assigned the decomposed text and the other holds the precomposed one, yet
    // they are equal. The selections agree as well, because the skipped update discarded (2, 0).
    EXPECT_EQ(buffer, other);
    OpenFileBuffer later = other;
    // The version is part of equality but not of the id, which is the buffer's URL.
    later.setVersion(2);
    EXPECT_NE(later, other);
    EXPECT_EQ(later.id(), other.id());
}
