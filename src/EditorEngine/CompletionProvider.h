#pragma once

#include "EditorEngine/CompletionItem.h"
#include "EditorEngine/CompletionRequest.h"
#include "EditorEngine/EditorProviderFailure.h"
#include "EditorEngine/TextBuffer.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace kestrova {

// Answers completion requests for one document. `buffer` is the document's current text, to which
// the request's position refers. A source that could not answer (a server that did not answer in
// time or stopped) fails with EditorProviderFailure; other errors (a malformed answer, a server's
// refusal) give an empty list. Items come back in the order in which
// they are listed. A caller may cancel a request and ask again before the earlier one finishes, so
// each call must stand on its own.
class CompletionProvider {
public:
    virtual ~CompletionProvider() = default;

    virtual QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request, TextBuffer buffer) = 0;
};

// The engine's own provider: no state, and an empty list for every request.
class LSPCompletionProvider final : public CompletionProvider {
public:
    LSPCompletionProvider() = default;

    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request, TextBuffer buffer) override;
};

} // namespace kestrova
