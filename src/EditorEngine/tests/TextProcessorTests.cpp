/*
 * Checks the text processor's buffer edits and how it passes completion requests to an attached
 * provider. The provider here is a coroutine that waits a little and then answers with the text of
 * the buffer it was given, so the result shows which state of the text the request worked on.
 * Without a provider the answer is an empty list.
 */
#include "CompletionTestSupport.h"

#include "EditorEngine/TextProcessor.h"

#include "TestSupport/TestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

// Answers with one item labelled by the buffer it was handed, after a short wait, and remembers the
// request.
class EchoingProvider final : public CompletionProvider {
public:
    // Both parameters are taken by value, so they live in the coroutine's frame and stay valid
    // across the wait.
    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request, TextBuffer buffer) override
    {
        ++calls;
        lastRequest = request;
        co_await QCoro::sleepFor(5ms);
        co_return QList<CompletionItem>{completionItem(u"1"_qs, buffer.storage())};
    }

    int calls = 0;
    std::optional<CompletionRequest> lastRequest;
};

const CompletionRequest request{EditorPosition(1, 3), CompletionTriggerKind::triggerCharacter, u"."_qs};

} // namespace

TEST(ProcessorTest, StartsEmptyAndAppliesEditsToTheBuffer)
{
    DefaultTextProcessor fromText(u"abc\ndef"_qs);
    EXPECT_EQ(fromText.buffer(), TextBuffer(u"abc\ndef"_qs));
    EXPECT_EQ(fromText.state(), FileEditorState());
    EXPECT_EQ(fromText.completionProvider(), nullptr);
    EXPECT_EQ(DefaultTextProcessor(TextBuffer(u"x"_qs)).buffer(), TextBuffer(u"x"_qs));

    const FileEditorState state = fromText.apply(TextEdit(EditorRange(2, 1, 2, 2), u"D"_qs));
    EXPECT_EQ(state, FileEditorState());
    EXPECT_EQ(fromText.buffer().storage(), u"abc\nDef"_qs);
    EXPECT_EQ(fromText.buffer().lineCount(), 2);

    fromText.setBuffer(TextBuffer(u"new"_qs));
    EXPECT_EQ(fromText.buffer().storage(), u"new"_qs);
}

TEST(ProcessorTest, CompletionsGoToTheAttachedProvider)
{
    DefaultTextProcessor processor(u"ab"_qs);
    TextProcessor& shared = processor;
    EXPECT_TRUE(kestrova::testing::runTask(shared.completions(request)).isEmpty());

    auto provider = std::make_shared<EchoingProvider>();
    shared.setCompletionProvider(provider);
    EXPECT_EQ(kestrova::testing::runTask(shared.completions(request)), QList<CompletionItem>{completionItem(u"1"_qs, u"ab"_qs)});
    EXPECT_EQ(provider->lastRequest, request);

    // In-place access reaches the same slot.
    shared.modifyCompletionProvider().reset();
    EXPECT_EQ(shared.completionProvider(), nullptr);
    EXPECT_TRUE(kestrova::testing::runTask(shared.completions(request)).isEmpty());
    // Only the request made while the provider was attached reached it.
    EXPECT_EQ(provider->calls, 1);
}

// The request works on the buffer as it was when it started; edits, a detached provider and even the
// processor's end while it waits do not reach it.
TEST(ProcessorTest, RunningRequestKeepsItsBufferAndProvider)
{
    auto provider = std::make_shared<EchoingProvider>();
    // Held by pointer so that it can be destroyed while the request is still waiting.
    auto processor = std::make_unique<DefaultTextProcessor>(u"before"_qs);
    processor->setCompletionProvider(provider);

    QCoro::Task<QList<CompletionItem>> running = processor->completions(request);
    // Columns 1 to 7 cover all six units of "before".
    processor->apply(TextEdit(EditorRange(1, 1, 1, 7), u"after"_qs));
    processor->setCompletionProvider(nullptr);
    std::weak_ptr<EchoingProvider> watched = provider;
    // The processor has already let go of the provider, so after this only the running request can
    // keep it alive.
    provider.reset();
    EXPECT_FALSE(watched.expired());
    processor.reset();

    EXPECT_EQ(kestrova::testing::runTask(std::move(running)), QList<CompletionItem>{completionItem(u"1"_qs, u"before"_qs)});
}
