/*
 * Tests the annotation kind's names, the annotation's JSON form and equality, and the future-based
 * contributor interface. The value tests start from one shared sample and change a single part at
 * a time, so a failure points at that part. The contributor test uses a small implementation that
 * scans text on its own thread, and waits on the returned future before reading the result.
 */
#include "EditorDomain/EditorAnnotationContributor.h"

#include "EditorHostValuePrinters.h"
#include "EditorPrinters.h"
#include "TestSupport/JsonFuzz.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace kestrova;
using kestrova::testing::reparse;
using Kind = EditorAnnotationKind;

namespace {

// The exact JSON text expected below spells out these values, so change both together.
EditorAnnotation sampleAnnotation()
{
    return {QStringLiteral("git-change:added:3-5"), Kind::gitChange, EditorLineRange(3, 5), QStringLiteral("Added line")};
}

// Marks every line holding "TODO", working on a thread of its own.
class TodoContributor : public EditorAnnotationContributor {
public:
    // Destroying a joinable std::thread calls std::terminate, hence the join. joinable() is false
    // when annotations() was not called.
    ~TodoContributor() override
    {
        if (m_worker.joinable()) {
            m_worker.join();
        }
    }

    // Takes the context by value and moves it into the worker, which then shares no variable with
    // the caller. Call it once per object: assigning to m_worker while it is still joinable also
    // ends in std::terminate.
    QFuture<QList<EditorAnnotation>> annotations(EditorAnnotationContext context) override
    {
        // Shared with the worker, so the promise outlives this function until the scan is done.
        auto promise = std::make_shared<QPromise<QList<EditorAnnotation>>>();
        promise->start();
        QFuture<QList<EditorAnnotation>> future = promise->future();
        m_worker = std::thread([promise, context = std::move(context)] {
            QList<EditorAnnotation> found;
            const QStringList lines = context.text.split(u'\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines.at(i).contains(u"TODO")) {
                    found.append(EditorAnnotation(context.document.id.rawValue + QStringLiteral("#todo-") + QString::number(i + 1), Kind::custom,
                                  EditorLineRange(i + 1, i + 1), lines.at(i).trimmed()));
                }
            }
            // The list is added as one result even when nothing was found; finish() then releases
            // a caller blocked in waitForFinished().
            promise->addResult(found);
            promise->finish();
        });
        return future;
    }

private:
    std::thread m_worker;
};

} // namespace

TEST(EditorAnnotationTest, KindRawValuesMatchExactly)
{
    const std::pair<Kind, const char*> cases[] = {
        {Kind::diagnostic, "diagnostic"}, {Kind::gitChange, "gitChange"},   {Kind::gitBlame, "gitBlame"},
        {Kind::conflict, "conflict"},     {Kind::breakpoint, "breakpoint"}, {Kind::review, "review"},
        {Kind::custom, "custom"},
    };
    for (const auto& [kind, raw] : cases) {
        EXPECT_EQ(rawValue(kind), QString::fromUtf8(raw));
        EXPECT_EQ(editorAnnotationKindFromRawValue(QString::fromUtf8(raw)), kind);
        EXPECT_EQ(editorAnnotationKindFromJson(reparse(toJson(kind))), kind);
        EXPECT_EQ(qHash(kind, 9), qHash(QString::fromUtf8(raw), 9));
    }
    // Near misses in letter case, hyphen or missing prefix. The raw-value lookup reports them as
    // none, the JSON reader throws.
    for (const char* near : {"GitBlame", "gitblame", "GITBLAME", "git-blame", "blame", ""}) {
        EXPECT_EQ(editorAnnotationKindFromRawValue(QString::fromUtf8(near)), std::nullopt) << near;
        EXPECT_THROW(editorAnnotationKindFromJson(QJsonValue(QString::fromUtf8(near))), JsonDecodingError) << near;
    }
}

