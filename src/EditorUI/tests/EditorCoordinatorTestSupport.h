#pragma once

// Fixtures shared by the coordinator's test files: a recording coordinator, completion providers that
// answer at once or on cue, and a coordinator that records its host commands and navigation feedback.

#include "EditorUI/EditorCoordinator.h"

#include "TestSupport/TestSupport.h"

#include <QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kestrova::coordinator_testing {

using namespace std::chrono_literals;

// The document ID is built from the name, so two descriptors with the same name get equal IDs even
// when their languages differ.
inline EditorDocumentDescriptor descriptor(EditorLanguageIdentifier language = EditorLanguageIdentifier::typescript,
                                           const QString& name = QStringLiteral("main.ts"))
{
    return EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file:///demo/") + name), name, language);
}

inline CompletionItem item(const QString& label)
{
    CompletionItem result;
    result.id = label;
    result.label = label;
    result.insertText = label;
    return result;
}

// Records every request; answers after an optional delay.
class FakeCompletionProvider final : public CompletionProvider {
public:
    QList<CompletionRequest> requests;
    QList<CompletionItem> answer;
    std::chrono::milliseconds delay{0};

    // Request and answer are captured before the wait, so changing the answer during a delay
    // affects later calls but not this one. With a zero delay nothing is awaited.
    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request, TextBuffer) override
    {
        requests.append(request);
        const QList<CompletionItem> result = answer;
        if (delay > 0ms) {
            co_await QCoro::sleepFor(delay);
        }
        co_return result;
    }
};

struct Recorded {
    QList<std::pair<EditorDocumentSessionChange, QString>> changes;
    QList<EditorViewState> viewStates;
};

// The text after each change is stored beside it, so a test can check intermediate texts once
// later edits have replaced them. Host commands are dropped here.
inline std::unique_ptr<EditorCoordinator> makeCoordinator(
    const QString& text, Recorded& recorded, EditorLanguageIdentifier language = EditorLanguageIdentifier::typescript)
{
    auto coordinator = std::make_unique<EditorCoordinator>(text, descriptor(language), EditorThemeMode::dark, true,
                                                           [](const EditorHostCommand&) { });
    coordinator->setDocumentChangeHandler(
        [&recorded](const EditorDocumentSessionChange& change, const TextBuffer& after) {
            recorded.changes.append({change, after.storage()});
        });
    coordinator->setViewStateChangeHandler(
        [&recorded](const EditorViewState& viewState) { recorded.viewStates.append(viewState); });
    return coordinator;
}

// Answers each call only when the test says so, through a promise per call.
template <typename T>
class ScriptedAnswers {
public:
    // Answers whatever is still open with an empty value, so no coroutine stays suspended for
    // good. The events are processed here because the promises are destroyed once this body ends.
    ~ScriptedAnswers()
    {
        for (qsizetype index = 0; index < m_promises.size(); ++index) {
            answer(index, T());
        }
        kestrova::testing::processEvents();
    }

    qsizetype calls() const { return m_promises.size(); }

    QCoro::Task<T> next()
    {
        // QPromise can be moved but not copied, so the list holds shared pointers. The promise is
        // appended before the await, which lets calls() count a request that is still waiting.
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        m_promises.append(promise);
        QFuture<T> future = promise->future();
        T result = co_await std::move(future);
        co_return result;
    }

    // The index counts calls from zero in order of arrival and must be below calls(). A second
    // answer to the same call is ignored, which lets the destructor go through the whole list.
    void answer(qsizetype index, T value)
    {
        QPromise<T>& promise = *m_promises[index];
        if (promise.future().isFinished()) {
            return;
        }
        promise.addResult(std::move(value));
        promise.finish();
    }

private:
    QList<std::shared_ptr<QPromise<T>>> m_promises;
};

class ScriptedCompletionProvider final : public CompletionProvider {
public:
    ScriptedAnswers<QList<CompletionItem>> script;
    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest, TextBuffer) override { return script.next(); }
};

class ScriptedDefinitionProvider final : public DefinitionProvider {
public:
    QList<EditorDefinitionRequest> requests;
    ScriptedAnswers<QList<EditorDefinitionLocation>> script;
    QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest request, TextBuffer) override
    {
        requests.append(request);
        return script.next();
    }
};

class ScriptedReferenceProvider final : public ReferenceProvider {
public:
    QList<EditorReferenceRequest> requests;
    ScriptedAnswers<QList<EditorReferenceLocation>> script;
    QCoro::Task<QList<EditorReferenceLocation>> references(EditorReferenceRequest request, TextBuffer) override
    {
        requests.append(request);
        return script.next();
    }
};

struct Navigation {
    QList<EditorHostCommand> hostCommands;
    QList<QString> feedback;
};

inline std::unique_ptr<EditorCoordinator> makeNavigatingCoordinator(const QString& text, Recorded& recorded,
                                                                    Navigation& navigation)
{
    auto coordinator = makeCoordinator(text, recorded);
    coordinator->setHostCommandHandler(
        [&navigation](const EditorHostCommand& command) { navigation.hostCommands.append(command); });
    coordinator->setNavigationFeedbackHandler([&navigation](const QString& text) { navigation.feedback.append(text); });
    return coordinator;
}

// Opens the list on "obj.fi" with "field" and "fill", the caret after "fi".
inline void openListOnObjFi(EditorCoordinator& coordinator, FakeCompletionProvider& provider)
{
    provider.answer = {item(QStringLiteral("field")), item(QStringLiteral("fill"))};
    coordinator.setText(QStringLiteral("obj.fi"));
    // Offset 6 is the length of "obj.fi", so the request is made at the end of the text.
    kestrova::testing::runTask(coordinator.requestCompletion(6, CompletionTriggerKind::invoked, std::nullopt));
    // A fatal assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(coordinator.completionState().isActive());
}

} // namespace kestrova::coordinator_testing
