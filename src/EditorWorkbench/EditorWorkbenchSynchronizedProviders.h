#pragma once

#include "EditorEngine/CompletionProvider.h"
#include "EditorEngine/DefinitionProvider.h"
#include "EditorEngine/ReferenceProvider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestrova {

// Brings the server up to date with the document before a request; never fails.
using EditorWorkbenchDocumentSynchronization = std::function<QCoro::Task<void>()>;

// Providers that first run `synchronizeDocument` and then ask `base` with the same request and
// buffer, answering what it answers. A provider may be replaced while a request runs: each request
// keeps its own copies of both.
class EditorWorkbenchSynchronizedCompletionProvider final : public CompletionProvider {
public:
    EditorWorkbenchSynchronizedCompletionProvider(std::shared_ptr<CompletionProvider> base,
                                                  EditorWorkbenchDocumentSynchronization synchronizeDocument)
        : base(std::move(base))
        , synchronizeDocument(std::move(synchronizeDocument))
    {
    }

    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request, TextBuffer buffer) override;

    std::shared_ptr<CompletionProvider> base;
    EditorWorkbenchDocumentSynchronization synchronizeDocument;
};

class EditorWorkbenchSynchronizedDefinitionProvider final : public DefinitionProvider {
public:
    EditorWorkbenchSynchronizedDefinitionProvider(std::shared_ptr<DefinitionProvider> base,
                                                  EditorWorkbenchDocumentSynchronization synchronizeDocument)
        : base(std::move(base))
        , synchronizeDocument(std::move(synchronizeDocument))
    {
    }

    QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest request,
                                                              TextBuffer buffer) override;

    std::shared_ptr<DefinitionProvider> base;
    EditorWorkbenchDocumentSynchronization synchronizeDocument;
};

class EditorWorkbenchSynchronizedReferenceProvider final : public ReferenceProvider {
public:
    EditorWorkbenchSynchronizedReferenceProvider(std::shared_ptr<ReferenceProvider> base,
                                                 EditorWorkbenchDocumentSynchronization synchronizeDocument)
        : base(std::move(base))
        , synchronizeDocument(std::move(synchronizeDocument))
    {
    }

    QCoro::Task<QList<EditorReferenceLocation>> references(EditorReferenceRequest request,
                                                            TextBuffer buffer) override;

    std::shared_ptr<ReferenceProvider> base;
    EditorWorkbenchDocumentSynchronization synchronizeDocument;
};

} // namespace kestrova