TEST(EditorAnnotationTest, SerialisationRoundTripsAndRequiresEveryKey)
{
    const auto annotation = sampleAnnotation();
    EXPECT_EQ(annotation.toJson().toJsonText(),
              QByteArray(R"({"id":"git-change:added:3-5","kind":"gitChange","lineRange":{"start":3,"end":5},)"
                         R"("message":"Added line"})"));
    EXPECT_EQ(EditorAnnotation::fromJson(reparse(annotation.toJson())), annotation);

    // The line range is read as stored, even backwards.
    const auto backwards = EditorAnnotation::fromJson(json::parse(
        R"({"id": "r", "kind": "review", "lineRange": {"start": 9, "end": 2}, "message": "?"})"));
    EXPECT_EQ(backwards.lineRange, EditorLineRange::unordered(9, 2));
    EXPECT_EQ(EditorAnnotation::fromJson(reparse(backwards.toJson())), backwards);

    const QJsonObject valid = reparse(annotation.toJson()).toObject();
    // The keys come from the encoded object itself, so a field added to toJson is covered here
    // without an edit.
    for (const QString& key : valid.keys()) {
        QJsonObject missing = valid;
        missing.remove(key);
        EXPECT_THROW(EditorAnnotation::fromJson(missing), JsonDecodingError) << key.toStdString();
    }
    const std::pair<const char*, QJsonValue> wrongValues[] = {
        {"kind", "GitChange"}, {"kind", 1}, {"message", QJsonValue::Null}, {"id", 3},
        {"lineRange", QJsonArray{3, 5}}, {"lineRange", QJsonObject{{"start", 3}}},
    };
    // insert() replaces the valid value, so one key is wrong per round. The rows cover a misspelt
    // name, wrong types, null and a range without its end.
    for (const auto& [key, wrong] : wrongValues) {
        QJsonObject object = valid;
        object.insert(QString::fromUtf8(key), wrong);
        EXPECT_THROW(EditorAnnotation::fromJson(object), JsonDecodingError) << key;
    }

    const QStringList vocabulary{"id", "kind", "lineRange", "start", "end", "message", "gitChange", "GitChange",
                                 "custom"};
    const int decoded = kestrova::testing::fuzzDecoding({QJsonValue(valid)}, vocabulary, [](const QJsonValue& value) {
        const auto decodedAnnotation = EditorAnnotation::fromJson(value);
        EXPECT_EQ(EditorAnnotation::fromJson(reparse(decodedAnnotation.toJson())), decodedAnnotation);
    });
    // With no input decoded, the round trip in the callback would not have been tested at all.
    EXPECT_GT(decoded, 0);
}

TEST(EditorAnnotationTest, EqualityComparesTheFourFields)
{
    const auto annotation = sampleAnnotation();
    auto longer = annotation;
    longer.lineRange.end = 6;
    EXPECT_NE(longer, annotation);
    auto otherKind = annotation;
    otherKind.kind = Kind::gitBlame;
    EXPECT_NE(otherKind, annotation);
    auto otherMessage = annotation;
    otherMessage.message = QStringLiteral("Deleted line");
    EXPECT_NE(otherMessage, annotation);
    auto otherID = annotation;
    otherID.id = QStringLiteral("git-change:added:3-6");
    EXPECT_NE(otherID, annotation);

    // Messages compare as Unicode text.
    EXPECT_EQ(EditorAnnotation(QStringLiteral("a"), Kind::review, EditorLineRange(1, 1), QStringLiteral("caf\u00e9")),
              EditorAnnotation(QStringLiteral("a"), Kind::review, EditorLineRange(1, 1), QStringLiteral("cafe\u0301")));
}

TEST(EditorAnnotationTest, ContributorsAnswerFromAnyThread)
{
    TodoContributor contributor;
    const auto document = EditorDocumentDescriptor::forFile(QStringLiteral("/w/notes.md"));
    QString text = QStringLiteral("# Notes\n- TODO write tests\nplain\n  TODO: ship");
    QFuture<QList<EditorAnnotation>> future = contributor.annotations(EditorAnnotationContext(document, text));
    // The caller's text is its own: changing it does not reach the contributor's copy.
    text.clear();
    future.waitForFinished();
    // Stops here if no result arrived, because result() below needs one.
    ASSERT_EQ(future.resultCount(), 1);
    const QList<EditorAnnotation> expected{
        {QStringLiteral("file:///w/notes.md#todo-2"), Kind::custom, EditorLineRange(2, 2),
         QStringLiteral("- TODO write tests")},
        {QStringLiteral("file:///w/notes.md#todo-4"), Kind::custom, EditorLineRange(4, 4), QStringLiteral("TODO: ship")},
    };
    EXPECT_EQ(future.result(), expected);
}
