#include "EditorEngine/TextProcessor.h"

#include <utility>

namespace kestrova {

DefaultTextProcessor::DefaultTextProcessor(QString text)
    : m_buffer(std::make_shared<const TextBuffer>(std::move(text)))
{
}

DefaultTextProcessor::DefaultTextProcessor(TextBuffer buffer)
    : m_buffer(std::make_shared<const TextBuffer>(std::move(buffer)))
{
}

QCoro::Task<QList<CompletionItem>> DefaultTextProcessor::completions(CompletionRequest request)
{
    // Everything the request needs is copied before the first suspension: later edits, a provider
    // swapped meanwhile, or even this processor going away do not reach a running request.
    std::shared_ptr<CompletionProvider> provider = m_completionProvider;
    if (!provider)
        co_return QList<CompletionItem>();
    TextBuffer snapshot = *m_buffer;
    QCoro::Task<QList<CompletionItem>> answer = provider->completions(std::move(request), std::move(snapshot));
    co_return co_await std::move(answer);
}

FileEditorState DefaultTextProcessor::apply(const TextEdit& edit)
{
    // Never written into a buffer read by reference: the edit goes to a copy of its own.
    auto edited = std::make_shared<TextBuffer>(*m_buffer);
    edited->apply(edit);
    m_buffer = std::move(edited);
    return m_state;
}

} // namespace kestrova
