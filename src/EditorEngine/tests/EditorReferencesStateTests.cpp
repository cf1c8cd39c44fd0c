/*
 * Tests the state behind a list of found references: which text a preview shows as its summary,
 * when two lines or two states count as equal, and how loading, finishing and resetting move the
 * state along. The helpers build locations in one shared document, and a preview takes its id from
 * the location on the same line. That id is also the key under which the tests store the preview,
 * so locations and previews are joined by it.
 */
#include "TextTestSupport.h"

#include "EditorEngine/EditorReferencesState.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

const EditorDocumentDescriptor document(EditorDocumentID(u"file:///src/a.txt"_qs), u"a.txt"_qs,
                                        EditorLanguageIdentifier::plaintext);

EditorReferenceLocation location(qint64 line)
{
    // Repeated calls with one line number must give the same id, because the tests call this again
    // to look up a preview stored earlier.
    return EditorReferenceLocation{document, EditorRange(line, 1, line, 4), std::nullopt};
}

EditorReferencePreview preview(qint64 line, const QString& text)
{
    return EditorReferencePreview(location(line).id(), document, {EditorReferencePreviewLine(line, text, true)});
}

} // namespace

TEST(ReferencesPreviewTest, SummaryTextIsTheTrimmedReferenceLine)
{
    struct Case {
        const char* name;
        QList<EditorReferencePreviewLine> lines;
        QString summary;
    };
    // With no marked line the summary falls back to the first line. Trimming touches the ends
    // only, so "first  line" keeps its double space, and it also takes off U+00A0.
    const Case cases[] = {
        {"marked line", {{10, u"let a = 1"_qs, false}, {11, u"\tfoo(a)  "_qs, true}}, u"foo(a)"_qs},
        {"first marked line wins", {{1, u"x"_qs, false}, {2, u" b "_qs, true}, {3, u"c"_qs, true}}, u"b"_qs},
        {"no line marked", {{4, u"  first  line \r\n"_qs, false}, {5, u"second"_qs, false}}, u"first  line"_qs},
        {"no-break spaces", {{1, u"\u00a0call()\u00a0"_qs, true}}, u"call()"_qs},
        {"no lines", {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorReferencePreview(u"id"_qs, document, c.lines).summaryText(), c.summary);
    }
}

TEST(ReferencesPreviewTest, LinesShareIdentityByNumberOnly)
{
    const EditorReferencePreviewLine one(7, u"a"_qs, false);
    const EditorReferencePreviewLine other(7, u"b"_qs, false);
    EXPECT_EQ(one.id(), other.id());
    EXPECT_NE(one, other);
    EXPECT_NE(one, EditorReferencePreviewLine(7, u"a"_qs, true));
    // The two spellings of é differ in code units, so a plain QString comparison would call these
    // lines different.
    EXPECT_EQ(EditorReferencePreviewLine(7, u"caf\u00e9"_qs, false), EditorReferencePreviewLine(7, u"cafe\u0301"_qs, false));
}

TEST(ReferencesStateTest, LoadingFinishingAndReset)
{
    const EditorReferencesState& initial = EditorReferencesState::initial();
    EXPECT_FALSE(initial.isOpen);
    EXPECT_FALSE(initial.isLoading);
    EXPECT_EQ(initial.title, u"References"_qs);
    EXPECT_TRUE(initial.locations.isEmpty());
    EXPECT_TRUE(initial.previews.isEmpty());
    // Comparing addresses shows that both calls return one shared object. The test changes a copy
    // of it below.
    EXPECT_EQ(&EditorReferencesState::initial(), &initial);

    EditorReferencesState state = initial;
    // No beginLoading comes first: finishing opens the state by itself.
    state.finishLoading(u"3 references to foo"_qs, {location(2), location(9)},
                        {{location(2).id(), preview(2, u"foo()"_qs)}, {location(9).id(), preview(9, u"foo"_qs)}});
    EXPECT_TRUE(state.isOpen);
    EXPECT_FALSE(state.isLoading);
    EXPECT_EQ(state.locations.size(), 2);
    EXPECT_EQ(state.previews.value(location(9).id()).summaryText(), u"foo"_qs);

    // A new search drops the shown results.
    state.beginLoading(u"References to bar"_qs);
    EXPECT_EQ(state, EditorReferencesState(true, true, u"References to bar"_qs, {}, {}));

    state.reset();
    EXPECT_EQ(state, initial);
}

TEST(ReferencesStateTest, EqualityKeepsLocationOrderButNotPreviewOrder)
{
    const EditorReferencesState forward(true, false, u"R"_qs, {location(1), location(2)},
                                        {{location(1).id(), preview(1, u"a"_qs)}, {location(2).id(), preview(2, u"b"_qs)}});
    // Same two entries as in the other state, inserted the other way round.
    QHash<QString, EditorReferencePreview> reversedPreviews;
    reversedPreviews.insert(location(2).id(), preview(2, u"b"_qs));
    reversedPreviews.insert(location(1).id(), preview(1, u"a"_qs));
    EXPECT_EQ(forward, EditorReferencesState(true, false, u"R"_qs, {location(1), location(2)}, reversedPreviews));
    EXPECT_NE(forward, EditorReferencesState(true, false, u"R"_qs, {location(2), location(1)}, reversedPreviews));

    // A differing preview, a missing key, or another key with the same preview all differ.
    EditorReferencesState changed = forward;
    changed.previews[location(2).id()] = preview(2, u"B"_qs);
    EXPECT_NE(forward, changed);
    changed = forward;
    changed.previews.remove(location(2).id());
    EXPECT_NE(forward, changed);
    changed = forward;
    // The hash still holds two entries with the same previews, so comparing sizes and values
    // without the keys would miss this change.
    changed.previews.insert(u"elsewhere"_qs, changed.previews.take(location(2).id()));
    EXPECT_NE(forward, changed);

    // Keys and titles compare as Unicode text.
    const EditorReferencesState composed(true, false, u"caf\u00e9"_qs, {}, {{u"caf\u00e9"_qs, preview(1, u"x"_qs)}});
    const EditorReferencesState decomposed(true, false, u"cafe\u0301"_qs, {}, {{u"cafe\u0301"_qs, preview(1, u"x"_qs)}});
    EXPECT_EQ(composed, decomposed);
}
