/*
 * Checks the values passed to and from a completion provider, and the answer of the engine's own
 * provider. The value tests pin down equality and the numbering of the item kinds; the last test
 * runs the provider's coroutine to its result through the base interface.
 */
#include "CompletionTestSupport.h"

#include "EditorEngine/CompletionProvider.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrova;

// Each variant is a copy of the same item with one field changed, so a difference can only come
// from that field.
TEST(CompletionValuesTest, ItemsAndRequestsCompareEveryField)
{
    CompletionItem item = completionItem(u"1"_qs, u"print"_qs);
    item.detail = u"fn"_qs;
    item.additionalTextEdits = {TextEdit(EditorRange(1, 1, 1, 1), u"import x\n"_qs)};

    CompletionItem otherID = item;
    otherID.id = u"2"_qs;
    EXPECT_NE(item, otherID);
    CompletionItem noDetail = item;
    noDetail.detail.reset();
    EXPECT_NE(item, noDetail);
    CompletionItem otherKind = item;
    otherKind.kind = CompletionItemKind::function;
    EXPECT_NE(item, otherKind);
    CompletionItem withEdit = item;
    withEdit.textEdit = TextEdit(EditorRange(1, 1, 1, 3), u"print"_qs);
    EXPECT_NE(item, withEdit);
    // Texts compare as Unicode text.
    CompletionItem composed = item;
    composed.label = u"caf\u00e9"_qs;
    CompletionItem decomposed = item;
    decomposed.label = u"cafe\u0301"_qs;
    // The labels hold four and five UTF-16 units, so comparing unit by unit would call them
    // different.
    EXPECT_EQ(composed, decomposed);

    const CompletionRequest invoked{EditorPosition(3, 4), CompletionTriggerKind::invoked, std::nullopt};
    EXPECT_EQ(invoked, (CompletionRequest{EditorPosition(3, 4), CompletionTriggerKind::invoked, std::nullopt}));
    EXPECT_NE(invoked, (CompletionRequest{EditorPosition(3, 5), CompletionTriggerKind::invoked, std::nullopt}));
    EXPECT_NE(invoked, (CompletionRequest{EditorPosition(3, 4), CompletionTriggerKind::invoked, u"."_qs}));
    EXPECT_NE(invoked, (CompletionRequest{EditorPosition(3, 4), CompletionTriggerKind::triggerForIncompleteCompletions,
                                          std::nullopt}));
}

// The ordinals are samples spread over the enumeration: a kind inserted or removed before
// typeParameter moves it away from 24 and fails here.
TEST(CompletionValuesTest, ItemKindOrdinalsAreFixed)
{
    // The language-server layer maps the protocol's kind numbers by ordinal.
    EXPECT_EQ(int(CompletionItemKind::text), 0);
    EXPECT_EQ(int(CompletionItemKind::classKind), 6);
    EXPECT_EQ(int(CompletionItemKind::enumKind), 12);
    EXPECT_EQ(int(CompletionItemKind::snippet), 14);
    EXPECT_EQ(int(CompletionItemKind::structKind), 21);
    EXPECT_EQ(int(CompletionItemKind::typeParameter), 24);
}

TEST(CompletionValuesTest, TheEngineProviderAnswersWithAnEmptyList)
{
    LSPCompletionProvider provider;
    CompletionProvider& asInterface = provider;
    const CompletionRequest requests[] = {
        {EditorPosition(1, 1), CompletionTriggerKind::invoked, std::nullopt},
        {EditorPosition(400, 9), CompletionTriggerKind::triggerCharacter, u"."_qs},
    };
    for (const CompletionRequest& request : requests) {
        // The temporary buffer lives until the end of this full expression, and runTask delivers
        // the result within it.
        EXPECT_TRUE(kestrova::testing::runTask(asInterface.completions(request, TextBuffer(u"obj.\nfield"_qs))).isEmpty());
    }
}
